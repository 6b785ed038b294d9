// The window over a backend that hangs or whose scanner process dies: the
// window keeps answering all along (its event loop never stops for long),
// the job ends with a sentence in red, and the next job works.

#include "SaneWindow.h"

#include "main/Unitmain.h"
#include "scanner/SaneDriver.h"
#include "scanner/ScannerProcessDriver.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "support/ChildProcess.h"
#include "support/FakeSane.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>

namespace {

using std::chrono::milliseconds;
using testing_support::waitUntil;

// The longest time the window's thread went without serving its timers.
class EventLoopGaps {
 public:
  EventLoopGaps() {
    since_.start();
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { longest_ = std::max(longest_, since_.restart()); });
    timer_.start();
  }
  qint64 longestMs() const { return std::max(longest_, since_.elapsed()); }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  qint64 longest_ = 0;
};

class ScannerProcessWindow : public SaneWindowTest {
 protected:
  void SetUp() override {
    SaneWindowTest::SetUp();
    ScannerProcessDriver::setLimits(
        {.call = milliseconds(1500), .listing = milliseconds(5000), .afterCancel = milliseconds(1000)});
    SaneDriver::setStallTimeout(milliseconds(4000));
  }
  void TearDown() override {
    SaneWindowTest::TearDown();
    ScannerProcessDriver::setLimits({});
    SaneDriver::setStallTimeout(std::chrono::seconds(60));
  }
  long scannerProcess() const {
    auto* driver = dynamic_cast<ScannerProcessDriver*>(w->VintaSoftTwain->driver());
    return driver ? driver->processId() : 0;
  }
  // A scan with the backend well: "Ready" and one more file.
  void scanWell() {
    ASSERT_TRUE(fake_sane::setFaults({}));
    const int before = filesIn(destination).size();
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(20)));
    EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
    EXPECT_EQ(filesIn(destination).size(), before + 1);
  }
};

const QString kDevice = QStringLiteral("device fake:a|Acme|Sheetmaster");

TEST_F(ScannerProcessWindow, KillingTheScannerProcessMidPageEndsTheJobInRedAndTheNextJobWorks) {
  if (!child_process::inChild(fake_sane::childOptions({kDevice}))) return;
  start();
  // The page never ends; a scanner process started from here on reads that.
  // Killed between two jobs, the process is started again by the next job.
  ASSERT_TRUE(fake_sane::setFaults({QStringLiteral("stall block 2000")}));
  ASSERT_GT(scannerProcess(), 0);
  ::kill(static_cast<pid_t>(scannerProcess()), SIGKILL);
  EventLoopGaps gaps;
  w->Scan1Click();
  ASSERT_TRUE(waitUntil([&] { return !fake_sane::logLines(QStringLiteral("start ")).isEmpty(); }));
  const long process = scannerProcess();
  ASSERT_GT(process, 0);
  ::kill(static_cast<pid_t>(process), SIGKILL);
  ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(10)));
  EXPECT_LT(gaps.longestMs(), 500);
  EXPECT_TRUE(w->StatusIsError());
  EXPECT_EQ(w->StatusText().toStdString(),
            "The scanner stopped answering: the scanner software ended unexpectedly (signal 9). Check the scanner "
            "and its connection, then try again");
  EXPECT_EQ(filesIn(destination).size(), 0);
  scanWell();
}

// A start that never returns, and a close that never returns after a good
// page (the two halves of a backend's race): the window serves its events
// all along, the job ends, and the next one works.
TEST_F(ScannerProcessWindow, AHangingBackendCallNeverFreezesTheWindow) {
  if (!child_process::inChild(fake_sane::childOptions({kDevice}))) return;
  start();
  struct Row {
    const char* fault;
    const char* status;
  };
  for (const Row row : {Row{"hang start", "The scanner stopped answering: it gave no answer for 5.5 seconds"},
                        Row{"hang close", "Ready"}}) {
    SCOPED_TRACE(row.fault);
    ASSERT_TRUE(fake_sane::setFaults({QString::fromLatin1(row.fault)}));
    // The fault reaches a scanner process started after it.
    if (const long process = scannerProcess()) ::kill(static_cast<pid_t>(process), SIGKILL);
    EventLoopGaps gaps;
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd(std::chrono::seconds(20)));
    // The stuck close comes after the job's end.
    waitUntil([] { return false; }, milliseconds(2500));
    EXPECT_LT(gaps.longestMs(), 500);
    EXPECT_TRUE(w->StatusText().startsWith(QLatin1String(row.status))) << w->StatusText().toStdString();
    scanWell();
  }
}

}  // namespace
