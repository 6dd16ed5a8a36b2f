/*
 * Tests a banner view that loads an ad page, asks it by script what type of ad it is, and prepares
 * a second web view with the content a tap opens. Scripted web hosts supply the page's answers and
 * record loads and scripts, while a local HTTP server delivers the pages. Tests either call
 * requestAd and pump the loop until a notice arrives, or set the answers and call verifyAdLoad
 * directly. Answers, server addresses and the bundle directory are shared by the process, so they
 * are set before a request and reset afterwards. Separate tests cover the address and style sheet
 * functions and run the render tool.
 */
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "calyx/AdFrameView.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/bundle/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"
#include "tests/support/XServer.h"

namespace {

using namespace ombrix;
using platform::Dictionary;
using platform::Rect;
using platform::String;
using platform::Value;
using testsupport::HttpReply;

// The texts are copied into Strings before this returns, so a caller may pass c_str() of a
// temporary that lives until the end of its statement.
Dictionary params(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
  Dictionary d;
  for (const auto& [key, value] : entries) d.set(Value(String(key)), Value(String(value)));
  return d;
}

TEST(CalyxURLTest, AdAddressesFromTheParameters) {
  CalyxServers::set(CalyxSettings{u"ads.calyx.invalid", u"sample.calyx.invalid"});
  const String sample = u"http://sample.calyx.invalid/ads/iphone/sample/invite.html";
  // The request id is the prefix "dev" followed by the number in hexadecimal, padded to eight
  // digits: 0xabcd gives dev0000abcd.
  const String base =
      u"http://ads.calyx.invalid/LSERVER/hserver/aamsz=iphone/rid=dev0000abcd/pui=dev/ccid=";
  // Without parameters, or with the publisher TestPublisher, the result is the sample page.
  // Otherwise the area gets the prefix fb_, the site and dimension fall back to orbis and 300x50,
  // and a zone segment is added when a zone is given. Escaping turns 50% into 50%25 and a slash
  // into %2F but leaves dots alone.
  struct Case {
    Dictionary params;
    String url;
  } cases[] = {
      {params({}), sample},
      {params({{u"publisher", u"TestPublisher"}, {u"area", u"a"}}), sample},
      {params({{u"publisher", u"p"}, {u"area", u"a"}}),
       base + u"/area=fb_a/pb=p/adVersion=1.0.4/site=orbis/dim=300x50"},
      {params({{u"publisher", u"p"}, {u"area", u"a"}, {u"_dim", u"320x48"}}),
       base + u"/area=fb_a/pb=p/adVersion=1.0.4/site=orbis/dim=320x48"},
      {params({{u"publisher", u"p"}, {u"area", u"a"}, {u"_zone", u"z"}, {u"_site", u"s"}}),
       base + u"/area=fb_a/pb=p/adVersion=1.0.4/site=s/dim=300x50/zone=z"},
      // Nothing a publisher or area holds may end its segment or start a query.
      {params({{u"publisher", u"p/../x?y#z"}, {u"area", u"50%"}}),
       base + u"/area=fb_50%25/pb=p%2F..%2Fx%3Fy%23z/adVersion=1.0.4/site=orbis/dim=300x50"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CXAdURLText(c.params, CXRequestID(u"dev", 0xabcd), u"dev"), c.url);
  // 1.7e9 is 6553f100 in hexadecimal, which already fills the eight digits, so no zeros are added.
  EXPECT_EQ(CXRequestID(u"d", 1.7e9), u"d6553f100");
}

// The first link tag is found and its exact text is then replaced wherever it occurs. Two
// identical tags therefore both become the style element, while a later tag with other text, such
// as link b after link a, stays as it is.
TEST(CalyxInliningTest, TheFirstLinkTagBecomesTheStyleElement) {
  const String style = u"<style type=\"text/css\">a{}</style>";
  EXPECT_EQ(CXInlineStyleSheet(u"<head><link rel=x><b>1</b><link rel=x></head>", style),
            u"<head>" + style + u"<b>1</b>" + style + u"</head>");
  EXPECT_EQ(CXInlineStyleSheet(u"<link a><link b>", style), style + u"<link b>");
  // Without a complete link tag there is no result at all rather than the unchanged page, so a
  // caller can tell that the style found no place. A tag that is never closed counts as missing.
  EXPECT_FALSE(CXInlineStyleSheet(u"<head></head>", style));
  EXPECT_FALSE(CXInlineStyleSheet(u"<head><link rel=x", style));
}

// Holds one banner view in a key window, a local server for its pages, and the names of the
// notices the view posts, in order. The order of names is what the tests compare, so a test that
// makes several requests clears the list between them.
class AdFrameViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ScriptedWebHost::resetForTesting();
    // The view must find its servers here before the first request, or it would look for the real
    // addresses.
    CalyxServers::pointAllAt("127.0.0.1", server.port());
    server.route("/banner.html", HttpReply::ok("<html>calyx-banner</html>", "text/html"));
    server.route("/takeover.html", HttpReply::ok("<html>calyx-takeover</html>", "text/html"));
    window->makeKeyAndVisible();
    window->addSubview(view);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, String(), view.get(),
        [this](const platform::Notification& n) { notices.push_back(platform::toUtf8(n.name)); });
  }
  // The observer's callback writes to this fixture, so it has to leave the shared notification
  // centre before the fixture is destroyed.
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::ScriptedWebHost::resetForTesting();
    CalyxServers::resetForTesting();
  }
  // Returns whether the condition came true, so callers assert on it and do not go on to check a
  // state that was never reached.
  bool waitFor(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition, 10, 0.01);
  }
  platform::ScriptedWebHost& host(platform::WebView& web) {
    return *platform::ScriptedWebHost::of(web);
  }
  // The banner page answers as an ad page of the type.
  void loadBanner(const String& type) {
    // The answers are tied to a text found in the page's HTML, calyx-banner, so they apply once
    // that page is loaded. They are registered before the request because the view questions the
    // page as soon as it has loaded.
    platform::ScriptedWebHost::setPageAnswers(
        u"calyx-banner",
        {{u"getCloseBounds()", u"0,0,300,50"},
         {u"getAdType()", type},
         {u"getTakeoverURL()", String(platform::fromUtf8(server.url("/takeover.html")))},
         {u"window.location.href", u"http://banner.calyx.invalid/b.html"},
         {u"document.documentElement.innerHTML", u"<head></head>calyx"}});
    view->requestAd(params({{u"adURL", platform::fromUtf8(server.url("/banner.html")).c_str()}}));
  }

  // Members are destroyed in reverse order, so the view and window go before the server and the UI
  // environment they work with.
  testsupport::UiTestEnvironment ui;
  testsupport::HttpTestServer server;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 20, 320, 460});
  std::shared_ptr<AdFrameView> view = std::make_shared<AdFrameView>(Rect{10, 380, 300, 50});
  std::vector<std::string> notices;
};

