/*
 * Timing instruments for benchmarks that drive the main window. TimedDriver wraps the scripted
 * driver's start and read calls and records each call's wall-clock span under a mutex;
 * scannerTimeline reduces that record to the span up to the last successful read and the time
 * spent inside driver calls. JobWatch stamps when image-list rows appear and when the scan and
 * preview buttons are both enabled again. LoopGapProbe measures how long high-priority events
 * posted from a helper thread wait for the window thread's loop, and how far its 1 ms timer falls
 * behind.
 */
#include "bench/JobWatch.h"

#include "imagelist/ImagePane.h"
#include "main/Unitmain.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <ctime>

#include <pthread.h>

namespace bench {

namespace {

double cpuMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// page_ keeps the page last started so following read calls can be tagged with it; ok is true only
// for a Done outcome.
PageOutcome TimedDriver::startPage(int pagesDone) {
  const auto begin = Clock::now();
  const PageOutcome outcome = ScriptedDriver::startPage(pagesDone);
  const auto end = Clock::now();
  std::lock_guard lock(callsMutex_);
  page_ = pagesDone;
  calls_.push_back({Call::Start, pagesDone, begin, end, outcome.kind == PageOutcome::Done});
  return outcome;
}

// The lock is taken only after the wrapped call, so reads are timed without being serialised.
PageOutcome TimedDriver::readPage(QImage* image, const Progress& progress) {
  const auto begin = Clock::now();
  const PageOutcome outcome = ScriptedDriver::readPage(image, progress);
  const auto end = Clock::now();
  std::lock_guard lock(callsMutex_);
  calls_.push_back({Call::Read, page_, begin, end, outcome.kind == PageOutcome::Done});
  return outcome;
}

// Returns a copy, so the caller can inspect it while the driver keeps appending.
std::vector<TimedDriver::Call> TimedDriver::calls() const {
  std::lock_guard lock(callsMutex_);
  return calls_;
}

void TimedDriver::clearCalls() {
  std::lock_guard lock(callsMutex_);
  calls_.clear();
}

// Spans end at the last successful read; each call's time is clipped there and calls beginning
// later are left out. Example: start 0–2 ms, read 2–30 ms ok, start 30–31 ms gives spanMs 30 and
// inDriverMs 2 + 28 = 30.
ScannerTimeline scannerTimeline(const std::vector<TimedDriver::Call>& calls) {
  ScannerTimeline timeline;
  if (calls.empty()) return timeline;
  timeline.firstCall = calls.front().begin;
  for (const TimedDriver::Call& call : calls)
    if (call.kind == TimedDriver::Call::Read && call.ok) timeline.readEnd.push_back(call.end);
  if (timeline.readEnd.empty()) return timeline;
  const Clock::time_point last = timeline.readEnd.back();
  timeline.spanMs = msBetween(timeline.firstCall, last);
  for (const TimedDriver::Call& call : calls)
    if (call.begin <= last) timeline.inDriverMs += msBetween(call.begin, std::min(call.end, last));
  return timeline;
}

// Rows inserted together share one timestamp; both buttons are filtered so ended_ is checked
// whichever is enabled last.
JobWatch::JobWatch(Tfrm_Main* window) : w_(window) {
  QObject::connect(w_->pnl_Right->lv_Images->model(), &QAbstractItemModel::rowsInserted, this,
                   [this](const QModelIndex&, int first, int last) {
                     const auto now = Clock::now();
                     for (int row = first; row <= last; ++row) listed_.push_back(now);
                   });
  w_->ToolButtonScan->installEventFilter(this);
  w_->ToolButtonPreview->installEventFilter(this);
}

void JobWatch::reset() {
  listed_.clear();
  ended_ = {};
}

// Records only the first moment after reset when both buttons are enabled; events always pass on.
bool JobWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange && ended_ == Clock::time_point{} && w_->ToolButtonScan->isEnabled() &&
      w_->ToolButtonPreview->isEnabled())
    ended_ = Clock::now();
  return QObject::eventFilter(watched, event);
}

