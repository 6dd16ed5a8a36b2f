#include "tests/support/TestPrelude.h"

#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"

namespace {

using platform::ManualClock;
using platform::RunLoop;

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
    loop().setClock(clock);
  }
  void TearDown() override { RunLoop::resetMainForTesting(); }

  RunLoop& loop() { return RunLoop::main(); }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(RunLoopTest, TimersFollowTheManualClock) {
  std::vector<std::string> fired;
  loop().addTimer(5, [&] { fired.push_back("once@5"); });
  loop().addTimer(
      2, [&] { fired.push_back("every2"); }, 2);
  loop().addTimer(1, [&] { fired.push_back("once@1"); });

  EXPECT_FALSE(loop().runFor(10));  // a manual clock never waits, and nothing is due yet
  EXPECT_TRUE(fired.empty());

  clock->advance(2);
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(fired, (std::vector<std::string>{"once@1", "every2"}));

  fired.clear();
  clock->advance(3);  // t=5: the one-shot, and the repeating timer once (its 4 s turn was missed)
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(fired, (std::vector<std::string>{"every2", "once@5"}));

  fired.clear();
  clock->advance(0.5);  // t=5.5: the repeating timer's next turn is 6
  EXPECT_FALSE(loop().runFor(0));
  clock->advance(0.5);
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(fired, (std::vector<std::string>{"every2"}));

  fired.clear();
  clock->advance(100);  // missed turns are skipped, not caught up
  loop().runFor(0);
  loop().runFor(0);
  EXPECT_EQ(fired, (std::vector<std::string>{"every2"}));
}

TEST_F(RunLoopTest, CancelledTimersDoNotFireEvenWhenDueInTheSamePass) {
  int fired = 0;
  RunLoop::TimerId second = 0;
  RunLoop::TimerId repeating = 0;
  loop().addTimer(1, [&] {
    ++fired;
    loop().cancelTimer(second);
  });
  second = loop().addTimer(1, [&] { ADD_FAILURE() << "cancelled timer fired"; });
  repeating = loop().addTimer(
      1,
      [&] {
        ++fired;
        loop().cancelTimer(repeating);  // a repeating timer may cancel itself
      },
      1);
  RunLoop::TimerId never = loop().addTimer(1, [&] { ADD_FAILURE() << "cancelled timer fired"; });
  loop().cancelTimer(never);

  clock->advance(1);
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(fired, 2);
  clock->advance(5);
  EXPECT_FALSE(loop().runFor(0));
  EXPECT_EQ(fired, 2);
}

TEST_F(RunLoopTest, SettingTheWallClockMovesNoTimer) {
  struct Case {
    const char* name;
    double wallJump;
  };
  for (const Case& c : {Case{"an hour back", -3600}, Case{"a day forward", 86400}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> fired;
    loop().addTimer(5, [&] { fired.push_back("once@5"); });
    const RunLoop::TimerId repeating = loop().addTimer(
        2, [&] { fired.push_back("every2"); }, 2);
    clock->set(clock->now() + c.wallJump);  // while both are pending
    EXPECT_FALSE(loop().runFor(0));

    clock->advance(2);
    EXPECT_TRUE(loop().runFor(0));
    EXPECT_EQ(fired, (std::vector<std::string>{"every2"}));
    clock->advance(2.9);
    loop().runFor(0);
    EXPECT_EQ(fired, (std::vector<std::string>{"every2", "every2"}));
    clock->advance(0.1);
    EXPECT_TRUE(loop().runFor(0));
    EXPECT_EQ(fired, (std::vector<std::string>{"every2", "every2", "once@5"}));
    loop().cancelTimer(repeating);
  }
}

TEST_F(RunLoopTest, AThrowingTaskOrTimerIsLoggedWithItsPoster) {
  struct Case {
    const char* name;
    std::function<int()> schedule;
  };
  auto thrower = [] { throw std::runtime_error("boom"); };
  // Each schedules on one line and returns that line.
  const Case cases[] = {
      {"post", [&] { return loop().post(thrower), __LINE__; }},
      {"timer", [&] { return loop().addTimer(0, thrower), __LINE__; }},
      {"postToMainThread", [&] { return platform::postToMainThread(thrower), __LINE__; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ConsoleCapture console;
    const int line = c.schedule();
    int after = 0;
    loop().post([&] { ++after; });
    EXPECT_THROW(loop().runFor(0), std::runtime_error);
    const std::string where = "RunLoopTest.cpp:" + std::to_string(line) + " (";
    EXPECT_TRUE(console.contains(where)) << where;
    EXPECT_TRUE(console.contains("threw: boom"));
    // What was posted after the throwing task still runs, on the next slice.
    loop().runFor(0);
    EXPECT_EQ(after, 1);
  }
}

TEST_F(RunLoopTest, RealClockSliceWaitsForATimerAndReturnsAtItsDeadline) {
  loop().setClock(nullptr);  // the shared real clock
  bool fired = false;
  loop().addTimer(0.01, [&] { fired = true; });
  EXPECT_TRUE(loop().runFor(5));  // returns once the timer fired, not after 5 s
  EXPECT_TRUE(fired);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop().runFor(0.02));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

TEST_F(RunLoopTest, PostedTasksRunInOrderPerThreadAndTasksPostedByTasksRunNextSlice) {
  constexpr int kThreads = 4;
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on this thread
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i)
        loop().post([&, t, i] {
          EXPECT_TRUE(RunLoop::isMainThread());
          seen[t].push_back(i);
          ++ran;
        });
    });
  ASSERT_TRUE(testsupport::pumpUntil(loop(), [&] { return ran == kThreads * kTasks; }));
  for (auto& p : posters) p.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(seen[t][i], i);
  }

  std::vector<int> order;
  loop().post([&] {
    order.push_back(1);
    loop().post([&] { order.push_back(3); });
  });
  loop().post([&] { order.push_back(2); });
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(loop().runFor(0));
}

