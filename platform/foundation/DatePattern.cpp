/*
 * Opens an ICU formatter for the one call, parses the text strictly with it and turns ICU's
 * milliseconds into seconds.
 */
#include "platform/foundation/DatePattern.h"

#include <unicode/udat.h>

#include <memory>
#include <string>

namespace platform {
namespace {

struct DateFormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};

}  // namespace

std::optional<double> parseDateWithPattern(StringView text, StringView pattern,
                                           StringView localeIdentifier) {
  // These caps also keep both lengths within the int32_t that ICU takes.
  if (text.size() > 1024 || pattern.size() > 256) return std::nullopt;
  const std::string locale = toUtf8(localeIdentifier);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UDateFormat, DateFormatCloser> format(
      udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), nullptr, 0,
                reinterpret_cast<const UChar*>(pattern.data()),
                static_cast<int32_t>(pattern.size()), &status));
  if (U_FAILURE(status) || !format) return std::nullopt;
  // Strict parsing refuses a date such as February 30 instead of rolling it into March.
  udat_setLenient(format.get(), false);
  int32_t position = 0;
  const UDate millis = udat_parse(format.get(), reinterpret_cast<const UChar*>(text.data()),
                                  static_cast<int32_t>(text.size()), &position, &status);
  // ICU stops at the first character it cannot use: "2024-01-01x" under "yyyy-MM-dd" ends at 10 of
  // 11.
  if (U_FAILURE(status) || position != static_cast<int32_t>(text.size())) return std::nullopt;
  return millis / 1000.0;
}

}  // namespace platform
