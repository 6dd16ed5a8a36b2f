/*
 * Checks how OperationQueue runs work: one operation at a time by default or several up to a
 * limit, with completions, cancellation and operations that throw. Operations run on worker
 * threads and write to locals captured by reference, so the tests call
 * waitUntilAllOperationsAreFinished before reading those results. That wait does not cover
 * completions sent to a run loop: they run only when the test thread pumps the loop, which is why
 * the vectors they fill need no lock.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using platform::OperationQueue;
using platform::RunLoop;

TEST(OperationQueueTest, SerialQueueRunsInOrderAndCompletesOnTheGivenLoop) {
  RunLoop& loop = RunLoop::current();
  std::vector<int> ran;  // written by one worker at a time, read after waiting
  std::vector<std::pair<int, bool>> completed;
  std::atomic<int> running{0}, maxRunning{0};
  {
    OperationQueue queue("uploads");
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1u);
    for (int i = 0; i < 20; ++i) {
      queue.addOperation(
          [&, i](std::stop_token) {
            // Raises maxRunning to the highest count seen. A failed exchange reloads seen with the
            // current maximum, so the loop ends once this count is stored or another worker has
            // stored one at least as high.
            const int now = ++running;
            int seen = maxRunning.load();
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            ran.push_back(i);
            --running;
          },
          [&, i](bool cancelled) {
            EXPECT_TRUE(loop.isCurrent());
            completed.emplace_back(i, cancelled);
          },
          &loop);
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
  }
  EXPECT_EQ(maxRunning.load(), 1);
  ASSERT_EQ(ran.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i);
  // Completions wait for the loop.
  EXPECT_TRUE(completed.empty());
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return completed.size() == 20; }));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(completed[static_cast<size_t>(i)], std::make_pair(i, false));
}

TEST(OperationQueueTest, BoundedQueueRunsUpToItsLimitAtOnce) {
  // kOperations must stay a multiple of kLimit: 12 makes four full rounds of 3, while 13 would
  // leave one operation at the barrier for ever and the wait below would not return.
  constexpr int kLimit = 3, kOperations = 12;
  OperationQueue queue("bounded", kLimit);
  // Each round of kLimit operations meets at the barrier, which only works when that many
  // run at the same time; more than kLimit at once is counted.
  std::barrier meet(kLimit);
  std::atomic<int> running{0}, maxRunning{0}, finished{0};
  for (int i = 0; i < kOperations; ++i) {
    queue.addOperation([&](std::stop_token) {
      const int now = ++running;
      int seen = maxRunning.load();
      while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
      }
      meet.arrive_and_wait();
      --running;
      ++finished;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(finished.load(), kOperations);
  EXPECT_LE(maxRunning.load(), kLimit);
}

TEST(OperationQueueTest, CancelAllStopsTheRunningAndDropsThePending) {
  RunLoop& loop = RunLoop::current();
  OperationQueue queue("cancel");
  std::mutex mutex;
  // The _any variant has a wait that takes a stop_token, so a stop request can wake the first
  // operation although its predicate stays false.
  std::condition_variable_any changed;
  bool started = false;
  std::atomic<int> laterRan{0};
  std::vector<bool> cancelledFlags;
  auto record = [&](bool cancelled) { cancelledFlags.push_back(cancelled); };

  queue.addOperation(
      [&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        // Runs until asked to stop.
        changed.wait(lock, stop, [] { return false; });
      },
      record, &loop);
  // With one operation allowed at a time, these five stay pending behind the blocked one.
  for (int i = 0; i < 5; ++i)
    queue.addOperation([&](std::stop_token) { ++laterRan; }, record, &loop);
  {
    // Without this wait the cancel could come before the first operation starts, and no running
    // operation would be tested.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  // The running operation counts too: 1 running and 5 pending.
  EXPECT_EQ(queue.operationCount(), 6u);
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(laterRan.load(), 0);
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return cancelledFlags.size() == 6; }));
  for (bool cancelled : cancelledFlags) EXPECT_TRUE(cancelled);

  // The queue keeps working after a cancel.
  queue.addOperation([&](std::stop_token) { ++laterRan; });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(laterRan.load(), 1);
}

TEST(OperationQueueTest, AThrowingOperationIsLoggedAndTheQueueGoesOn) {
  testsupport::ConsoleCapture console;
  OperationQueue queue("throwing");
  std::atomic<bool> afterRan{false};
  // Starts true so that the check below also fails if the completion is not called. No loop is
  // passed, so it must have run by the time the wait returns.
  bool sawCancelled = true;
  queue.addOperation([](std::stop_token) { throw std::runtime_error("disk full"); },
                     [&](bool cancelled) { sawCancelled = cancelled; });
  queue.addOperation([&](std::stop_token) { afterRan = true; });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(afterRan.load());
  EXPECT_FALSE(sawCancelled);
  EXPECT_TRUE(console.contains("OperationQueue throwing: an operation added at"));
  EXPECT_TRUE(console.contains("OperationQueueTest.cpp"));
  EXPECT_TRUE(console.contains("disk full"));
}

}  // namespace
