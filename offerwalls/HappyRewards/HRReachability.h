#pragma once
// Whether the HappyRewards API server can be reached: the internet connection (0.0.0.0) or
// the local Wi-Fi network (169.254.0.0, link-local), from the platform's reachability flags.
// A started notifier posts "kHRNetworkReachabilityChangedNotification" (the HRReachability as
// its object) on the run loop it was started on after each change.
//
// Threads: made and started on one thread (the main thread in the SDK); the status may be
// read from any thread.
#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/net/Reachability.h"

namespace ombrix {

inline constexpr char16_t kHRNetworkReachabilityChangedNotification[] =
    u"kHRNetworkReachabilityChangedNotification";

enum HRNetworkStatus : int32_t {
  HRNotReachable = 0,
  HRReachableViaWiFi = 1,  // or any connection that is not the cellular network
  HRReachableViaWWAN = 2,
};

// The reachability flag bits read here (the platform's values).
enum HRReachabilityFlag : uint32_t {
  kHRFlagTransientConnection = 0x1,
  kHRFlagReachable = 0x2,
  kHRFlagConnectionRequired = 0x4,
  kHRFlagConnectionOnTraffic = 0x8,
  kHRFlagInterventionRequired = 0x10,
  kHRFlagConnectionOnDemand = 0x20,
  kHRFlagIsLocalAddress = 0x10000,
  kHRFlagIsDirect = 0x20000,
  kHRFlagIsWWAN = 0x40000,
};

class HRReachability {
 public:
  static std::shared_ptr<HRReachability> reachabilityWithHostName(const platform::String& host);
  static std::shared_ptr<HRReachability> reachabilityWithAddress(const sockaddr_in& address);
  static std::shared_ptr<HRReachability> reachabilityForInternetConnection();
  static std::shared_ptr<HRReachability> reachabilityForLocalWiFi();

  ~HRReachability();  // stops the notifier
  HRReachability(const HRReachability&) = delete;
  HRReachability& operator=(const HRReachability&) = delete;

  // Posts the change notification on the current thread's loop; false when already started.
  bool startNotifer();
  void stopNotifer();
  HRNetworkStatus currentReachabilityStatus() const;
  bool connectionRequired() const;
  bool localWiFiRef() const { return localWiFiRef_; }

  static HRNetworkStatus HRNetworkStatusForFlags(uint32_t flags);
  static HRNetworkStatus localWiFiStatusForFlags(uint32_t flags);
  // "Reachability Flag Status: WR tcCiDld name" (a "-" for each flag that is clear).
  static platform::String flagTrace(uint32_t flags, const char* name);

 private:
  HRReachability(platform::ReachabilityTarget target, bool localWiFi);
  static std::shared_ptr<HRReachability> make(platform::ReachabilityTarget target, bool localWiFi);

  platform::ReachabilityMonitor reachabilityRef_;
  const bool localWiFiRef_;
  std::weak_ptr<HRReachability> self_;
};

}  // namespace ombrix
