// The scanner process: a backend call that never returns, or a backend that
// takes its process down, ends the job with a message in bounded time, and
// the next job works in a new scanner process. The pages themselves come
// back through shared memory. Each case runs in a child process with the
// programmable fake backend.

#include "ControlJob.h"
#include "EventRecorder.h"
#include "scanner/SaneDriver.h"
#include "scanner/ScannerChannel.h"
#include "scanner/ScannerProcessDriver.h"
#include "support/FakeSane.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

using std::chrono::milliseconds;
using testing_support::waitUntil;

const QString kDevice = QStringLiteral("device fake:a|Acme|Sheetmaster");

long scannerProcess(const ControlJob& job) {
  auto* driver = dynamic_cast<ScannerProcessDriver*>(job.control->driver());
  return driver ? driver->processId() : 0;
}

class ScannerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ScannerProcessDriver::setLimits(
        {.call = milliseconds(1500), .listing = milliseconds(5000), .afterCancel = milliseconds(1000)});
    SaneDriver::setStallTimeout(milliseconds(4000));
  }
  void TearDown() override {
    ScannerProcessDriver::setLimits({});
    SaneDriver::setStallTimeout(std::chrono::seconds(60));
  }
};

TEST_F(ScannerProcess, AHungOrDeadBackendEndsTheJobWithAMessageAndTheNextJobWorks) {
  if (!child_process::inChild(fake_sane::childOptions({kDevice}))) return;
  struct Row {
    const char* fault;
    bool cancel;          // the user cancels once the page is under way
    const char* message;  // the start of errorString; empty: a plain cancel
  };
  const Row rows[] = {
      {"hang start", false, "The scanner stopped answering: it gave no answer for 5.5 seconds"},
      {"crash start", false, "The scanner stopped answering: the scanner software ended unexpectedly"},
      // The backend's race after a cancel: the read never returns.
      {"stall block 2000\nhang cancelled", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    ControlJob job;
    ASSERT_TRUE(fake_sane::setFaults(QString::fromLatin1(row.fault).split(QLatin1Char('\n'))));
    ASSERT_EQ(job.prepare({}), 0) << job.control->errorString().toStdString();
    const long first = scannerProcess(job);
    ASSERT_GT(first, 0) << "the program's SANE calls run in a scanner process";

    auto events = std::make_unique<EventRecorder>(*job.control);
    QElapsedTimer took;
    took.start();
    // Cancelled once the read has been blocked a while (the page's
    // heartbeat), so that the cancel meets the blocked read.
    if (row.cancel)
      events->onProgress = [&took](const ProgressEvent&, int* interrupt) {
        if (took.elapsed() > 1500) *interrupt = 1;
      };
    job.control->Acquire();
    ASSERT_TRUE(waitUntil([&] { return events->ended(); }, std::chrono::seconds(15)));
    EXPECT_LT(took.elapsed(), 9000);
    ASSERT_EQ(events->postScans.size(), 1u);
    EXPECT_NE(events->postScans[0].flag, 0);
    const QString said = events->postScans[0].errorString;
    EXPECT_EQ(said.left(static_cast<int>(std::strlen(row.message))).toStdString(), row.message) << said.toStdString();
    EXPECT_EQ(events->postScans[0].errorCode == 0, *row.message == 0);
    job.control->StopDevice();

    // The next job: a new scanner process, the backend well again.
    ASSERT_TRUE(fake_sane::setFaults({}));
    ASSERT_EQ(job.prepare({}), 0) << job.control->errorString().toStdString();
    EXPECT_NE(scannerProcess(job), first);
    EXPECT_GT(scannerProcess(job), 0);
    const auto next = job.acquire(std::chrono::seconds(10));
    ASSERT_EQ(next->postScans.size(), 1u);
    EXPECT_EQ(next->postScans[0].flag, 0) << next->postScans[0].errorString.toStdString();
    job.control->StopDevice();
  }
}

// sane_close that never returns (the other half of the backend's race):
// stopping the device comes back within its limit, and the next job works.
TEST_F(ScannerProcess, AStuckCloseIsLeftBehindAndTheNextJobWorks) {
  if (!child_process::inChild(fake_sane::childOptions({kDevice, QStringLiteral("hang close")}))) return;
  ControlJob job;
  ASSERT_EQ(job.prepare({}), 0) << job.control->errorString().toStdString();
  const long first = scannerProcess(job);
  const auto events = job.acquire(std::chrono::seconds(10));
  ASSERT_EQ(events->postScans.size(), 1u);
  EXPECT_EQ(events->postScans[0].flag, 0);
  QElapsedTimer took;
  took.start();
  job.control->StopDevice();
  EXPECT_LT(took.elapsed(), 5000);
  ASSERT_TRUE(fake_sane::setFaults({}));
  ASSERT_EQ(job.prepare({}), 0) << job.control->errorString().toStdString();
  EXPECT_NE(scannerProcess(job), first);
  const auto next = job.acquire(std::chrono::seconds(10));
  ASSERT_EQ(next->postScans.size(), 1u);
  EXPECT_EQ(next->postScans[0].flag, 0) << next->postScans[0].errorString.toStdString();
}

// A page crosses whole, with its resolution, in every format the scanner
// sends, colour table included.
TEST(ScannerProcessPages, EveryPixelTypeArrivesWhole) {
  if (!child_process::inChild(fake_sane::childOptions({kDevice, QStringLiteral("modes Lineart|Gray|Color")}))) return;
  for (const int pixelType : {0, 1, 2}) {
    SCOPED_TRACE(pixelType);
    ControlJob job;
    ASSERT_EQ(job.prepare({.pixelType = pixelType, .dpi = 150, .layout = {0, 0, 2, 1}}), 0);
    const auto events = job.acquire();
    ASSERT_EQ(events->postScans.size(), 1u);
    ASSERT_EQ(events->postScans[0].flag, 0) << events->postScans[0].errorString.toStdString();
    const QImage page = job.control->bufferedImage(0);
    EXPECT_EQ(page.size(), QSize(300, 150));
    EXPECT_EQ(qRound(page.dotsPerMeterX() * 0.0254), 150);
    // The fake backend's pages are mid-grey (0x80 in every byte).
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(grey.pixelColor(296, 149), grey.pixelColor(0, 0));
    if (pixelType == 0) {
      EXPECT_EQ(page.colorCount(), 2);
    }
  }
}

}  // namespace

