#pragma once
// Network and host reachability for the Kestrel SDK (its image cache's network test) from the
// platform's reachability flags. One shared instance keeps one query per host name, address
// text or fixed key ("0.0.0.0" the default route, "169.254.0.0" the link-local network).
// Change callbacks post "kNetworkReachabilityChangedNotification"; they are scheduled only
// while notifications are switched on, which nothing in the client does.
//
// Threads: any thread; the host name, the address and the query table are kept under a lock.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/net/Reachability.h"

namespace ombrix {

enum ReachabilityStatus : int32_t {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaWiFiNetwork = 2,
};

inline constexpr const char16_t* kDefaultRouteKey = u"0.0.0.0";
inline constexpr const char16_t* kLinkLocalAddressKey = u"169.254.0.0";
inline constexpr const char16_t* kNetworkReachabilityChangedNotification =
    u"kNetworkReachabilityChangedNotification";

// Posts the change notification (no object).
void ReachabilityCallback(uint32_t flags);

class ReachabilityQuery {
 public:
  ReachabilityQuery(platform::ReachabilityTarget reachabilityRef, platform::String key)
      : reachabilityRef_(std::move(reachabilityRef)), hostNameOrAddress_(std::move(key)) {}
  ~ReachabilityQuery() { stopListening(); }
  ReachabilityQuery(const ReachabilityQuery&) = delete;
  ReachabilityQuery& operator=(const ReachabilityQuery&) = delete;

  const platform::ReachabilityTarget& reachabilityRef() const { return reachabilityRef_; }
  const platform::String& hostNameOrAddress() const { return hostNameOrAddress_; }
  std::optional<uint32_t> flags() const { return platform::reachabilityFlags(reachabilityRef_); }

  // Schedules the change callback on the loop once, when notifications are on.
  void scheduleOnRunLoop(platform::RunLoop* loop);
  bool isScheduledOnRunLoop(const platform::RunLoop& loop) const;
  // The loop, or null when either is missing.
  platform::RunLoop* startListeningForReachabilityChanges(
      const platform::ReachabilityTarget* reachabilityRef, platform::RunLoop* loop);
  void stopListening();

 private:
  const platform::ReachabilityTarget reachabilityRef_;
  const platform::String hostNameOrAddress_;
  mutable platform::Mutex mutex_;
  std::vector<std::pair<const platform::RunLoop*, std::unique_ptr<platform::ReachabilityMonitor>>>
      runLoops_ GUARDED_BY(mutex_);
};

class Reachability {
 public:
  static Reachability& sharedReachability();
  // Host name, address, switch and every query forgotten; the creation count back to 0.
  static void resetForTesting();

  ReachabilityStatus internetConnectionStatus();
  ReachabilityStatus remoteHostStatus();
  ReachabilityStatus localWiFiConnectionStatus();
  bool isHostReachable(const platform::String& hostName);
  bool isNetworkAvailableFlags(uint32_t* flags);
  bool isAdHocWiFiNetworkAvailableFlags(uint32_t* flags);
  static bool isReachableWithoutRequiringConnection(uint32_t flags);

  // The kept reference for the text, made on first use; null for an empty text (or an
  // address that does not convert).
  const platform::ReachabilityTarget* reachabilityRefForHostName(const platform::String& hostName);
  const platform::ReachabilityTarget* reachabilityRefForAddress(const platform::String& address);
  static bool addressFromString(const platform::String& text, sockaddr_in* address);

  void stopListeningForReachabilityChanges();

  platform::String hostName() const;
  void setHostName(platform::String hostName);
  platform::String address() const;
  void setAddress(platform::String address);
  bool networkStatusNotificationsEnabled() const;
  void setNetworkStatusNotificationsEnabled(bool on);
  // How many references were made so far (each is kept, so at most one per key).
  int32_t referencesCreated() const;

 private:
  Reachability() = default;
  ReachabilityQuery& queryFor(const platform::String& key,
                              const platform::ReachabilityTarget& target) REQUIRES(mutex_);
  bool flagsForKey(const platform::String& key, const sockaddr_in& address, uint32_t* flags);

  mutable platform::Mutex mutex_;
  bool networkStatusNotificationsEnabled_ GUARDED_BY(mutex_) = false;
  platform::String hostName_ GUARDED_BY(mutex_);
  platform::String address_ GUARDED_BY(mutex_);
  std::map<platform::String, std::unique_ptr<ReachabilityQuery>> reachabilityQueries_
      GUARDED_BY(mutex_);
  int32_t referencesCreated_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ombrix
