// The Ardent banner against the fake server: its first ad and the fresh-ad rule on a manual
// clock, the flip that swaps a fresh ad in, what a click answer opens, the click animation's
// timeline and touch records, and the drawing of text and image ads.
#include "tests/support/TestPrelude.h"

#include <functional>
#include <tuple>
#include <vector>

#include "ardent/ArdentLandingScreens.h"
#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentSingleAdView.h"
#include "ardent/ArdentView.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/ViewRender.h"

namespace ardenttest {
namespace {

using ombrix::ArdentController;
using ombrix::ArdentOldSchoolSingleAdView;
using ombrix::ArdentSingleAdView;
using ombrix::ArdentView;
using testsupport::HttpReply;

struct BannerHost : ombrix::ArdentDelegate {
  std::optional<platform::String> publisherId() override { return u"pub-1"; }
  void didReceiveAd(ArdentView& /*view*/) override { ++received; }
  void didFailToReceiveAd(ArdentView& /*view*/) override { ++failed; }
  int received = 0, failed = 0;
};

// Every line of every font is `lineHeight` tall; advances as the fixed measurer.
struct LineMeasurer : platform::FixedTextMeasurer {
  platform::FontMetrics metrics(const platform::Font& /*font*/) override {
    platform::FontMetrics m;
    m.ascender = lineHeight;
    return m;
  }
  float lineHeight = 12;
};

// A PNG of w x h pixels coloured by `colour(x, y)`.
std::string pngOf(int w, int h, const std::function<platform::RGBA(int, int)>& colour) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const platform::RGBA c = colour(x, y);
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  const platform::Data png = *platform::Image::fromRGBA(w, h, rgba.data())->pngData();
  return std::string(png.begin(), png.end());
}

constexpr platform::RGBA kRed{255, 0, 0, 255};

constexpr const char* kBannerClickURL = "http://ads.ardent.invalid/click?id=1";

std::string textAd(const std::string& action = "url", const std::string& text = "Hi") {
  return std::string("{\"6\":\"") + action + "\",\"jsonp_url\":\"" + kBannerClickURL +
         "\",\"204\":\"/icons/i.png\",\"text\":\"" + text + "\"}";
}
std::string bannerAd() {
  return std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kBannerClickURL +
         "\",\"banner\":\"http://media.ardent.invalid/img/banner.png\","
         "\"cpm_url\":\"http://media.ardent.invalid/px/cpm\"}";
}

class ArdentBannerTest : public ArdentTest {
 protected:
  ArdentBannerTest() {
    platform::AnimationLog::resetForTesting();
    for (const char* action : {"url", "call", "canvas", "contact", "app", "other"})
      server.serveActionIcon(action);
    server.serveBrowserIcons();
    server.http().route("/img/banner.png",
                        HttpReply::ok(pngOf(16, 4,
                                            [](int x, int y) {
                                              if (y == 3) return platform::RGBA{0, 255, 0, 255};
                                              return x < 8 ? kRed : platform::RGBA{0, 0, 255, 255};
                                            }),
                                      "image/png"));
    server.serveImage("/icons/i.png");
    server.http().route("/px/cpm", HttpReply::ok(""));
  }
  ~ArdentBannerTest() override {
    banner.reset();
    platform::AnimationLog::resetForTesting();
  }

  std::shared_ptr<ArdentView> loadBanner(const std::string& json) {
    server.answerAd(json);
    banner = ArdentView::requestAdWithDelegate(&host);
    EXPECT_TRUE(pumpUntil([&] { return host.received + host.failed > 0; })) << json;
    return banner;
  }
  ArdentController& controller() { return *banner->controller(); }
  ArdentOldSchoolSingleAdView* adView() {
    return dynamic_cast<ArdentOldSchoolSingleAdView*>(banner->viewWithTag(1));
  }
  size_t adRequests() { return server.requestsFor("/ad_source.php").size(); }
  // Moves the manual clock and runs what became due.
  void advance(double seconds) {
    clock->advance(seconds);
    for (int i = 0; i < 100 && platform::RunLoop::current().runFor(0); ++i) {
    }
  }

