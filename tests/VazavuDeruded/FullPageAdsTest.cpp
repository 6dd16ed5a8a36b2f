// The offer SDK's full-page ads over recording Halcyon entry points: the network choice, the
// application id, re-initialisation, show results and the Halcyon display calls.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "VazavuDeruded/FullPageAds/RUVFullPageAdsController.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"

namespace offersdktest {
namespace {

using ombrix::HalcyonAdViewController;
using ombrix::RUVFullPageAdsController;

// Answers the credential questions with fixed text and keeps the reported campaign ids as UTF-8,
// in the order they came, so that a test can compare them with plain strings.
struct ShownHost : ombrix::VazavuDerudedDelegate {
  std::optional<platform::String> appID() override { return u"app"; }
  std::optional<platform::String> appPassword() override { return u"pw"; }
  bool adShownWithCampaignID(const platform::String& id) override {
    shown.push_back(platform::toUtf8(id));
    return true;
  }
  std::vector<std::string> shown;
};

// Replaces the Halcyon entry points with lambdas that write into one list, so a test checks the
// order of the calls together with their arguments.
class FullPageAdsTest : public OfferSdkTest {
 protected:
  FullPageAdsTest() {
    ombrix::RUVHalcyonEntryPoints halcyon;
    // The call is recorded before the throw, so a failed start still leaves its "init" entry; the
    // test of the failed init counts on that.
    halcyon.init = [this](int64_t id) {
      calls.push_back("init " + std::to_string(id));
      if (initThrows) throw std::runtime_error("no store");
    };
    // Kept so that a test can play Halcyon's own callbacks; it stays null until a controller has
    // initialised the network.
    halcyon.setDelegate = [this](ombrix::RUVHalcyonListener* l) {
      listener = l;
      calls.push_back("delegate");
    };
    halcyon.setTimeout = [this](int s) { calls.push_back("timeout " + std::to_string(s)); };
    // The cast drops a fraction: 90.0 degrees are recorded as "rotation 90".
    halcyon.setRelativeRotation = [this](float d) {
      calls.push_back("rotation " + std::to_string(static_cast<int>(d)));
    };
    // The answer is read when the call comes, so a test can change displayAnswer between two shows
    // of the same controller.
    halcyon.displayAd = [this] {
      calls.push_back("display");
      return displayAnswer;
    };
    halcyon.dealloc = [this] { calls.push_back("dealloc"); };
    ombrix::RUVHalcyonEntryPoints::install(std::move(halcyon));
    ombrix::RUVShadow::sharedInstance().setAppDelegate(&host);
  }
  // The entry points capture this fixture, so they must be replaced before it goes. The controller
  // is torn down first, while they are still installed.
  ~FullPageAdsTest() override {
    RUVFullPageAdsController::destroy();
    ombrix::RUVHalcyonEntryPoints::install({});
  }
  // The ad order's full-page networks: (name, id) pairs.
  static void order(const std::vector<std::pair<const char16_t*, const char16_t*>>& networks) {
    platform::Array items;
    for (const auto& [name, id] : networks)
      items.push_back(platform::Value(platform::Dictionary{{u"AdLibraryName", name},
                                                           {u"AdFormat", u"1"},
                                                           {u"AdNetworkGameID1", id},
                                                           {u"AdCampaignId", u"camp-9"}}));
    platform::Dictionary info{{u"AdNetworkClass", platform::Value(std::move(items))}};
    // A new order: the model keeps adding full-page entries to the list it has.
    ombrix::RUVModelController::resetSharedInstanceForTesting();
    ombrix::RUVModelController::sharedInstance().cacheAdNetworkArrayWithInfo(&info);
  }
  // Joins the failure messages posted since the last names.clear(), each closed by a semicolon; no
  // failure gives "". The names and objects lists run in parallel. The unchecked cast needs each
  // failure to be posted with a Value that holds a string.
  std::string failures() const {
    std::string out;
    for (size_t i = 0; i < names.names.size(); ++i)
      if (names.names[i] == "RUV_FULL_PAGE_AD_FAILURE_NOTIFICATION")
        out +=
            platform::toUtf8(static_cast<platform::Value*>(names.objects[i].get())->string()) + ";";
    return out;
  }

