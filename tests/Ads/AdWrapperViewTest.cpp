// The application's ad views: the factory, the once-a-minute refresh per kind, docking, and
// the arrival of an Ardent ad, against the fake Ardent server and a loopback Plexa server.
#include "tests/support/TestPrelude.h"

#include "Ads/OMXAdWrapperView.h"
#include "analytics/Plexa/PlexaAdView.h"
#include "analytics/Plexa/PlexaController.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/ardent/ArdentFixture.h"

namespace adstest {
namespace {

using ombrix::OMXAdArdentView;
using ombrix::OMXAdPlexaView;
using ombrix::OMXAdRezizaView;
using ombrix::OMXAdWrapperView;

// The icon path and the "url" value match what the fixture's constructor serves; change them
// together.
constexpr const char* kTextAd =
    "{\"6\":\"url\",\"jsonp_url\":\"http://ads.ardent.invalid/click?id=1\","
    "\"204\":\"/icons/i.png\",\"text\":\"Hi\"}";

// Copies the view's state inside the callback, because by the time a test looks the fade has
// already changed the alpha. The cast throws for a view of another kind, so attach it to Ardent
// views only.
struct ArrivalRecorder : ombrix::AdWrapperViewDelegate {
  void adViewAvailable(ombrix::AdWrapperView& view) override {
    auto& ardent = dynamic_cast<OMXAdArdentView&>(view);
    alphaSeen = ardent.ardentView()->alpha();
    availableSeen = ardent.isAdViewAvailable();
    ++calls;
  }
  // Starts at a value no view has, so a callback that never came can't pass for an alpha of 0.
  float alphaSeen = -1;
  bool availableSeen = false;
  int calls = 0;
};

class AdWrapperViewTest : public ardenttest::ArdentTest {
 protected:
  // Resets the process-wide state first, then points Plexa at the loopback server and prepares
  // every answer. This must be done before a test creates a view, since creation alone already
  // sends a request.
  AdWrapperViewTest() {
    OMXAdWrapperView::resetForTesting();
    OMXAdRezizaView::resetForTesting();
    OMXAdPlexaView::resetForTesting();
    ombrix::PlexaController::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
    ombrix::PlexaAdView::setAdServerURL(plexa.url(""));
    plexa.route("/", testsupport::HttpReply::ok("<a href=\"http://x\">ad</a>"));
    server.serveActionIcon("url");
    server.serveBrowserIcons();
    server.serveImage("/icons/i.png");
    server.answerAd(kTextAd);
  }
  // The resets run while `plexa` is still alive, as members are destroyed after this body.
  ~AdWrapperViewTest() override {
    OMXAdWrapperView::resetForTesting();
    OMXAdRezizaView::resetForTesting();
    OMXAdPlexaView::resetForTesting();
    ombrix::PlexaController::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
  }
  size_t adRequests() { return server.requestsFor("/ad_source.php").size(); }
  size_t plexaRequests() { return plexa.requestCount(); }
  // Waits for the count, then for what is under way to end, for anything beyond it.
  bool settlesAt(const std::function<size_t()>& count, size_t expected) {
    // Waiting for "at least" lets an overshoot end the wait too, and the equality after settling
    // then catches it. Counts are cumulative over the test, so expecting the same number again
    // shows that nothing more was sent.
    if (!pumpUntil([&] { return count() >= expected; })) return false;
    settle();
    return count() == expected;
  }

  testsupport::HttpTestServer plexa;
  std::shared_ptr<platform::View> screen =
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
};

TEST_F(AdWrapperViewTest, TheFactoryMakesKnownTypesOfStartedSdks) {
  for (const int32_t type : {4, -1}) {
    // A fresh capture for each type, so each one has to log its own warning.
    testsupport::ConsoleCapture warnings;
    EXPECT_EQ(OMXAdWrapperView::newAdViewWithType(type), nullptr);
    EXPECT_TRUE(warnings.contains("unknown ad type " + std::to_string(type)));
  }
  // Types 1 and 3 are refused here for a different reason than 4 and -1: they are known, but their
  // SDKs have not been started. Type 3 works once initializePlexa has run.
  ombrix::OMXAdViews views;
  EXPECT_EQ(views.newAdViewWithType(1), nullptr);
  EXPECT_EQ(views.newAdViewWithType(3), nullptr);
  views.showOffers();  // nothing before the offer SDK runs

  views.initializePlexa();
  const std::shared_ptr<ombrix::AdWrapperView> banner = views.newAdViewWithType(3);
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->contentType(), 3);
  EXPECT_TRUE(banner->isAdViewAvailable());
  float width = 0, height = 0;
  banner->sizeThatFitsAdView(width, height);
  EXPECT_EQ(platform::Size(width, height), platform::Size(320, 50));
  const std::shared_ptr<ombrix::AdWrapperView> hook = views.newAdViewWithType(2);
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->contentType(), 2);
  EXPECT_TRUE(hook->isAdViewAvailable());
  const std::shared_ptr<ombrix::AdWrapperView> ardent = views.newAdViewWithType(0);
  ASSERT_NE(ardent, nullptr);
  EXPECT_EQ(ardent->contentType(), 0);
  EXPECT_FALSE(ardent->isAdViewAvailable());  // hidden until its ad arrives
  // The view was never placed on a screen, so this one request comes from its creation.
  ASSERT_TRUE(pumpUntil([&] { return adRequests() == 1; }));
}

