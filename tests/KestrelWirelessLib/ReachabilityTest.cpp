/*
 * Feeds chosen network flags to the reachability code and checks the status it derives for the
 * internet, for a host or address, and for the local Wi-Fi. The answer helper replaces the
 * platform query with a lookup table, so no real network is asked. The Reachability object is
 * shared and keeps its host name, address and references between calls, so the order of the set
 * calls within a test matters. The base fixture resets both the object and the query.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <map>

#include "KWTestSupport.h"
#include "platform/foundation/Assertion.h"

namespace {

using namespace ombrix;
using platform::String;

constexpr uint32_t kReachable = platform::kReachabilityFlagsReachable;
constexpr uint32_t kTransient = platform::kReachabilityFlagsTransientConnection;
constexpr uint32_t kRequired = platform::kReachabilityFlagsConnectionRequired;
constexpr uint32_t kWWAN = platform::kReachabilityFlagsIsWWAN;
constexpr uint32_t kDirect = platform::kReachabilityFlagsIsDirect;

class ReachabilityTest : public kwtest::KestrelTest {
 protected:
  void answer(std::map<std::string, std::optional<uint32_t>> flags) {
    // The table is captured by value because the query is kept after this call returns. A target
    // without an entry gives nullopt, just like an entry that holds no flags.
    platform::setReachabilityQuery([flags](const String& target) -> std::optional<uint32_t> {
      const auto it = flags.find(kwtest::utf8(target));
      return it == flags.end() ? std::nullopt : it->second;
    });
  }
};

TEST_F(ReachabilityTest, StatusFromFlags) {
  struct Case {
    std::optional<uint32_t> flags;
    ReachabilityStatus internet;
    ReachabilityStatus host;
  } cases[] = {
      {kReachable | kTransient, ReachableViaCarrierDataNetwork, ReachableViaCarrierDataNetwork},
      {kReachable, ReachableViaWiFiNetwork, ReachableViaWiFiNetwork},
      {kReachable | kRequired, NotReachable, NotReachable},
      {kReachable | kRequired | kWWAN | kTransient, ReachableViaCarrierDataNetwork,
       ReachableViaCarrierDataNetwork},
      {kReachable | kDirect, NotReachable, ReachableViaWiFiNetwork},
      {0, NotReachable, NotReachable},
      {std::nullopt, NotReachable, NotReachable},
  };
  // A transient connection counts as the carrier network and plain reachability as Wi-Fi. A
  // required connection means not reachable, except in the row that also has the WWAN flag. The
  // columns differ only for the direct flag: a directly attached target can be reached itself but
  // says nothing about the internet.
  Reachability& reachability = Reachability::sharedReachability();
  for (const Case& c : cases) {
    answer({{"0.0.0.0", c.flags}, {"ads.example.invalid", c.flags}});
    reachability.setHostName(u"ads.example.invalid");
    // In failure messages 999 stands for missing flags.
    EXPECT_EQ(reachability.internetConnectionStatus(), c.internet) << c.flags.value_or(999);
    EXPECT_EQ(reachability.remoteHostStatus(), c.host) << c.flags.value_or(999);
    // The internet status never depends on the host.
    reachability.setHostName(u"other.example.invalid");
    EXPECT_EQ(reachability.internetConnectionStatus(), c.internet);
  }

  answer({{"169.254.0.0", kReachable | kDirect}});
  EXPECT_EQ(reachability.localWiFiConnectionStatus(), ReachableViaWiFiNetwork);
  answer({{"169.254.0.0", kReachable}});
  EXPECT_EQ(reachability.localWiFiConnectionStatus(), NotReachable);
}

TEST_F(ReachabilityTest, OneReferencePerHostAndAddresses) {
  answer({{"h.example.invalid", kReachable}, {"10.1.2.3", kReachable | kTransient}});
  Reachability& reachability = Reachability::sharedReachability();
  reachability.setHostName(u"h.example.invalid");
  EXPECT_EQ(reachability.remoteHostStatus(), ReachableViaWiFiNetwork);
  EXPECT_EQ(reachability.remoteHostStatus(), ReachableViaWiFiNetwork);
  // Two status calls share one reference, because references are kept by host name.
  EXPECT_EQ(reachability.referencesCreated(), 1);
  EXPECT_EQ(reachability.reachabilityRefForHostName(u"h.example.invalid"),
            reachability.reachabilityRefForHostName(u"h.example.invalid"));
  EXPECT_EQ(reachability.reachabilityRefForHostName(u""), nullptr);

  // The host name is emptied first, so the address is what gets asked about. It adds the second
  // reference; the repeated lookups and the empty name above added none.
  reachability.setHostName(u"");
  reachability.setAddress(u"10.1.2.3");
  EXPECT_EQ(reachability.remoteHostStatus(), ReachableViaCarrierDataNetwork);
  EXPECT_EQ(reachability.referencesCreated(), 2);

  sockaddr_in address{};
  EXPECT_TRUE(Reachability::addressFromString(u"192.168.0.1", &address));
  EXPECT_EQ(address.sin_family, AF_INET);
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), 0xC0A80001u);
  EXPECT_FALSE(Reachability::addressFromString(u"", &address));
  EXPECT_FALSE(Reachability::addressFromString(u"not an address", &address));

  std::vector<String> failures;
  // An empty address and an unparsable one both raise an assertion and then give NotReachable.
  // Collecting the messages lets the test see both, in order.
  platform::setAssertionHandler([&](const String& message) { failures.push_back(message); });
  reachability.setAddress(u"");
  EXPECT_EQ(reachability.remoteHostStatus(), NotReachable);
  reachability.setAddress(u"300.1");
  EXPECT_EQ(reachability.remoteHostStatus(), NotReachable);
  platform::setAssertionHandler(nullptr);
  EXPECT_EQ(failures, (std::vector<String>{
                          u"No hostName or address specified. Cannot determine reachability.",
                          u"Failed to convert an IP address string to a sockaddr_in: 300.1"}));
}

}  // namespace
