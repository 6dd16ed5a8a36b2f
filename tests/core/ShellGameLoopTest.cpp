// The game thread's cadence, stepped frame by frame on a manual clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ShellFakes.h"

namespace {

class ShellGameLoopTest : public shelltest::ShellTest {
 protected:
  // Runs frames and answers how far the clock moved.
  double frames(int count) {
    const double start = clock->now();
    for (int i = 0; i < count; ++i) app().gameFrame();
    return clock->now() - start;
  }
};

TEST_F(ShellGameLoopTest, AGameRunsTwentyFramesASecondAndTwoWhileInactive) {
  room->playing = true;
  room->work = 0.01;
  EXPECT_NEAR(frames(20), 1.0, 1e-9);
  EXPECT_TRUE(screens->idleTimerOff.load());

  app().applicationWillResignActive();
  EXPECT_NEAR(frames(2), 1.0, 1e-9);
  app().applicationDidBecomeActive();

  // A frame that takes longer than its period is not followed by a wait.
  room->work = 0.08;
  EXPECT_NEAR(frames(1), 0.08, 1e-9);
  EXPECT_EQ(room->frames.load(), 23);
  EXPECT_EQ(room->gcCalls.load(), 23);  // a collection step after every frame
}

TEST_F(ShellGameLoopTest, AWallClockSetBackOrForwardInAFrameChangesNoPeriod) {
  room->playing = true;
  room->work = 0.01;
  for (const double shift : {-3600.0, 3600.0}) {
    SCOPED_TRACE(shift);
    room->wallShift = shift;
    const double start = clock->monotonic();
    for (int i = 0; i < 20; ++i) app().gameFrame();
    EXPECT_NEAR(clock->monotonic() - start, 1.0, 1e-9);
  }
}

TEST_F(ShellGameLoopTest, HousekeepingEvery120thFrameAndThePoolDrainedAfter1200) {
  room->playing = true;
  room->work = 0;
  frames(119);
  EXPECT_EQ(gameCache->expired.load(), 0);
  frames(1);
  EXPECT_EQ(gameCache->expired.load(), 1);
  frames(1079);
  EXPECT_EQ(gameCache->expired.load(), 9);
  EXPECT_EQ(app().gameFrameCount(), 1199);
  frames(1);  // the 1200th: housekeeping, and the count starts again
  EXPECT_EQ(gameCache->expired.load(), 10);
  EXPECT_EQ(app().gameFrameCount(), 0);
  frames(120);
  EXPECT_EQ(gameCache->expired.load(), 11);
  EXPECT_EQ(gameCache->cleared.load(), 0);
}

TEST_F(ShellGameLoopTest, WithoutAGameEachRoundTidiesTheCacheAndWaitsASecond) {
  screens->idleTimerOff = true;  // left off by a game that ended
  EXPECT_DOUBLE_EQ(frames(3), 3.0);
  EXPECT_FALSE(screens->idleTimerOff.load());
  EXPECT_EQ(gameCache->expired.load(), 3);
  EXPECT_EQ(gameCache->cleared.load(), 3);
  EXPECT_EQ(room->gcCalls.load(), 3);
  EXPECT_EQ(room->frames.load(), 0);
}

}  // namespace
