// The mediation controller's ring, eligibility, failures, starts in flight and the event
// counter, on fake networks.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/Ads/MediationFixture.h"

namespace adstest {
namespace {

using Names = std::vector<std::string>;

// Runs the mediation controller against fake networks and judges it mainly by which ones it
// started, in what order. A case caches an ad order, preloads a fresh controller and compares
// `starts`. A network told to give a banner or to fail answers inside its own start, so the whole
// search is over when preload() returns. A silent one leaves the request in flight until the test
// answers through the kept host or the watchdog fires. "grovead" and "zzz" are never added to the
// table, so they stand for networks without an adapter.
class RUVAdControllerTest : public MediationTest {
 protected:
  RUVAdControllerTest() {
    for (const char16_t* name : {u"n0", u"n1", u"n2", u"rezizaads", u"ardent"})
      addNetwork(name, Answer::kBanner);
  }
};

// The preload starts at index 0. Direction 1 steps down and wraps from 0 to LastNetwork (0, 2, 1,
// 0), direction 2 steps up and wraps after LastNetwork (0, 1, 2, 0), and direction 0 stays put. In
// the last row LastNetwork is 0, so the ring is one long and n1 is never reached although it is
// listed.
TEST_F(RUVAdControllerTest, TheRingWalksByDirectionAndLastNetwork) {
  struct Row {
    int32_t direction, last, networks;
    Names started;  // the preload, then three rotations
  };
  const Row rows[] = {
      {1, 2, 3, {"n0", "n2", "n1", "n0"}},
      {2, 2, 3, {"n0", "n1", "n2", "n0"}},
      {0, 0, 2, {"n0", "n0", "n0", "n0"}},
      {2, 0, 2, {"n0", "n0", "n0", "n0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.direction * 100 + row.last * 10 + row.networks);
    starts.clear();
    std::vector<NetworkSpec> specs;
    for (int i = 0; i < row.networks; ++i)
      specs.push_back({u"n" + platform::fromUtf8(std::to_string(i))});
    setOrder(specs, row.direction, row.last);
    auto controller = preload();
    for (int i = 0; i < 3; ++i) controller->rotateToNextAd();
    EXPECT_EQ(startedNames(), row.started);
    // The network the controller reports must be the one whose adapter runs, since its campaign
    // data goes with the banner.
    for (const Start& s : starts) EXPECT_EQ(s.chosen, s.name);
  }
}

// A newer order with more networks does not carry the ring past the list it walks.
TEST_F(RUVAdControllerTest, TheChosenNetworkComesFromTheWalkedList) {
  setOrder({{u"n0"}, {u"n1"}, {u"n2"}}, 2, 2);
  auto controller = preload();
  // The controller already walks the first list. Reading names or the last index from this order
  // would show up as "ardent" or as a step past n2.
  setOrder({{u"ardent"}, {u"ardent"}, {u"ardent"}, {u"ardent"}, {u"ardent"}}, 2, 4);
  for (int i = 0; i < 3; ++i) controller->rotateToNextAd();
  EXPECT_EQ(startedNames(), (Names{"n0", "n1", "n2", "n0"}));
  for (const Start& s : starts) EXPECT_EQ(s.chosen, s.name);
}

// A network is eligible when the count is a multiple of its interval and count / interval is below
// its cap. With interval 2 and cap 3, 2 and 4 pass (1 and 2), 5 is no multiple, and 6 gives 3,
// which is no longer below the cap. A cap of -1 means no limit, and an interval of 0 never
// matches. Event 7 has no interval of its own, as a network carries just five.
TEST_F(RUVAdControllerTest, EligibilityFollowsTheEventCounterIntervalAndCap) {
  struct Row {
    int32_t interval, cap, event;
    int64_t count;
    bool started;
  };
  const Row rows[] = {
      {2, 3, 1, 1, false}, {2, 3, 1, 2, true},   {2, 3, 1, 4, true},  {2, 3, 1, 5, false},
      {2, 3, 1, 6, false}, {2, 3, 1, 8, false},  {3, 2, 1, 3, true},  {3, 2, 1, 6, false},
      {1, -1, 1, 7, true}, {1, -1, 7, 2, false}, {0, 5, 1, 2, false}, {0, -1, 1, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.interval) + " " + std::to_string(row.cap) + " " +
                 std::to_string(row.event) + " " + std::to_string(row.count));
    starts.clear();
    setOrder({{u"n0", row.cap, row.interval}}, 2, 0);
    // The preload leaves an existing number as it is, so the row's count is the one tested.
    setCounter(row.event, platform::Value(row.count));
    preload(row.event);
    EXPECT_EQ(starts.size(), row.started ? 1u : 0u);
  }
}

TEST_F(RUVAdControllerTest, NothingEligibleRestartsTheSearchOnTheNextRotation) {
  setOrder({{u"n0", -1, 2}}, 2, 0);
  setCounter(1, platform::Value(1));
  auto controller = preload();
  EXPECT_TRUE(starts.empty());
  // Index 1 is one past the only network, and the next rotation takes it as the sign to search
  // from the start.
  EXPECT_EQ(controller->currentAdProviderIndex(), 1);  // "noAd": the list's length
  console.clear();
  controller->rotateToNextAd();
  EXPECT_TRUE(console.contains("restart ad"));
  EXPECT_TRUE(starts.empty());
  // 2 is a multiple of the interval, and the rotation reads the counter afresh, so the same
  // controller now finds n0.
  setCounter(1, platform::Value(2));
  controller->rotateToNextAd();
  EXPECT_EQ(startedNames(), (Names{"n0"}));
}

TEST_F(RUVAdControllerTest, AnUnusableOrderFallsBackToHouseAds) {
  // No banner network at all, and an array of plain texts (which the core leaves empty).
  auto& models = ombrix::RUVModelController::sharedInstance();
  platform::Dictionary texts;
  texts.set(platform::Value(u"AdNetworkClass"), platform::Value(u"ardent"));
  models.cacheAdNetworkArrayWithInfo(&texts);
  for (int run = 0; run < 2; ++run) {
    starts.clear();
    auto controller = preload();
    EXPECT_EQ(startedNames(), (Names{"rezizaads"}));
    // The fallback supplies a network record as well as a start, so the adapter has something to
    // ask about.
    EXPECT_EQ(starts[0].chosen, "rezizaads");
  }
}

TEST_F(RUVAdControllerTest, NamesAreTrimmedAndUnknownOnesSkipped) {
  setOrder({{u" ardent\n"}}, 2, 0);
  auto controller = preload();
  EXPECT_EQ(startedNames(), (Names{"ardent"}));
  EXPECT_EQ(platform::toUtf8(controller->adProviderName()), "ardent");
  starts.clear();
  // "grovead" has no adapter, so the same preload goes on to n1. LastNetwork must be 1 for the
  // ring to reach it.
  setOrder({{u"grovead"}, {u"n1"}}, 2, 1);
  preload();
  EXPECT_EQ(startedNames(), (Names{"n1"}));
}

// Each network gets at most one try per preload, whether it fails at once, fails later or has no
// adapter. After the full circle the controller goes idle instead of starting over.
TEST_F(RUVAdControllerTest, FailuresMoveOnForOneCircleThenIdle) {
  struct Row {
    std::vector<NetworkSpec> networks;
    int32_t last;
    Answer answer;
    Names started;
  };
  const Row rows[] = {
      {{{u"n0"}, {u"n1"}, {u"n2"}}, 2, Answer::kFail, {"n0", "n1", "n2"}},
      {{{u"n0"}}, 0, Answer::kFail, {"n0"}},
      {{{u"grovead"}, {u"zzz"}}, 1, Answer::kFail, {}},
      {{{u"n0"}, {u"n1"}, {u"n2"}}, 2, Answer::kSilent, {"n0", "n1", "n2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.started.size());
    starts.clear();
    // Set again for each row, because the end of the previous one left all three answering with
    // banners.
    for (const char16_t* name : {u"n0", u"n1", u"n2"}) answers[name] = row.answer;
    setOrder(row.networks, 2, row.last);
    auto controller = preload();
    // Silent networks fail later, through their hosts; a stale host's failure is dropped.
    for (size_t i = 0; i < 5 && row.answer == Answer::kSilent; ++i) {
      // In the first pass both calls reach n0's host: the first moves on to n1, which makes the
      // second stale. Three passes use up the ring, and the other two show that a finished circle
      // starts nothing more.
      starts.back().host->loadNextAdInLine();
      starts.front().host->loadNextAdInLine();
    }
    EXPECT_EQ(startedNames(), row.started);
    EXPECT_EQ(controller->requestFlag(), RUVAdController::kIdle);
    // The next preload tries again.
    for (const char16_t* name : {u"n0", u"n1", u"n2"}) answers[name] = Answer::kBanner;
    const size_t before = starts.size();
    preload();
    // One start where n0 has an adapter, as its banner ends the search; none in the row without
    // adapters.
    EXPECT_EQ(starts.size(), before + std::min<size_t>(1, row.started.size()));
  }
}

// A long order of networks that fail at once, or have no adapter, is walked in a loop: every
// start is made at the same depth of the stack, however many came before it. Only the first
// networks an order may name are walked, however many it names.
TEST_F(RUVAdControllerTest, ALongOrderOfFailingNetworksIsWalkedWithoutRecursion) {
  std::vector<uintptr_t> depths;
  table.add(u"probe", [&depths](const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
    // The address of this call's own stack frame. As the failure is reported from inside the
    // start, a controller that started the next network right there would nest one level deeper
    // each time.
    depths.push_back(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    host->loadNextAdInLine();
    return std::make_shared<ombrix::RUVAdAdapter>();
  });
  constexpr int kNetworks = 30000;
  std::vector<NetworkSpec> specs;
  // Even places fail at once and odd ones have no adapter, so the walk mixes both ways of moving
  // on, and half of the networks walked are probes.
  for (int i = 0; i < kNetworks; ++i) specs.push_back({i % 2 ? u"grovead" : u"probe"});
  setOrder(specs, 2, kNetworks - 1);
  auto controller = preload();
  // Stops the test before the iterators below are dereferenced if no probe ran.
  ASSERT_EQ(depths.size(), RUVAdController::kMaxAdNetworks / 2);
  const auto [low, high] = std::minmax_element(depths.begin(), depths.end());
  // The stack grows with each nested call, so thousands of nested starts would spread far beyond
  // 1024 bytes.
  EXPECT_LT(*high - *low, 1024u);
  EXPECT_EQ(controller->requestFlag(), RUVAdController::kIdle);
}

// A network named past the first ones an order may name is never tried.
TEST_F(RUVAdControllerTest, NetworksPastTheOrdersCapAreNeverTried) {
  for (size_t extra : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(extra);
    starts.clear();
    // n0 lands at index kMaxAdNetworks - 1, the last one walked, or one past it with `extra`.
    // LastNetwork points at n0 both times, so only the cap can keep it out.
    std::vector<NetworkSpec> specs(RUVAdController::kMaxAdNetworks - 1 + extra, {u"grovead"});
    specs.push_back({u"n0"});
    setOrder(specs, 2, static_cast<int32_t>(specs.size() - 1));
    auto controller = preload();
    EXPECT_EQ(startedNames(), extra ? Names{} : Names{"n0"});
  }
}

TEST_F(RUVAdControllerTest, AStartInFlightIsIgnored) {
  answers[u"n0"] = Answer::kSilent;
  setOrder({{u"n0"}, {u"n1"}}, 2, 1);
  auto controller = preload();
  EXPECT_EQ(controller->requestFlag(), RUVAdController::kInFlight);
  // A direct start is dropped while the flag is kInFlight, and it must not make n0's host stale
  // either.
  controller->startDownloadingAdFor(u"n1");
  EXPECT_EQ(startedNames(), (Names{"n0"}));
  // Its answer still counts.
  auto banner = std::make_shared<platform::View>();
  starts[0].host->ardentAdReady(banner);
  EXPECT_EQ(banner->superview(), controller->container().get());
  EXPECT_EQ(controller->requestFlag(), RUVAdController::kIdle);
}

TEST_F(RUVAdControllerTest, TheWatchdogFailsOverAndDropsTheLateAnswer) {
  answers[u"n0"] = Answer::kSilent;
  setOrder({{u"n0"}, {u"n1"}}, 2, 1);
  auto controller = preload();
  // One second short of the limit nothing may change; the next second reaches it exactly and moves
  // on to n1, which answers with a banner at once.
  pass(RUVAdController::kStartTimeout - 1);
  EXPECT_EQ(startedNames(), (Names{"n0"}));
  pass(1);
  EXPECT_EQ(startedNames(), (Names{"n0", "n1"}));
  auto box = controller->container();
  ASSERT_EQ(box->subviews().size(), 1u);
  auto shown = box->subviews()[0];
  starts[0].host->ardentAdReady(std::make_shared<platform::View>());
  // A host whose start was given up no longer sees a current network, and its late view neither
  // joins nor replaces the banner shown.
  EXPECT_EQ(starts[0].host->getCurrentAdNetwork(), nullptr);
  ASSERT_EQ(box->subviews().size(), 1u);
  EXPECT_EQ(box->subviews()[0], shown);
  // A displayed banner disarms it.
  pass(RUVAdController::kStartTimeout * 2);
  // The order's rotation time is 0, so a third start could come only from a watchdog still
  // running.
  EXPECT_EQ(starts.size(), 2u);
}

TEST_F(RUVAdControllerTest, TheEventCounterCountsPreloadAndBoxRequestsAcrossRuns) {
  setOrder({{u"n0"}}, 2, 0);
  auto controller = preload();
  // With no stored value the preload sets 1; each box request then adds one, giving 3.
  EXPECT_EQ(counter(1), platform::Value(1));
  controller->broadcastAd(1);
  controller->broadcastAd(1);
  EXPECT_EQ(counter(1), platform::Value(3));
  restart();
  setOrder({{u"n0"}}, 2, 0);
  controller = preload();
  // The count outlives the restart, and this preload finds a number and keeps it, so it is still 3
  // and not 4.
  EXPECT_EQ(counter(1), platform::Value(3));
  // The key for event 10 begins with the whole key for event 1, yet has its own value.
  EXPECT_EQ(counter(10), platform::Value());
  // A value that is no number starts again.
  setCounter(1, platform::Value(u"garbage"));
  preload();
  EXPECT_EQ(counter(1), platform::Value(1));
}

TEST_F(RUVAdControllerTest, HouseAdRequestsCarryTheEventAndItsCount) {
  setOrder({{u"rezizaads"}}, 2, 0);
  answers[u"rezizaads"] = Answer::kSilent;
  auto controller = preload(2);
  // Changed after the start, so the 5 below shows that the count is read when the parameters are
  // asked for.
  setCounter(2, platform::Value(5));
  const platform::Dictionary parameters = starts[0].host->rezizaParameters();
  EXPECT_EQ(parameters.get(platform::Value(u"EventID")).intValue(), 2);
  EXPECT_EQ(parameters.get(platform::Value(u"EventSequenceNumber")).intValue(), 5);
  EXPECT_EQ(parameters.get(platform::Value(u"AdCampaignID")), platform::Value(u"c-rezizaads"));
  // The fixture sets no ad type, and a single space is sent in its place.
  EXPECT_EQ(parameters.get(platform::Value(u"AdType")), platform::Value(u" "));
  // The controller's own: event and count 1.
  const platform::Dictionary plain = controller->rezizaParameters();
  // Asked directly, the controller answers for event 1 although it was preloaded for event 2; only
  // the host carries the event of its start.
  EXPECT_EQ(plain.get(platform::Value(u"EventID")).intValue(), 1);
  EXPECT_EQ(plain.get(platform::Value(u"EventSequenceNumber")).intValue(), 1);
}

}  // namespace
}  // namespace adstest