TEST_F(AdFrameViewTest, APageWithoutAnAdFails) {
  // An empty answer for the close bounds is how a page says it holds no ad: the page itself loads,
  // yet the view reports a failure.
  platform::ScriptedWebHost::setPageAnswers(u"calyx-banner", {{u"getCloseBounds()", u""}});
  view->requestAd(params({{u"adURL", platform::fromUtf8(server.url("/banner.html")).c_str()}}));
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{"CXLoadFailure"});
  EXPECT_EQ(view->lastError(), u"No ad returned");
  // After a failure the banner takes no touches, so a tap cannot open a take-over that has no
  // content.
  EXPECT_FALSE(view->isUserInteractionEnabled());

  // A page that does not load at all fails with its error.
  notices.clear();
  // The connection closes without sending a response, so the load itself fails. The text of that
  // error comes from the loader, which is why the checks ask only that it is present and differs
  // from the one above.
  server.route("/missing.html", HttpReply::rawBytes("", testsupport::HttpReply::Then::kClose));
  view->requestAd(params({{u"adURL", platform::fromUtf8(server.url("/missing.html")).c_str()}}));
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  EXPECT_EQ(notices, std::vector<std::string>{"CXLoadFailure"});
  EXPECT_FALSE(view->lastError().empty());
  EXPECT_NE(view->lastError(), u"No ad returned");
}

