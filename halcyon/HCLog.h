#pragma once
// The Halcyon SDK's diagnostic log. Lines go to the console; the list of entries that the
// log could keep is never made, so HCLogContents answers nothing and HCLogClear has nothing
// to clear.
// Threads: any; the console serialises its lines.
#include <optional>

#include "platform/foundation/Console.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline void HCLogInit() {}
inline void HCLogDealloc() {}

// A line in the platform's format ("%@" and printf conversions).
template <class... Args>
void HCLog(const char* format, const Args&... args) {
  platform::consoleLog(platform::format(format, args...));
}
inline void HCLogText(const platform::String& line) {
  platform::consoleLog(line);
}

inline std::optional<platform::Array> HCLogContents() {
  return std::nullopt;
}
inline void HCLogClear() {}

}  // namespace ombrix
