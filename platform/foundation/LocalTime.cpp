/*
 * Converts between seconds since 1970 and calendar fields through localtime_r and mktime, shifting
 * between the C library's years from 1900 and months from 0 and the plain numbers of
 * LocalDateTime.
 */
#include "platform/foundation/LocalTime.h"

#include <cmath>
#include <ctime>

namespace platform {

std::optional<LocalDateTime> localDateTime(double secondsSince1970) {
  // NaN, infinities and huge values go first, because casting them to an integer time_t could be
  // undefined.
  if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e15) return std::nullopt;
  // Floor rather than truncation keeps moments before 1970 in their own second: -0.5 becomes -1,
  // not 0.
  const time_t t = static_cast<time_t>(std::floor(secondsSince1970));
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::optional<double> secondsFromLocalDateTime(const LocalDateTime& local) {
  if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 || local.hour < 0 ||
      local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
      local.second > 60 || local.year < 1 || local.year > 9999)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // let the zone's rules decide
  const time_t t = ::mktime(&tm);
  if (t == static_cast<time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
    return std::nullopt;
  return double(t);
}

}  // namespace platform
