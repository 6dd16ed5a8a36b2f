#pragma once
// The user's locale and time zone as the device reports them, taken from the environment and
// settable (tests, tools).
//
// The locale identifier comes from LC_ALL, LC_MESSAGES or LANG, whichever is set first, without
// its encoding and modifier ("de_CH.UTF-8" gives "de_CH"); "C", "POSIX" or nothing give "en_US".
// The time zone name is the one of TimeZone::setDefaultTimeZone when set, else TZ, else the
// system's zone file, else "UTC".
// Threads: any thread.
#include <optional>
#include <vector>

#include "platform/foundation/String.h"

namespace platform {

class Locale {
 public:
  static String currentIdentifier();
  // Nothing: from the environment again.
  static void setCurrentIdentifier(std::optional<String> identifier);
  static String currentTimeZoneName();
  // The user's languages, most preferred first: here the one of the locale ("de_CH" gives
  // "de"); empty when the locale names none.
  static std::vector<String> preferredLanguages();
};

}  // namespace platform