  NameRecorder names;
  ShownHost host;
  std::vector<std::string> calls;
  ombrix::RUVHalcyonListener* listener = nullptr;
  bool initThrows = false;
  bool displayAnswer = true;
};

// "plexa" at index 0 is passed over, so index 1 is expected; the second "halcyon" with id 77 must
// not win. The ids "0", "" and "abc" give no usable number and fall back to 390417, while "4242"
// is taken as it is.
TEST_F(FullPageAdsTest, TheFirstHalcyonNetworkIsChosenWithItsIdOrTheBuiltInOne) {
  struct Case {
    const char16_t* id;
    int64_t expected;
  };
  for (const Case& c :
       {Case{u"0", 390417}, Case{u"", 390417}, Case{u"abc", 390417}, Case{u"4242", 4242}}) {
    SCOPED_TRACE(platform::toUtf8(c.id));
    calls.clear();
    order({{u"plexa", u"1"}, {u"halcyon", c.id}, {u"halcyon", u"77"}});
    RUVFullPageAdsController controller;
    controller.initFullScreenAdNetworks();
    EXPECT_EQ(controller.currentNetworkIndex(), 1);
    EXPECT_EQ(HalcyonAdViewController::sharedObject()->applicationId(), c.expected);
    EXPECT_EQ(calls, (std::vector<std::string>{"init " + std::to_string(c.expected), "delegate",
                                               "timeout 15", "rotation 0"}));
    // Without this the next case would meet a Halcyon that is already initialised, and an id such
    // as "0" would then cause no calls at all.
    RUVFullPageAdsController::destroy();
  }
}

TEST_F(FullPageAdsTest, TheSameIdKeepsHalcyonAndAnotherReinitialisesIt) {
  order({{u"halcyon", u"11"}});
  RUVFullPageAdsController controller;
  controller.initFullScreenAdNetworks();
  // From here the list must stay empty through two more initialisations: one with the same id 11,
  // and one with "0", which keeps the running 11 and does not switch to the built-in id.
  calls.clear();
  controller.initFullScreenAdNetworks();
  order({{u"halcyon", u"0"}});
  controller.initFullScreenAdNetworks();
  EXPECT_TRUE(calls.empty());
  order({{u"halcyon", u"12"}});
  controller.initFullScreenAdNetworks();
  // "dealloc" has to come before the new "init", and the delegate, time-out and rotation are set
  // again because they belonged to the old start.
  EXPECT_EQ(calls, (std::vector<std::string>{"dealloc", "init 12", "delegate", "timeout 15",
                                             "rotation 0"}));
  EXPECT_EQ(HalcyonAdViewController::sharedObject()->applicationId(), 12);
  controller.setFullPagenNetworkOrientation(90);
  EXPECT_EQ(calls.back(), "rotation 90");
}

TEST_F(FullPageAdsTest, ShowsReportNoNetworkNoAdOrNothingAfterAFailedInit) {
  // No order was cached for this controller, so it finds no network and the show itself posts the
  // failure.
  RUVFullPageAdsController empty;
  empty.initFullScreenAdNetworks();
  empty.showFullScreenAd();
  EXPECT_EQ(failures(), "No Full Ad Network initialized;");

  order({{u"halcyon", u"5"}});
  RUVFullPageAdsController controller;
  controller.initFullScreenAdNetworks();
  // Drops the message of the empty controller, so that failures() speaks for this one alone.
  names.clear();
  displayAnswer = true;
  controller.showFullScreenAd();
  EXPECT_EQ(failures(), "");
  displayAnswer = false;
  controller.showFullScreenAd();
  EXPECT_EQ(failures(), "Halcyon: No Ad to display;");

  // The order still names id 5; only after this does the next controller call init again and meet
  // the exception.
  RUVFullPageAdsController::destroy();
  initThrows = true;
  names.clear();
  calls.clear();
  RUVFullPageAdsController again;
  again.initFullScreenAdNetworks();
  again.showFullScreenAd();
  EXPECT_FALSE(HalcyonAdViewController::sharedObject()->halcyonInitialized());
  // A throw ends the set-up: no delegate, time-out or rotation follows, and the later show neither
  // calls display nor posts a failure.
  EXPECT_EQ(calls, std::vector<std::string>{"init 5"});
  EXPECT_EQ(failures(), "");
  EXPECT_TRUE(console.contains("Halcyon threw an exception and not initialized"));
}

TEST_F(FullPageAdsTest, HalcyonOpenAndCloseBecomeNotificationsAndTheAdShownReport) {
  order({{u"halcyon", u"5"}});
  RUVFullPageAdsController controller;
  controller.initFullScreenAdNetworks();
  // The callbacks below go straight through this pointer, so the test has to stop here if the
  // controller registered none.
  ASSERT_NE(listener, nullptr);
  names.clear();
  listener->halcyonDisplayWillOpen();
  listener->halcyonDisplayWillClose();
  EXPECT_EQ(names.names, (std::vector<std::string>{"RUV_FULL_PAGE_AD_OPEN_NOTIFICATION",
                                                   "RUV_FULL_PAGE_AD_CLOSE_NOTIFICATION"}));
  // "camp-9" is the AdCampaignId that order() gives to its entries, so the report carries the id
  // of the chosen network's entry.
  EXPECT_EQ(host.shown, std::vector<std::string>{"camp-9"});
}

}  // namespace
}  // namespace offersdktest