namespace {

// The program maps what the scanner process says a page is only where the
// memory holds it: a shape that reaches past the memory, or makes no sense,
// is refused, never read beyond.
TEST(ScannerProcessPages, AShapeTheMemoryDoesNotHoldIsRefused) {
  const QImage page = scannerprocess::makeSharedImage(100, 50, QImage::Format_Grayscale8);
  ASSERT_FALSE(page.isNull());
  struct Row {
    const char* what;
    int width;
    int height;
    qint64 bytesPerLine;
    int format;
    bool mapped;
  };
  const Row rows[] = {
      {"as it is", 100, 50, page.bytesPerLine(), QImage::Format_Grayscale8, true},
      {"more lines than the memory", 100, 51, page.bytesPerLine(), QImage::Format_Grayscale8, false},
      {"longer lines than the memory", 100, 50, page.bytesPerLine() * 2, QImage::Format_Grayscale8, false},
      {"lines too short for the width", 100, 50, 10, QImage::Format_Grayscale8, false},
      {"no width", 0, 50, page.bytesPerLine(), QImage::Format_Grayscale8, false},
      {"an unknown format", 100, 50, page.bytesPerLine(), 9999, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QByteArray shape;
    QDataStream out(&shape, QIODevice::WriteOnly);
    out << qint32(row.width) << qint32(row.height) << qint64(row.bytesPerLine) << qint32(row.format) << qint32(0)
        << qint32(0) << QList<QRgb>();
    QDataStream in(shape);
    const QImage mapped = scannerprocess::mapPage(scannerprocess::sharedDescriptor(page), in);
    EXPECT_EQ(!mapped.isNull(), row.mapped);
  }
}

}  // namespace
