#pragma once
// The device's reachability query: how a host name or an address could be reached right now,
// and monitors that call back on a run loop when that may have changed.
//
// Linux has no cellular radio to ask about. The stand-in answers "reachable" for every name,
// and for an address asks the interfaces (getifaddrs): reachable when some interface other
// than loopback is up with an address, and direct as well when the address lies on one of
// their networks or is link-local (169.254/16). Tests install their own answer and announce
// it with notifyReachabilityChanged().
//
// Threads: any thread may query, install an answer or announce a change; a monitor is started,
// stopped and destroyed on one thread, and calls back on the loop it was started on.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"

namespace platform {

// Flag bits of an answer, as the device reports them.
enum ReachabilityFlags : uint32_t {
  kReachabilityFlagsTransientConnection = 1u << 0,
  kReachabilityFlagsReachable = 1u << 1,
  kReachabilityFlagsConnectionRequired = 1u << 2,
  kReachabilityFlagsIsDirect = 1u << 17,  // the target is on a network of this device
  kReachabilityFlagsIsWWAN = 1u << 18,    // reachable over the cellular network
};

// A target: a host name, or (when `hostName` is empty) an IPv4 address.
struct ReachabilityTarget {
  String hostName;
  sockaddr_in address{};

  static ReachabilityTarget name(String hostName);
  static ReachabilityTarget ipv4(const sockaddr_in& address);
  // The host name, or the address in dotted form ("169.254.0.0").
  String text() const;
};

// A test's answer: called with the target's text (see above); nullopt means the flags
// cannot be read.
using ReachabilityQuery = std::function<std::optional<uint32_t>(const String& target)>;

// The flags for the target; nullopt when the query fails.
std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target);
inline std::optional<uint32_t> reachabilityFlagsForHost(const String& hostName) {
  return reachabilityFlags(ReachabilityTarget::name(hostName));
}

// Replaces the answer for every later query; an empty function restores the default.
void setReachabilityQuery(ReachabilityQuery query);

// Tells every started monitor that the answers may have changed: each one's callback is posted
// to its loop, where it reads its target's flags afresh.
void notifyReachabilityChanged();

class ReachabilityMonitor {
 public:
  // Called with the target's fresh flags (0 when they cannot be read).
  using Callback = std::function<void(uint32_t flags)>;

  explicit ReachabilityMonitor(ReachabilityTarget target);
  ~ReachabilityMonitor();  // stops
  ReachabilityMonitor(const ReachabilityMonitor&) = delete;
  ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

  const ReachabilityTarget& target() const { return target_; }
  std::optional<uint32_t> flags() const { return reachabilityFlags(target_); }

  // Calls back on `loop` after each change; false when already started.
  bool start(RunLoop& loop, Callback callback);
  // No callback runs after this returns (one already posted is dropped).
  void stop();
  bool isStarted() const;

  struct Shared;  // what a posted callback holds on to

 private:
  ReachabilityTarget target_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
