/*
 * Turns reachability flags into a status by looking up or making a query for a host name or dotted
 * address, reading its flags and mapping them. The default route answers for the internet, the
 * link-local address for ad-hoc Wi-Fi, and the configured host name or address for the remote
 * host. Unreadable flags count as not reachable throughout. Two levels of lock are used: the
 * singleton's mutex guards its settings and the query table, and each query's own mutex guards its
 * list of monitored run loops.
 */
#include "analytics/Plexa/PlexaReachability.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

// ---- PlexaReachabilityQuery ----

PlexaReachabilityQuery::PlexaReachabilityQuery(platform::ReachabilityTarget target)
    : target_(std::move(target)) {}

// Stops the monitors explicitly while the query's members still exist, rather than leaving that to
// the destruction of the list.
PlexaReachabilityQuery::~PlexaReachabilityQuery() {
  unscheduleFromEveryRunLoop();
}

// The monitor is started while the lock is held, so two threads naming the same loop cannot both
// pass the duplicate check. The callback captures nothing and therefore does not depend on this
// query's lifetime.
void PlexaReachabilityQuery::scheduleOnRunLoop(platform::RunLoop& loop) {
  platform::MutexLock lock(mutex_);
  // Loops are compared by address, and a second request for the same loop leaves its existing
  // monitor running.
  for (const auto& entry : runLoops_)
    if (entry.first == &loop) return;
  auto monitor = std::make_unique<platform::ReachabilityMonitor>(target_);
  // The change callback: the notification, with no object.
  monitor->start(loop, [](uint32_t /*flags*/) {
    platform::NotificationCenter::defaultCenter().postNotification(
        PlexaReachability::kNetworkReachabilityChangedNotification);
  });
  runLoops_.emplace_back(&loop, std::move(monitor));
}

bool PlexaReachabilityQuery::isScheduledOnRunLoop(const platform::RunLoop& loop) const {
  platform::MutexLock lock(mutex_);
  return std::any_of(runLoops_.begin(), runLoops_.end(),
                     [&](const auto& entry) { return entry.first == &loop; });
}

// Calling this again is harmless, because the list is empty after the first call. The query stays
// usable and can be scheduled anew.
void PlexaReachabilityQuery::unscheduleFromEveryRunLoop() {
  platform::MutexLock lock(mutex_);
  for (auto& entry : runLoops_) entry.second->stop();
  runLoops_.clear();
}

// ---- PlexaReachability ----

namespace {

// A lock apart from the instance's mutex_, since it has to exist before the instance does. The
// function-local static is built on first use, whatever the order of static initialisation.
platform::Mutex& plexaReachabilityMutex() {
  static platform::Mutex mutex;
  return mutex;
}

}  // namespace

// Returns a reference that stays valid even during process exit, because the instance is held by
// pointer and not destroyed.
PlexaReachability& PlexaReachability::getInstance() {
  platform::MutexLock lock(plexaReachabilityMutex());
  static PlexaReachability* instance = new PlexaReachability();  // lives for the process
  return *instance;
}

void PlexaReachability::resetForTesting() {
  PlexaReachability& reachability = getInstance();
  // Must come before mutex_ is taken below, because it locks mutex_ itself.
  reachability.stopListeningForReachabilityChanges();
  platform::MutexLock lock(reachability.mutex_);
  reachability.networkStatusNotificationsEnabled_ = false;
  reachability.hostName_.clear();
  reachability.address_.clear();
  reachability.reachabilityQueries_.clear();
}

// A link that still needs a connection counts only when it is cellular. Reachable plus
// ConnectionRequired gives false, while adding IsWWAN to those two gives true. Without the
// Reachable flag the answer is false whatever else is set.
bool PlexaReachability::isReachableWithoutRequiringConnection(uint32_t flags) {
  const bool reachable = flags & platform::kReachabilityFlagsReachable;
  const bool noConnectionRequired = !(flags & platform::kReachabilityFlagsConnectionRequired);
  const bool cellular = flags & platform::kReachabilityFlagsIsWWAN;
  return reachable && (noConnectionRequired || cellular);
}

