#pragma once
// The device's console: what the system log and printf-style diagnostics print.
// Tests swap the sink to read what was printed.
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

}  // namespace platform
