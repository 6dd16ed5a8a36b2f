#pragma once
// The Plexa SDK's public face: class operations only, each making the controller on first
// use. The client calls start() when the server names Plexa among the ad networks to start.
// Threads: the main thread (the controller's opt-in alert and battery are there).
#include <cstdint>

#include "platform/foundation/LocationManager.h"
#include "platform/foundation/String.h"

namespace ombrix {

class Plexa {
 public:
  static void start();
  static void sync();
  static void updateLocation(const platform::Location& location);
  // Queued as an event when the level is at least the configured one; logged as
  // "<process>, <event>: <description>".
  static void logEventWithLevel(int32_t level, const platform::String& processName,
                                const platform::String& eventName,
                                const platform::String& description, bool stop);
};

}  // namespace ombrix