TEST_F(AdFrameViewTest, TheAdTypePicksTheTakeoverContent) {
  platform::WebView& banner = view->bannerWebView();
  // Loading a page first gives the host something to question; the answers are then set on it
  // directly, without a server.
  host(banner).loadHTMLString(u"<html>b</html>", std::nullopt);
  ui.runUntilIdle();
  // An empty type and type 1 reuse the banner's own HTML. Type 2 replaces its link tag with the
  // rules read from the page, r0 and r1 joined. Types 3 and 4 load the address given by
  // getTakeoverURL() and getBanner(), and the unknown type 9 loads nothing.
  struct Case {
    String type;
    std::optional<String> loaded;  // what the take-over was given
  } cases[] = {
      {u"", u"<head></head><link rel=a>x"},
      {u"1", u"<head></head><link rel=a>x"},
      {u"2", u"<head></head><style type=\"text/css\">r0r1</style>x"},
      {u"3", u"http://t.calyx.invalid/takeover.html"},
      {u"4", u"http://t.calyx.invalid/tag.html"},
      {u"9", std::nullopt},
  };
  // Every answer is set again in each round, even those the type does not use, so the type alone
  // decides what is loaded.
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.type));
    host(banner).setAnswer(u"getCloseBounds()", u"1");
    host(banner).setAnswer(u"getAdType()", c.type);
    host(banner).setAnswer(u"document.documentElement.innerHTML", u"<head></head><link rel=a>x");
    host(banner).setAnswer(u"window.location.href", u"http://b.calyx.invalid/b.html");
    host(banner).setAnswer(u"document.getElementById( 'gfx' ).sheet.cssRules.length", u"2");
    host(banner).setAnswer(u"document.getElementById( 'gfx' ).sheet.cssRules[0].cssText", u"r0");
    host(banner).setAnswer(u"document.getElementById( 'gfx' ).sheet.cssRules[1].cssText", u"r1");
    host(banner).setAnswer(u"getTakeoverURL()", u"http://t.calyx.invalid/takeover.html");
    host(banner).setAnswer(u"getBanner()", u"http://t.calyx.invalid/tag.html");
    platform::ScriptedWebHost& takeover = host(view->takeoverWebView());
    // Records of the round before would otherwise be counted as loads of this one.
    takeover.clearRecords();
    view->verifyAdLoad(banner);
    EXPECT_TRUE(view->isUserInteractionEnabled());
    const std::vector<String> loaded = takeover.loadedTexts();
    if (!c.loaded) {
      EXPECT_TRUE(loaded.empty());
      continue;
    }
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], *c.loaded);
    ASSERT_FALSE(takeover.records().empty());
    // With the banner's address as base, relative links in the reused HTML resolve as they did in
    // the banner.
    if (c.type == u"1") {
      EXPECT_EQ(takeover.records().back().baseURL->absoluteString(),
                u"http://b.calyx.invalid/b.html");
    }
    if (c.type == u"2") {
      EXPECT_EQ(takeover.records().back().baseURL->absoluteString(), u"about:blank");
    }
    // For type 4 the banner's web view stops taking touches, while the surrounding view, checked
    // above, still takes them.
    if (c.type == u"4") {
      EXPECT_FALSE(banner.isUserInteractionEnabled());
    }
  }
  // Type 2 without a link tag gives no take-over content.
  host(banner).setAnswer(u"getAdType()", u"2");
  host(banner).setAnswer(u"document.documentElement.innerHTML", u"<head></head>x");
  host(view->takeoverWebView()).clearRecords();
  view->verifyAdLoad(banner);
  EXPECT_TRUE(host(view->takeoverWebView()).loadedTexts().empty());
}

// A type-2 page that claims a million style rules, or rules of great length, costs the main
// thread no more than the caps: that many evaluations, and a style of at most that length.
TEST_F(AdFrameViewTest, ATakeoverStyleSheetIsReadWithinTheCaps) {
  platform::WebView& banner = view->bannerWebView();
  host(banner).loadHTMLString(u"<html>b</html>", std::nullopt);
  ui.runUntilIdle();
  const String html = u"<head></head><link rel=a>x";
  host(banner).setAnswer(u"document.documentElement.innerHTML", html);
  host(banner).setAnswer(u"document.getElementById( 'gfx' ).sheet.cssRules.length", u"1000000");
  platform::ScriptedWebHost& takeover = host(view->takeoverWebView());
  // Counts the scripts that read the text of a rule. The script that asks for the number of rules
  // does not contain .cssText and is not counted.
  auto ruleReads = [&] {
    size_t reads = 0;
    for (const String& script : host(banner).evaluatedScripts())
      reads += script.find(u".cssText") != String::npos;
    return reads;
  };
  host(banner).clearRecords();
  // The page claims 1000000 rules, but the loop ends at kMaxTakeoverRules, whatever number the
  // page gives.
  view->processOneFileExternalStyle(banner);
  EXPECT_EQ(ruleReads(), size_t{AdFrameView::kMaxTakeoverRules});

  // Rules half the cap long: the third would pass it, and reading stops there.
  const String longRule(AdFrameView::kMaxTakeoverStyleLength / 2 - 1, u'r');
  for (int i = 0; i < 3; ++i)
    host(banner).setAnswer(
        platform::format(u"document.getElementById( 'gfx' ).sheet.cssRules[%d].cssText", i),
        longRule);
  host(banner).clearRecords();
  takeover.clearRecords();
  view->processOneFileExternalStyle(banner);
  // A rule's length is known only after it has been read, so the third is still evaluated and then
  // dropped. The first two together are two characters below the cap, and the style holds exactly
  // those.
  EXPECT_EQ(ruleReads(), 3u);
  const std::vector<String> loaded = takeover.loadedTexts();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0],
            u"<head></head><style type=\"text/css\">" + longRule + longRule + u"</style>x");
}

