// The shell's threads on their own: the stop ends real waits at once, the clearing runs
// after the one before it, and a manual clock is moved instead of waited on.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "core/delegate/ShellThreads.h"
#include "platform/foundation/Clock.h"

namespace {

using ombrix::ShellThreads;

// An hour on the real clock: if the stop did not wake the waits the test would hang.
constexpr double kLongWait = 3600;

TEST(ShellThreadsTest, StopWakesEveryRealWaitAndJoinsTheThreads) {
  ShellThreads threads;
  auto waitUntilStopped = [&threads](std::stop_token stop) {
    while (!stop.stop_requested() && !threads.stopped()) threads.pause(kLongWait);
  };
  for (int round = 0; round < 2; ++round) {  // a second start clears the earlier stop
    SCOPED_TRACE(round);
    threads.start(waitUntilStopped, waitUntilStopped);
    EXPECT_TRUE(threads.running());
    EXPECT_FALSE(threads.stopped());
    threads.startClearing([&threads] { threads.pause(kLongWait); });
    threads.stop();
    EXPECT_FALSE(threads.running());
    EXPECT_TRUE(threads.stopped());
  }
}

TEST(ShellThreadsTest, AStartWhileRunningKeepsTheRunningThreads) {
  ShellThreads threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  auto body = [&started, released](std::stop_token) {
    ++started;
    released.wait();
  };
  threads.start(body, body);
  threads.start(body, body);
  release.set_value();
  threads.stop();
  EXPECT_EQ(started.load(), 2);
}

TEST(ShellThreadsTest, AClearingRunsAfterTheOneStillRunning) {
  ShellThreads threads;
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> firstMayEnd;
  std::promise<void> firstStarted;
  threads.startClearing([&] {
    firstStarted.set_value();
    firstMayEnd.get_future().wait();
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  firstStarted.get_future().wait();
  threads.startClearing([&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
  });
  firstMayEnd.set_value();
  threads.stop();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ShellThreadsTest, AManualClockIsMovedInsteadOfWaitedOn) {
  ShellThreads threads;
  auto clock = std::make_shared<platform::ManualClock>();
  threads.setClock(clock);
  EXPECT_EQ(&threads.clock(), clock.get());
  const double start = clock->monotonic();
  threads.pause(kLongWait);
  threads.pause(0);
  threads.pause(-5);  // nothing: a frame that overran waits no time
  EXPECT_EQ(clock->monotonic() - start, kLongWait);
  threads.setClock(nullptr);
  EXPECT_EQ(&threads.clock(), &platform::Clock::shared());
}

}  // namespace
