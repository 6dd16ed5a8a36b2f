// The calendar, the date formatter and the date picker, in fixed time zones.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Calendar.h"
#include "platform/ui/DatePicker.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// 2026-12-05 13:30 UTC (a Saturday).
constexpr double kSaturday = 1796477400;

TEST(CalendarTest, ComponentsFollowTheTimeZone) {
  struct Case {
    double date;
    int32_t offset;
    DateComponents day;
  };
  // One second before 1970 must fall on the day before: dividing by 86400 and cutting towards zero
  // would give January 1. The offsets move 13:30 across midnight both ways: 11 hours on is 00:30
  // on the 6th, 14 hours back is 23:30 on the 4th.
  const Case cases[] = {
      {0, 0, {1970, 1, 1}},
      {-1, 0, {1969, 12, 31}},
      {kSaturday, 0, {2026, 12, 5}},
      {kSaturday, 11 * 3600, {2026, 12, 6}},   // already Sunday east of UTC
      {kSaturday, -14 * 3600, {2026, 12, 4}},  // still Friday far west
      {951782400, 0, {2000, 2, 29}},           // a leap day
      {-2208988800.0, 0, {1900, 1, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Calendar(TimeZone::fixed(c.offset)).components(c.date), c.day) << c.date;
}

TEST(CalendarTest, DatesFromComponentsAreLocalMidnightAndCarryOver) {
  Calendar tokyo(TimeZone::fixed(9 * 3600));
  const auto date = tokyo.dateFromComponents({2026, 12, 5});
  ASSERT_TRUE(date);
  // Midnight comes nine hours earlier in Tokyo than in UTC, so the offset is subtracted.
  EXPECT_EQ(*date, 1796428800 - 9 * 3600);  // 2026-12-05 00:00 in Tokyo
  EXPECT_EQ(tokyo.components(*date), (DateComponents{2026, 12, 5}));
  // Month 13 carries into January of the next year.
  EXPECT_EQ(tokyo.components(*tokyo.dateFromComponents({2026, 13, 1})),
            (DateComponents{2027, 1, 1}));
  // February 2027 has 28 days, so day 30 runs two days into March.
  EXPECT_EQ(tokyo.components(*tokyo.dateFromComponents({2027, 2, 30})),
            (DateComponents{2027, 3, 2}));
  // Month 0 counts back to December of the year before.
  EXPECT_EQ(tokyo.components(*tokyo.dateFromComponents({2027, 0, 1})),
            (DateComponents{2026, 12, 1}));
  // Carrying has its limit: a year this far out gives no date at all.
  EXPECT_FALSE(tokyo.dateFromComponents({2000000000, 1, 1}));
  // Nonsense dates read as something, never crash.
  EXPECT_EQ(Calendar(TimeZone::utc()).components(std::nan("")), (DateComponents{1970, 1, 1}));
  (void)Calendar(TimeZone::utc()).components(1e300);
}

TEST(CalendarTest, FormatterStylesPerLocale) {
  DateFormatter formatter;
  formatter.setTimeZone(TimeZone::utc());
  struct Case {
    DateFormatterStyle style;
    const char16_t* us;
    const char16_t* gb;
  };
  const Case cases[] = {
      {DateFormatterStyle::None, u"", u""},
      {DateFormatterStyle::Short, u"12/5/26", u"05/12/2026"},
      {DateFormatterStyle::Medium, u"Dec 5, 2026", u"5 Dec 2026"},
      {DateFormatterStyle::Long, u"December 5, 2026", u"5 December 2026"},
      {DateFormatterStyle::Full, u"Saturday, December 5, 2026", u"Saturday, 5 December 2026"},
  };
  // One formatter serves all the cases, so a change of style or locale must take effect after it
  // has already formatted something.
  for (const Case& c : cases) {
    formatter.setDateStyle(c.style);
    formatter.setLocaleIdentifier(u"en_US");
    EXPECT_EQ(formatter.stringFromDate(kSaturday), c.us);
    formatter.setLocaleIdentifier(u"en_GB");
    EXPECT_EQ(formatter.stringFromDate(kSaturday), c.gb);
  }
  formatter.setDateStyle(DateFormatterStyle::Full);
  formatter.setLocaleIdentifier(u"en_US");
  // Eleven hours east it is 00:30 on Sunday, so the weekday name must follow the zone along with
  // the day.
  formatter.setTimeZone(TimeZone::fixed(11 * 3600));
  EXPECT_EQ(formatter.stringFromDate(kSaturday), u"Sunday, December 6, 2026");
}

TEST(CalendarTest, DefaultTimeZoneCanBeFixed) {
  TimeZone::setDefaultTimeZone(TimeZone::fixed(-5 * 3600));
  // Subtracting 13.5 hours and adding one gives 01:00 UTC on the 5th, which is 20:00 on the 4th
  // five hours west.
  EXPECT_EQ(Calendar::current().components(kSaturday - 13.5 * 3600 + 3600),
            (DateComponents{2026, 12, 4}));
  EXPECT_EQ(TimeZone::defaultTimeZone().name(), u"GMT-0500");
  // The default zone is shared by the whole process; an empty value hands it back to the system,
  // so later tests don't inherit the fixed one.
  TimeZone::setDefaultTimeZone(std::nullopt);
  EXPECT_TRUE(TimeZone::defaultTimeZone().isSystem());
}

TEST(DatePickerTest, TurningTheWheelsSendsValueChangedWithinTheRange) {
  testsupport::UiTestEnvironment env;
  DatePicker picker;
  picker.setDatePickerMode(DatePickerMode::Date);
  // A fixed calendar keeps the day checked below independent of the machine's zone.
  picker.setCalendar(Calendar(TimeZone::utc()));
  int changes = 0;
  picker.addAction([&](Control&) { ++changes; }, ControlEvents::ValueChanged);
  picker.setDate(kSaturday);  // from code: silent
  EXPECT_EQ(changes, 0);
  picker.setMinimumDate(kSaturday - 86400);
  // Ten days back is before the minimum, so the date stops at one day back. That is still a change
  // and sends the one event counted below.
  picker.pickDate(kSaturday - 10 * 86400);
  EXPECT_EQ(picker.date(), kSaturday - 86400);
  picker.pickDate(kSaturday - 86400);  // no change: no event
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(picker.calendar().components(picker.date()), (DateComponents{2026, 12, 4}));
  EXPECT_EQ(picker.sizeThatFits({}), (Size{320, 216}));
}

}  // namespace
