#include "tests/support/TestPrelude.h"

#include "platform/foundation/ThreadChecker.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::ThreadChecker;

bool checkedOn(std::thread& runner, const ThreadChecker& checker) {
  bool valid = false;
  runner = std::thread([&] { valid = checker.calledOnValidThread(); });
  runner.join();
  return valid;
}

TEST(ThreadCheckerTest, BindsToItsCreatorAndDetachRebindsToTheNextChecker) {
  ThreadChecker checker;
  std::thread other;
  EXPECT_TRUE(checker.calledOnValidThread());
  EXPECT_FALSE(checkedOn(other, checker));

  checker.detach();
  EXPECT_TRUE(checkedOn(other, checker));  // the first thread to check takes it
  EXPECT_FALSE(checker.calledOnValidThread());

  checker.detach();
  EXPECT_TRUE(checker.calledOnValidThread());
}

// An object with a thread rule, as the client's classes use the checker.
struct Bound {
  void touch() { OMBRIX_CHECK_THREAD(checker_); }
  ThreadChecker checker_;
};

TEST(ThreadCheckerDeathTest, AWrongThreadCallAbortsWhereChecksAreOn) {
  Bound bound;
  bound.touch();
  auto touchElsewhere = [&] { std::thread([&] { bound.touch(); }).join(); };
  if constexpr (platform::kThreadChecksEnabled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(touchElsewhere(), "called on the wrong thread at .*ThreadCheckerTest.cpp");
  } else {
    touchElsewhere();  // compiled away: nothing to check, nothing to pay
    GTEST_SKIP() << "thread checks are compiled out of this build";
  }
}

// Work that must never hold the main loop (a read that waits for what the main loop frees).
TEST(ThreadCheckerDeathTest, AnOffMainThreadCheckAbortsOnlyOnTheMainThread) {
  platform::RunLoop::setMainThisThread();
  std::thread([] { OMBRIX_CHECK_NOT_MAIN_THREAD(); }).join();
  if constexpr (platform::kThreadChecksEnabled) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(OMBRIX_CHECK_NOT_MAIN_THREAD(),
                 "off-main-thread check: called on the wrong thread at .*ThreadCheckerTest.cpp");
  } else {
    OMBRIX_CHECK_NOT_MAIN_THREAD();
    GTEST_SKIP() << "thread checks are compiled out of this build";
  }
}

bool tryLock(platform::Mutex& mutex) {
  if (!mutex.try_lock()) return false;
  mutex.unlock();
  return true;
}

// The analysis does not model taking a recursive lock again.
void lockTwice(platform::RecursiveMutex& mutex) NO_THREAD_SAFETY_ANALYSIS {
  platform::RecursiveMutexLock outer(mutex);
  platform::RecursiveMutexLock inner(mutex);
}

struct Counter {
  platform::Mutex mutex;
  platform::ConditionVariable changed;
  int value GUARDED_BY(mutex) = 0;
};

TEST(MutexTest, LocksExcludeAndAConditionVariableHandsOver) {
  Counter counter;
  constexpr int kThreads = 4;
  constexpr int kIncrements = 10000;
  std::thread threads[kThreads];
  for (auto& t : threads)
    t = std::thread([&] {
      for (int i = 0; i < kIncrements; ++i) {
        platform::MutexLock lock(counter.mutex);
        ++counter.value;
        if (counter.value == kThreads * kIncrements) counter.changed.notifyAll();
      }
    });
  {
    platform::MutexLock lock(counter.mutex);
    counter.changed.wait(
        lock, [&]() REQUIRES(counter.mutex) { return counter.value == kThreads * kIncrements; });
    EXPECT_EQ(counter.value, kThreads * kIncrements);

    // Held here: another thread cannot take it; a scope may step out and back in.
    bool taken = true;
    std::thread([&] { taken = tryLock(counter.mutex); }).join();
    EXPECT_FALSE(taken);
    lock.unlock();
    std::thread([&] { taken = tryLock(counter.mutex); }).join();
    EXPECT_TRUE(taken);
    lock.lock();
  }
  for (auto& t : threads) t.join();

  platform::RecursiveMutex recursive;
  lockTwice(recursive);  // the same thread may take it again
}

}  // namespace