  BannerHost host;
  std::shared_ptr<ArdentView> banner;
};

TEST_F(ArdentBannerTest, TheFirstAdArrivesOnceAndFreshAdsComeAtMostEveryThirtySeconds) {
  loadBanner(textAd());
  ASSERT_EQ(host.received, 1);
  EXPECT_EQ(banner->frame(), platform::Rect(0, 0, 320, 48));
  ASSERT_NE(adView(), nullptr);
  EXPECT_EQ(adView()->ad(), controller().currentlyDisplayedAd());
  EXPECT_EQ(adRequests(), 1u);

  // Fresh ads stay loading: their answers never come.
  server.http().route("/ad_source.php", HttpReply::silence());
  banner->requestFreshAd();     // the first request is always taken
  EXPECT_EQ(adRequests(), 1u);  // the request goes out after the icons are checked
  auto first = controller().loadingAd();
  ASSERT_TRUE(first);
  advance(29);
  banner->requestFreshAd();
  EXPECT_EQ(controller().loadingAd(), first);
  advance(2);  // 31 s after the first: a new one, and the one still loading is abandoned
  banner->requestFreshAd();
  ASSERT_TRUE(controller().loadingAd());
  EXPECT_NE(controller().loadingAd(), first);
  EXPECT_EQ(first->adDelegate(), nullptr);
  EXPECT_EQ(first->delegate(), nullptr);
}

TEST_F(ArdentBannerTest, ABannerImageAdRefusesFreshAdsButRestartsTheWindow) {
  loadBanner(bannerAd());
  ASSERT_EQ(controller().currentlyDisplayedAd()->medium(), ombrix::kArdentMediumBannerImage);
  banner->requestFreshAd();
  EXPECT_FALSE(controller().loadingAd());
  const double started = *controller().lastRequestForFreshAd();
  advance(31);
  banner->requestFreshAd();
  EXPECT_FALSE(controller().loadingAd());
  EXPECT_EQ(*controller().lastRequestForFreshAd(), started + 31);
}

TEST_F(ArdentBannerTest, AFreshAdFlipsInAndTheOldViewLeavesWhenTheFlipStops) {
  loadBanner(textAd("url", "First"));
  std::weak_ptr<platform::View> oldView = banner->sharedViewWithTag(1);
  auto oldAd = controller().currentlyDisplayedAd();
  server.answerAd(textAd("call", "Second"));
  banner->requestFreshAd();
  auto fresh = controller().loadingAd();
  ASSERT_TRUE(pumpUntil([&] { return controller().currentlyDisplayedAd() == fresh; }));
  EXPECT_EQ(host.received, 1);  // the host is not told of fresh ads
  EXPECT_FALSE(controller().loadingAd());
  EXPECT_EQ(oldAd->delegate(), nullptr);
  EXPECT_EQ(oldAd->adDelegate(), nullptr);
  ASSERT_NE(adView(), nullptr);
  EXPECT_EQ(adView()->ad(), fresh);

  auto swap = platform::AnimationLog::animations().back();
  EXPECT_EQ(swap->name, u"newArdentAd");
  EXPECT_DOUBLE_EQ(swap->duration, 0.7);
  ASSERT_TRUE(swap->transition);
  EXPECT_EQ(swap->transition->type, platform::kTransitionFlip);
  EXPECT_EQ(swap->transition->subtype, platform::kTransitionFromRight);
  ASSERT_FALSE(oldView.expired());  // held by the flip until it stops
  EXPECT_EQ(oldView.lock()->tag(), 0);
  EXPECT_EQ(oldView.lock()->superview(), nullptr);
  advance(0.69);
  EXPECT_FALSE(oldView.expired());
  advance(0.02);
  EXPECT_TRUE(oldView.expired());
}

TEST_F(ArdentBannerTest, AFailedFirstAdIsToldAndALaterFreshAdSwapsInSilently) {
  loadBanner("{\"6\":\"url\"}");
  EXPECT_EQ(host.failed, 1);
  EXPECT_EQ(host.received, 0);
  EXPECT_FALSE(controller().currentlyDisplayedAd());
  server.answerAd(textAd());
  banner->requestFreshAd();
  ASSERT_TRUE(pumpUntil([&] { return adView() != nullptr; }));
  EXPECT_EQ(host.received, 0);
  EXPECT_EQ(host.failed, 1);
}

TEST_F(ArdentBannerTest, TheClickAnswerOpensWhatItsActionAsks) {
  struct Case {
    std::string action, redirect;
    enum { kBrowser, kCanvas, kSystem } outcome;
    std::string opened;  // what the system is asked to open, a prefix
  };
  const std::string web = "http://landing.invalid/page";
  const std::string store =
      "http://" + platform::toUtf8(ombrix::ArdentSettings::storeHosts()[1]) + "/app/id1?mt=8";
  const std::string cleaned =
      "http://" + platform::toUtf8(ombrix::ArdentSettings::primaryStoreHost()) + "/app/id1?mt=8";
  const Case cases[] = {
      {"url", web, Case::kBrowser, ""},
      {"url", store, Case::kSystem, cleaned},  // a store link is cleaned, never browsed
      {"canvas", web, Case::kCanvas, ""},
      {"app", store, Case::kSystem, cleaned},
      {"call", "tel:5551234", Case::kSystem, "tel:"},
      {"other", "sms:5551234", Case::kSystem, "sms:5551234"},
  };
  for (const Case& c : cases) {
    platform::Application::resetForTesting();
    loadBanner(textAd(c.action));
    ASSERT_TRUE(controller().currentlyDisplayedAd()) << c.action;
    platform::Dictionary answer{
        {platform::Value(u"redirect_url"), platform::Value(platform::fromUtf8(c.redirect))}};
    controller().clickDidSucceed(*controller().currentlyDisplayedAd(), platform::Value(answer));
    const std::string what = c.action + " " + c.redirect;
    EXPECT_EQ(controller().browserController() != nullptr, c.outcome == Case::kBrowser) << what;
    EXPECT_EQ(controller().canvasController() != nullptr, c.outcome == Case::kCanvas) << what;
    const auto& opened = platform::Application::shared().openedURLs();
    if (c.outcome == Case::kSystem) {
      ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }, 2)) << what;
      EXPECT_EQ(platform::toUtf8(opened[0]).rfind(c.opened, 0), 0u) << platform::toUtf8(opened[0]);
    }
    settle();
    EXPECT_EQ(opened.size(), c.outcome == Case::kSystem ? 1u : 0u) << what;
    EXPECT_EQ(controller().activeCleanerCount(), 0u) << what;
    banner.reset();
    host = BannerHost();
  }
}