TEST_F(RunLoopTest, PostFromAnotherThreadWakesAWaitingSlice) {
  loop().setClock(nullptr);
  // A zero-length slice runs what another thread posted without reading its wake-up: the
  // wait after it must still be woken by the next post.
  std::thread([&] { loop().post([] {}); }).join();
  EXPECT_TRUE(loop().runFor(0));
  std::atomic<bool> ran{false};
  std::thread poster([&] { loop().post([&] { ran = true; }); });
  const auto start = std::chrono::steady_clock::now();
  while (!ran) {
    loop().runFor(30);  // would take 30 s if the post did not wake it
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  poster.join();
}

TEST_F(RunLoopTest, PerformOnMainThreadFromTheMainThread) {
  bool ran = false;
  platform::postToMainThread([&] { ran = true; });
  EXPECT_FALSE(ran);  // queued
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_TRUE(ran);

  ran = false;
  platform::runOnMainThreadAndWait([&] { ran = true; });
  EXPECT_TRUE(ran);  // at once, no deadlock
}

TEST_F(RunLoopTest, PerformOnMainThreadFromAWorker) {
  std::atomic<bool> queuedRan{false};
  std::atomic<bool> waitedRan{false};
  std::atomic<bool> workerDone{false};
  std::atomic<bool> sawException{false};
  std::thread worker([&] {
    platform::postToMainThread([&] { queuedRan = RunLoop::isMainThread(); });
    platform::runOnMainThreadAndWait([&] { waitedRan = RunLoop::isMainThread(); });
    // Once the waiting call returned, the task has run on the main thread.
    EXPECT_TRUE(waitedRan);
    try {
      platform::runOnMainThreadAndWait([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      sawException = true;
    }
    workerDone = true;
  });
  ASSERT_TRUE(testsupport::pumpUntil(loop(), [&] { return workerDone.load(); }));
  worker.join();
  EXPECT_TRUE(queuedRan);
  EXPECT_TRUE(waitedRan);
  EXPECT_TRUE(sawException);
}

TEST_F(RunLoopTest, RunOnMainThreadRunsAtOnceThereAndIsPostedFromAWorker) {
  bool ranHere = false;
  platform::runOnMainThread([&] { ranHere = true; });
  EXPECT_TRUE(ranHere);  // no turn of the loop needed

  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    platform::runOnMainThread([&] { ranOnMain = RunLoop::isMainThread(); });
    workerDone = true;  // returned without waiting for the main loop
  });
  worker.join();
  EXPECT_TRUE(workerDone);
  EXPECT_FALSE(ranOnMain);
  ASSERT_TRUE(testsupport::pumpUntil(loop(), [&] { return ranOnMain.load(); }));
}

TEST_F(RunLoopTest, KeepingAliveRunsAtOnceOnTheMainThreadAndHoldsTheOwnerOfAPostedCall) {
  // What each owner saw, kept outside it: a posted call's owner is gone once it has run.
  struct Record {
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    std::atomic<bool> aliveInCall{false};
    std::atomic<bool> gone{false};
  };
  struct Owner : std::enable_shared_from_this<Owner> {
    explicit Owner(Record& record) : record(record) {}
    ~Owner() { record.gone = true; }
    void call() {
      ++record.calls;
      record.onMain = RunLoop::isMainThread();
      record.aliveInCall = !record.gone;
    }
    Record& record;
  };

  // On the main thread: at once, on an owner no shared pointer holds.
  Record here;
  {
    Owner plain(here);
    platform::runOnMainThreadKeepingAlive(&plain, [&plain] { plain.call(); });
    EXPECT_EQ(here.calls, 1);
  }

  // From a worker that drops the last reference as soon as it returns: the posted call keeps
  // the owner until it has run on the main thread, and the owner goes with the task.
  Record posted;
  std::thread worker([&] {
    auto owner = std::make_shared<Owner>(posted);
    platform::runOnMainThreadKeepingAlive(owner.get(), [raw = owner.get()] { raw->call(); });
  });
  worker.join();
  EXPECT_EQ(posted.calls, 0);
  EXPECT_FALSE(posted.gone);
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(posted.calls, 1);
  EXPECT_TRUE(posted.onMain);
  EXPECT_TRUE(posted.aliveInCall);
  EXPECT_TRUE(posted.gone);
}

TEST_F(RunLoopTest, DescriptorSourcesReportReadinessAndMayBeRemovedFromCallbacks) {
  int a[2], b[2];
  ASSERT_EQ(::pipe(a), 0);
  ASSERT_EQ(::pipe(b), 0);
  int aCalls = 0, bCalls = 0;
  RunLoop::SourceId bId = 0;
  RunLoop::SourceId aId = loop().addSource(a[0], RunLoop::kReadable, [&](uint32_t events) {
    ++aCalls;
    EXPECT_TRUE(events & RunLoop::kReadable);
    loop().removeSource(aId);  // itself
    loop().removeSource(bId);  // and one that is ready in the same poll
  });
  bId = loop().addSource(b[0], RunLoop::kReadable, [&](uint32_t) { ++bCalls; });

  EXPECT_FALSE(loop().runFor(0));  // nothing to read yet
  ASSERT_EQ(::write(a[1], "x", 1), 1);
  ASSERT_EQ(::write(b[1], "y", 1), 1);
  EXPECT_TRUE(loop().runFor(0));
  // Sources are dispatched in the order they were added: a first, which removes b.
  EXPECT_EQ(aCalls, 1);
  EXPECT_EQ(bCalls, 0);
  EXPECT_FALSE(loop().runFor(0));

  // A source that wants nothing is not polled; asking again brings it back.
  int cCalls = 0;
  RunLoop::SourceId cId = loop().addSource(b[0], 0, [&](uint32_t) { ++cCalls; });
  EXPECT_FALSE(loop().runFor(0));
  loop().setSourceEvents(cId, RunLoop::kReadable);
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_EQ(cCalls, 1);
  loop().removeSource(cId);
  for (int fd : {a[0], a[1], b[0], b[1]}) ::close(fd);
}

// Each turn is told once with the time its work took on the loop's clock: a batch of posted
// tasks with the timers due beside it, and a poll's dispatch; slices that find nothing to do,
// and the time spent waiting, are no turn.
TEST_F(RunLoopTest, TheTurnObserverIsToldTheLengthOfEachTurn) {
  std::vector<double> turns;
  loop().setTurnObserver([&](double seconds) { turns.push_back(seconds); });
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const RunLoop::SourceId source = loop().addSource(fds[0], RunLoop::kReadable, [&](uint32_t) {
    char c;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    clock->advance(0.04);
  });
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::vector<double> turns;
  } cases[] = {
      {"nothing to do", [] {}, {}},
      {"two tasks and a due timer, one turn",
       [&] {
         loop().post([&] { clock->advance(0.1); });
         loop().post([&] { clock->advance(0.15); });
         loop().addTimer(0, [&] { clock->advance(0.05); });
       },
       {0.3}},
      {"a ready descriptor", [&] { ASSERT_EQ(::write(fds[1], "x", 1), 1); }, {0.04}},
      {"a timer not yet due", [&] { loop().addTimer(1, [&] { clock->advance(0.2); }); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    turns.clear();
    c.arrange();
    loop().runFor(0);
    ASSERT_EQ(turns.size(), c.turns.size());
    for (size_t i = 0; i < turns.size(); ++i) EXPECT_NEAR(turns[i], c.turns[i], 1e-9);
  }
  loop().setTurnObserver(nullptr);
  clock->advance(1);
  turns.clear();
  EXPECT_TRUE(loop().runFor(0));
  EXPECT_TRUE(turns.empty());
  loop().removeSource(source);
  for (int fd : fds) ::close(fd);
}

TEST_F(RunLoopTest, ThreadsRunTheirOwnLoopUntilStopped) {
  std::atomic<bool> ranThere{false};
  {
    platform::Thread thread("net");
    EXPECT_EQ(thread.name(), "net");
    std::thread::id mine = std::this_thread::get_id();
    thread.runLoop().post([&] { ranThere = std::this_thread::get_id() != mine; });
    std::atomic<bool> done{false};
    thread.runLoop().post([&] { done = true; });
    const auto start = std::chrono::steady_clock::now();
    while (!done) {
      std::this_thread::yield();
      ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    thread.stop();
    thread.join();
    EXPECT_FALSE(thread.joinable());
  }
  EXPECT_TRUE(ranThere);

  // A body of its own sees the stop token; the destructor stops and joins.
  std::atomic<bool> sawStop{false};
  {
    platform::Thread worker("slices", [&](std::stop_token stop) {
      while (!stop.stop_requested()) RunLoop::current().runFor(0.1);
      sawStop = true;
    });
  }
  EXPECT_TRUE(sawStop);

  // A stop that comes before run() makes it return at once.
  RunLoop& here = RunLoop::current();
  here.stop();
  here.run();
}

}  // namespace
