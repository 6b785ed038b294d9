// A ticker runs its task after the wait each run asks for, and going stops
// it at once, also in the middle of a long wait.

#include "platform/Ticker.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(Ticker, RunsAfterEachAskedWaitAndStopsAtOnceWhenItGoes) {
  std::atomic<int> runs{0};
  QElapsedTimer took;
  {
    // Three quick runs, then a wait of an hour that the ticker's end cuts short.
    const platform::Ticker ticker(1ms, [&] { return ++runs < 3 ? 1ms : std::chrono::milliseconds(1h); });
    ASSERT_TRUE(testing_support::waitUntil([&] { return runs == 3; }));
    took.start();
  }
  EXPECT_LT(took.elapsed(), 1000);
  EXPECT_EQ(runs, 3);
}

}  // namespace
