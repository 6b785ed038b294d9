// The main window going while its scanner is asking the user something
// through it (a password, as a network scanner may ask when a scan starts).

#include "app/Application.h"
#include "main/Unitmain.h"
#include "platform/ThreadHandoff.h"
#include "scripted/ScriptedDriver.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// What the scanner heard back; it outlives the scanner, which goes with
// the window.
struct Asked {
  std::atomic<bool> asking{false};
  bool answered = false;  // written and read on the UI thread
  bool byAWholeWindow = false;
};

// A scripted scanner whose first page start asks through the window, on its
// thread, and waits for the answer, as SANE's password request does.
class AskingOnStart : public ScriptedDriver {
 public:
  explicit AskingOnStart(Asked& asked) : asked_(asked) {}
  void askThrough(QObject* window) { window_ = window; }

  PageOutcome startPage(int pagesDone) override {
    if (window_ && pagesDone == 0) {
      asked_.asking = true;
      platform::runOn(window_, [this] {
        asked_.answered = true;
        asked_.byAWholeWindow = qobject_cast<Tfrm_Main*>(window_.data()) != nullptr;
      });
    }
    return ScriptedDriver::startPage(pagesDone);
  }

 private:
  Asked& asked_;
  QPointer<QObject> window_;
};

// Closing while a scan's start waits for the window: the window answers
// while still whole, and then goes, instead of hanging on the scanner.
TEST(WindowClosing, AScannerAskingThroughTheWindowAsItGoesIsAnsweredAndTheWindowGoes) {
  HangGuard guard(std::chrono::seconds(60), "Closing the window while the scanner asks through it");
  Asked asked;
  auto owned = std::make_unique<AskingOnStart>(asked);
  AskingOnStart* driver = owned.get();
  driver->addSource({});
  ProgramWindows windows = createProgramWindows(std::move(owned));
  Tfrm_Main* w = windows.frm_Main.get();
  w->show();
  ASSERT_TRUE(testing_support::waitUntil([&] { return w->StatusText() == QStringLiteral("Ready"); }));
  w->edt_Destination->setText(testing_support::makeTempDir(QStringLiteral("dest")));
  driver->askThrough(w);
  w->Scan1Click();
  // The window's events are not served here: its question stays pending.
  while (!asked.asking) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  windows = ProgramWindows();
  EXPECT_TRUE(asked.answered);
  EXPECT_TRUE(asked.byAWholeWindow);
}

}  // namespace
