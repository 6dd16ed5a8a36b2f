#pragma once
// Dates as the device's calendar code sees them: the Gregorian calendar in a time zone,
// year-month-day components, and a date formatter with the device's date styles.
//
// A date is seconds since 1970-01-01 00:00 UTC (as Clock::now() gives it). The process's
// time zone is the system's unless one is set (tests set a fixed one so that results do not
// depend on the machine); the formatter's locale is "en_US" unless set. Only English
// locales are known ("en_US" and "en_GB"); any other identifier formats as "en_US".
//
// Threads: values are plain; the process-wide defaults may be set from any thread.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"

namespace platform {

struct DateComponents {
  int32_t year = 1970;
  int32_t month = 1;  // 1...12
  int32_t day = 1;    // 1...31
  bool operator==(const DateComponents&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1...12), and back; the days
// of a month (1...12) in a year.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);
DateComponents civilFromDays(int64_t days);
int daysInMonth(int64_t year, int32_t month);

class TimeZone {
 public:
  // A fixed offset east of UTC, in seconds.
  static TimeZone fixed(int32_t secondsFromGMT, String name = {});
  static TimeZone utc() { return fixed(0, u"UTC"); }
  // The process's time zone: the one set, else the system's.
  static TimeZone defaultTimeZone();
  // Nothing: the system's again.
  static void setDefaultTimeZone(std::optional<TimeZone> zone);

  // The offset in force at the date.
  int32_t secondsFromGMT(double date) const;
  const String& name() const { return name_; }
  bool isSystem() const { return system_; }

 private:
  TimeZone() = default;
  String name_;
  int32_t offset_ = 0;
  bool system_ = false;
};

// The Gregorian calendar in a time zone.
class Calendar {
 public:
  explicit Calendar(TimeZone zone = TimeZone::defaultTimeZone()) : zone_(std::move(zone)) {}
  static Calendar current() { return Calendar(); }

  const TimeZone& timeZone() const { return zone_; }
  // The year, month and day of the date in the calendar's time zone.
  DateComponents components(double date) const;
  // Midnight at the start of that day in the calendar's time zone. Out-of-range months and
  // days carry over as the device's calendar does (month 13 is January of the next year);
  // nothing for a year beyond +-1 000 000.
  std::optional<double> dateFromComponents(const DateComponents& components) const;

 private:
  TimeZone zone_;
};

enum class DateFormatterStyle : int32_t { None = 0, Short = 1, Medium = 2, Long = 3, Full = 4 };

// Formats the day of a date (the time styles are not needed by the client and not kept).
class DateFormatter {
 public:
  DateFormatterStyle dateStyle() const { return dateStyle_; }
  void setDateStyle(DateFormatterStyle style) { dateStyle_ = style; }
  const String& localeIdentifier() const { return locale_; }
  void setLocaleIdentifier(String identifier) { locale_ = std::move(identifier); }
  const TimeZone& timeZone() const { return zone_; }
  void setTimeZone(TimeZone zone) { zone_ = std::move(zone); }

  // en_US: Short "12/5/26", Medium "Dec 5, 2026", Long "December 5, 2026",
  // Full "Saturday, December 5, 2026"; en_GB: "05/12/2026", "5 Dec 2026", "5 December 2026",
  // "Saturday, 5 December 2026". The empty text for the None style.
  String stringFromDate(double date) const;

 private:
  DateFormatterStyle dateStyle_ = DateFormatterStyle::None;
  String locale_ = u"en_US";
  TimeZone zone_ = TimeZone::defaultTimeZone();
};

}  // namespace platform
