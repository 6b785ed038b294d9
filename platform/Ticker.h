#pragma once

// A thread of its own that runs a task again and again, each time after the
// wait the task's last run asked for, until the ticker goes: the watchdogs
// of a scanner call that may block, and the heartbeat that keeps the window
// hearing from a job meanwhile. Going stops the wait at once and joins.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class Ticker {
 public:
  // Returns how long to wait before the next run.
  using Tick = std::function<std::chrono::milliseconds()>;

  // `tick` runs first after `first`.
  Ticker(std::chrono::milliseconds first, Tick tick);

  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

}  // namespace platform
