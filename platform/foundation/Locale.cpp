/*
 * Works out the locale identifier and time zone name anew on each call, from the environment and
 * system files, unless something was set in the process. The identifier's override sits behind a
 * mutex; the zone's belongs to TimeZone, and the system is searched only when that reports the
 * system zone.
 */
#include "platform/foundation/Locale.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Mutex.h"

namespace platform {

namespace locale_detail {

Mutex& mutex() {
  static Mutex m;
  return m;
}

// Callers hold mutex() while they use the returned reference.
std::optional<String>& overridden() {
  static std::optional<String> identifier;
  return identifier;
}

std::string fromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text = value;
    text = text.substr(0, text.find_first_of(".@"));
    // Ends the search rather than trying the next variable: with LC_ALL=C and LANG=de_CH the
    // answer is "en_US".
    if (text.empty() || text == "C" || text == "POSIX") break;
    return text;
  }
  return "en_US";
}

std::string systemZone() {
  // A leading colon is dropped, so ":Europe/Zurich" gives "Europe/Zurich".
  if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
  std::ifstream file("/etc/timezone");
  std::string line;
  if (file && std::getline(file, line) && !line.empty()) return line;
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  const size_t at = target.find("zoneinfo/");
  // Skips the 9 characters of "zoneinfo/": a link to "/usr/share/zoneinfo/Europe/Zurich" gives
  // "Europe/Zurich".
  if (!ec && at != std::string::npos) return target.substr(at + 9);
  return "UTC";
}

}  // namespace locale_detail

String Locale::currentIdentifier() {
  {
    MutexLock lock(locale_detail::mutex());
    if (locale_detail::overridden()) return *locale_detail::overridden();
  }
  return fromUtf8(locale_detail::fromEnvironment());
}

void Locale::setCurrentIdentifier(std::optional<String> identifier) {
  MutexLock lock(locale_detail::mutex());
  locale_detail::overridden() = std::move(identifier);
}

std::vector<String> Locale::preferredLanguages() {
  const String identifier = currentIdentifier();
  const String language = identifier.substr(0, identifier.find_first_of(u"_-"));
  if (language.empty()) return {};
  return {language};
}

String Locale::currentTimeZoneName() {
  const TimeZone zone = TimeZone::defaultTimeZone();
  if (!zone.isSystem()) return zone.name();
  return fromUtf8(locale_detail::systemZone());
}

}  // namespace platform
