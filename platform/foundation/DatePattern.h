#pragma once
// Dates read with the device's date-format patterns ("yyyy-MM-dd HH:mm z"), through ICU, so
// that time-zone names and abbreviations ("GMT", "PST", "Europe/Paris") are understood as the
// device understood them.
// Threads: any thread (each call has its own formatter).
#include <optional>

#include "platform/foundation/String.h"

namespace platform {

// The moment (seconds since 1970) that the whole text gives under the pattern in the locale
// ("en_US"); absent when the text does not parse or leaves characters over. A pattern
// without a zone field reads the text in the process's time zone.
std::optional<double> parseDateWithPattern(StringView text, StringView pattern,
                                           StringView localeIdentifier);

}  // namespace platform
