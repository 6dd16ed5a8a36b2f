#include "tests/support/TestPrelude.h"

#include "platform/foundation/ThreadGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

using platform::RunLoop;
using platform::ThreadGroup;

// A thread's result goes back to the owner's loop through whileRunning: a stop joins the
// threads and drops what they posted that has not run yet; threads started after it deliver.
TEST(ThreadGroupTest, AStopJoinsTheThreadsAndDropsTheResultsNotYetDelivered) {
  std::shared_ptr<RunLoop> loop = RunLoop::current().shared_from_this();
  std::vector<int> delivered;
  ThreadGroup group;
  const auto start = [&](int value) {
    auto deliver = group.whileRunning([&delivered](int v) { delivered.push_back(v); });
    group.spawn("worker", [loop, deliver, value]() mutable {
      loop->post([deliver, value]() mutable { deliver(value); });
    });
  };

  start(1);
  group.joinAll();  // posted, not run yet: a wait alone drops nothing
  loop->runFor(0);
  EXPECT_EQ(delivered, std::vector<int>{1});

  start(2);
  bool stopped = false;
  group.spawn("waiter", [stop = group.stopToken(), &stopped] {
    while (!stop.stop_requested()) std::this_thread::yield();
    stopped = true;
  });
  group.stopAll();
  EXPECT_TRUE(stopped);  // joined
  loop->runFor(0);
  EXPECT_EQ(delivered, std::vector<int>{1});

  start(3);
  group.joinAll();
  loop->runFor(0);
  EXPECT_EQ(delivered, (std::vector<int>{1, 3}));
}

}  // namespace
