// Every SANE status and what the control makes of it.

#include "scanner/SaneDriver.h"

#include <sane/sane.h>

#include <gtest/gtest.h>

namespace {

struct StatusCase {
  int status;
  // The number of pages already finished in the job, which decides SANE_STATUS_NO_DOCS: after one
  // page it is the normal end of a feeder batch (NoMorePages), with none it is a failure with
  // kFeederEmpty.
  int pagesDone;
  PageOutcome::Kind kind;
  int code;
  const char* text;  // nullptr: any non-empty text
};

class SaneStatusMapping : public ::testing::TestWithParam<StatusCase> {};

TEST_P(SaneStatusMapping, GivesKindCodeAndText) {
  const auto& c = GetParam();
  // outcomeForSaneStatus is static, so every row runs without any device or backend.
  const PageOutcome outcome = SaneDriver::outcomeForSaneStatus(c.status, c.pagesDone);
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(outcome.status.code, c.code);
  // A zero code means no message at all: Done, Cancelled and NoMorePages all carry empty text,
  // while each row with a non-zero code gives its exact text.
  if (c.code == 0) {
    EXPECT_TRUE(outcome.status.text.isEmpty());
  } else {
    EXPECT_EQ(outcome.status.text.toStdString(), c.text);
  }
  // A failure is never one of the two warnings a job would go on with.
  if (c.kind == PageOutcome::Failed) {
    EXPECT_FALSE(outcome.status.isWarning());
  }
}

// The two CANCELLED rows show that the page count does not change a cancel, while the two NO_DOCS
// rows show that it does. The rows with 77 and -711985312 are values that are not SANE statuses;
// both fall to kDeviceError with the same text.
INSTANTIATE_TEST_SUITE_P(
    All, SaneStatusMapping,
    ::testing::Values(
        StatusCase{SANE_STATUS_GOOD, 0, PageOutcome::Done, 0, nullptr},
        StatusCase{SANE_STATUS_EOF, 3, PageOutcome::Done, 0, nullptr},
        StatusCase{SANE_STATUS_CANCELLED, 0, PageOutcome::Cancelled, 0, nullptr},
        StatusCase{SANE_STATUS_CANCELLED, 4, PageOutcome::Cancelled, 0, nullptr},
        StatusCase{SANE_STATUS_NO_DOCS, 1, PageOutcome::NoMorePages, 0, nullptr},
        StatusCase{SANE_STATUS_NO_DOCS, 0, PageOutcome::Failed, scanerror::kFeederEmpty,
                   "The document feeder is empty: there are no pages to scan"},
        StatusCase{SANE_STATUS_JAMMED, 2, PageOutcome::Failed, scanerror::kFeederJammed,
                   "The paper is jammed in the document feeder; clear it, then scan the pages not yet scanned"},
        StatusCase{SANE_STATUS_COVER_OPEN, 0, PageOutcome::Failed, scanerror::kCoverOpen,
                   "The scanner's cover is open; close it, then scan again"},
        StatusCase{SANE_STATUS_DEVICE_BUSY, 0, PageOutcome::Failed, scanerror::kDeviceBusy,
                   "The scanner is busy with another job; let that job end, then scan again"},
        StatusCase{SANE_STATUS_IO_ERROR, 0, PageOutcome::Failed, scanerror::kIoError,
                   "The scanner stopped answering: check that it is switched on and connected, then scan again"},
        StatusCase{SANE_STATUS_NO_MEM, 0, PageOutcome::Failed, scanerror::kOutOfMemory,
                   "There was not enough memory for the scan; choose a lower resolution or a smaller area, then "
                   "scan again"},
        StatusCase{SANE_STATUS_ACCESS_DENIED, 0, PageOutcome::Failed, scanerror::kAccessDenied,
                   "The scanner refused access; check the user name and password it asks for, or this user's "
                   "permission to use it"},
        StatusCase{SANE_STATUS_UNSUPPORTED, 0, PageOutcome::Failed, scanerror::kUnsupported,
                   "The scanner cannot do what was asked of it; choose other settings, then scan again"},
        StatusCase{SANE_STATUS_INVAL, 0, PageOutcome::Failed, scanerror::kInvalidArgument,
                   "The scanner refused the settings; choose another resolution, size or mode, then scan again"},
        // Also what the net backend hands on once its server has gone.
        StatusCase{77, 0, PageOutcome::Failed, scanerror::kDeviceError,
                   "The scanner stopped answering or reported an error this program does not know: check that it "
                   "is switched on and connected, then scan again"},
        StatusCase{-711985312, 0, PageOutcome::Failed, scanerror::kDeviceError,
                   "The scanner stopped answering or reported an error this program does not know: check that it "
                   "is switched on and connected, then scan again"}));

// No failure reaches the user in SANE's own words (sane_strstatus), which
// tell a programmer what went wrong, not the user what to do.
TEST(SaneStatusTexts, AreNeverSanesOwnWords) {
  // The loop runs from SANE_STATUS_UNSUPPORTED to one past SANE_STATUS_ACCESS_DENIED, so one value
  // beyond that status is checked as well. SANE_STATUS_GOOD sits below the range.
  for (int status = SANE_STATUS_UNSUPPORTED; status <= SANE_STATUS_ACCESS_DENIED + 1; ++status) {
    const PageOutcome outcome = SaneDriver::outcomeForSaneStatus(status, 0);
    // Outcomes that are not failures have empty text, so only failures are compared with
    // sane_strstatus.
    if (outcome.kind != PageOutcome::Failed) continue;
    EXPECT_NE(outcome.status.text, QString::fromUtf8(sane_strstatus(static_cast<SANE_Status>(status)))) << status;
  }
}

}  // namespace