TEST_F(ArdentBannerTest, AClickAnswerOfTheWrongShapeFailsTheClickWithoutOpeningAnything) {
  loadBanner(textAd("url"));
  auto ad = controller().currentlyDisplayedAd();
  const platform::Value answers[] = {
      platform::Value(platform::Dictionary{{platform::Value(u"redirect_url"), platform::Value(5)}}),
      platform::Value(platform::Dictionary{
          {platform::Value(u"redirect_url"), platform::Value(u"not an address")}}),
      platform::Value(platform::Dictionary{
          {platform::Value(u"redirect_url"), platform::Value(u"http://x.invalid/")},
          {platform::Value(u"contact"), platform::Value(u"text")}}),
      platform::Value(platform::Dictionary{}),
  };
  for (const platform::Value& answer : answers) {
    adView()->animateForClick();
    controller().clickDidSucceed(*ad, answer);
    EXPECT_FALSE(controller().browserController());
    EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
    for (int i = 0; i < 3; ++i) advance(0.5);  // the failed click restores the view
    EXPECT_TRUE(adView()->isUserInteractionEnabled());
  }
}

class ArdentClickTest : public ArdentBannerTest {
 protected:
  ArdentClickTest() {
    server.http().route("/click", HttpReply::ok("{\"redirect_url\":\"tel:5551234\"}"));
    loadBanner(textAd("other"));
    window->addSubview(banner);
    window->makeKeyAndVisible();
  }
  ~ArdentClickTest() override { window.reset(); }

  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Rect{0, 0, 320, 480});
};

TEST_F(ArdentClickTest, ThePulseThenTheSpinnerThenTheRestoreWithTouchesBackExactlyThen) {
  // The restore is asked for below; a click answer arriving at a loop turn chosen by the
  // machine's load would ask for it again at its own time.
  server.http().route("/click", HttpReply::silence());
  ArdentOldSchoolSingleAdView* view = adView();
  ASSERT_NE(view, nullptr);
  platform::View* icon = view->clickAnimationView();
  ASSERT_NE(icon, nullptr);
  auto touch = window->touchDown({100, 24});
  EXPECT_TRUE(view->touched());
  window->touchUp(touch, {100, 24});
  EXPECT_FALSE(view->touched());
  EXPECT_FALSE(view->isUserInteractionEnabled());
  EXPECT_TRUE(view->animatingForClick());
  ASSERT_NE(icon->layer().animationGroupForKey(ArdentSingleAdView::kPulseAnimationKey), nullptr);
  EXPECT_DOUBLE_EQ(
      icon->layer().animationGroupForKey(ArdentSingleAdView::kPulseAnimationKey)->duration, 0.5);

  advance(0.2);
  view->restoreAdAfterClickAnimation();  // during the pulse: waits for the spinner
  EXPECT_TRUE(view->removeSpinnerRequested());
  EXPECT_NE(window->tap({100, 24}), view);  // not received while the click runs
  advance(0.3);                             // the pulse ends at 0.5 s and holds the shrunk icon
  EXPECT_FALSE(view->spinner());
  ASSERT_NE(icon->layer().animationGroupForKey(ArdentSingleAdView::kPulseAnimationKey), nullptr);
  advance(0.3);
  ASSERT_NE(view->spinner(), nullptr);
  EXPECT_EQ(view->spinner()->superview(), view);
  EXPECT_FALSE(view->animatingForClick());
  advance(0.28);
  EXPECT_NE(view->spinner(), nullptr);
  EXPECT_FALSE(view->isUserInteractionEnabled());
  advance(0.021);
  EXPECT_EQ(view->spinner(), nullptr);
  EXPECT_TRUE(view->isUserInteractionEnabled());
  EXPECT_EQ(icon->layer().animationGroupForKey(ArdentSingleAdView::kPulseAnimationKey), nullptr);
  EXPECT_FALSE(view->removeSpinnerRequested());
}

