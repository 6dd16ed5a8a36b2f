#pragma once
// Whether the network can be reached and over which kind of link, for the beacon's uploads:
// one-shot class queries, and notifiers that post "kNetworkReachabilityChangedNotification"
// (the notifier as its object) on the run loop where they were started.
//
// Threads: the class queries from any thread; a notifier is used on one thread.
#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/net/Reachability.h"

namespace ombrix {

enum ReachabilityStatus : int32_t {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaWiFiNetwork = 2,  // or any link that is not the carrier's
};

inline constexpr char16_t kNetworkReachabilityChangedNotification[] =
    u"kNetworkReachabilityChangedNotification";

class TMReachability {
 public:
  // Each reads its target's flags once; 0 when they cannot be read.
  static ReachabilityStatus internetConnectionStatus();  // 0.0.0.0
  static ReachabilityStatus remoteHostStatusWithName(const platform::String& hostName);
  static ReachabilityStatus remoteHostStatusWithAddress(const sockaddr_in& address);
  static ReachabilityStatus localBonjourConnectionStatus();  // 169.254.0.0, link-local rule

  // Not reachable: 0; reachable over the carrier: 1 (even when a connection is required);
  // otherwise a required connection gives 0, and anything else 2.
  static ReachabilityStatus networkStatusForFlags(uint32_t flags);
  // 2 when reachable and direct, else 0.
  static ReachabilityStatus bounjourStatusForFlags(uint32_t flags);

  // Notifiers.
  static std::shared_ptr<TMReachability> initNotifierWithHostName(const platform::String& host);
  static std::shared_ptr<TMReachability> initNotifierWithAddress(const sockaddr_in& address);
  static std::shared_ptr<TMReachability> initInternetConnectionStatusNotifier();
  static std::shared_ptr<TMReachability> initLocalBonjourConnectionNotifier();

  ~TMReachability();  // stops
  TMReachability(const TMReachability&) = delete;
  TMReachability& operator=(const TMReachability&) = delete;

  // Posts the notification on the current thread's run loop after each change; false when
  // already started.
  bool startNotifer();
  void stopNotifer();
  ReachabilityStatus networkStatus() const;
  bool isBonjour() const { return bonjourRef_; }

 private:
  TMReachability(platform::ReachabilityTarget target, bool bonjour);
  // Posts the change notification (the monitor's callback).
  static void ReachabilityCallback(const std::weak_ptr<TMReachability>& info);

  platform::ReachabilityMonitor reachabilityRef_;
  const bool bonjourRef_;
  std::weak_ptr<TMReachability> self_;
};

}  // namespace ombrix
