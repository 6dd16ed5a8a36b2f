/*
 * Answers whether a target can be reached, from a replaceable process-wide query or else from the
 * network interfaces, and tells started monitors when that may have changed. start() puts a weak
 * entry in the registry; notifyReachabilityChanged() gathers the live entries and posts to each
 * one's loop, where the flags are worked out and the callback runs. The registry's lock and a
 * monitor's lock are not held together, and neither is held while a query or callback runs.
 */
#include "platform/net/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "platform/foundation/Mutex.h"

namespace platform {

// The part of a monitor that posted work can reach after the monitor itself is gone. The target is
// set before registration and not changed afterwards, so it is read without the lock.
struct ReachabilityMonitor::Shared {
  ReachabilityTarget target;
  Mutex mutex;
  Callback callback GUARDED_BY(mutex);
  std::weak_ptr<RunLoop> loop GUARDED_BY(mutex);
};

namespace {

struct Registry {
  Mutex mutex;
  std::shared_ptr<const ReachabilityQuery> query GUARDED_BY(mutex);  // absent: the default
  std::vector<std::weak_ptr<ReachabilityMonitor::Shared>> monitors GUARDED_BY(mutex);
};

Registry& registry() {
  static Registry r;
  return r;
}

// What the interfaces say about an IPv4 address.
uint32_t interfaceFlags(const sockaddr_in& target) {
  ifaddrs* list = nullptr;
  // A failure to list the interfaces yields no flags, which reads as not reachable.
  if (getifaddrs(&list) != 0) return 0;
  const uint32_t address = ntohl(target.sin_addr.s_addr);
  const bool linkLocal = (address >> 16) == 0xA9FE;
  uint32_t flags = 0;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may come without an address, so that is checked before the family is read.
    // Loopback does not count as a network.
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    flags |= kReachabilityFlagsReachable;
    if (linkLocal) flags |= kReachabilityFlagsIsDirect;
    if (family == AF_INET && i->ifa_netmask && address != 0) {
      const uint32_t own =
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
      const uint32_t mask =
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
      if ((own & mask) == (address & mask)) flags |= kReachabilityFlagsIsDirect;
    }
  }
  freeifaddrs(list);
  return flags;
}

}  // namespace

ReachabilityTarget ReachabilityTarget::name(String hostName) {
  ReachabilityTarget target;
  target.hostName = std::move(hostName);
  return target;
}

ReachabilityTarget ReachabilityTarget::ipv4(const sockaddr_in& address) {
  ReachabilityTarget target;
  target.address = address;
  return target;
}

String ReachabilityTarget::text() const {
  if (!hostName.empty()) return hostName;
  char buffer[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer);
  return fromAscii(buffer);
}

std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target) {
  Registry& r = registry();
  std::shared_ptr<const ReachabilityQuery> query;
  {
    MutexLock lock(r.mutex);
    query = r.query;
  }
  // Called outside the lock, so that an answer may itself replace the query.
  if (query) return (*query)(target.text());
  // Without a query, a host name is reported reachable without being resolved or the interfaces
  // being looked at.
  if (!target.hostName.empty()) return kReachabilityFlagsReachable;
  return interfaceFlags(target.address);
}

void setReachabilityQuery(ReachabilityQuery query) {
  // An empty query becomes null, which brings back the default answers.
  auto next = query ? std::make_shared<const ReachabilityQuery>(std::move(query)) : nullptr;
  Registry& r = registry();
  MutexLock lock(r.mutex);
  r.query = std::move(next);
}

void notifyReachabilityChanged() {
  std::vector<std::shared_ptr<ReachabilityMonitor::Shared>> live;
  {
    Registry& r = registry();
    MutexLock lock(r.mutex);
    std::erase_if(r.monitors, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : r.monitors)
      if (auto shared = weak.lock()) live.push_back(std::move(shared));
  }
  for (const auto& shared : live) {
    std::shared_ptr<RunLoop> loop;
    {
      MutexLock lock(shared->mutex);
      loop = shared->loop.lock();
    }
    if (!loop) continue;
    // The weak capture lets a monitor stopped before the loop gets here drop out, instead of being
    // kept alive by the queue.
    loop->post([weak = std::weak_ptr(shared)] {
      auto shared = weak.lock();
      if (!shared) return;
      ReachabilityMonitor::Callback callback;
      {
        MutexLock lock(shared->mutex);
        // Copied out so that the callback runs unlocked and may call stop(), which takes this
        // mutex.
        callback = shared->callback;
      }
      if (callback) callback(reachabilityFlags(shared->target).value_or(0));
    });
  }
}

ReachabilityMonitor::ReachabilityMonitor(ReachabilityTarget target) : target_(std::move(target)) {}

ReachabilityMonitor::~ReachabilityMonitor() {
  stop();
}

// Returns false and changes nothing if already started. The loop must be owned by a shared_ptr, as
// shared_from_this() requires. No first callback is made here; only a later notification brings
// one.
bool ReachabilityMonitor::start(RunLoop& loop, Callback callback) {
  if (shared_) return false;
  shared_ = std::make_shared<Shared>();
  shared_->target = target_;
  {
    MutexLock lock(shared_->mutex);
    shared_->callback = std::move(callback);
    shared_->loop = loop.shared_from_this();
  }
  Registry& r = registry();
  MutexLock lock(r.mutex);
  // Registered last, so that a notification from another thread finds the callback and loop
  // already in place.
  r.monitors.push_back(shared_);
  return true;
}

void ReachabilityMonitor::stop() {
  if (!shared_) return;
  {
    MutexLock lock(shared_->mutex);
    // A delivery under way may hold Shared beyond the reset below; if it has not yet copied the
    // callback, it finds none to call.
    shared_->callback = nullptr;
  }
  shared_.reset();  // the registry's weak entry expires with it
}

bool ReachabilityMonitor::isStarted() const {
  return shared_ != nullptr;
}

}  // namespace platform
