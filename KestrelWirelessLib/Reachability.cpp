/*
 * Answers network and host reachability questions by reading platform flags for a target and
 * reducing them to one of three statuses. The shared Reachability keeps a table of queries; a
 * lookup finds or creates the entry under its lock, then releases the lock before scheduling and
 * reading flags. Each query holds the change monitors it has started, one entry per run loop,
 * under a lock of its own. Where both locks are held, the table's is taken first and the query's
 * second.
 */
#include "KestrelWirelessLib/Reachability.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/foundation/Assertion.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {
namespace {

sockaddr_in kwInetAddress(uint32_t hostOrder) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrder);
  return address;
}

// Only the transient bit is looked at, so callers must have established reachability first; flags
// of 0 would come out as WiFi.
ReachabilityStatus kwStatusFromFlags(uint32_t flags) {
  return (flags & platform::kReachabilityFlagsTransientConnection) ? ReachableViaCarrierDataNetwork
                                                                   : ReachableViaWiFiNetwork;
}

}  // namespace

// The flags are dropped, so an observer has to ask for the status again.
void ReachabilityCallback(uint32_t /*flags*/) {
  platform::NotificationCenter::defaultCenter().postNotification(
      platform::String(kNetworkReachabilityChangedNotification));
}

// ---- ReachabilityQuery ----

void ReachabilityQuery::scheduleOnRunLoop(platform::RunLoop* loop) {
  // The switch is read under the shared instance's mutex_, so callers must not hold that lock
  // here.
  if (!loop || !Reachability::sharedReachability().networkStatusNotificationsEnabled()) return;
  if (!isScheduledOnRunLoop(*loop)) startListeningForReachabilityChanges(&reachabilityRef_, loop);
}

bool ReachabilityQuery::isScheduledOnRunLoop(const platform::RunLoop& loop) const {
  platform::MutexLock lock(mutex_);
  // Loops are matched by address, not by content.
  return std::any_of(runLoops_.begin(), runLoops_.end(),
                     [&](const auto& entry) { return entry.first == &loop; });
}

platform::RunLoop* ReachabilityQuery::startListeningForReachabilityChanges(
    const platform::ReachabilityTarget* reachabilityRef, platform::RunLoop* loop) {
  if (!reachabilityRef || !loop) return nullptr;
  auto monitor = std::make_unique<platform::ReachabilityMonitor>(*reachabilityRef);
  monitor->start(*loop, ReachabilityCallback);
  platform::MutexLock lock(mutex_);
  // The entry owns the monitor and keeps it alive until stopListening; the loop is only pointed
  // to.
  runLoops_.emplace_back(loop, std::move(monitor));
  return loop;
}

void ReachabilityQuery::stopListening() {
  platform::MutexLock lock(mutex_);
  for (auto& entry : runLoops_) entry.second->stop();
  // Emptying the list lets a later scheduleOnRunLoop register the same loop again.
  runLoops_.clear();
}

// ---- Reachability ----

Reachability& Reachability::sharedReachability() {
  static Reachability* shared = new Reachability();  // lives for the process
  return *shared;
}

void Reachability::resetForTesting() {
  Reachability& shared = sharedReachability();
  // Runs before the lock below because it takes the same mutex_ itself.
  shared.stopListeningForReachabilityChanges();
  platform::MutexLock lock(shared.mutex_);
  shared.networkStatusNotificationsEnabled_ = false;
  shared.hostName_.clear();
  shared.address_.clear();
  // Destroys the queries, so target pointers handed out earlier by the reachabilityRef methods
  // dangle from here on.
  shared.reachabilityQueries_.clear();
  shared.referencesCreated_ = 0;
}

// Reachable alone passes; Reachable with ConnectionRequired fails; adding IsWWAN to those two
// passes again. Without Reachable the other bits don't matter.
bool Reachability::isReachableWithoutRequiringConnection(uint32_t flags) {
  if (!(flags & platform::kReachabilityFlagsReachable)) return false;
  return !(flags & platform::kReachabilityFlagsConnectionRequired) ||
         (flags & platform::kReachabilityFlagsIsWWAN);
}

// The target is used only when the key is new; a known key returns its existing query and leaves
// the count alone. Queries sit behind unique_ptr, so their addresses stay put as the map grows,
// which lets callers use the result after unlocking.
ReachabilityQuery& Reachability::queryFor(const platform::String& key,
                                          const platform::ReachabilityTarget& target) {
  auto it = reachabilityQueries_.find(key);
  if (it == reachabilityQueries_.end()) {
    ++referencesCreated_;
    it = reachabilityQueries_.emplace(key, std::make_unique<ReachabilityQuery>(target, key)).first;
  }
  return *it->second;
}

// The flags are written whenever they could be read, even if the result is false. When the read
// fails, the output is left untouched, so callers set it to 0 beforehand.
bool Reachability::flagsForKey(const platform::String& key, const sockaddr_in& address,
                               uint32_t* flags) {
  ReachabilityQuery* query;
  {
    platform::MutexLock lock(mutex_);
    query = &queryFor(key, platform::ReachabilityTarget::ipv4(address));
  }
  // Outside the locked block because scheduling takes mutex_ again to read the notification
  // switch.
  query->scheduleOnRunLoop(&platform::RunLoop::current());
  const std::optional<uint32_t> read = query->flags();
  if (!read) return false;
  if (flags) *flags = *read;
  return isReachableWithoutRequiringConnection(*read);
}

