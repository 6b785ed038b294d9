#pragma once

// Ends the test program with a message when the guarded part of a test is
// still running after a time limit: a deadlock then fails the test at once
// instead of hanging the run until CTest's own limit.
//
//   {
//     HangGuard guard(std::chrono::seconds(60), "the scan job");
//     ... what could deadlock ...
//   }

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangGuard {
 public:
  HangGuard(std::chrono::seconds limit, std::string what)
      : watcher_([this, limit, what = std::move(what)] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "%s did not end within %lld s: the program is stuck\n", what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          std::_Exit(3);
        }) {}

  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;  // last: starts once the rest is in place
};
