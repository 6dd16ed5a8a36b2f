// One allowance per outside source: time comes back at its share, work past it waits in order
// and past the queue is refused with one line; memory and disk are reserved before they are
// spent.
#include "tests/support/TestPrelude.h"

#include "platform/foundation/SourceAllowance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using platform::AllowanceLimits;
using platform::ManualClock;
using platform::OutsideSource;
using platform::RunLoop;
using platform::SourceAllowance;

class SourceAllowanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
    platform::Clock::setShared(clock);
    RunLoop::main().setClock(clock);
    OutsideSource::resetAllForTesting();
  }
  void TearDown() override {
    OutsideSource::resetAllForTesting();
    RunLoop::resetMainForTesting();
    platform::Clock::setShared(nullptr);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(SourceAllowanceTest, WorkPastTheTimeWaitsInOrderAndPastTheQueueIsRefusedOnce) {
  AllowanceLimits limits;
  limits.timeShare = 0.25;
  limits.burstSeconds = 0.2;
  limits.queueLength = 2;
  const OutsideSource source("test-halcyon", limits);
  SourceAllowance& halcyon = *source;
  EXPECT_EQ(&halcyon, source.allowance().get());  // one allowance, wherever it spends
  EXPECT_DOUBLE_EQ(halcyon.timeForOneCall(), 0.2);

  std::vector<int> ran;
  // The first piece runs at once and spends a second of the main thread.
  EXPECT_TRUE(halcyon.runInTurn(
      [&] {
        ran.push_back(1);
        clock->advance(1);
      },
      "sqlExecute"));
  EXPECT_EQ(ran, std::vector<int>{1});
  EXPECT_FALSE(halcyon.mayRunNow());
  EXPECT_NEAR(halcyon.secondsUntilRun(), 3.2, 1e-3);  // 0.8 s owed at a quarter second a second

  testsupport::ConsoleCapture console;
  EXPECT_TRUE(halcyon.runInTurn([&] { ran.push_back(2); }, "sqlExecute"));
  EXPECT_TRUE(halcyon.runInTurn([&] { ran.push_back(3); }, "sqlExecute"));
  EXPECT_FALSE(halcyon.runInTurn([&] { ran.push_back(4); }, std::string(100000, 'x')));
  EXPECT_FALSE(halcyon.runInTurn([&] { ran.push_back(5); }, "sqlExecute"));
  ASSERT_EQ(console.lines().size(), 1u);  // one line for the burst, and outside text cut short
  EXPECT_LT(console.lines()[0].size(), 200u);

  RunLoop::main().runFor(0);
  EXPECT_EQ(ran, std::vector<int>{1});  // still owed
  clock->advance(3.3);
  RunLoop::main().runFor(0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(halcyon.waiting(), 0u);
}

TEST_F(SourceAllowanceTest, ManySmallPiecesInOneTurnSpendTheBurstAndNoMore) {
  const OutsideSource source("test-server", AllowanceLimits{});
  SourceAllowance& server = *source;
  // Pieces of 2 ms back to back, as one turn of refused statements makes them: the time they
  // take themselves gives nothing back, so the turn ends when the burst is spent.
  double spent = 0;
  while (server.mayRunNow() && spent < 1) {
    const auto charge = server.measure();
    clock->advance(0.002);
    spent += 0.002;
  }
  EXPECT_NEAR(spent, 0.2, 0.0025);
  // Time outside the source's work fills the bucket again at its share.
  clock->advance(0.4);
  EXPECT_NEAR(server.timeLeft(), 0.1, 0.0025);
}

TEST_F(SourceAllowanceTest, MemoryAndDiskAreReservedBeforeTheyAreSpent) {
  AllowanceLimits limits;
  limits.memoryBytes = 1000;
  limits.diskBytes = 500;
  SourceAllowance pages("pages", limits);
  EXPECT_TRUE(pages.reserveMemory(600));
  EXPECT_FALSE(pages.reserveMemory(401));  // refused whole: nothing reserved
  EXPECT_EQ(pages.memoryHeld(), 600u);
  EXPECT_TRUE(pages.reserveMemory(400));
  pages.releaseMemory(1000);
  EXPECT_EQ(pages.memoryHeld(), 0u);
  pages.releaseMemory(5);  // never below nothing
  EXPECT_TRUE(pages.reserveMemory(1000));

  EXPECT_TRUE(pages.chargeDisk(500));
  EXPECT_FALSE(pages.chargeDisk(1));
  pages.creditDisk(100);
  EXPECT_TRUE(pages.chargeDisk(100));
  EXPECT_FALSE(pages.reserveMemory(UINT64_MAX));  // no wrap-around
}

// What waits for memory is told each time some is given back, after it is (so the listener
// finds the room, and may look at the allowance), and no more once it is removed.
TEST_F(SourceAllowanceTest, MemoryListenersAreToldAfterMemoryIsGivenBack) {
  AllowanceLimits limits;
  limits.memoryBytes = 100;
  SourceAllowance views("views", limits);
  ASSERT_TRUE(views.reserveMemory(100));
  std::vector<bool> roomFound;
  const uint64_t id =
      views.addMemoryListener([&] { roomFound.push_back(views.reserveMemory(30)); });
  views.releaseMemory(40);  // the listener takes 30 of it
  EXPECT_EQ(roomFound, (std::vector<bool>{true}));
  EXPECT_FALSE(views.reserveMemory(11));
  EXPECT_TRUE(views.reserveMemory(10));
  views.removeMemoryListener(id);
  views.releaseMemory(100);
  EXPECT_EQ(roomFound.size(), 1u);
  EXPECT_EQ(views.memoryHeld(), 0u);
}

// Files found on the disk are counted whatever the limit; past it nothing more is written
// until enough goes, and the count never wraps whichever way it is pushed.
TEST_F(SourceAllowanceTest, DiskFoundPastTheLimitRefusesWritesUntilEnoughGoes) {
  AllowanceLimits limits;
  limits.diskBytes = 500;
  SourceAllowance halcyon("halcyon", limits);
  halcyon.holdDisk(700);
  EXPECT_EQ(halcyon.diskUsed(), 700u);
  EXPECT_EQ(halcyon.diskLeft(), 0u);
  EXPECT_FALSE(halcyon.chargeDisk(1));
  halcyon.creditDisk(250);
  EXPECT_EQ(halcyon.diskLeft(), 50u);
  EXPECT_FALSE(halcyon.chargeDisk(51));
  EXPECT_TRUE(halcyon.chargeDisk(50));
  halcyon.holdDisk(UINT64_MAX);
  EXPECT_EQ(halcyon.diskUsed(), UINT64_MAX);
  halcyon.creditDisk(UINT64_MAX);
  EXPECT_EQ(halcyon.diskUsed(), 0u);
  EXPECT_TRUE(halcyon.chargeDisk(500));
}

// A source hands out one allowance, made with its owner's limits, until a test renews it: then
// what held the old one keeps it, and a reset of every source gives each its owner's limits
// again. A second source under a name already taken stops the process.
TEST_F(SourceAllowanceTest, ASourceHandsOutOneAllowanceUntilATestRenewsIt) {
  AllowanceLimits owners;
  owners.diskBytes = 50;
  OutsideSource calyx("test-calyx", owners);
  const std::shared_ptr<SourceAllowance> old = calyx.allowance();
  EXPECT_EQ(calyx.allowance(), old);
  EXPECT_EQ(old->name(), "test-calyx");
  ASSERT_TRUE(old->chargeDisk(10));

  AllowanceLimits limits;
  limits.diskBytes = 5;
  const std::shared_ptr<SourceAllowance> made = calyx.renewForTesting(limits);
  EXPECT_EQ(calyx.allowance(), made);
  EXPECT_EQ(made->diskUsed(), 0u);
  EXPECT_FALSE(made->chargeDisk(6));
  EXPECT_EQ(old->diskUsed(), 10u);

  OutsideSource::resetAllForTesting();
  EXPECT_NE(calyx.allowance(), made);
  EXPECT_EQ(calyx->limits().diskBytes, 50u);
  EXPECT_EQ(OutsideSource::pages()->name(), "pages");
}

TEST(OutsideSourceDeathTest, ANameTakenStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  OutsideSource::pages();
  EXPECT_DEATH(OutsideSource("pages"), "two sources are called \"pages\"");
  const OutsideSource ferry("test-ferry");
  EXPECT_DEATH(OutsideSource("test-ferry"), "two sources are called \"test-ferry\"");
}

}  // namespace