namespace {

// Registered once and shared by every probe.
const QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

LoopGapProbe::LoopGapProbe() {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(1);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

LoopGapProbe::~LoopGapProbe() { stop(); }

// Must run on the window thread: its CPU clock is taken here for the poster. The poster waits
// until the previous probe has arrived, sleeps 1 ms and posts again, so at most one probe is ever
// queued.
void LoopGapProbe::start(int loopLevel) {
  stop();
  gaps_.clear();
  nested_ = 0;
  longestTimerGapMs_ = 0;
  level_ = loopLevel;
  pthread_getcpuclockid(pthread_self(), &windowThreadClock_);
  lastTick_ = Clock::now();
  outstanding_ = false;
  running_ = true;
  timer_.start();
  poster_ = std::thread([this] {
    while (running_) {
      {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return !outstanding_ || !running_; });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (running_) post();
    }
  });
}

// Wakes the poster out of its wait before joining, then drops any probe still queued.
void LoopGapProbe::stop() {
  if (!poster_.joinable()) return;
  running_ = false;
  arrived_.notify_all();
  poster_.join();
  timer_.stop();
  QCoreApplication::removePostedEvents(this, kProbeEvent);
}

// Post time and window-thread CPU time are set together under the lock, so event() never reads a
// mixed pair.
void LoopGapProbe::post() {
  {
    std::lock_guard lock(mutex_);
    outstanding_ = true;
    posted_ = Clock::now();
    postedCpuMs_ = cpuMs(windowThreadClock_);
  }
  QCoreApplication::postEvent(this, new QEvent(kProbeEvent), Qt::HighEventPriority);
}

// Probes delivered inside a loop deeper than the start level count as nested, not as gaps;
// outstanding_ is cleared either way so the poster never stalls.
bool LoopGapProbe::event(QEvent* event) {
  if (event->type() != kProbeEvent) return QObject::event(event);
  const auto now = Clock::now();
  const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      if (QThread::currentThread()->loopLevel() > level_)
        ++nested_;
      else
        gaps_.push_back({msBetween(posted_, now), cpu - postedCpuMs_});
    }
    outstanding_ = false;
  }
  arrived_.notify_all();
  return true;
}

// lastTick_ is not moved during nested loops, so the next top-level tick's gap covers the whole
// nested stretch.
void LoopGapProbe::tick() {
  if (QThread::currentThread()->loopLevel() > level_) return;
  const auto now = Clock::now();
  longestTimerGapMs_ = std::max(longestTimerGapMs_, msBetween(lastTick_, now));
  lastTick_ = now;
}

LoopGapProbe::Gap LoopGapProbe::longest() const {
  if (gaps_.empty()) return {};
  return *std::max_element(gaps_.begin(), gaps_.end(), [](const Gap& a, const Gap& b) { return a.wallMs < b.wallMs; });
}

// Nearest rank: share 0.95 over 40 gaps gives index ceil(38) - 1 = 37, the 38th smallest.
double LoopGapProbe::percentileMs(double share) const {
  if (gaps_.empty()) return 0;
  std::vector<double> walls;
  walls.reserve(gaps_.size());
  for (const Gap& gap : gaps_) walls.push_back(gap.wallMs);
  std::sort(walls.begin(), walls.end());
  const auto at = static_cast<size_t>(std::ceil(share * static_cast<double>(walls.size()))) - 1;
  return walls[std::min(at, walls.size() - 1)];
}

// Counts only gaps strictly longer than ms, as totalOverMs sums them.
int LoopGapProbe::countOver(double ms) const {
  return static_cast<int>(std::count_if(gaps_.begin(), gaps_.end(), [ms](const Gap& gap) { return gap.wallMs > ms; }));
}

double LoopGapProbe::totalOverMs(double ms) const {
  double total = 0;
  for (const Gap& gap : gaps_)
    if (gap.wallMs > ms) total += gap.wallMs;
  return total;
}

}  // namespace bench
