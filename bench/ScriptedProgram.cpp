/*
 * Builds the program's windows over a timed scripted driver, waits until the status reads "Ready",
 * points the destination at a new folder, and then starts scans the way the Scan command does
 * while a JobWatch follows the job's end and list entries.
 */
#include "bench/ScriptedProgram.h"

#include "bench/BenchSupport.h"
#include "bench/JobWatch.h"

#include "main/Unitmain.h"
#include "platform/MessageBox.h"
#include "scanner/VSTWAINLib_OCX.h"

#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace bench {

ScriptedProgram::ScriptedProgram(const QList<QImage>& pages, bool hasFeeder) {
  // Every message box is answered Yes, so no dialog stops a scan; the destructor removes that
  // answer.
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Yes);
  auto driver = std::make_unique<TimedDriver>();
  // The pointer is taken before the move, since `driver` is empty afterwards.
  script_ = driver.get();
  script_->addSource({.hasFeeder = hasFeeder, .pages = pages});
  windows_ = createProgramWindows(std::move(driver));
  w_ = windows_.frm_Main.get();
  w_->show();
  if (!waitUntil([&] { return w_->StatusText() == QStringLiteral("Ready"); })) fail(QStringLiteral("never Ready"));
  destination_ = makeFolder(QStringLiteral("dest"));
  w_->edt_Destination->setText(destination_);
  // Made only after "Ready", so start-up leaves nothing in the watch.
  watch_ = std::make_unique<JobWatch>(w_);
}

ScriptedProgram::~ScriptedProgram() { platform::MessageBoxSeam::uninstall(); }

bool ScriptedProgram::idle() const { return w_->ToolButtonPreview->isEnabled() && w_->ToolButtonScan->isEnabled(); }

bool ScriptedProgram::scanAndWait(int timeoutMs) {
  w_->Scan1Click();
  return waitUntil([&] { return idle(); }, timeoutMs);
}

bool ScriptedProgram::scanInLoop(int entries, int timeoutMs, const std::function<void()>& inLoop) {
  script_->clearCalls();
  watch_->reset();
  bool clicked = false;
  // A zero timer runs the click inside the event loop that waitUntil spins, as a real click would.
  QTimer::singleShot(0, w_, [&] {
    clicked = true;
    if (inLoop) inLoop();
    w_->Scan1Click();
  });
  // `clicked` keeps the wait from ending before the timer has fired.
  return waitUntil(
      [&] { return clicked && watch_->hasEnded() && static_cast<int>(watch_->listed().size()) >= entries; }, timeoutMs);
}

}  // namespace bench