// Ardent's timeline in seconds: request 1 at creation, the time recorded at 0 on the first
// appearance, request 2 on the removal at 61. The clock is moved by hand, so no real minute
// passes.
TEST_F(AdWrapperViewTest, EachKindRefreshesAtMostOnceAMinuteOnSuperviewChanges) {
  auto ardent = OMXAdArdentView::create();
  ASSERT_TRUE(settlesAt([&] { return adRequests(); }, 1));
  screen->addSubview(ardent);  // the first appearance only records the time
  EXPECT_TRUE(settlesAt([&] { return adRequests(); }, 1));
  clock->advance(61);
  ardent->removeFromSuperview();  // a removal counts as well
  EXPECT_TRUE(settlesAt([&] { return adRequests(); }, 2));
  screen->addSubview(ardent);
  clock->advance(30);
  ardent->removeFromSuperview();
  screen->addSubview(ardent);
  // The three superview changes since request 2, one at 61 and two at 91, fall within a minute of
  // it and send nothing.
  EXPECT_TRUE(settlesAt([&] { return adRequests(); }, 2));

  // Another kind keeps its own time: its first appearance refreshes nothing.
  OMXAdPlexaView::initializePlexa();
  auto banner = OMXAdPlexaView::create();
  ASSERT_TRUE(settlesAt([&] { return plexaRequests(); }, 1));
  screen->addSubview(banner);
  EXPECT_TRUE(settlesAt([&] { return plexaRequests(); }, 1));
  clock->advance(61);
  banner->removeFromSuperview();
  EXPECT_TRUE(settlesAt([&] { return plexaRequests(); }, 2));
  // The Ardent view is still on the screen, yet Plexa's refresh leaves its count alone.
  EXPECT_EQ(adRequests(), 2u);
}

TEST_F(AdWrapperViewTest, FloatingViewsDockAtTheBottomInlineOnesKeepTheirFrame) {
  auto docked = OMXAdArdentView::create();
  docked->setFrame(platform::Rect(5, 6, 7, 8));
  docked->setDisplayMode(ombrix::AdWrapperView::kDisplayFloat);
  EXPECT_EQ(docked->frame(), platform::Rect(5, 6, 7, 8));  // not until it is placed
  screen->addSubview(docked);
  // Docking replaces the whole frame, not just the origin: full width, height 48, and top edge at
  // 480 - 48 = 432.
  EXPECT_EQ(docked->frame(), platform::Rect(0, 432, 320, 48));

  // No display mode is set here, so this also covers the default, beside a docked view in the same
  // superview.
  auto inline_ = OMXAdArdentView::create();
  inline_->setFrame(platform::Rect(5, 6, 320, 48));
  screen->addSubview(inline_);
  EXPECT_EQ(inline_->frame(), platform::Rect(5, 6, 320, 48));
}

TEST_F(AdWrapperViewTest, TheDelegateHearsOfTheAdBeforeItFadesIn) {
  // Declared before the view, so it is destroyed after it; the view is given only a plain pointer.
  ArrivalRecorder recorder;
  auto ardent = OMXAdArdentView::create();
  ardent->setDelegate(&recorder);
  EXPECT_TRUE(ardent->isHidden());
  EXPECT_EQ(ardent->publisherId(), u"a149c3e8d07b52f");
  ASSERT_TRUE(pumpUntil([&] { return recorder.calls > 0; }));
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(recorder.alphaSeen, 0.0f);
  EXPECT_TRUE(recorder.availableSeen);
  // Checked with no further wait, so the view must be unhidden and its alpha final soon after the
  // delegate call, in the same stretch of the loop.
  EXPECT_FALSE(ardent->isHidden());
  EXPECT_EQ(ardent->ardentView()->alpha(), 1.0f);
  // The publisher id has to reach the server as the "s" parameter of the first ad request.
  EXPECT_EQ(testsupport::ArdentServer::queryOf(server.requestsFor("/ad_source.php")[0])["s"],
            "a149c3e8d07b52f");
}

TEST_F(AdWrapperViewTest, APlexaBannerIsShownFromTheStartAndFadesInWhenLoaded) {
  OMXAdPlexaView::initializePlexa();
  auto banner = OMXAdPlexaView::create();
  ASSERT_NE(banner, nullptr);
  // Unlike an Ardent view, which stays hidden until its ad arrives, the banner is visible before
  // anything has loaded.
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->plexaView()->frame(), platform::Rect(0, 0, 320, 50));
  // The log line is the only sign of loading the test waits for, so rewording it in the view makes
  // this wait fail.
  ASSERT_TRUE(pumpUntil([&] { return console.contains("didload plexa finish load"); }));
  EXPECT_TRUE(banner->isAdViewAvailable());
  EXPECT_EQ(banner->plexaView()->alpha(), 1.0f);
}

}  // namespace
}  // namespace adstest
