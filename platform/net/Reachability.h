#pragma once
// The device's reachability query: how a host name could be reached right now. Linux has no
// cellular radio to ask about, so the stand-in answers "reachable" for every name unless a
// test installs its own answer.
//
// Threads: any thread may query; the answer may be replaced from any thread.
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/foundation/String.h"

namespace platform {

// Flag bits of an answer, as the device reports them.
enum ReachabilityFlags : uint32_t {
  kReachabilityFlagsTransientConnection = 1u << 0,
  kReachabilityFlagsReachable = 1u << 1,
  kReachabilityFlagsConnectionRequired = 1u << 2,
  kReachabilityFlagsIsWWAN = 1u << 18,  // reachable over the cellular network
};

using ReachabilityQuery = std::function<std::optional<uint32_t>(const String& hostName)>;

// The flags for the host name; nullopt when the query fails.
std::optional<uint32_t> reachabilityFlagsForHost(const String& hostName);

// Replaces the answer for every later query; an empty function restores the default.
void setReachabilityQuery(ReachabilityQuery query);

}  // namespace platform
