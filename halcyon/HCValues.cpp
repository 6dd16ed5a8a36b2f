/*
 * Turns loosely typed values into an integer, a double, a truth value or text, with a fallback
 * result where a conversion finds nothing. The three numeric readers branch first on whether the
 * value is text. Text has its leading blanks cut and is then parsed from the front, while numbers
 * use the value's own conversion.
 */
#include "halcyon/HCValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ombrix {

namespace {

std::string hcLeadingTrimmed(const platform::String& text) {
  std::string utf8 = platform::toUtf8(text);
  size_t start = 0;
  while (start < utf8.size() &&
         (utf8[start] == ' ' || utf8[start] == '\t' || utf8[start] == '\n' || utf8[start] == '\r'))
    ++start;
  return utf8.substr(start);
}

}  // namespace

int64_t hcLongLongValue(const platform::Value& value) {
  if (!value.isString()) return value.isNumber() ? value.longLongValue() : 0;
  const std::string text = hcLeadingTrimmed(value.string());
  errno = 0;
  // Parsing stops at the first character that is not a digit, so "12px" gives 12 and "px" gives 0.
  const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int64_t>(parsed);  // saturated on overflow, as strtoll does
}

double hcDoubleValue(const platform::Value& value) {
  if (!value.isString()) return value.isNumber() ? value.doubleValue() : 0;
  const std::string text = hcLeadingTrimmed(value.string());
  const double parsed = std::strtod(text.c_str(), nullptr);
  // Text such as "1e999" overflows to infinity and so yields 0.
  return std::isfinite(parsed) ? parsed : 0;
}

bool hcBoolValue(const platform::Value& value) {
  if (!value.isString()) return value.isNumber() && value.boolValue();
  const std::string text = hcLeadingTrimmed(value.string());
  if (text.empty()) return false;
  const char first = text[0];
  if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
  // Skips one sign and the leading zeros, so "-007" is true by its 7, while "0.5" stops at the
  // point and is false.
  size_t i = (first == '+' || first == '-') ? 1 : 0;
  while (i < text.size() && text[i] == '0') ++i;
  return i < text.size() && text[i] >= '1' && text[i] <= '9';
}

platform::String hcTextValue(const platform::Value& value) {
  if (value.isString()) return value.string();
  if (!value) return u"(null)";
  return value.description();
}

}  // namespace ombrix
