/*
 * Reads the platform's reachability flags for a target and maps them to a status, once through the
 * static queries or afresh on each networkStatus() call. A bool kept beside the target picks the
 * general mapping or the stricter link-local one. A started notifier posts itself after a change,
 * reached through a weak reference to itself that the factory functions set.
 */
#include "analytics/TallyMedia/TMReachability.h"

#include <arpa/inet.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

using platform::ReachabilityTarget;

namespace {

// Takes the address in host order so that constants read from left to right: in 0xA9FE0000, A9 is
// 169 and FE is 254. htonl() gives the network order that sin_addr needs.
sockaddr_in ipv4(uint32_t hostOrderAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  return address;
}

const sockaddr_in kInternetAddress = ipv4(0);             // 0.0.0.0
const sockaddr_in kLinkLocalAddress = ipv4(0xA9FE0000u);  // 169.254.0.0

ReachabilityStatus statusOf(const ReachabilityTarget& target, bool bonjour) {
  const std::optional<uint32_t> flags = platform::reachabilityFlags(target);
  if (!flags) return NotReachable;
  return bonjour ? TMReachability::bounjourStatusForFlags(*flags)
                 : TMReachability::networkStatusForFlags(*flags);
}

}  // namespace

ReachabilityStatus TMReachability::networkStatusForFlags(uint32_t flags) {
  if (!(flags & platform::kReachabilityFlagsReachable)) return NotReachable;
  // Must stay ahead of the connection-required test: with both bits set, the other order would
  // give NotReachable.
  if (flags & platform::kReachabilityFlagsIsWWAN) return ReachableViaCarrierDataNetwork;
  if (flags & platform::kReachabilityFlagsConnectionRequired) return NotReachable;
  return ReachableViaWiFiNetwork;
}

ReachabilityStatus TMReachability::bounjourStatusForFlags(uint32_t flags) {
  const uint32_t both =
      platform::kReachabilityFlagsReachable | platform::kReachabilityFlagsIsDirect;
  // Compares with the whole mask, because a plain non-zero test would accept either bit alone.
  return (flags & both) == both ? ReachableViaWiFiNetwork : NotReachable;
}

ReachabilityStatus TMReachability::internetConnectionStatus() {
  return statusOf(ReachabilityTarget::ipv4(kInternetAddress), false);
}

ReachabilityStatus TMReachability::remoteHostStatusWithName(const platform::String& hostName) {
  return statusOf(ReachabilityTarget::name(hostName), false);
}

ReachabilityStatus TMReachability::remoteHostStatusWithAddress(const sockaddr_in& address) {
  return statusOf(ReachabilityTarget::ipv4(address), false);
}

ReachabilityStatus TMReachability::localBonjourConnectionStatus() {
  return statusOf(ReachabilityTarget::ipv4(kLinkLocalAddress), true);
}

TMReachability::TMReachability(ReachabilityTarget target, bool bonjour)
    : reachabilityRef_(std::move(target)), bonjourRef_(bonjour) {}

TMReachability::~TMReachability() {
  stopNotifer();
}

std::shared_ptr<TMReachability> TMReachability::initNotifierWithHostName(
    const platform::String& host) {
  std::shared_ptr<TMReachability> notifier(
      new TMReachability(ReachabilityTarget::name(host), false));
  // Set here because no shared_ptr owns the object yet while its constructor runs. A strong
  // reference would keep the notifier alive for good.
  notifier->self_ = notifier;
  return notifier;
}

std::shared_ptr<TMReachability> TMReachability::initNotifierWithAddress(
    const sockaddr_in& address) {
  std::shared_ptr<TMReachability> notifier(
      new TMReachability(ReachabilityTarget::ipv4(address), false));
  notifier->self_ = notifier;
  return notifier;
}

std::shared_ptr<TMReachability> TMReachability::initInternetConnectionStatusNotifier() {
  return initNotifierWithAddress(kInternetAddress);
}

std::shared_ptr<TMReachability> TMReachability::initLocalBonjourConnectionNotifier() {
  std::shared_ptr<TMReachability> notifier(
      new TMReachability(ReachabilityTarget::ipv4(kLinkLocalAddress), true));
  notifier->self_ = notifier;
  return notifier;
}

bool TMReachability::startNotifer() {
  // The lambda captures the weak reference, so monitoring does not keep the notifier alive. The
  // flags it receives are ignored; observers ask networkStatus() instead.
  return reachabilityRef_.start(platform::RunLoop::current(),
                                [info = self_](uint32_t) { ReachabilityCallback(info); });
}

void TMReachability::stopNotifer() {
  reachabilityRef_.stop();
}

ReachabilityStatus TMReachability::networkStatus() const {
  // Reads the flags again on each call, so it also answers when the notifier was never started.
  return statusOf(reachabilityRef_.target(), bonjourRef_);
}

void TMReachability::ReachabilityCallback(const std::weak_ptr<TMReachability>& info) {
  // The notifier may be gone by now, in which case nothing is posted; otherwise this reference
  // keeps it alive during the post.
  std::shared_ptr<TMReachability> notifier = info.lock();
  if (!notifier) return;
  platform::NotificationCenter::defaultCenter().postNotification(
      kNetworkReachabilityChangedNotification, notifier);
}

}  // namespace ombrix
