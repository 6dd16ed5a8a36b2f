#pragma once
// The Halcyon SDK's diagnostic log. Lines go to the console; the list of entries that the
// log could keep is never made, so HCLogContents answers nothing and HCLogClear has nothing
// to clear.
// Outside text (a page's command, a name, an address, a statement) is never logged whole:
// HCLogShort gives a short prefix and the whole length. A line that quotes outside text is
// logged once a turn of the bridge's poll for each kind (its format), whatever the page sends:
// HCLogOutside counts the rest and the next turn's first line of that kind says how many.
//
// Threads: any for HCLog; HCLogOutside and HCLogNewTurn on the main thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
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

// At most a few dozen characters of outside text, with the whole length when it is longer.
inline platform::String HCLogShort(platform::StringView text) {
  return platform::loggedOutsideText(text);
}

struct HCLogTurns {
  // Per format: the turn it was last logged in, and the lines held back since.
  struct Kind {
    uint64_t turn = 0;
    size_t heldBack = 0;
  };
  uint64_t turn = 1;
  std::map<const char*, Kind> kinds;
  static HCLogTurns& shared() {
    static HCLogTurns turns;
    return turns;
  }
};

// A new turn: each kind of line may be logged once again.
inline void HCLogNewTurn() {
  ++HCLogTurns::shared().turn;
}

// Counts a line of the format as held back, answering true, when one of its kind was logged
// this turn: a caller of HCLogOutside may ask first, and make no arguments for a line that
// would not be logged.
inline bool HCLogOutsideHeldBack(const char* format) {
  HCLogTurns& turns = HCLogTurns::shared();
  HCLogTurns::Kind& kind = turns.kinds[format];
  if (kind.turn != turns.turn) return false;
  ++kind.heldBack;
  return true;
}

// Logs the line unless one of its kind (its format) was logged this turn; answers whether it
// did. Outside text among the arguments goes through HCLogShort first.
template <class... Args>
bool HCLogOutside(const char* format, const Args&... args) {
  if (HCLogOutsideHeldBack(format)) return false;
  HCLogTurns& turns = HCLogTurns::shared();
  HCLogTurns::Kind& kind = turns.kinds[format];
  kind.turn = turns.turn;
  platform::String line = platform::format(format, args...);
  if (kind.heldBack)
    line += platform::format(" (%zu more such lines not logged before)", kind.heldBack);
  kind.heldBack = 0;
  platform::consoleLog(line);
  return true;
}

inline std::optional<platform::Array> HCLogContents() {
  return std::nullopt;
}
inline void HCLogClear() {}

}  // namespace ombrix
