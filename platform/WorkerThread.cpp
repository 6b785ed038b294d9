/*
 * Runs posted tasks one at a time, in order, on a single thread started at construction. post
 * queues a task under mutex_ and wakes run, which runs each task outside the lock.
 */
#include "platform/WorkerThread.h"

namespace platform {

WorkerThread::WorkerThread() : thread_([this] { run(); }) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void WorkerThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void WorkerThread::runSync(std::function<void()> task) {
  std::mutex doneMutex;
  std::condition_variable doneWake;
  bool done = false;
  post([&] {
    task();
    std::lock_guard lock(doneMutex);
    done = true;
    doneWake.notify_all();
  });
  std::unique_lock lock(doneMutex);
  // The task captures these locals by reference, so this wait keeps them alive until the task has
  // signalled.
  doneWake.wait(lock, [&] { return done; });
}

void WorkerThread::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Once stopping_ is set, the loop still drains the queue and returns only when it is empty.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace platform
