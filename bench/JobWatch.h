#pragma once

// What a scan job does, seen from outside the program: when the scanner read
// each page (the scripted driver's calls), when each page was listed, when
// the job's end was reported (both job buttons enabled again), and how long
// the window's thread went without serving its event loop. None of it looks
// into the program; the same measures hold however the program splits its
// work between threads.

#include "bench/BenchSupport.h"

#include "scripted/ScriptedDriver.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

class Tfrm_Main;

namespace bench {

// The scripted driver, noting the time of each call that moves paper or
// pixels. Its calls come on the control's worker thread.
class TimedDriver : public ScriptedDriver {
 public:
  struct Call {
    enum Kind { Start, Read } kind;
    int page;  // from 0 within the acquisition
    Clock::time_point begin, end;
    bool ok;  // the page started or was read
  };

  PageOutcome startPage(int pagesDone) override;
  PageOutcome readPage(QImage* image, const Progress& progress) override;

  std::vector<Call> calls() const;
  void clearCalls();

 private:
  mutable std::mutex callsMutex_;
  std::vector<Call> calls_;
  int page_ = 0;  // the page the last startPage began
};

// One acquisition's timeline from the driver's calls.
struct ScannerTimeline {
  std::vector<Clock::time_point> readEnd;  // each page read, in order
  Clock::time_point firstCall{};           // the acquisition's first call
  double spanMs = 0;                       // first call to the last page's read
  double inDriverMs = 0;                   // within the driver's calls
  // The rest of the span: the scanner's worker doing anything but scanning,
  // in practice waiting for the program to take the next page.
  double waitingMs() const { return spanMs - inDriverMs; }
};
ScannerTimeline scannerTimeline(const std::vector<TimedDriver::Call>& calls);

// The job's events on the window's thread: list entries and the job's end.
class JobWatch : public QObject {
 public:
  explicit JobWatch(Tfrm_Main* window);

  // Forgets what was seen; call before starting a job.
  void reset();
  // Entries added to the list since reset, in order.
  const std::vector<Clock::time_point>& listed() const { return listed_; }
  // When both job buttons were enabled again; unset (epoch) while the job runs.
  Clock::time_point ended() const { return ended_; }
  bool hasEnded() const { return ended_ != Clock::time_point{}; }
  // The later of the job's end and its last entry: when all of the job is
  // done and shown.
  Clock::time_point finished() const { return listed_.empty() ? ended_ : std::max(ended_, listed_.back()); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Tfrm_Main* w_;
  std::vector<Clock::time_point> listed_;
  Clock::time_point ended_{};
};

// How long the window's thread takes to come round to its event loop. A
// thread of the probe posts an event to the window's thread, at the highest
// priority so that it goes ahead of the events already waiting, and posts
// the next one a millisecond after it arrived; the wait of each is how long
// a click or a key arriving then would have waited (the window system's
// input is served at the same turns of the loop as posted events). Events
// that arrive in an event loop nested deeper than `loopLevel` (1: the
// application's own loop) are counted apart: such loops may hold the user's
// input back while they serve posted events.
//
// Beside it, a timer that wants to run every millisecond gives the longest
// gap between its ticks. Qt serves timers at idle priority while posted
// events keep coming, so that gap can be longer than the wait for a turn:
// it is what a timer-driven display (an animation, a blinking cursor)
// would show.
class LoopGapProbe : public QObject {
 public:
  LoopGapProbe();
  ~LoopGapProbe() override;
  void start(int loopLevel = 1);
  void stop();

  struct Gap {
    double wallMs = 0;
    double threadCpuMs = 0;  // the window's thread's own processor time in it
  };
  // The posted events' waits.
  const std::vector<Gap>& gaps() const { return gaps_; }
  Gap longest() const;
  // The wait that `share` of the waits do not exceed.
  double percentileMs(double share) const;
  int countOver(double ms) const;
  double totalOverMs(double ms) const;
  int nested() const { return nested_; }
  double longestTimerGapMs() const { return longestTimerGapMs_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void post();
  void tick();

  QTimer timer_;
  int level_ = 0;
  std::atomic<bool> running_{false};
  std::thread poster_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool outstanding_ = false;
  Clock::time_point posted_{};
  double postedCpuMs_ = 0;
  clockid_t windowThreadClock_ = CLOCK_THREAD_CPUTIME_ID;
  std::vector<Gap> gaps_;
  int nested_ = 0;
  Clock::time_point lastTick_{};
  double longestTimerGapMs_ = 0;
};

}  // namespace bench
