#pragma once

// The program's windows over the scripted driver, shown and "Ready", as the
// scan job tests build them. Message boxes are answered Yes.

#include "app/Application.h"
#include "bench/JobWatch.h"

#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class Tfrm_Main;

namespace bench {

class ScriptedProgram {
 public:
  // One scripted source with these pages (the flatbed gives the first).
  ScriptedProgram(const QList<QImage>& pages, bool hasFeeder);
  ~ScriptedProgram();

  Tfrm_Main* window() const { return w_; }
  // The scripted driver, which also notes when it read each page.
  TimedDriver* script() const { return script_; }
  const QString& destination() const { return destination_; }

  // The job's list entries and end, watched since the window was ready.
  JobWatch& watch() { return *watch_; }

  // Starts a scan as the Scan command does and runs the event loop until the
  // job has ended; false on a timeout.
  bool scanAndWait(int timeoutMs = 600000);
  // The same as a click would: the Scan command runs from inside the event
  // loop, right after `inLoop`; the loop runs until the job's end is reported
  // and the list has gained `entries` entries. The watch and the driver's
  // calls are cleared first.
  bool scanInLoop(int entries, int timeoutMs = 600000, const std::function<void()>& inLoop = {});
  bool idle() const;

 private:
  ProgramWindows windows_;
  Tfrm_Main* w_ = nullptr;
  TimedDriver* script_ = nullptr;
  QString destination_;
  std::unique_ptr<JobWatch> watch_;
};

}  // namespace bench
