/*
 * Reads a timestamp log against a manual clock, installed as the shared one before the log is
 * built, so its figures can be checked to the millisecond.
 */
#include "tests/support/TestPrelude.h"

#include "core/OMXTimestampArray.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"

TEST(OMXTimestampArrayTest, PrintsIntervalsAndTotal) {
  auto clock = std::make_shared<platform::ManualClock>(1000.0);
  platform::Clock::setShared(clock);
  ombrix::OMXTimestampArray log;
  EXPECT_EQ(log.description(), u"Timestamps:");
  clock->advance(0.0125);
  log.addTimestamp(u"request");
  clock->advance(0.2509);
  log.addTimestamp(u"loaded");
  // Each figure is cut, not rounded, on its own: 250.9 gives 250, and 263.4 in all gives 263
  // although the printed intervals add up to 262.
  EXPECT_EQ(log.description(), u"Timestamps:\n(request, 12ms)\n(loaded, 250ms)\nTOTAL:263ms");
  log.clear();
  EXPECT_EQ(log.description(), u"Timestamps:");
  EXPECT_EQ(log.startTime(), 1000.0);
  platform::Clock::setShared(nullptr);
}