TEST_F(ArdentClickTest, APulseTakenOffEarlyStillBringsTheSpinner) {
  server.http().route("/click", HttpReply::silence());
  ArdentOldSchoolSingleAdView* view = adView();
  ASSERT_NE(view, nullptr);
  platform::View* icon = view->clickAnimationView();
  ASSERT_NE(icon, nullptr);
  window->tap({100, 24});
  advance(0.1);
  icon->layer().removeAnimationForKey(ArdentSingleAdView::kPulseAnimationKey);
  EXPECT_FALSE(view->spinner());
  advance(0.3);
  ASSERT_NE(view->spinner(), nullptr);
}

TEST_F(ArdentClickTest, TheClickCarriesBothTouchRecordsAndATouchEndingOutsideKeepsThem) {
  ArdentOldSchoolSingleAdView* view = adView();
  view->setNeedsDisplay();
  testsupport::renderView(*banner);  // the first drawing starts the view's clock
  advance(1.5);
  auto outside = window->touchDown({10, 10});
  window->touchUp(outside, {10, 200});
  EXPECT_EQ(view->storedTouches().size(), 2u);
  EXPECT_TRUE(server.requestsFor("/click").empty());

  auto touch = window->touchDown({100, 24});
  advance(0.25);
  window->touchUp(touch, {101, 25});
  EXPECT_TRUE(view->storedTouches().empty());
  ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/click").size() == 1; }));
  EXPECT_EQ(server.requestsFor("/click")[0].body,
            "{\"interactions\":[\"0,10,10,1.500000\",\"1,10,200,1.500000\","
            "\"0,100,24,1.500000\",\"1,101,25,1.750000\"]}");
  // The answer ("tel:" for another action) goes to the system and the view is restored.
  ASSERT_TRUE(pumpUntil([&] { return !platform::Application::shared().openedURLs().empty(); }));
  for (int i = 0; i < 3; ++i) advance(0.5);
  EXPECT_TRUE(view->isUserInteractionEnabled());
}

