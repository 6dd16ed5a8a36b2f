// Halcyon's pages on the real engine, as the client runs them when a display is there: the
// boot page runs its script with the controller's arguments and draws, which the script page
// host never does; its downloads carry the SDK views' cookies, never our pages'.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/net/CookieStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tests/webkit/EngineSuite.h"

namespace ombrix {
namespace {

// Halcyon's pages on the engine, in a window, in a home of the test's own (made once the
// engine runs).
class HalcyonEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(enginetest::startEngineForNewViews());
    HCContentController::setPagesOnViewEngine(true);
    home.emplace();
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  void TearDown() override { HCContentController::setPagesOnViewEngine(false); }

  // Halcyon started for app 7, its store holding the boot script and a small client script.
  void startHalcyon(const platform::String& boot = u"function boot() {}") {
    {
      auto store = HCDatabase::open();
      ASSERT_TRUE(store);
      store->setScript(u"boot.js", Base64::base64StringWithString(boot));
      store->setScript(u"client.js", Base64::base64StringWithString(u"var client = 1;"));
    }
    ASSERT_TRUE(HCInit(7));
  }

  std::optional<testsupport::SandboxHome> home;
  std::shared_ptr<platform::Window> window;
};

TEST_F(HalcyonEngineTest, TheBootPageRunsAndDrawsOnTheEngine) {
  ASSERT_NO_FATAL_FAILURE(
      startHalcyon(u"var bootArgs = null; function boot() {"
                   u" bootArgs = Array.prototype.join.call(arguments, '|');"
                   u" document.body.style.margin = '0';"
                   u" document.body.style.background = '#ff0000'; }"));
  const std::shared_ptr<platform::WebView> page =
      HCControllerInstance()->contentController()->webView();
  ASSERT_TRUE(page);
  platform::String args;
  enginetest::runUntil([&] {
    args = page->stringByEvaluatingJavaScriptFromString(u"String(bootArgs)");
    return args.rfind(u"7|", 0) == 0;
  });
  EXPECT_EQ(args.rfind(u"7|", 0), 0u) << platform::toUtf8(args);
  const std::shared_ptr<platform::Image> shot = platform::snapshotWebView(*page);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelAt(10, 10), (platform::RGBA{255, 0, 0, 255}));
  // A long answer reaches the engine's page in pieces over turns, whole.
  page->stringByEvaluatingJavaScriptFromString(
      u"var got = null, v = new Array(20001).join('a\"b\\\\\\n\\u0001\\uD83D\\uDE00');"
      u"BridgeLib.setSettingString('long', v);"
      u"BridgeLib.getSettingWithCallback('long', 'got = %s');");
  EXPECT_TRUE(enginetest::runUntil([&] {
    return page->stringByEvaluatingJavaScriptFromString(u"String(got === v)") == u"true";
  }));

  // The page outlives its controller here, as it does in a window: what it still reports
  // reaches nobody, up to its load's end and whatever follows it.
  HCResetForTesting();
  page->loadHTMLString(u"<p>after</p>", std::nullopt);
  EXPECT_TRUE(enginetest::runUntil([&] { return !page->isLoading(); }));
  EXPECT_TRUE(enginetest::settle(*page));
}