// The order of the tests decides the result: a direct link is ruled out before the transient flag
// is looked at. Reachable plus TransientConnection gives ReachableViaTransientLink, the same pair
// plus IsDirect gives NotReachable, and Reachable alone gives ReachableViaOtherLink.
PlexaReachability::ReachabilityStatus PlexaReachability::statusForFlags(
    std::optional<uint32_t> flags) {
  if (!flags || !isReachableWithoutRequiringConnection(*flags)) return NotReachable;
  // A direct link is an ad-hoc network without a gateway: no internet through it.
  if (*flags & platform::kReachabilityFlagsIsDirect) return NotReachable;
  if (*flags & platform::kReachabilityFlagsTransientConnection) return ReachableViaTransientLink;
  return ReachableViaOtherLink;
}

// The target is built before the lock is taken, so parsing and logging happen outside it, and text
// that is no valid address leaves no entry in the table. If the key is already kept, the new
// target is dropped and the kept query is returned.
std::shared_ptr<PlexaReachabilityQuery> PlexaReachability::queryFor(const platform::String& key,
                                                                    bool isAddress) {
  if (key.empty()) return nullptr;
  platform::ReachabilityTarget target;
  if (isAddress) {
    sockaddr_in address{};
    if (!addressFromString(key, &address)) {
      platform::consoleLog(
          platform::format(u"Failed to create SCNetworkReachabilityRef for address: %@", key));
      return nullptr;
    }
    target = platform::ReachabilityTarget::ipv4(address);
  } else {
    target = platform::ReachabilityTarget::name(key);
  }
  platform::MutexLock lock(mutex_);
  // operator[] inserts a null pointer for a new key, and the next line fills it under the same
  // lock.
  auto& query = reachabilityQueries_[key];
  if (!query) query = std::make_shared<PlexaReachabilityQuery>(std::move(target));
  return query;
}

std::shared_ptr<PlexaReachabilityQuery> PlexaReachability::reachabilityRefForHostName(
    const platform::String& name) {
  return queryFor(name, false);
}

std::shared_ptr<PlexaReachabilityQuery> PlexaReachability::reachabilityRefForAddress(
    const platform::String& address) {
  return queryFor(address, true);
}

// nullopt stands both for a missing query and for flags the platform could not give, so callers
// need only one test for failure.
std::optional<uint32_t> PlexaReachability::flagsFor(
    const std::shared_ptr<PlexaReachabilityQuery>& query) {
  if (!query) return std::nullopt;
  // The monitor goes on the calling thread's loop, so notifications reach only threads that asked
  // for a status after the switch was turned on.
  if (networkStatusNotificationsEnabled()) query->scheduleOnRunLoop(platform::RunLoop::current());
  return query->flags();
}

// Takes IPv4 in dotted form only and leaves the port zero. The output is written only on success
// and may be null when the caller merely wants to check the text.
bool PlexaReachability::addressFromString(const platform::String& text, sockaddr_in* address) {
  sockaddr_in parsed{};
  parsed.sin_family = AF_INET;
  if (::inet_pton(AF_INET, platform::toUtf8(text).c_str(), &parsed.sin_addr) != 1) {
    platform::consoleLog(
        platform::format(u"Failed to convert an IP address string to a sockaddr_in: %@", text));
    return false;
  }
  if (address) *address = parsed;
  return true;
}

PlexaReachability::ReachabilityStatus PlexaReachability::internetConnectionStatus() {
  return statusForFlags(flagsFor(reachabilityRefForAddress(kDefaultRouteKey)));
}

// Here the direct flag is required, the reverse of statusForFlags: the link-local address has to
// be reached without a gateway. The && also makes sure flags is filled before it is tested.
PlexaReachability::ReachabilityStatus PlexaReachability::localWiFiConnectionStatus() {
  uint32_t flags = 0;
  if (isAdHocWiFiNetworkAvailableFlags(&flags) && (flags & platform::kReachabilityFlagsIsDirect))
    return ReachableViaOtherLink;
  return NotReachable;
}

