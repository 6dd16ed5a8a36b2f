/*
 * Turns the platform's reachability flags into one of three answers: no network, Wi-Fi or
 * cellular. Each instance wraps a monitor for one target, a host name or an IPv4 address, and
 * remembers whether that target stands for the local Wi-Fi, which selects the rule its flags are
 * read by. The status is worked out afresh at each call and nothing is cached. A change
 * notification therefore carries the object and not a status, and the listener asks it for the
 * current one.
 */
#include "offerwalls/HappyRewards/HRReachability.h"

#include <arpa/inet.h>

#include "platform/foundation/Console.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

using platform::ReachabilityTarget;

namespace {

sockaddr_in hrIpv4(uint32_t hostOrderAddress) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(hostOrderAddress);
  return address;
}

}  // namespace

HRReachability::HRReachability(ReachabilityTarget target, bool localWiFi)
    : reachabilityRef_(std::move(target)), localWiFiRef_(localWiFi) {}

HRReachability::~HRReachability() {
  stopNotifer();
}

// The one place where self_ is set. The notifier captures that weak pointer, so an object built
// without make would never post a notification.
std::shared_ptr<HRReachability> HRReachability::make(ReachabilityTarget target, bool localWiFi) {
  std::shared_ptr<HRReachability> reachability(new HRReachability(std::move(target), localWiFi));
  reachability->self_ = reachability;
  return reachability;
}

std::shared_ptr<HRReachability> HRReachability::reachabilityWithHostName(
    const platform::String& host) {
  if (host.empty()) return nullptr;
  return make(ReachabilityTarget::name(host), false);
}

std::shared_ptr<HRReachability> HRReachability::reachabilityWithAddress(
    const sockaddr_in& address) {
  if (address.sin_family != AF_INET) return nullptr;
  return make(ReachabilityTarget::ipv4(address), false);
}

std::shared_ptr<HRReachability> HRReachability::reachabilityForInternetConnection() {
  return reachabilityWithAddress(hrIpv4(0));
}

std::shared_ptr<HRReachability> HRReachability::reachabilityForLocalWiFi() {
  // Goes straight to make because reachabilityWithAddress would pass false and the flags would be
  // read by the internet rule.
  return make(ReachabilityTarget::ipv4(hrIpv4(0xA9FE0000u)), true);
}

bool HRReachability::startNotifer() {
  // Holding only a weak pointer keeps the monitor, which the object owns, from keeping its owner
  // alive. A callback that comes after the last owner has gone does nothing.
  return reachabilityRef_.start(platform::RunLoop::current(), [info = self_](uint32_t) {
    std::shared_ptr<HRReachability> reachability = info.lock();
    if (!reachability) return;
    platform::NotificationCenter::defaultCenter().postNotification(
        kHRNetworkReachabilityChangedNotification, reachability);
  });
}

void HRReachability::stopNotifer() {
  reachabilityRef_.stop();
}

HRNetworkStatus HRReachability::currentReachabilityStatus() const {
  const std::optional<uint32_t> flags = reachabilityRef_.flags();
  if (!flags) return HRNotReachable;
  return localWiFiRef_ ? localWiFiStatusForFlags(*flags) : HRNetworkStatusForFlags(*flags);
}

bool HRReachability::connectionRequired() const {
  const std::optional<uint32_t> flags = reachabilityRef_.flags();
  // False also when the flags can't be read, so false alone doesn't mean that the network is
  // usable.
  return flags && (*flags & kHRFlagConnectionRequired);
}

platform::String HRReachability::flagTrace(uint32_t flags, const char* name) {
  // Set flags show their letter, clear ones a dash: 0x40002 gives "WR -------" before the name.
  auto mark = [flags](uint32_t bit, char16_t c) { return (flags & bit) ? c : u'-'; };
  platform::String trace = u"Reachability Flag Status: ";
  trace += mark(kHRFlagIsWWAN, u'W');
  trace += mark(kHRFlagReachable, u'R');
  trace += u' ';
  trace += mark(kHRFlagTransientConnection, u't');
  trace += mark(kHRFlagConnectionRequired, u'c');
  trace += mark(kHRFlagConnectionOnTraffic, u'C');
  trace += mark(kHRFlagInterventionRequired, u'i');
  trace += mark(kHRFlagConnectionOnDemand, u'D');
  trace += mark(kHRFlagIsLocalAddress, u'l');
  trace += mark(kHRFlagIsDirect, u'd');
  trace += u' ';
  trace += platform::fromUtf8(name);
  return trace;
}

// Examples: 0x2 is Wi-Fi; 0x6 (a connection is still required) is not reachable; 0xE is Wi-Fi
// again, since traffic brings the connection up; 0x1E is not, since the user must step in.
HRNetworkStatus HRReachability::HRNetworkStatusForFlags(uint32_t flags) {
  platform::consoleLog(flagTrace(flags, "networkStatusForFlags"));
  if (!(flags & kHRFlagReachable)) return HRNotReachable;
  HRNetworkStatus status = HRNotReachable;
  if (!(flags & kHRFlagConnectionRequired)) status = HRReachableViaWiFi;
  if ((flags & (kHRFlagConnectionOnDemand | kHRFlagConnectionOnTraffic)) &&
      !(flags & kHRFlagInterventionRequired)) {
    status = HRReachableViaWiFi;
  }
  // Comes last because it overrides the result so far: 0x40006 is cellular although a connection
  // is still required.
  if (flags & kHRFlagIsWWAN) status = HRReachableViaWWAN;
  return status;
}

// Needs both bits, 0x20002. Reachable alone (0x2) means that the address goes through a gateway
// and is not on the local network.
HRNetworkStatus HRReachability::localWiFiStatusForFlags(uint32_t flags) {
  platform::consoleLog(flagTrace(flags, "localWiFiStatusForFlags"));
  const uint32_t both = kHRFlagReachable | kHRFlagIsDirect;
  return (flags & both) == both ? HRReachableViaWiFi : HRNotReachable;
}

}  // namespace ombrix