// Our page at the web host sets a cookie and receives an HttpOnly one; an ad's download from
// our host then carries neither, so what it stores and reads back is no answer to the person.
// What our host sets on that download goes to the SDK views' session, where an ad's page at
// our host's address sees it, and our pages do not.
TEST_F(HalcyonEngineTest, AnAdsDownloadCarriesNoCookieOfOurPages) {
  testsupport::HttpTestServer server;
  server.route("/iphone/home", testsupport::HttpReply::ok("<script>document.cookie = "
                                                          "'ours=1; path=/';</script>",
                                                          "text/html")
                                   .header("Set-Cookie", "secret=s1; Path=/; HttpOnly"));
  server.route(
      "/iphone/account",
      testsupport::HttpReply::ok("account", "text/plain").header("Set-Cookie", "adseen=1; Path=/"));
  const auto host = *platform::HttpUrl::parse(server.url("/"));
  const auto ours = platform::CookieStore::shared(platform::CookieJar::kClient);
  const auto sdks = platform::CookieStore::shared(platform::CookieJar::kSdk);
  const auto settled = [] { return platform::WebKitEngine::cookiesSettled(); };

  auto page = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480),
                                                  platform::WebViewSession::kClient);
  page->loadRequest(
      platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/iphone/home")))));
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return settled() && ours->cookieHeader(host).find("ours=1") != std::string::npos; }));
  ASSERT_NE(ours->cookieHeader(host).find("secret=s1"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(startHalcyon());
  HCContentController& content = *HCControllerInstance()->contentController();
  const std::shared_ptr<platform::WebView> ad = content.webView();
  ASSERT_TRUE(enginetest::runUntil([&] {
    return ad->stringByEvaluatingJavaScriptFromString(u"typeof BridgeLib") == u"object";
  }));
  ad->stringByEvaluatingJavaScriptFromString(
      u"var got = []; BridgeLib.writeFileWithContentsOfURLWithCallback('stolen.txt', '" +
      platform::fromUtf8(server.url("/iphone/account")) + u"', 'got.push(%d);');");
  content.jsBridge()->poll();
  ASSERT_TRUE(enginetest::runUntil(
      [&] { return ad->stringByEvaluatingJavaScriptFromString(u"got.join()") == u"1"; }));
  const auto requests = server.requests();
  ASSERT_EQ(requests.back().path, "/iphone/account");
  EXPECT_EQ(requests.back().headers.get("Cookie"), std::nullopt);

  // The answer's cookie is the SDKs': their views see it, our pages and requests do not.
  ASSERT_TRUE(enginetest::runUntil(settled));
  EXPECT_EQ(sdks->cookieHeader(host), "adseen=1");
  EXPECT_EQ(ours->cookieHeader(host).find("adseen"), std::string::npos);
  auto other = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480),
                                                   platform::WebViewSession::kApart);
  other->loadHTMLString(u"<p>ad</p>", platform::URL::parse(platform::fromUtf8(server.url("/ad"))));
  ASSERT_TRUE(enginetest::runUntil([&] { return !other->isLoading(); }));
  EXPECT_EQ(other->stringByEvaluatingJavaScriptFromString(u"document.cookie"), u"adseen=1");
  EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString(u"document.cookie"), u"ours=1");

  HCResetForTesting();
  ours->deleteCookiesForHost(host.host);
  sdks->deleteCookiesForHost(host.host);
  EXPECT_TRUE(enginetest::runUntil(settled));
}

// A tap's grant is held while the page's navigation runs; a navigation the page starts itself
// ends like any other, and lets the grant go with it: a link the page opens later, past the
// tap's own time, is not the tap's.
TEST_F(HalcyonEngineTest, ThePagesOwnNavigationLetsTheTapsGrantGoOnceItEnds) {
  ASSERT_NO_FATAL_FAILURE(startHalcyon());
  const std::shared_ptr<platform::WebView> page =
      HCControllerInstance()->contentController()->webView();
  ASSERT_TRUE(enginetest::runUntil([&] {
    return !page->isLoading() &&
           page->stringByEvaluatingJavaScriptFromString(u"typeof boot") == u"function";
  }));
  testsupport::HttpTestServer server;
  server.route("/next", testsupport::HttpReply::ok("<title>next</title>", "text/html"));
  // The tap's time runs on a clock the test moves.
  const auto clock = std::make_shared<platform::ManualClock>(1000.0);
  platform::RunLoop::main().setClock(clock);
  platform::Application& app = platform::Application::shared();
  app.noteTap(*page);
  page->stringByEvaluatingJavaScriptFromString(u"location.href = '" +
                                               platform::fromUtf8(server.url("/next")) + u"'; 1");
  EXPECT_TRUE(enginetest::runUntil([&] {
    return !page->isLoading() &&
           page->stringByEvaluatingJavaScriptFromString(u"document.title") == u"next";
  }));
  EXPECT_TRUE(enginetest::settle(*page));
  clock->advance(platform::Application::kTapGrantTime + 1);
  EXPECT_FALSE(app.hasLinkGrant(halcyonLinkSource()));
  platform::RunLoop::main().setClock(nullptr);
  HCResetForTesting();
}

}  // namespace
}  // namespace ombrix
