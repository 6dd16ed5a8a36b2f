#pragma once
// Whether the Plexa SDK can reach the internet and over which kind of link, from the
// platform's reachability flags: the controller's connection type and the messenger's check
// before it posts. Targets are kept per host name or address; change notifications
// ("kNetworkReachabilityChangedNotification") are only scheduled when switched on, which
// nothing in the client does.
//
// Threads: any thread. The shared instance and its target table are made and read under a
// lock (the connection and sync threads both use them from their first call on).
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

// One reachability target and the run loops its change callback is scheduled on.
class PlexaReachabilityQuery {
 public:
  explicit PlexaReachabilityQuery(platform::ReachabilityTarget target);
  ~PlexaReachabilityQuery();
  PlexaReachabilityQuery(const PlexaReachabilityQuery&) = delete;
  PlexaReachabilityQuery& operator=(const PlexaReachabilityQuery&) = delete;

  const platform::ReachabilityTarget& reachabilityRef() const { return target_; }
  platform::String hostNameOrAddress() const { return target_.text(); }
  std::optional<uint32_t> flags() const { return platform::reachabilityFlags(target_); }

  // Schedules the change callback on the loop (once per loop).
  void scheduleOnRunLoop(platform::RunLoop& loop);
  bool isScheduledOnRunLoop(const platform::RunLoop& loop) const;
  void unscheduleFromEveryRunLoop();

 private:
  const platform::ReachabilityTarget target_;
  mutable platform::Mutex mutex_;
  // The loops are not owned: a monitor is started on, and stopped by, its loop's owner.
  std::vector<std::pair<const platform::RunLoop*, std::unique_ptr<platform::ReachabilityMonitor>>>
      runLoops_ GUARDED_BY(mutex_);
};

class PlexaReachability {
 public:
  enum ReachabilityStatus : int32_t {
    NotReachable = 0,
    ReachableViaTransientLink = 1,  // reported as "Carrier"
    ReachableViaOtherLink = 2,      // reported as "WiFi"
  };
  static constexpr char16_t kDefaultRouteKey[] = u"0.0.0.0";
  static constexpr char16_t kLinkLocalAddressKey[] = u"169.254.0.0";
  static constexpr char16_t kNetworkReachabilityChangedNotification[] =
      u"kNetworkReachabilityChangedNotification";

  static PlexaReachability& getInstance();
  // Forgets the host, the address, the switch and every target (tests).
  static void resetForTesting();

  ReachabilityStatus internetConnectionStatus();
  ReachabilityStatus localWiFiConnectionStatus();
  ReachabilityStatus remoteHostStatus();
  bool isHostReachable(const platform::String& hostName);
  bool isNetworkAvailableFlags(uint32_t* outFlags);
  bool isAdHocWiFiNetworkAvailableFlags(uint32_t* outFlags);
  static bool isReachableWithoutRequiringConnection(uint32_t flags);
  // The status of a default route with these flags (unreadable flags: nullopt).
  static ReachabilityStatus statusForFlags(std::optional<uint32_t> flags);

  // The kept target for the text, made on first use; null for "" (nothing is kept then).
  std::shared_ptr<PlexaReachabilityQuery> reachabilityRefForHostName(const platform::String& name);
  std::shared_ptr<PlexaReachabilityQuery> reachabilityRefForAddress(
      const platform::String& address);
  static bool addressFromString(const platform::String& text, sockaddr_in* address);
  void stopListeningForReachabilityChanges();

  platform::String hostName() const;
  void setHostName(platform::String hostName);
  platform::String address() const;
  void setAddress(platform::String address);
  bool networkStatusNotificationsEnabled() const;
  void setNetworkStatusNotificationsEnabled(bool enabled);
  size_t reachabilityQueryCount() const;

 private:
  PlexaReachability() = default;
  std::shared_ptr<PlexaReachabilityQuery> queryFor(const platform::String& key, bool isAddress);
  // The flags of the kept target, scheduling it first when notifications are on.
  std::optional<uint32_t> flagsFor(const std::shared_ptr<PlexaReachabilityQuery>& query);

  mutable platform::Mutex mutex_;
  bool networkStatusNotificationsEnabled_ GUARDED_BY(mutex_) = false;
  platform::String hostName_ GUARDED_BY(mutex_);
  platform::String address_ GUARDED_BY(mutex_);
  std::map<platform::String, std::shared_ptr<PlexaReachabilityQuery>> reachabilityQueries_
      GUARDED_BY(mutex_);
};

}  // namespace ombrix
