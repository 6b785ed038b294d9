#include "platform/ThreadHandoff.h"

#include <QPointer>
#include <QThread>

#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace platform {

namespace {

struct Entry {
  QPointer<QObject> context;
  const QObject* target = nullptr;  // the context as handed, to find its entries as it goes
  std::function<void()> task;
  std::shared_ptr<bool> ran;  // set under the lock once the task has run
};

std::mutex handoffMutex;
std::deque<Entry> entries;
// Contexts whose going releases their entries.
std::set<const QObject*> watched;

// A context is going: its entries will never run. What their tasks hold (a
// document, a picture) is let go now, not left for the process's exit, when
// what it needs to close may be gone already. The tasks are destroyed
// outside the lock: that may hand over work of its own.
void release(const QObject* context) {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(handoffMutex);
    watched.erase(context);
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->target == context) {
        dropped.push_back(std::move(*it));
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// One call of this per hand-over, queued on the context in the same order as
// its entry, so the oldest entry for this thread is the one the call is for.
// Entries whose context went away (their calls were dropped) are thrown out
// on the way.
void runNextHere() {
  Entry entry;
  {
    std::lock_guard lock(handoffMutex);
    for (auto it = entries.begin(); it != entries.end();) {
      if (!it->context) {
        it = entries.erase(it);
      } else if (it->context->thread() == QThread::currentThread()) {
        entry = std::move(*it);
        entries.erase(it);
        break;
      } else {
        ++it;
      }
    }
  }
  if (!entry.task) return;
  entry.task();
  if (entry.ran) {
    std::lock_guard lock(handoffMutex);
    *entry.ran = true;
  }
}

void enqueue(QObject* context, std::function<void()> task, std::shared_ptr<bool> ran, Qt::ConnectionType connection) {
  bool watch = false;
  {
    std::lock_guard lock(handoffMutex);
    watch = watched.insert(context).second;
  }
  // The slot takes the going object as the signal hands it: a slot that
  // carried it would be written here and read on the thread that destroys
  // the object, with nothing between them a race checker can see.
  if (watch) QObject::connect(context, &QObject::destroyed, [](QObject* gone) { release(gone); });
  {
    std::lock_guard lock(handoffMutex);
    entries.push_back(Entry{context, context, std::move(task), ran});
    if (connection == Qt::QueuedConnection) {
      QMetaObject::invokeMethod(
          context, [] { runNextHere(); }, connection);
      return;
    }
  }
  // A blocking call can't be queued under the lock: the task may hand over
  // work of its own. The entry may then be run by an earlier call; this one
  // finds nothing left, or runs a later entry that its own call misses.
  QMetaObject::invokeMethod(
      context, [] { runNextHere(); }, connection);
}

}  // namespace

void postTo(QObject* context, std::function<void()> task) {
  if (!context) return;
  enqueue(context, std::move(task), nullptr, Qt::QueuedConnection);
}

bool runOn(QObject* context, std::function<void()> task) {
  if (!context) return false;
  auto ran = std::make_shared<bool>(false);
  enqueue(context, std::move(task), ran, Qt::BlockingQueuedConnection);
  std::lock_guard lock(handoffMutex);
  if (*ran) return true;
  // The context went away before its call: take the entry back unrun.
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->ran == ran) {
      entries.erase(it);
      break;
    }
  }
  return false;
}

}  // namespace platform
