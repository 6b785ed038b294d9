#pragma once

// A thread of its own that runs tasks in the order they were posted: the
// scanner control's device work (open, start, read) and the work on each
// scanned page happen on one each, so the window's thread only waits where a
// caller expects an answer at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class WorkerThread {
 public:
  WorkerThread();
  // Runs the tasks already posted, then joins.
  ~WorkerThread();

  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void post(std::function<void()> task);
  // Posts the task and waits until it has run.
  void runSync(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
