#pragma once
// Calendar time in the device's time zone (the process's local zone, TZ), for formats that
// store local dates, such as the packed dates of zip entries.
// Threads: any thread.
#include <cstdint>
#include <optional>

namespace platform {

struct LocalDateTime {
  int32_t year = 1970;  // Gregorian
  int32_t month = 1;    // 1..12
  int32_t day = 1;      // 1..31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  bool operator==(const LocalDateTime&) const = default;
};

// The local calendar time of a moment (seconds since 1970, cut to the second).
std::optional<LocalDateTime> localDateTime(double secondsSince1970);
// The moment of a local calendar time; nothing for fields out of range. A time that a
// daylight-saving change skips or repeats resolves as the C library's mktime does.
std::optional<double> secondsFromLocalDateTime(const LocalDateTime& local);

}  // namespace platform
