// Requests for the main thread from a thread that holds a lock the main thread waits for.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/MainThreadRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "tests/support/RunLoopPump.h"

namespace {

using platform::MainServingLock;
using platform::MainThreadRequests;
using platform::RunLoop;

class MainThreadRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
  }
  void TearDown() override { RunLoop::resetMainForTesting(); }
};

// The worker holds the lock and asks the main thread for work; the main thread waits for the
// lock. Served from inside the wait, both finish (the engine's recursive lock and a frame's
// plain one alike).
template <class M, class Lock, class WorkerLock>
void servedWhileWaiting() {
  M lockable;
  std::atomic<bool> holding{false};
  std::thread::id ranOn;
  bool ran = false;
  std::thread worker([&] {
    WorkerLock lock(lockable);
    holding = true;
    ran = MainThreadRequests::run([&] { ranOn = std::this_thread::get_id(); });
  });
  while (!holding) std::this_thread::yield();
  { Lock lock(lockable); }
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MainThreadRequestsTest, AMainThreadWaitingForTheLockServesTheRequest) {
  servedWhileWaiting<platform::RecursiveMutex, MainServingLock, platform::RecursiveMutexLock>();
  servedWhileWaiting<platform::Mutex, platform::MainServingMutexLock, platform::MutexLock>();
}

// Without a lock in between the main loop serves the request; on the main thread it runs
// at once; an exception reaches the asking thread.
TEST_F(MainThreadRequestsTest, TheLoopServesRequestsAndExceptionsComeBack) {
  int value = 0;
  EXPECT_TRUE(MainThreadRequests::run([&] { value = 1; }));
  EXPECT_EQ(value, 1);

  std::atomic<bool> done{false};
  bool threw = false;
  std::thread worker([&] {
    try {
      MainThreadRequests::run([] { throw std::runtime_error("no view"); });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    MainThreadRequests::run([&] { value = 2; });
    done = true;
  });
  // The worker ends either way: a request the loop does not take up is given up.
  EXPECT_TRUE(testsupport::pumpUntil(RunLoop::main(), [&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(threw);
  EXPECT_EQ(value, 2);
}

}  // namespace
