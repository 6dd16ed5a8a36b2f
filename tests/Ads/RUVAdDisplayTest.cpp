// The mediation's display step, shown-ad reports against the core's loopback service,
// rotation timers, the registry's resets and the container's custom-ad delegate.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "Ads/AdLinkSources.h"
#include "Ads/ITDAdvertisement.h"
#include "tests/Ads/MediationFixture.h"

namespace adstest {
namespace {

using Names = std::vector<std::string>;
using testsupport::HttpReply;

constexpr const char* kShownPath = "/Service1.asmx/AdShown";

class RUVAdDisplayTest : public MediationTest {
 protected:
  RUVAdDisplayTest() {
    server.route(kShownPath, HttpReply::ok(xml(""), "text/xml"));
    for (const char16_t* name : {u"n0", u"n1"}) addNetwork(name, Answer::kBanner);
  }
  std::vector<std::string> shownTargets() const {
    std::vector<std::string> targets;
    for (const auto& r : server.requests())
      if (r.path == kShownPath) targets.push_back(r.target);
    return targets;
  }
  // Runs the loop until the service has `count` reports, then until nothing is under way, so
  // that a stray report would be among them.
  std::vector<std::string> reports(size_t count) {
    testsupport::pumpUntil(
        loop, [&] { return shownTargets().size() >= count; }, 2);
    EXPECT_TRUE(drain());
    return shownTargets();
  }

