/*
 * Turns seconds since 1970 into civil dates and text, and civil dates back into seconds. An
 * instant is shifted by its zone's offset and floored to a local day number, which civilFromDays
 * splits into year, month and day; the formatter also takes the weekday from it. The way back
 * normalizes the months, counts the days with daysFromCivil and takes the offset off again. The
 * default zone is the shared mutable state here, kept under a mutex.
 */
#include "platform/foundation/Calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"

namespace platform {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr int64_t kMaxCalendarYear = 1000000;

struct ZoneSetting {
  Mutex mutex;
  std::optional<TimeZone> zone GUARDED_BY(mutex);
};

ZoneSetting& zoneSetting() {
  static ZoneSetting setting;
  return setting;
}

// Whole days since 1970 of the local day holding the date; dates are held to what an int32
// year can show.
int64_t localDay(double date, const TimeZone& zone) {
  if (!std::isfinite(date)) date = 0;
  constexpr double kLimit = 6.0e16;  // about 1.9 billion years
  date = std::clamp(date, -kLimit, kLimit);
  // Floor rather than a bare cast keeps instants before 1970 on their own day: -1 second in UTC
  // gives day -1, where truncation would give day 0.
  return static_cast<int64_t>(std::floor((date + zone.secondsFromGMT(date)) / kSecondsPerDay));
}

constexpr std::array<const char16_t*, 12> kMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
// Indexed by the day number modulo 7; day 0, 1970-01-01, was a Thursday.
constexpr std::array<const char16_t*, 7> kWeekdayNames = {
    u"Thursday", u"Friday", u"Saturday", u"Sunday", u"Monday", u"Tuesday", u"Wednesday"};

}  // namespace

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so the leap day comes last and one formula gives the month
  // starts. 1970-01-01 becomes year 1969 with doy 306, and the final sum comes to 0.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // lands in era -1 with yoe 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DateComponents civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Leap days are taken out before dividing by 365, or the last day of a leap year would spill
  // into the next: doe 1460 gives 1459 / 365 = 3, not 4.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day)};
}

int daysInMonth(int64_t year, int32_t month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<size_t>(month - 1)];
}

TimeZone TimeZone::fixed(int32_t secondsFromGMT, String name) {
  TimeZone zone;
  zone.offset_ = secondsFromGMT;
  if (name.empty()) {
    // Widened before abs, since the lowest int32 has no positive counterpart. An offset of -12600
    // is named GMT-0330.
    const int64_t magnitude = std::abs(static_cast<int64_t>(secondsFromGMT));
    name =
        format(u"GMT%@%02d%02d", String(secondsFromGMT < 0 ? u"-" : u"+"),
               static_cast<int32_t>(magnitude / 3600), static_cast<int32_t>(magnitude / 60 % 60));
  }
  zone.name_ = std::move(name);
  return zone;
}

TimeZone TimeZone::defaultTimeZone() {
  ZoneSetting& setting = zoneSetting();
  {
    MutexLock lock(setting.mutex);
    if (setting.zone) return *setting.zone;
  }
  TimeZone zone;
  zone.system_ = true;
  zone.name_ = u"System";
  return zone;
}

void TimeZone::setDefaultTimeZone(std::optional<TimeZone> zone) {
  ZoneSetting& setting = zoneSetting();
  MutexLock lock(setting.mutex);
  setting.zone = std::move(zone);
}

int32_t TimeZone::secondsFromGMT(double date) const {
  if (!system_) return offset_;
  if (!std::isfinite(date)) return 0;
  const auto seconds = static_cast<std::time_t>(std::clamp(date, -6.0e16, 6.0e16));
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

DateComponents Calendar::components(double date) const {
  return civilFromDays(localDay(date, zone_));
}

std::optional<double> Calendar::dateFromComponents(const DateComponents& c) const {
  // Months beyond 1...12 carry into the year; days carry through the month lengths.
  const int64_t months = static_cast<int64_t>(c.year) * 12 + (c.month - 1);
  // Rounds down for negative totals as well: year 0, month 0 gives months -1, so year -1, month
  // 12. Month 13 of 2026 gives month 1 of 2027.
  const int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  const int64_t month = months - year * 12 + 1;
  if (year > kMaxCalendarYear || year < -kMaxCalendarYear) return std::nullopt;
  const int64_t days = daysFromCivil(year, month, 1) + (c.day - 1);
  const double local = static_cast<double>(days) * kSecondsPerDay;
  // The offset at the local midnight (read twice for zones whose offset changes that day).
  double date = local - zone_.secondsFromGMT(local);
  // The first reading took local seconds as if they were UTC, which may fall on the other side of
  // an offset change; this one reads at the estimated instant.
  date = local - zone_.secondsFromGMT(date);
  return date;
}

String DateFormatter::stringFromDate(double date) const {
  if (dateStyle_ == DateFormatterStyle::None) return {};
  const int64_t day = localDay(date, zone_);
  const DateComponents c = civilFromDays(day);
  const String month = kMonthNames[static_cast<size_t>(c.month - 1)];
  // The remainder is negative before 1970, so 7 is added and reduced again: day -1 gives 6,
  // Wednesday.
  const String weekday = kWeekdayNames[static_cast<size_t>(((day % 7) + 7) % 7)];
  const bool british = locale_ == u"en_GB";
  switch (dateStyle_) {
    case DateFormatterStyle::Short:
      return british ? format(u"%02d/%02d/%d", c.day, c.month, c.year)
                     : format(u"%d/%d/%02d", c.month, c.day, ((c.year % 100) + 100) % 100);
    case DateFormatterStyle::Medium:
      return british ? format(u"%d %@ %d", c.day, month.substr(0, 3), c.year)
                     : format(u"%@ %d, %d", month.substr(0, 3), c.day, c.year);
    case DateFormatterStyle::Long:
      return british ? format(u"%d %@ %d", c.day, month, c.year)
                     : format(u"%@ %d, %d", month, c.day, c.year);
    case DateFormatterStyle::Full:
      return british ? format(u"%@, %d %@ %d", weekday, c.day, month, c.year)
                     : format(u"%@, %@ %d, %d", weekday, month, c.day, c.year);
    case DateFormatterStyle::None:
      break;
  }
  return {};
}

}  // namespace platform