// The host name wins when both are set. Unlike statusForFlags, a direct link is accepted, since
// the host itself may sit on it: Reachable plus IsDirect gives ReachableViaOtherLink.
PlexaReachability::ReachabilityStatus PlexaReachability::remoteHostStatus() {
  const platform::String name = hostName();
  const platform::String dotted = address();
  std::shared_ptr<PlexaReachabilityQuery> query;
  if (!name.empty()) {
    query = reachabilityRefForHostName(name);
  } else if (!dotted.empty()) {
    query = reachabilityRefForAddress(dotted);
  } else {
    platform::consoleLog(u"No hostName or address specified. Cannot determine reachability.");
    return NotReachable;
  }
  const auto flags = flagsFor(query);
  if (!flags || !isReachableWithoutRequiringConnection(*flags)) return NotReachable;
  return (*flags & platform::kReachabilityFlagsTransientConnection) ? ReachableViaTransientLink
                                                                    : ReachableViaOtherLink;
}

// Asks the platform directly, so the name is not kept in the table and no change monitor is
// scheduled for it.
bool PlexaReachability::isHostReachable(const platform::String& hostName) {
  if (hostName.empty()) return false;
  const auto flags = platform::reachabilityFlagsForHost(hostName);
  return flags && isReachableWithoutRequiringConnection(*flags);
}

bool PlexaReachability::isNetworkAvailableFlags(uint32_t* outFlags) {
  const auto flags = flagsFor(reachabilityRefForAddress(kDefaultRouteKey));
  // Unreadable flags are handed out as 0, so the caller's variable is set on every path. Only the
  // return value and the zero tell of the failure.
  if (outFlags) *outFlags = flags.value_or(0);
  return flags && isReachableWithoutRequiringConnection(*flags);
}

bool PlexaReachability::isAdHocWiFiNetworkAvailableFlags(uint32_t* outFlags) {
  const auto flags = flagsFor(reachabilityRefForAddress(kLinkLocalAddressKey));
  if (outFlags) *outFlags = flags.value_or(0);
  return flags && isReachableWithoutRequiringConnection(*flags);
}

// The queries are copied first so that mutex_ is not held while monitors stop. The shared pointers
// keep each query alive even if the table is cleared meanwhile. Targets stay in the table, and
// with notifications still enabled the next status call schedules them again.
void PlexaReachability::stopListeningForReachabilityChanges() {
  std::vector<std::shared_ptr<PlexaReachabilityQuery>> queries;
  {
    platform::MutexLock lock(mutex_);
    for (const auto& entry : reachabilityQueries_) queries.push_back(entry.second);
  }
  for (const auto& query : queries) query->unscheduleFromEveryRunLoop();
}

// Returns a copy, because a reference would be read after the lock is released.
platform::String PlexaReachability::hostName() const {
  platform::MutexLock lock(mutex_);
  return hostName_;
}

void PlexaReachability::setHostName(platform::String hostName) {
  platform::MutexLock lock(mutex_);
  hostName_ = std::move(hostName);
}

platform::String PlexaReachability::address() const {
  platform::MutexLock lock(mutex_);
  return address_;
}

void PlexaReachability::setAddress(platform::String address) {
  platform::MutexLock lock(mutex_);
  address_ = std::move(address);
}

bool PlexaReachability::networkStatusNotificationsEnabled() const {
  platform::MutexLock lock(mutex_);
  return networkStatusNotificationsEnabled_;
}

// Switching off only prevents new scheduling. Monitors already running go on until
// stopListeningForReachabilityChanges is called.
void PlexaReachability::setNetworkStatusNotificationsEnabled(bool enabled) {
  platform::MutexLock lock(mutex_);
  networkStatusNotificationsEnabled_ = enabled;
}

size_t PlexaReachability::reachabilityQueryCount() const {
  platform::MutexLock lock(mutex_);
  return reachabilityQueries_.size();
}

}  // namespace ombrix