bool Reachability::isNetworkAvailableFlags(uint32_t* flags) {
  return flagsForKey(kDefaultRouteKey, kwInetAddress(0), flags);
}

bool Reachability::isAdHocWiFiNetworkAvailableFlags(uint32_t* flags) {
  return flagsForKey(kLinkLocalAddressKey, kwInetAddress(0xA9FE0000u), flags);
}

ReachabilityStatus Reachability::internetConnectionStatus() {
  uint32_t flags = 0;
  if (!isNetworkAvailableFlags(&flags)) return NotReachable;
  // A direct route reaches the target without a gateway, so it doesn't count as internet access.
  // The local WiFi check requires this same bit.
  if (flags & platform::kReachabilityFlagsIsDirect) return NotReachable;
  return kwStatusFromFlags(flags);
}

ReachabilityStatus Reachability::localWiFiConnectionStatus() {
  uint32_t flags = 0;
  if (isAdHocWiFiNetworkAvailableFlags(&flags) && (flags & platform::kReachabilityFlagsIsDirect))
    return ReachableViaWiFiNetwork;
  return NotReachable;
}

// A host name wins over an address when both are set. The flags are read afresh on each call; only
// the target is kept.
ReachabilityStatus Reachability::remoteHostStatus() {
  const platform::String host = hostName();
  const platform::String addressText = address();
  const platform::ReachabilityTarget* target = nullptr;
  if (!host.empty()) {
    target = reachabilityRefForHostName(host);
  } else if (!addressText.empty()) {
    target = reachabilityRefForAddress(addressText);
  } else {
    platform::assertionFailure(u"No hostName or address specified. Cannot determine reachability.");
    return NotReachable;
  }
  if (!target) return NotReachable;
  const std::optional<uint32_t> flags = platform::reachabilityFlags(*target);
  if (!flags || !isReachableWithoutRequiringConnection(*flags)) return NotReachable;
  return kwStatusFromFlags(*flags);
}

// Asks the platform directly, so no query is added to the table and no change callback is
// scheduled.
bool Reachability::isHostReachable(const platform::String& hostName) {
  if (hostName.empty()) return false;
  const std::optional<uint32_t> flags = platform::reachabilityFlagsForHost(hostName);
  return flags && isReachableWithoutRequiringConnection(*flags);
}

// The returned pointer belongs to the kept query and stays valid until the table is cleared.
const platform::ReachabilityTarget* Reachability::reachabilityRefForHostName(
    const platform::String& hostName) {
  if (hostName.empty()) return nullptr;
  ReachabilityQuery* query;
  {
    platform::MutexLock lock(mutex_);
    query = &queryFor(hostName, platform::ReachabilityTarget::name(hostName));
  }
  query->scheduleOnRunLoop(&platform::RunLoop::current());
  return &query->reachabilityRef();
}

const platform::ReachabilityTarget* Reachability::reachabilityRefForAddress(
    const platform::String& addressText) {
  if (addressText.empty()) return nullptr;
  sockaddr_in address;
  // Conversion comes before the lookup, so text that doesn't parse never gets a table entry.
  if (!addressFromString(addressText, &address)) {
    platform::assertionFailure(platform::format(
        u"Failed to convert an IP address string to a sockaddr_in: %@", addressText));
    return nullptr;
  }
  ReachabilityQuery* query;
  {
    platform::MutexLock lock(mutex_);
    query = &queryFor(addressText, platform::ReachabilityTarget::ipv4(address));
  }
  query->scheduleOnRunLoop(&platform::RunLoop::current());
  return &query->reachabilityRef();
}

bool Reachability::addressFromString(const platform::String& text, sockaddr_in* address) {
  if (text.empty() || !address) return false;
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  // inet_aton returns 0 on failure and resolves no names. It also accepts short forms: "127.1"
  // becomes 127.0.0.1.
  return inet_aton(platform::toUtf8(text).c_str(), &address->sin_addr) != 0;
}

void Reachability::stopListeningForReachabilityChanges() {
  platform::MutexLock lock(mutex_);
  // The queries stay in the table, so their targets remain usable and their loops can be scheduled
  // again.
  for (auto& [key, query] : reachabilityQueries_) query->stopListening();
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later setHostName.
platform::String Reachability::hostName() const {
  platform::MutexLock lock(mutex_);
  return hostName_;
}

void Reachability::setHostName(platform::String hostName) {
  platform::MutexLock lock(mutex_);
  hostName_ = std::move(hostName);
}

platform::String Reachability::address() const {
  platform::MutexLock lock(mutex_);
  return address_;
}

void Reachability::setAddress(platform::String address) {
  platform::MutexLock lock(mutex_);
  address_ = std::move(address);
}

bool Reachability::networkStatusNotificationsEnabled() const {
  platform::MutexLock lock(mutex_);
  return networkStatusNotificationsEnabled_;
}

// Affects later scheduling only: switching off leaves running monitors alone, and switching on
// starts none until the next lookup.
void Reachability::setNetworkStatusNotificationsEnabled(bool on) {
  platform::MutexLock lock(mutex_);
  networkStatusNotificationsEnabled_ = on;
}

int32_t Reachability::referencesCreated() const {
  platform::MutexLock lock(mutex_);
  return referencesCreated_;
}

}  // namespace ombrix
