// Work handed from other threads to the main thread: in order, on the main
// thread, never to an object that is gone, and a waiting hand-over that
// comes back when its object goes.

#include "platform/ThreadHandoff.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testing_support::waitUntil;

TEST(ThreadHandoff, TasksFromTwoThreadsRunOnTheOwnersThreadInTheOrderEachHandedThem) {
  QObject owner;
  std::vector<std::pair<int, int>> ran;  // (thread, number), touched on the main thread only
  std::atomic<int> wrongThread{0};
  const auto send = [&](int sender) {
    for (int number = 0; number < 200; ++number) {
      platform::postTo(&owner, [&, sender, number] {
        if (QThread::currentThread() != owner.thread()) ++wrongThread;
        ran.emplace_back(sender, number);
      });
    }
  };
  std::thread first(send, 1), second(send, 2);
  first.join();
  second.join();
  ASSERT_TRUE(waitUntil([&] { return ran.size() == 400; }));
  EXPECT_EQ(wrongThread, 0);
  int next[3] = {0, 0, 0};
  for (const auto& [sender, number] : ran) EXPECT_EQ(number, next[sender]++) << "from thread " << sender;
}

TEST(ThreadHandoff, ATaskForAnObjectThatIsGoneIsDroppedAndTheNextStillRuns) {
  auto gone = std::make_unique<QObject>();
  QObject staying;
  bool goneRan = false, stayingRan = false;
  std::thread([&] {
    platform::postTo(gone.get(), [&] { goneRan = true; });
    platform::postTo(&staying, [&] { stayingRan = true; });
  }).join();
  gone.reset();
  ASSERT_TRUE(waitUntil([&] { return stayingRan; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(goneRan);
}

// What a task holds that will never run (a document waiting for its text
// when the window closes) is let go with the object, not kept until the
// process exits: by then what it needs to close may be gone, and the exit
// crashed.
TEST(ThreadHandoff, ATaskForAnObjectThatIsGoneLetsGoWhatItHoldsWithTheObject) {
  auto gone = std::make_unique<QObject>();
  auto held = std::make_shared<int>(1);
  const std::weak_ptr<int> watched = held;
  std::thread([&, held = std::move(held)]() mutable {
    platform::postTo(gone.get(), [held] { ++*held; });
    held.reset();
  }).join();
  ASSERT_FALSE(watched.expired());
  gone.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(ThreadHandoff, WaitingHandOverSeesWhatTheTaskWroteAndComesBackWhenTheObjectIsGone) {
  QObject owner;
  QString answer;
  bool ran = false;
  std::thread asker([&] { ran = platform::runOn(&owner, [&] { answer = QStringLiteral("secret"); }); });
  ASSERT_TRUE(waitUntil([&] { return !answer.isEmpty(); }));
  asker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(answer, QStringLiteral("secret"));

  auto gone = std::make_unique<QObject>();
  QObject* const target = gone.get();
  std::atomic<bool> asking{false}, returned{false};
  bool result = true, taskRan = false;
  std::thread late([&] {
    asking = true;
    result = platform::runOn(target, [&] { taskRan = true; });
    returned = true;
  });
  // Gone before its turn: the waiting thread must not hang.
  while (!asking) QThread::yieldCurrentThread();
  QThread::msleep(50);
  gone.reset();
  ASSERT_TRUE(waitUntil([&] { return returned.load(); }));
  late.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(taskRan);
}

}  // namespace