// Runs the whole cycle twice on the same view, once with the status bar shown and once with it
// hidden. The second round shows that closing restores the earlier state rather than simply
// showing the bar, and that a used view can load and open again.
TEST_F(AdFrameViewTest, TheTakeoverOpensAndClosesRestoringTheScreen) {
  for (bool hiddenBefore : {false, true}) {
    SCOPED_TRACE(hiddenBefore);
    notices.clear();
    platform::Application::shared().setStatusBarHidden(hiddenBefore);
    host(view->takeoverWebView()).clearRecords();
    loadBanner(u"3");
    // The success notice alone is not enough: the take-over page loads separately, and
    // showTakeover() among its scripts is the sign that it is ready for the tap.
    ASSERT_TRUE(waitFor([&] {
      if (notices.empty()) return false;
      auto* takeover = platform::ScriptedWebHost::of(view->takeoverWebView());
      const auto scripts = takeover->evaluatedScripts();
      return std::find(scripts.begin(), scripts.end(), u"showTakeover()") != scripts.end();
    }));
    EXPECT_EQ(notices, std::vector<std::string>{"CXLoadSuccessful"});
    // Opening the take-over changes the window's bounds, so they are kept here to compare with
    // after closing.
    const Rect before = window->bounds();

    view->simulateTap();
    EXPECT_TRUE(view->takeoverShowing());
    // These changes are made within the tap itself, before time advances: the window grows to the
    // whole screen, the container enters it and the banner's web view leaves its parent.
    EXPECT_EQ(window->bounds(), platform::Screen::mainScreen().bounds());
    EXPECT_EQ(view->takeoverContainer().superview(), window.get());
    EXPECT_EQ(view->bannerWebView().superview(), nullptr);
    EXPECT_EQ(notices.back(), "CXLaunchedAd");
    EXPECT_EQ(platform::AnimationLog::transitions().back()->transition.type,
              String(platform::kTransitionCurlUp));
    // The status bar and the beacons are checked after time has passed, since they follow the
    // opening: the bar after 0.7 seconds, the tap beacon script after 2.2 in total.
    ui.advance(0.7);
    EXPECT_TRUE(platform::Application::shared().isStatusBarHidden());
    ui.advance(1.5);
    const auto scripts = host(view->takeoverWebView()).evaluatedScripts();
    EXPECT_EQ(scripts.back(), u"sendTapBeacons()");
    if (!hiddenBefore) testsupport::saveRenderForInspection(*window, "calyx_takeover");

    // A tapped https link opens over the take-over; a script's navigation stays in it.
    platform::ScriptedWebHost& takeover = host(view->takeoverWebView());
    // The false result means that the take-over itself does not follow the link; the address goes
    // to a separate landing web view, which starts 44 points down and ends at 44 + 436 = 480.
    EXPECT_FALSE(takeover.clickLink(u"https://landing.calyx.invalid/x"));
    ASSERT_TRUE(view->landingWebView());
    EXPECT_EQ(view->landingWebView()->frame(), (Rect{0, 44, 320, 436}));
    EXPECT_TRUE(view->landingWebView()->scalesPageToFit());
    EXPECT_TRUE(view->busyIndicator().isAnimating());
    // The close bar (the busy indicator's) is tinted dark grey.
    auto* bar = dynamic_cast<platform::Toolbar*>(view->busyIndicator().superview());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->tintColor(), platform::Color::darkGrey());
    EXPECT_TRUE(takeover.navigateByScript(platform::fromUtf8(server.url("/takeover.html"))));

    // "Return".
    view->onCloseEvent();
    // The take-over counts as closed at once and its last script is sent, while the screen is
    // restored over the next 2.1 seconds of the test's clock.
    EXPECT_FALSE(view->takeoverShowing());
    EXPECT_EQ(host(view->takeoverWebView()).evaluatedScripts().back(), u"sendTSpentBeacons()");
    ui.advance(0.6);
    EXPECT_EQ(platform::Application::shared().isStatusBarHidden(), hiddenBefore);
    ui.advance(1.5);
    EXPECT_EQ(window->bounds(), before);
    EXPECT_EQ(view->bannerWebView().superview(), view.get());
    EXPECT_EQ(view->takeoverContainer().superview(), nullptr);
    EXPECT_FALSE(view->landingWebView());
    EXPECT_FALSE(view->busyIndicator().isAnimating());
    // Comparing the whole list also shows that no notice was posted twice and that the link opened
    // in between posted none.
    EXPECT_EQ(notices,
              (std::vector<std::string>{"CXLoadSuccessful", "CXLaunchedAd", "CXClosedAd"}));
  }
}