  std::shared_ptr<platform::View> screen =
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
};

TEST_F(RUVAdDisplayTest, RotatingBannersOffScreenWaitForTheBoxRequest) {
  setOrder({{u"n0"}}, 1, 0, 30);
  auto controller = preload();
  EXPECT_TRUE(controller->areAdsRotating());
  auto box = controller->container();
  ASSERT_EQ(box->subviews().size(), 1u);
  EXPECT_TRUE(controller->rotationWaiting());
  EXPECT_TRUE(reports(0).empty());
  // The flip: alpha from 0 to 1 over a second, turning from the left (direction 1).
  auto flip = platform::AnimationLog::lastAnimationOf(box.get(), "alpha");
  ASSERT_TRUE(flip && flip->transition);
  EXPECT_EQ(flip->transition->type, platform::kTransitionFlip);
  EXPECT_EQ(flip->transition->subtype, platform::kTransitionFromLeft);
  EXPECT_EQ(flip->duration, 1.0);
  EXPECT_FLOAT_EQ(box->alpha(), 1);

  screen->addSubview(box);
  box->setCanRotateFlagAndReturn();
  controller->broadcastAd(1);
  const auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rfind(std::string(kShownPath) + "?", 0), 0u);
  EXPECT_NE(sent[0].find("CampaignID=c-n0"), std::string::npos);
  pass(29);
  EXPECT_EQ(starts.size(), 1u);
  pass(1);
  EXPECT_EQ(startedNames(), (Names{"n0", "n0"}));
  // On screen, each banner reports at once and rotates again.
  EXPECT_EQ(reports(2).size(), 2u);
  pass(30);
  EXPECT_EQ(starts.size(), 3u);
  EXPECT_EQ(reports(3).size(), 3u);
  // Off screen the container stops rotating until the box is asked for again.
  box->removeFromSuperview();
  EXPECT_FALSE(box->getCanRotateFlagAndReturn());
  screen->addSubview(box);
  pass(30);
  EXPECT_EQ(starts.size(), 4u);
  // The report is a real request; let it arrive before the manual clock jumps past its
  // time-out.
  EXPECT_EQ(reports(4).size(), 4u);
  pass(60);
  EXPECT_EQ(starts.size(), 4u);
  EXPECT_EQ(reports(4).size(), 4u);
}

TEST_F(RUVAdDisplayTest, WithoutRotationEveryBoxRequestReportsOnceABannerWasShown) {
  setOrder({{u"n0"}, {u"n1"}}, 2, 1, 0);
  auto controller = preload();
  EXPECT_FALSE(controller->areAdsRotating());
  EXPECT_TRUE(reports(0).empty());  // nobody asked for the box yet
  EXPECT_EQ(platform::AnimationLog::lastAnimationOf(controller->container().get(), "alpha"),
            nullptr);
  controller->broadcastAd(1);
  EXPECT_EQ(reports(1).size(), 1u);
  controller->broadcastAd(1);
  EXPECT_EQ(reports(2).size(), 2u);
  pass(600);
  EXPECT_EQ(starts.size(), 1u);
}

TEST_F(RUVAdDisplayTest, ABannerAfterTheFirstBoxRequestReportsAtOnce) {
  struct Row {
    platform::String shownURL;
    bool bare;
  };
  for (const Row& row : {Row{u"", false}, Row{u"http://shown.invalid/x", true}}) {
    SCOPED_TRACE(row.bare);
    const size_t before = shownTargets().size();
    RUVAdController::resetAdShownStateForTesting();
    auto n0 = network({u"n0"});
    n0->adShownURL = row.shownURL;
    setOrder(ombrix::RUVAdNetworkList{n0}, 2, 0, 0);
    model->resetAdController(1);
    auto controller = model->getRUVAdController(1);
    controller->setCurrentEventID(1);
    controller->broadcastAd(1);  // the box, before any banner: no report
    EXPECT_EQ(RUVAdController::adShownState(), 0);
    controller->preLoadAd(1);
    EXPECT_EQ(RUVAdController::adShownState(), 1);
    const auto sent = reports(before + 1);
    ASSERT_EQ(sent.size(), before + 1);
    if (row.bare)
      EXPECT_EQ(sent.back(), kShownPath);  // the address itself is never fetched
    else
      EXPECT_NE(sent.back().find("CampaignID=c-n0"), std::string::npos);
  }
}

TEST_F(RUVAdDisplayTest, AResetKeepsTheContainerAndSilencesTheOldController) {
  setOrder({{u"n0"}, {u"n1"}}, 2, 1, 30);
  model->resetAdController(1);
  auto first = model->getRUVAdController(1);
  auto box = first->container();
  EXPECT_EQ(box->frame(), platform::Rect(0, 430, 320, 50));
  EXPECT_TRUE(box->getCanRotateFlagAndReturn());
  screen->addSubview(box);
  first->setCurrentEventID(1);
  first->preLoadAd(1);
  ASSERT_EQ(box->subviews().size(), 1u);
  auto oldHost = starts[0].host;

  for (int again = 0; again < 2; ++again) {
    model->resetAdController(1);
    auto next = model->getRUVAdController(1);
    ASSERT_NE(next, first);
    EXPECT_EQ(next->container(), box);
    EXPECT_EQ(box->adController(), next);
    EXPECT_TRUE(box->subviews().empty());
  }
  EXPECT_EQ(first->container(), nullptr);
  // The old controller's rotation and its adapter's late answer come to nothing.
  pass(30);
  oldHost->ardentAdReady(std::make_shared<platform::View>());
  first->rotateToNextAd();
  EXPECT_EQ(starts.size(), 1u);
  EXPECT_TRUE(box->subviews().empty());
  // Events are told apart by number, 1 from 10.
  model->resetAdController(10);
  EXPECT_NE(model->getRUVAdController(10), model->getRUVAdController(1));
  EXPECT_NE(model->getRUVAdController(10)->container(), box);
  EXPECT_EQ(model->getRUVAdController(3), nullptr);
}

// Records the custom-ad calls it gets, with what the container carries.
class CustomAds final : public ombrix::RUVAdViewDelegate {
 public:
  explicit CustomAds(Names& log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  bool showCustomAd(ombrix::RUVAdView& box) override {
    log_.push_back(tag_ + " show " + name(box) + " " + std::to_string(box.getEventId()));
    return true;
  }
  bool endCustomAd(ombrix::RUVAdView& box) override {
    log_.push_back(tag_ + " end " + name(box));
    return true;
  }

 private:
  static std::string name(const ombrix::RUVAdView& box) {
    return box.getAdLibraryName() ? platform::toUtf8(*box.getAdLibraryName()) : "-";
  }
  Names& log_;
  std::string tag_;
};

TEST_F(RUVAdDisplayTest, CustomAdsAreAnnouncedToTheLatestDelegateOnly) {
  table.add(u"custom_ad", [this](const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
    starts.push_back({"custom_ad", "", host});
    host->customAdReady(std::make_shared<platform::View>());
    return std::make_shared<ombrix::RUVAdAdapter>();
  });
  auto custom = network({u"custom_ad"});
  custom->customAd = true;
  custom->customAdName = platform::Value(u"mine");
  setOrder(ombrix::RUVAdNetworkList{custom, network({u"n0"})}, 2, 1, 0);
  model->resetAdController(1);
  auto controller = model->getRUVAdController(1);
  auto box = controller->container();

  Names log;
  auto first = std::make_shared<CustomAds>(log, "A");
  std::weak_ptr<CustomAds> firstAlive = first;
  box->setDelegate(std::move(first));  // no custom ad yet: nothing to tell
  controller->setCurrentEventID(1);
  controller->preLoadAd(1);
  EXPECT_EQ(log, (Names{"A show mine 1"}));
  // A new delegate hears the end, then the start; the previous one is let go.
  box->setDelegate(std::make_shared<CustomAds>(log, "B"));
  EXPECT_EQ(log, (Names{"A show mine 1", "B end mine", "B show mine 1"}));
  EXPECT_TRUE(firstAlive.expired());
  // A network's banner ends the custom ad before it is shown.
  controller->rotateToNextAd();
  EXPECT_EQ(startedNames(), (Names{"custom_ad", "n0"}));
  EXPECT_EQ(log.back(), "B end mine");
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(RUVAdDisplayTest, MarkupBannersComeFromPlexaAndTheDirectKestrelRoute) {
  for (const char16_t* name : {u"plexa", u"kestrel"}) {
    table.add(name, [this, name](const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
      starts.push_back({platform::toUtf8(name), "", host});
      return nullptr;
    });
  }
  setOrder({{u"plexa"}, {u"kestrel"}}, 2, 1, 0);
  auto controller = preload();
  starts[0].host->plexaAdReady(std::optional<platform::String>(u"<A HREF=\"x\">ad</A>"));
  auto box = controller->container();
  ASSERT_EQ(box->subviews().size(), 1u);
  auto* plexa = dynamic_cast<ombrix::ITDHTMLAdvertisement*>(box->subviews()[0].get());
  ASSERT_NE(plexa, nullptr);
  EXPECT_EQ(plexa->adHtml(), u"<A HREF=\"x\">ad</A>");
  EXPECT_EQ(plexa->webView()->frame(), platform::Rect(10, 0, 300, 50));
  // Each network's banner opens links as that network's: a tap on one lets no other's go.
  EXPECT_EQ(plexa->linkSource(), ombrix::plexaMarkupLinkSource());

  controller->rotateToNextAd();
  // The direct route's banner takes the size its answer named.
  starts[1].host->kestrelAdReady(u"http://img.invalid/b.png", u"http://click.invalid/c",
                                 platform::Size(320, 48));
  ASSERT_EQ(box->subviews().size(), 1u);
  auto* kestrel = dynamic_cast<ombrix::ITDHTMLAdvertisement*>(box->subviews()[0].get());
  ASSERT_NE(kestrel, nullptr);
  EXPECT_EQ(kestrel->webView()->frame(), platform::Rect(0, 0, 320, 48));
  EXPECT_EQ(kestrel->linkSource(), ombrix::kestrelMarkupLinkSource());
  EXPECT_EQ(platform::toUtf8(kestrel->adHtml()),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 TRANSITIONAL//EN\">"
            "<html><head><title></title></head>"
            "<body bgcolor=\"#000000\" topmargin=\"0\" leftmargin=\"0\">"
            "<a href=\"http://click.invalid/c\"><center><img src=\"http://img.invalid/b.png\" "
            "alt=\"Check it out!\" height=\"50\" width=\"300\"></center></a></body></html>");
}

TEST_F(RUVAdDisplayTest, HouseAdsBecomeTheTablesBannerOrLeaveTheControllerIdle) {
  std::vector<std::string> made;
  table.setRezizaBannerMaker([&made](std::shared_ptr<ombrix::RUVRezizaAd> ad) {
    made.push_back(platform::toUtf8(ad->clickURL));
    return ad->clickURL.empty() ? nullptr : std::make_shared<platform::View>();
  });
  table.add(u"rezizaads", [this](const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
    starts.push_back({"rezizaads", "", host});
    return nullptr;
  });
  setOrder({{u"rezizaads"}}, 2, 0, 0);
  auto controller = preload();
  auto ad = std::make_shared<ombrix::RUVRezizaAd>();
  starts[0].host->rezizaAdReady(ad);  // no banner could be made
  EXPECT_EQ(controller->requestFlag(), RUVAdController::kIdle);
  EXPECT_TRUE(controller->container()->subviews().empty());
  controller->rotateToNextAd();
  ad->clickURL = u"http://click.invalid/";
  starts[1].host->rezizaAdReady(ad);
  EXPECT_EQ(made, (Names{"", "http://click.invalid/"}));
  EXPECT_EQ(controller->container()->subviews().size(), 1u);
}

// The core keeps the box it handed out across its preloads, and fills it once the order comes.
TEST_F(RUVAdDisplayTest, TheCoreFillsTheBoxItHandedOutWhenTheOrderArrives) {
  server.route("/Service1.asmx/GetAdOrder",
               HttpReply::ok(xml("<AdNetworkArray><AdNetworkClass><AdLibraryName>n1</AdLibraryName>"
                                 "<AdCampaignId>c9</AdCampaignId><MaxTimesToShowAdOnDevice>-1"
                                 "</MaxTimesToShowAdOnDevice><EventInterval1>1</EventInterval1>"
                                 "</AdNetworkClass></AdNetworkArray>"
                                 "<AdOrderData><LastNetwork>0</LastNetwork></AdOrderData>"),
                             "text/xml"));
  auto& core = ombrix::RUVShadow::sharedInstance();
  auto box = core.showAdBox(1, platform::Rect(0, 0, 320, 50));
  ASSERT_NE(dynamic_cast<ombrix::RUVAdView*>(box.get()), nullptr);
  EXPECT_TRUE(box->isUserInteractionEnabled());
  core.getAdOrder();
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !starts.empty(); }));
  EXPECT_EQ(startedNames(), (Names{"n1"}));
  EXPECT_EQ(box->subviews().size(), 1u);
  // The box was asked for already: the banner is reported at once.
  const auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("CampaignID=c9"), std::string::npos);
}

}  // namespace
}  // namespace adstest
