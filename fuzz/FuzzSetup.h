#pragma once
// What every fuzz target sets up first: a quiet console. The client's warning and error lines
// are what its inputs make by design, and a line written per input cost as much as the work
// under test.
#include "platform/foundation/Console.h"
#include "platform/foundation/String.h"

namespace fuzzsetup {

inline void quietConsole() {
  platform::setConsoleSink([](const platform::String&) {});
}

// The same, once, from a target's every input (one with no set-up of its own).
inline void quietConsoleOnce() {
  static const bool quiet = (quietConsole(), true);
  (void)quiet;
}

}  // namespace fuzzsetup
