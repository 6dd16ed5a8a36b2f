#pragma once
// The SDK's background threads (install reports, page loads): each runs its body once and is
// kept until it has ended, so that the process (or a test) can stop and wait for all of them.
// Threads: any thread.
#include <functional>
#include <stop_token>
#include <string>

#include "platform/foundation/String.h"

namespace ombrix {

class HRThreads {
 public:
  static void spawn(std::string name, std::function<void()> body);
  // Waits for every thread started so far (not from one of them).
  static void joinAll();
  // The SDK's end: stops the requests under way on its threads, then waits for them (not from
  // one of them). Threads spawned later run as usual.
  static void stopAll();
  // What the requests made on the SDK's threads end with.
  static std::stop_token stopToken();
};

// One install report per advertising key at a time, across the SDK's two reporters.
class HRInstallReportGate {
 public:
  // False when a report for the key is already under way.
  static bool begin(const platform::String& key);
  static void end(const platform::String& key);
};

}  // namespace ombrix
