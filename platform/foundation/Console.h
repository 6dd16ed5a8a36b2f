#pragma once
// The device's console: what the system log and printf-style diagnostics print.
// Tests swap the sink to read what was printed.
#include <cstddef>
#include <functional>

#include "platform/foundation/Format.h"

namespace platform {

using ConsoleSink = std::function<void(const String& line)>;

// Prints one line (a trailing newline is added when missing) to the sink.
void consoleLog(const String& line);

template <class... Args>
void consoleLogf(const char* fmt, const Args&... args) {
  consoleLog(format(fmt, args...));
}

// Replaces the sink and returns the previous one; an empty sink restores stderr.
ConsoleSink setConsoleSink(ConsoleSink sink);

// Outside text (a page's statement, a command, a name) as a log line quotes it: at most
// kLoggedOutsideText characters, with the whole length when it is longer. A page may send a
// megabyte of text on every call, and no line of the console should carry it.
inline constexpr size_t kLoggedOutsideText = 64;
inline String loggedOutsideText(StringView text) {
  if (text.size() <= kLoggedOutsideText) return String(text);
  return String(text.substr(0, kLoggedOutsideText)) + format("... (%zu characters)", text.size());
}

}  // namespace platform
