/*
 * Tests how TMReachability turns flag bits into a status, which target each class query asks
 * about, and how a notifier announces a change. The network is not consulted: answer() installs a
 * process-wide query that looks targets up in a map, and TearDown removes it. A change takes two
 * steps to arrive, first the announcement and then a run of the loop, on which the notification is
 * posted.
 */
#include "tests/support/TestPrelude.h"

#include "analytics/TallyMedia/TMReachability.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {
namespace {

using platform::String;
constexpr uint32_t R = platform::kReachabilityFlagsReachable;
constexpr uint32_t C = platform::kReachabilityFlagsConnectionRequired;
constexpr uint32_t W = platform::kReachabilityFlagsIsWWAN;
constexpr uint32_t D = platform::kReachabilityFlagsIsDirect;

class TMReachabilityTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::setReachabilityQuery(nullptr); }
  // Answers by the target's text; targets not listed cannot be read.
  void answer(std::map<String, uint32_t> flags) {
    // The map is captured by value because the query outlives this call. A missing target gives no
    // value at all, which is not the same as flags of 0.
    platform::setReachabilityQuery([flags](const String& target) -> std::optional<uint32_t> {
      auto it = flags.find(target);
      if (it == flags.end()) return std::nullopt;
      return it->second;
    });
  }
};

TEST_F(TMReachabilityTest, FlagsMapToStatuses) {
  struct Case {
    uint32_t flags;
    int network;
    int bonjour;
  };
  // Status 0 is not reachable, 1 the carrier network and 2 Wi-Fi. C cancels R, so R | C gives 0,
  // unless W is set as well: R | C | W gives 1. Without R the result is 0 whatever else is set,
  // and Bonjour also needs D.
  const Case cases[] = {
      {0, 0, 0},     {R, 2, 0},     {R | C, 0, 0}, {R | C | W, 1, 0},
      {R | W, 1, 0}, {R | D, 2, 2}, {D, 0, 0},     {C | W, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(TMReachability::networkStatusForFlags(c.flags), c.network);
    EXPECT_EQ(TMReachability::bounjourStatusForFlags(c.flags), c.bonjour);
  }
}

TEST_F(TMReachabilityTest, ClassQueriesAskTheirTargets) {
  // The flags differ by target, so a query that asked about the wrong one would show a different
  // status. The socket address is looked up by its dotted text.
  answer({{u"0.0.0.0", R | W},
          {u"169.254.0.0", R | D},
          {u"example.invalid", R},
          {u"10.1.2.3", R | C}});
  EXPECT_EQ(TMReachability::internetConnectionStatus(), ReachableViaCarrierDataNetwork);
  EXPECT_EQ(TMReachability::localBonjourConnectionStatus(), ReachableViaWiFiNetwork);
  EXPECT_EQ(TMReachability::remoteHostStatusWithName(u"example.invalid"), ReachableViaWiFiNetwork);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, "10.1.2.3", &address.sin_addr);
  EXPECT_EQ(TMReachability::remoteHostStatusWithAddress(address), NotReachable);
  EXPECT_EQ(TMReachability::remoteHostStatusWithName(u"unreadable.invalid"), NotReachable);
}

TEST_F(TMReachabilityTest, NotifierPostsOnItsLoopAfterAChange) {
  platform::RunLoop& loop = platform::RunLoop::current();
  answer({{u"0.0.0.0", R}, {u"169.254.0.0", R}});
  auto internet = TMReachability::initInternetConnectionStatusNotifier();
  auto bonjour = TMReachability::initLocalBonjourConnectionNotifier();
  EXPECT_EQ(internet->networkStatus(), ReachableViaWiFiNetwork);
  EXPECT_EQ(bonjour->networkStatus(), NotReachable);  // link-local wants the direct bit

  std::vector<const void*> posted;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto observer = center.addObserver(
      this, kNetworkReachabilityChangedNotification,
      [&](const platform::Notification& n) { posted.push_back(n.object.get()); });
  ASSERT_TRUE(internet->startNotifer());
  // A notifier that is already running refuses a second start.
  EXPECT_FALSE(internet->startNotifer());

  answer({{u"0.0.0.0", R | W}});
  platform::notifyReachabilityChanged();
  EXPECT_TRUE(posted.empty());  // on the loop, not inside the announcement
  loop.runFor(0);
  EXPECT_EQ(posted, std::vector<const void*>{internet.get()});
  EXPECT_EQ(internet->networkStatus(), ReachableViaCarrierDataNetwork);

  internet->stopNotifer();
  platform::notifyReachabilityChanged();
  loop.runFor(0);
  EXPECT_EQ(posted.size(), 1u);
  // The observer writes to posted by reference, so it has to go before the test returns.
  center.removeObserver(observer);
}

}  // namespace
}  // namespace ombrix