// The tap grants one opening, as the executable's gate asks of every SDK; the click request and
// the store link's redirects after it may take longer than the grant waits by itself, and the
// link still opens when they end. An answer arriving without a tap opens nothing.
TEST_F(ArdentClickTest, AClickWhoseRequestsOutlastTheTapsTimeStillOpensItsLinkOnce) {
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  std::vector<platform::String>& opened = links.opened;
  const std::string store =
      "http://" + platform::toUtf8(ombrix::ArdentSettings::storeHosts()[1]) + "/app/id1?mt=8";
  const std::string affiliate =
      "http://" + platform::toUtf8(ombrix::ArdentSettings::affiliateHost()) + "/aff/1";
  server.http().route("/click", HttpReply::ok("{\"redirect_url\":\"" + affiliate + "\"}"));
  server.http().route("/aff/1", HttpReply::redirect(302, store));
  server.http().route("/app/id1", HttpReply::ok("store page"));

  window->tap({100, 24});
  // Every answer is read past the tap's own time.
  clock->advance(2 * platform::Application::kTapGrantTime);
  ASSERT_TRUE(pumpUntil([&] { return !app.openedURLs().empty(); }));
  settle();
  // The last redirecting address, on the primary store host.
  const std::string cleaned =
      "http://" + platform::toUtf8(ombrix::ArdentSettings::primaryStoreHost()) + "/aff/1";
  EXPECT_EQ(opened, std::vector<platform::String>{platform::fromUtf8(cleaned)});
  EXPECT_EQ(server.requestsFor("/app/id1").size(), 1u);
  EXPECT_FALSE(app.hasLinkGrant(ombrix::ardentLinkSource()));

  // The same answer again with no tap before it: nothing more opens.
  controller().clickDidSucceed(
      *controller().currentlyDisplayedAd(),
      platform::Value(platform::Dictionary{
          {platform::Value(u"redirect_url"), platform::Value(platform::fromUtf8(affiliate))}}));
  settle();
  EXPECT_EQ(app.openedURLs().size(), 2u);
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ArdentBannerTest, ATextAdDrawsItsShineTileTextAndAdsByLine) {
  auto measurer = std::make_shared<LineMeasurer>();
  platform::ScopedTextMeasurer scoped(measurer);
  platform::Color base = platform::Color::rgb(0.443f, 0.514f, 0.631f);
  loadBanner(textAd("url", "Hi"));
  auto image = testsupport::renderView(*banner);
  testsupport::saveRenderForInspection(*banner, "ardent-text-ad");
  const auto rgba = [](const platform::Color& c) {
    auto byte = [](float v) { return uint8_t(v * 255 + 0.5f); };
    return platform::RGBA{byte(c.redComponent()), byte(c.greenComponent()), byte(c.blueComponent()),
                          255};
  };
  // Below 43.75 % of the height: the base colour; at the top: paler (half alpha over white).
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 40, rgba(base), 3));
  const platform::RGBA top = image->pixelAt(160, 0);
  EXPECT_GT(top.r, rgba(base).r + 40);
  // The tile's clipped corner shows the background; its bevel is dark at the top left.
  const platform::RGBA corner = image->pixelAt(5, int(48 - 13) / 2 + 1);
  const platform::RGBA inside = image->pixelAt(5 + 6, 24);
  EXPECT_NE(corner.r, inside.r);
  const platform::RGBA bevelTop = image->pixelAt(14, (48 - 13) / 2);
  EXPECT_LT(bevelTop.r, top.r);
  EXPECT_TRUE(adView()->showedAdsByLine());

  for (float lineHeight : {24.0f, 25.0f}) {
    measurer->lineHeight = lineHeight;
    testsupport::renderView(*banner);
    EXPECT_EQ(adView()->showedAdsByLine(), lineHeight <= 24) << lineHeight;
  }
}

TEST_F(ArdentBannerTest, ABannerImageAdShowsOnlyItsImageAndAsksForItsPixelOnFirstDrawing) {
  loadBanner(bannerAd());
  EXPECT_TRUE(server.requestsFor("/px/cpm").empty());
  auto image = testsupport::renderView(*banner);
  testsupport::saveRenderForInspection(*banner, "ardent-image-ad");
  ASSERT_TRUE(pumpUntil([&] { return server.requestsFor("/px/cpm").size() == 1; }));
  // The served picture (left half red, right half blue, its last row green) at its own size.
  for (auto [x, y, want] : {std::tuple{0, 0, kRed}, std::tuple{7, 2, kRed},
                            std::tuple{8, 0, platform::RGBA{0, 0, 255, 255}},
                            std::tuple{15, 2, platform::RGBA{0, 0, 255, 255}},
                            std::tuple{3, 3, platform::RGBA{0, 255, 0, 255}},
                            std::tuple{12, 3, platform::RGBA{0, 255, 0, 255}}})
    EXPECT_TRUE(testsupport::pixelIs(*image, x, y, want, 0)) << x << "," << y;
  EXPECT_NE(image->pixelAt(16, 2), kRed);  // nothing past its right edge
  EXPECT_FALSE(adView()->showedAdsByLine());
}

TEST_F(ArdentBannerTest, TheTileIsClippedToCornersOfItsBevelRadiusAndAHalf) {
  server.http().route("/icons/big.png",
                      HttpReply::ok(pngOf(40, 40, [](int, int) { return kRed; }), "image/png"));
  loadBanner(std::string("{\"6\":\"url\",\"jsonp_url\":\"") + kBannerClickURL +
             "\",\"204\":\"/icons/big.png\",\"text\":\"Hi\"}");
  auto image = testsupport::renderView(*banner);
  // The tile sits at (4, 3.5), clipped from (4.5, 4) with corners of radius 7: (8, 7) lies
  // inside the corner's arc, (5, 4) outside it; the middle of the tile is the picture.
  EXPECT_TRUE(testsupport::pixelIs(*image, 8, 7, kRed, 8));
  EXPECT_FALSE(testsupport::pixelIs(*image, 5, 4, kRed, 60));
  EXPECT_TRUE(testsupport::pixelIs(*image, 24, 24, kRed, 0));
}

}  // namespace
}  // namespace ardenttest