TEST_F(AdFrameViewTest, LocalAdsLoadFromTheBundle) {
  testsupport::TempDir bundle;
  {
    // Each stream is a temporary that closes at the end of its statement, so both files are fully
    // written before the view reads them.
    std::ofstream(bundle.path() / "house.html") << "<html>calyx-banner local</html>";
    std::ofstream(bundle.path() / "clip.mp4") << "video";
  }
  platform::Bundle::setResourceDirectory(bundle.path());
  view->requestAd(params({{u"localAd", u"house"}}));
  EXPECT_TRUE(view->usesLocalAd());
  // No loop is pumped here: a local ad is read and handed to the web view within requestAd itself.
  const std::vector<String> loaded = host(view->bannerWebView()).loadedTexts();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], u"<html>calyx-banner local</html>");
  // The ad's files are served under a folder name of its own: its own origin, no file: address.
  const auto& records = host(view->bannerWebView()).records();
  ASSERT_TRUE(records.back().baseURL);
  EXPECT_EQ(records.back().baseURL->absoluteString(), u"ombrix-local://calyx/house.html");
  // The last part of the address is looked up in the bundle, so /media/clip.mp4 becomes clip.mp4
  // under the local address. A name with no such file, none.mp4, gives no request.
  const std::optional<platform::WebRequest> clip =
      view->generateRequest(u"http://x.calyx.invalid/media/clip.mp4");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->url.absoluteString(), u"ombrix-local://calyx/clip.mp4");
  EXPECT_FALSE(view->generateRequest(u"http://x.calyx.invalid/media/none.mp4"));
  // A name that would leave the bundle's folder is no resource.
  host(view->bannerWebView()).clearRecords();
  view->requestAd(params({{u"localAd", u"../house"}}));
  EXPECT_TRUE(host(view->bannerWebView()).loadedTexts().empty());
  // The directory is a setting of the whole process and the temporary folder is deleted when the
  // test ends, so the setting is taken back first.
  platform::Bundle::setResourceDirectory({});
}

}  // namespace

namespace {

// Without a display the tool draws on the headless host, with one on the real engine; either
// way it draws the banner and exits cleanly.
TEST(CalyxRenderTest, TheRenderToolDrawsTheBannerAfterItsFirstNotice) {
  // The pass without a display removes DISPLAY from the tool's environment, so it runs headless
  // even where the tests themselves have a display.
  for (const bool display : {false, true}) {
    SCOPED_TRACE(display ? "display" : "no display");
    if (display) {
      ASSERT_TRUE(testsupport::ensureDisplay());
    }
    // A new server and folder for each pass ensure that the image and the requests checked below
    // come from this run of the tool.
    testsupport::HttpTestServer server;
    testsupport::TempDir folder;
    const std::filesystem::path out = folder.path() / "calyx.png";
    const std::string sdkServer = "127.0.0.1:" + std::to_string(server.port());
    // The engine's libraries (GTK, D-Bus, fontconfig) keep memory to the end: as for the
    // engine's own tests, a sanitized build does not count it as leaked.
    ASSERT_EQ(testsupport::runProgram(
                  std::string(display ? "env ASAN_OPTIONS=detect_leaks=0 " : "env -u DISPLAY ") +
                      OMBRIX_RENDER_VIEW_EXECUTABLE,
                  "'" + out.string() + "' calyx --sdk-server " + sdkServer, 30)
                  .status,
              0);
    const platform::ImagePtr image = platform::Image::fromFile(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 300);
    const std::vector<testsupport::RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.empty());
    // The first request must be the ad address built from the tool's own parameters, area ombrix
    // with its fb_ prefix and publisher ombrix-render, not the sample page.
    EXPECT_NE(requests[0].target.find("/area=fb_ombrix/pb=ombrix-render/"), std::string::npos);
  }
}

}  // namespace
