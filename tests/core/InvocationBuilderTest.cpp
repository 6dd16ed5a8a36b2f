/*
 * Checks on which thread, in what order and with which result a call made through the invocation
 * builder runs. The fixture declares the test's thread to be the main one, worker threads send
 * calls to it, and those calls run only when the test pumps the main run loop. A test that joins a
 * worker first finds its calls still queued, while a worker that waits for a result needs the pump
 * before the join.
 */
#include "tests/support/TestPrelude.h"

#include "core/InvocationBuilder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/String.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"

using namespace ombrix;

namespace {

// seen and onMain grow together under the mutex, so the same index in both describes one call.
struct Recorder {
  std::mutex mutex;
  std::vector<platform::String> seen;
  std::vector<bool> onMain;
  void note(const platform::String& text) {
    std::lock_guard lock(mutex);
    seen.push_back(text);
    onMain.push_back(platform::RunLoop::isMainThread());
  }
  int twice(int n) { return 2 * n; }
};

class InvocationBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::resetMainForTesting();
    platform::RunLoop::setMainThisThread();
  }
  void TearDown() override { platform::RunLoop::resetMainForTesting(); }
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(InvocationBuilderTest, FromTheMainThreadItRunsBeforeReturning) {
  invokeOnMainThread(recorder_).call(&Recorder::note, platform::String(u"now"));
  ASSERT_EQ(recorder_->seen.size(), 1u);
  EXPECT_TRUE(recorder_->onMain[0]);
  // waiting from the main thread runs at once too, and does not deadlock
  EXPECT_EQ(invokeOnMainThreadWaitUntilDone(recorder_, true).call(&Recorder::twice, 21), 42);
}

TEST_F(InvocationBuilderTest, FromAWorkerItRunsLaterInOrderWithItsArgumentsAlive) {
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      auto text =
          std::make_unique<platform::String>(platform::String(u"m") + char16_t(u'0' + i % 10));
      invokeOnMainThread(recorder_).call(&Recorder::note, *text);
      // The call runs only after the worker has ended, so it must carry its own copy of the
      // string.
      text.reset();  // the sender lets go of its copy at once
    }
  });
  worker.join();
  EXPECT_TRUE(recorder_->seen.empty());  // nothing ran on the worker
  auto& loop = platform::RunLoop::main();
  testsupport::pumpUntil(loop, [&] { return recorder_->seen.size() == 50; });
  ASSERT_EQ(recorder_->seen.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(recorder_->seen[i], platform::String(u"m") + char16_t(u'0' + i % 10));
    EXPECT_TRUE(recorder_->onMain[i]);
  }
}

TEST_F(InvocationBuilderTest, WaitingFromAWorkerReturnsTheResult) {
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result = invokeOnMainThreadWaitUntilDone(recorder_, true).call(&Recorder::twice, 8);
    done = true;
  });
  // Pumping has to come before the join: the worker is blocked until the main loop runs its call,
  // and joining first would deadlock.
  testsupport::pumpUntil(platform::RunLoop::main(), [&] { return done.load(); });
  worker.join();
  EXPECT_EQ(result, 16);
}

TEST_F(InvocationBuilderTest, WithoutForwardingOrTargetItIsPlain) {
  auto builder = InvocationBuilder<Recorder>::builder();
  // The result is then 0, the zero value of the method's return type.
  EXPECT_EQ(builder.call(&Recorder::twice, 3), 0);  // no target: nothing happens
  builder.prepareWithInvocationTarget(recorder_);
  // Nobody pumps the main loop here, so getting 6 back shows that the call ran directly on the
  // worker.
  std::thread worker([&] { EXPECT_EQ(builder.call(&Recorder::twice, 3), 6); });
  worker.join();
}

TEST_F(InvocationBuilderTest, ACallThatThrowsOnTheMainLoopIsLoggedWithItsSender) {
  struct Thrower {
    void fail() { throw std::runtime_error("no"); }
  };
  auto thrower = std::make_shared<Thrower>();
  unsigned line = 0;
  std::thread worker([&] {
    // Names the line of the call just below, which the log must report. The two statements have to
    // stay adjacent.
    line = __LINE__ + 1;
    invokeOnMainThread(thrower).call(&Thrower::fail);
  });
  // After the join the call is sure to be queued, so a single pass of the loop meets it.
  worker.join();
  testsupport::ConsoleCapture console;
  // The exception is logged and still leaves runFor, so the caller of the loop sees it too.
  EXPECT_THROW(platform::RunLoop::main().runFor(0), std::runtime_error);
  EXPECT_TRUE(console.contains("InvocationBuilderTest.cpp:" + std::to_string(line) + " ("));
}
