#include "tests/support/TestPrelude.h"

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockTest, MonotonicTimeIgnoresWallClockChanges) {
  platform::ManualClock manual;
  const double wall = manual.now();
  const double mono = manual.monotonic();
  manual.set(wall - 3600);  // the wall clock is set back an hour
  EXPECT_EQ(manual.now(), wall - 3600);
  EXPECT_EQ(manual.monotonic(), mono);
  manual.advance(2.5);  // time passes: both move
  EXPECT_EQ(manual.now(), wall - 3600 + 2.5);
  EXPECT_EQ(manual.monotonic(), mono + 2.5);

  // The real monotonic time never goes back.
  platform::RealClock real;
  double last = real.monotonic();
  for (int i = 0; i < 1000; ++i) {
    const double t = real.monotonic();
    ASSERT_GE(t, last);
    last = t;
  }
}

}  // namespace
