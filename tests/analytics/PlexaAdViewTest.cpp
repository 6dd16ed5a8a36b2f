// Plexa ad views and the in-application browser on a main thread with a loopback ad server:
// the ad request's address, the answers, page events, touches, the refresh timer, and the
// browser's link rules, status bar and accelerometer.
#include "tests/support/TestPrelude.h"

#include "analytics/Plexa/PlexaAdView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analytics/Plexa/PlexaBrowser.h"
#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaLinkSource.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Locale.h"
#include "platform/ui/Accelerometer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/support/GrantedLinks.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::String;
using testsupport::HttpReply;

// Records what an ad view tells its delegate and answers as the test sets.
struct RecordingAdDelegate : PlexaAdViewDelegate {
  // Each callback appends one short text, so a test can compare the whole sequence and notice a
  // missing, extra or reordered call.
  void adViewDidFinishLoad(PlexaAdView&) override { events.push_back("finish"); }
  void adViewDidFailLoad(PlexaAdView&) override { events.push_back("fail"); }
  // The code goes into the text, so an error with code 17 is recorded as "error 17" and the tables
  // below can state it directly.
  void adViewDidFailLoadWithError(PlexaAdView&, const platform::Error& error) override {
    events.push_back("error " + std::to_string(error.code()));
  }
  // The question is recorded before it is answered, so a refused touch still leaves "touch?"
  // behind, with no "touched" after it.
  bool adViewShouldTouchThrough(PlexaAdView&) override {
    events.push_back("touch?");
    return touchThrough;
  }
  void adViewDidFinishTouchThrough(PlexaAdView&) override { events.push_back("touched"); }
  void adViewDidTouchCustomAdWithString(PlexaAdView&, const String& text) override {
    events.push_back("custom " + platform::toUtf8(text));
  }
  std::optional<String> keywords() override { return keywordsAnswer; }
  std::optional<String> query() override { return queryAnswer; }

  // In order of arrival. Tests clear it between steps, so that a wait on its size counts only what
  // the current step caused.
  std::vector<std::string> events;
  bool touchThrough = true;
  // Both start as nullopt, which leaves keywords and query out of the address; a test sets them
  // before it reads the address.
  std::optional<String> keywordsAnswer, queryAnswer;
};

// The same accelerometer delegate before and after the browser.
struct KeepingAccelerometerDelegate : platform::AccelerometerDelegate {
  void accelerometerDidAccelerate(platform::Accelerometer&,
                                  const platform::Acceleration&) override {
    ++readings;
  }
  // Counts the readings that reach this delegate: it must stay at 0 while the browser holds the
  // accelerometer and rise again once the browser is closed.
  int readings = 0;
};

// Fixture joining a loopback ad server, a scripted web engine and a key window. The views, browser
// and controller keep process-wide state, so SetUp and TearDown both reset it and no test depends
// on the one before.
class PlexaAdViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlexaController::resetForTesting();
    PlexaBrowserView::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
    platform::DeviceIdentity device;
    device.uniqueIdentifier = u"device-1";
    device.model = u"iPhone Touch";
    platform::DeviceIdentity::setCurrent(device);
    platform::Locale::setCurrentIdentifier(u"de_CH");
    // Ad requests must reach the loopback server, whose address is known only once the server
    // member has been built.
    PlexaAdView::setAdServerURL(server.url(""));
    controller = PlexaController::initInstanceWithApplicationId(u"app-1", 16, false, false);
    window->makeKeyAndVisible();
  }
  // Undoes the process-wide settings. The ad address is left on a name under .invalid, a reserved
  // domain that does not resolve, so a late request cannot reach a real host.
  void TearDown() override {
    PlexaBrowserView::resetForTesting();
    PlexaAdView::setAdServerURL("http://ads.plexa.invalid");
    PlexaBrowserView::setLinkHosts({});
    // The fixture's own reference goes first; otherwise it would keep the controller alive across
    // the reset.
    controller.reset();
    PlexaController::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
    platform::Locale::setCurrentIdentifier(std::nullopt);
    platform::DeviceIdentity::resetForTesting();
  }

  // Builds a view wired to the recording delegate and shows it in the window. The delegate is set
  // before anything loads, so the first callback is recorded too. The 1 by 1 size is deliberately
  // wrong: the banner sets its own.
  std::shared_ptr<MDBannerXLAdView> banner() {
    auto view = MDBannerXLAdView::create(platform::Rect(10, 20, 1, 1));
    view->setDelegate(&delegate);
    window->addSubview(view);
    return view;
  }
  // Server answers travel over a real socket, so tests wait for a condition instead of a fixed
  // time. Callers wrap the result in ASSERT_TRUE, which ends the test when the condition was not
  // met.
  bool pumpUntil(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(env.loop(), condition);
  }
  // Gives the scripted engine behind a web view, through which tests click links and read what was
  // loaded. It dereferences the lookup, so the view must have such an engine.
  platform::ScriptedWebHost& host(const platform::WebView& view) {
    return *platform::ScriptedWebHost::of(view);
  }

  // Declared first, so it is built before the server, window and delegate and destroyed after
  // them.
  testsupport::UiTestEnvironment env;
  testsupport::SandboxHome home;
  testsupport::HttpTestServer server;
  std::shared_ptr<PlexaController> controller;
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
  RecordingAdDelegate delegate;
};

// Compares the address in two states: first with only the application and device known, then with
// location, keywords, demographics and an ad code set. At the end the request is really sent, to
// show that the server receives that address.
TEST_F(PlexaAdViewTest, TheRequestAddressCarriesTheApplicationDeviceAndWhatIsKnown) {
  auto view = banner();
  // The origin asked for is kept, while the size 1 by 1 becomes the banner's 300 by 50, which is
  // also the s=300x50 in the address.
  EXPECT_EQ(view->frame(), platform::Rect(10, 20, 300, 50));
  const std::string device = "&p=iphone&v=3.1.0&u=device-1&dt=iPhone%20Touch&sv=3.1.3&l=de_CH";
  // An exact match: with no location, keywords or query set, nothing may follow the language.
  EXPECT_EQ(platform::toUtf8(view->adRequestAddress()),
            server.url("/") + "?i=app-1&s=300x50" + device);

  // Position only when both halves are known; keywords and query escaped; demographics by
  // the table, unknown keys and values that are not text left out.
  platform::Location location;
  location.latitude = 47.5;
  location.longitude = 8.25;
  controller->updateLocation(location);
  delegate.keywordsAnswer = u"cars & bikes";
  delegate.queryAnswer = u"";
  // Here dg becomes g=2 and dpo becomes z=8000%20Z, with its blank escaped. The key zz is not in
  // the table, and dci holds the number 5 rather than text, so neither shows up.
  controller->setDemographics(
      platform::Dictionary{{u"dg", u"2"}, {u"zz", u"1"}, {u"dci", 5}, {u"dpo", u"8000 Z"}});
  // An ad code takes the place of both the application id and the size: the part before &p=
  // shrinks to ?a=CODE.
  view->setAdCode(u"CODE");
  const std::string address = platform::toUtf8(view->adRequestAddress());
  EXPECT_EQ(address.substr(0, address.find("&p=")), server.url("/") + "?a=CODE");
  // Skips the 8 characters of "&l=de_CH", leaving only the optional parameters.
  const std::string tail = address.substr(address.find("&l=de_CH") + 8);
  EXPECT_NE(tail.find("&ll=47.5"), std::string::npos) << tail;
  // Compares from the keywords to the end of the address, which fixes the order k, g, z and shows
  // that the empty query adds nothing there.
  EXPECT_EQ(tail.substr(tail.find("&k=")), "&k=cars%20%26%20bikes&g=2&z=8000%20Z");

  view->getAd();
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 1; }));
  const auto request = server.requests()[0];
  EXPECT_EQ(request.headers.get("Accept-Encoding").value_or(""), "gzip,deflate");
  EXPECT_EQ(request.target.substr(0, 8), "/?a=CODE");
}

// Runs one request per row and compares the full list of callbacks. A failure is told twice, first
// without and then with an error, and the error's code depends on how the request failed.
TEST_F(PlexaAdViewTest, AnswersLoadThePageOrFailWithTheirCode) {
  // Lives for the whole loop, so that its port keeps refusing when the last row connects to it.
  testsupport::RefusingPort refusing;
  struct Case {
    const char* name;
    HttpReply reply;
    std::vector<std::string> events;
    bool refused = false;
  };
  // A 251 counts as a failure although it is a 2xx status, and its code is read from the header,
  // here 17. A 404 gives -503 rather than its own number, and a refused connection gives 0.
  const Case cases[] = {
      {"200", HttpReply::ok("<p>ad</p>", "text/html"), {"finish"}},
      {"251",
       HttpReply::withStatus(251, "x").header("X-Plexa-Suballocation", "17"),
       {"fail", "error 17"}},
      {"404", HttpReply::withStatus(404), {"fail", "error -503"}},
      {"refused", HttpReply::ok(""), {"fail", "error 0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.events.clear();
    server.route("/", c.reply);
    PlexaAdView::setAdServerURL(c.refused ? "http://127.0.0.1:" + std::to_string(refusing.port())
                                          : server.url(""));
    auto view = banner();
    view->getAd();
    // The wait ends at the expected number of callbacks; running until idle afterwards lets a
    // surplus one arrive, which the exact comparison then catches.
    ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() >= c.events.size(); }));
    env.runUntilIdle();
    EXPECT_EQ(delegate.events, c.events);
    if (c.events[0] == "finish") {
      EXPECT_EQ(host(*view).pageText(), u"<p>ad</p>");
    }
    // Each row has its own banner; taking it off the window leaves the next one there alone.
    view->removeFromSuperview();
  }
}

// The answer loads as the bytes it is, with its own type, encoding and address: a picture
// shows as a picture, Latin-1 text reads as Latin-1.
TEST_F(PlexaAdViewTest, TheAnswerLoadsWithItsOwnTypeEncodingAndAddress) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string mimeType;
    String text;
  };
  // The picture's length is given as 8 bytes and it has no page text. In the second row the single
  // byte E9 must come out as é, which it does only when read as Latin-1. An answer without a type
  // is treated as text/html.
  const Case cases[] = {
      {"picture", HttpReply::ok(std::string("\x89PNG\r\n\x1a\n", 8), "image/png"), "image/png",
       u""},
      {"latin-1", HttpReply::ok("<p>caf\xe9</p>", "text/html; charset=ISO-8859-1"), "text/html",
       u"<p>caf\u00e9</p>"},
      {"untyped", HttpReply::ok("<p>ad</p>", ""), "text/html", u"<p>ad</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate.events.clear();
    server.route("/", c.reply);
    PlexaAdView::setAdServerURL(server.url(""));
    auto view = banner();
    view->getAd();
    ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
    env.runUntilIdle();
    const auto& records = host(*view).records();
    // Searches from the newest record backwards and skips script evaluations, because the view
    // also runs scripts in the page and those are recorded among the loads.
    const auto load = std::find_if(records.rbegin(), records.rend(), [](const auto& r) {
      return r.kind != platform::ScriptedWebHost::RecordKind::kEvaluate;
    });
    ASSERT_NE(load, records.rend());
    EXPECT_EQ(load->kind, platform::ScriptedWebHost::RecordKind::kLoadData);
    EXPECT_EQ(load->mimeType, c.mimeType);
    // Stops here when there is no base address, since the next line dereferences it.
    ASSERT_TRUE(load->baseURL);
    // Only the beginning is compared, because the request's query follows the server's address.
    EXPECT_TRUE(platform::toUtf8(load->baseURL->absoluteString()).starts_with(server.url("/")));
    EXPECT_EQ(host(*view).pageMIMEType(), c.mimeType);
    EXPECT_EQ(host(*view).pageText(), c.text);
    view->removeFromSuperview();
  }
}

TEST_F(PlexaAdViewTest, ShouldOpenAnswersOfSevenCharactersOrMoreOpenTheBrowser) {
  server.route("/", HttpReply::ok("<p>short</p>", "text/html"));
  platform::ScriptedWebHost::setPageAnswers(u"short", {{u"shouldOpen()", u"http:/"}});
  auto view = banner();
  view->getAd();
  ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
  EXPECT_FALSE(PlexaBrowser::sharedBrowser()->isVisible());

  server.route("/", HttpReply::ok("<p>open</p>", "text/html"));
  platform::ScriptedWebHost::setPageAnswers(u"open", {{u"shouldOpen()", u"http://x.invalid/a"}});
  // Drops the first load's "finish"; otherwise the wait for two events would end too early.
  delegate.events.clear();
  view->getAd();
  ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() >= 2; }));
  // The delegate is asked before the browser opens. There is no "touched" yet, because the browser
  // is still on screen.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"finish", "touch?"}));
  auto browser = PlexaBrowser::sharedBrowser();
  EXPECT_TRUE(browser->isVisible());
  EXPECT_EQ(host(browser->webView()).loadedTexts().back(), u"http://x.invalid/a");
}

// Clicks three links in one loaded ad: a custom action, a web link the delegate refuses, and the
// same web link allowed. clickLink answers false each time, so the ad's own page stays in place.
TEST_F(PlexaAdViewTest, ClickedLinksOpenTheBrowserOrGoToTheDelegate) {
  auto view = banner();
  view->loadHTMLString(u"<a>ad</a>", platform::URL::parse(u"http://ads.invalid/"));
  env.runUntilIdle();
  // Loading the page is itself reported to the delegate, so the list is emptied before the first
  // click.
  delegate.events.clear();
  int opened = 0;
  platform::NotificationCenter::defaultCenter().addObserver(
      nullptr, kPlexaBrowserOpenNotification, [&](const platform::Notification&) { ++opened; });

  // A custom action, escaped or not, never opens the browser nor loads in the ad.
  EXPECT_FALSE(host(*view).clickLink(u"PLEXA://buy%3Fid%3D5"));
  // The scheme is recognised in capitals, and the rest is unescaped before it is passed on:
  // buy%3Fid%3D5 arrives as buy?id=5. The delegate gets no "touch?" for such a link.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"custom buy?id=5"}));
  EXPECT_EQ(opened, 0);

  delegate.touchThrough = false;
  delegate.events.clear();
  EXPECT_FALSE(host(*view).clickLink(u"http://ads.invalid/go"));
  // The delegate is asked and says no, so the link is dropped: no browser opens and no "touched"
  // follows.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"touch?"}));
  EXPECT_EQ(opened, 0);

  delegate.touchThrough = true;
  delegate.events.clear();
  EXPECT_FALSE(host(*view).clickLink(u"http://ads.invalid/go"));
  EXPECT_EQ(opened, 1);
  PlexaBrowser::close();
  // The end of the touch is reported by the time the browser has been closed, after the one
  // question.
  EXPECT_EQ(delegate.events, (std::vector<std::string>{"touch?", "touched"}));
  // The ad itself never navigated away.
  EXPECT_EQ(host(*view).loadedTexts(), (std::vector<String>{u"<a>ad</a>"}));
}

// Setting a refresh time sends a request at once and another each time the period has passed on
// the test's clock. The clock moves only when told to, while the requests themselves go over the
// real loopback connection.
TEST_F(PlexaAdViewTest, TheRefreshTimerAsksAgainOnTheClockUntilCancelled) {
  server.route("/", HttpReply::ok("<p>ad</p>", "text/html"));
  auto view = banner();
  view->setRefreshTime(30);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 1; }));
  // The first answer must be in before the clock moves, so that no request is still under way
  // during the 29 seconds.
  ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
  // One second short of the period nothing may be sent; the next second completes the 30 and
  // brings the second request.
  env.advance(29);
  EXPECT_EQ(server.requestCount(), 1u);
  env.advance(1);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 2; }));
  view->cancelAd();
  EXPECT_FALSE(view->isRequesting());
  // Two full periods pass, so a timer that had survived the cancel would show up in the count.
  env.advance(60);
  EXPECT_EQ(server.requestCount(), 2u);

  // A view that goes stops its timer; the shared values go with the last view.
  view->setRefreshTime(30);
  ASSERT_TRUE(pumpUntil([&] { return server.requestCount() >= 3; }));
  // Both holders have to let go, first the window and then the test's own pointer, before the view
  // is destroyed and the living count reaches 0.
  view->removeFromSuperview();
  view.reset();
  EXPECT_EQ(PlexaAdView::livingCount(), 0);
  env.advance(60);
  EXPECT_EQ(server.requestCount(), 3u);
}

// Opens and closes the shared browser once and checks that what it took over is as before: the
// status bar is visible, and the accelerometer has its earlier interval and delegate again.
TEST_F(PlexaAdViewTest, TheBrowserTakesAndGivesBackTheStatusBarAndAccelerometer) {
  auto& application = platform::Application::shared();
  auto& accelerometer = platform::Accelerometer::shared();
  auto earlier = std::make_shared<KeepingAccelerometerDelegate>();
  accelerometer.setDelegate(earlier);
  accelerometer.setUpdateInterval(0.5);
  auto browser = PlexaBrowser::sharedBrowser();
  EXPECT_EQ(browser->frame(), platform::Rect(0, 0, 320, 480));
  // The toolbar is 44 high and sits at the bottom edge: 480 - 44 = 436.
  EXPECT_EQ(browser->toolbar().frame(), platform::Rect(0, 436, 320, 44));
  // Fixed room of 20 at both ends; the flexible spaces share the rest.
  browser->toolbar().layoutIfNeeded();
  // Item 0 is a space and so has no view. Item 1 starts at 32 and item 7 ends at 288, which is 320
  // - 32, so both ends keep the same distance.
  EXPECT_EQ(browser->toolbar().itemView(0), nullptr);
  EXPECT_FLOAT_EQ(browser->toolbar().itemView(1)->frame().origin.x, 32);
  EXPECT_NEAR(browser->toolbar().itemView(7)->frame().maxX(), 288, 1);  // whole points

  platform::ScriptedWebHost::setPageAnswers(u"about:blank", {{u"shouldAccelerate()", u"TRUE"}});
  PlexaBrowser::openRequest(platform::WebRequest(*platform::URL::parse(u"about:blank")));
  EXPECT_EQ(browser->superview(), window.get());
  EXPECT_TRUE(application.isStatusBarHidden());
  // While open, the browser asks for 24 readings a second instead of the earlier one every half
  // second.
  EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 1.0 / 24);
  ASSERT_EQ(platform::AnimationLog::transitions().size(), 1u);
  EXPECT_EQ(platform::AnimationLog::transitions()[0]->transition.type,
            platform::kTransitionCurlDown);
  // The page must have loaded before its shouldAccelerate() answer, TRUE, can take effect.
  env.runUntilIdle();
  EXPECT_TRUE(browser->shouldAccelerate());
  accelerometer.deliver({0.1, -0.25, 1});
  // Readings are passed to the page as a script call with six decimals for each axis, and the
  // earlier delegate gets none of them.
  EXPECT_EQ(host(browser->webView()).evaluatedScripts().back(),
            u"didAccelerate(0.100000, -0.250000, 1.000000)");
  EXPECT_EQ(earlier->readings, 0);

  int closed = 0;
  platform::NotificationCenter::defaultCenter().addObserver(
      nullptr, kPlexaBrowserCloseNotification, [&](const platform::Notification&) { ++closed; });
  browser->close();
  browser->close();  // not on screen: nothing more
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(browser->superview(), nullptr);
  EXPECT_FALSE(application.isStatusBarHidden());
  EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 0.5);
  // With the browser closed, a reading goes to the earlier delegate again.
  accelerometer.deliver({});
  EXPECT_EQ(earlier->readings, 1);
  EXPECT_EQ(platform::AnimationLog::transitions().back()->transition.type,
            platform::kTransitionCurlUp);
  EXPECT_EQ(host(browser->webView()).loadedTexts().back(), u"about:blank");
}

// Clicks links of each kind in the browser and sorts them by outcome: handed to the system, loaded
// as they are, or loaded under another address.
TEST_F(PlexaAdViewTest, TheBrowsersLinkRules) {
  PlexaBrowserView::setLinkHosts({u"store.test", u"maps.test", u"video.test"});
  auto browser = PlexaBrowser::sharedBrowser();
  auto& web = browser->webView();
  web.loadHTMLString(u"<a>x</a>", platform::URL::parse(u"http://page.invalid/"));
  env.runUntilIdle();
  struct Case {
    const char16_t* link;
    bool system;               // handed to the system
    const char16_t* loadedAs;  // loaded instead, when not the link itself
  };
  const Case cases[] = {
      {u"VIDEO://clip.invalid/1", false, u"http://clip.invalid/1"},
      {u"http://STORE.test/app", true, nullptr},
      {u"http://maps.test/?q=1", true, nullptr},
      {u"https://video.test/v", true, nullptr},
      {u"mailto:a@b.invalid", true, nullptr},
      {u"http://www.x.invalid/store.test", false, nullptr},  // too far in
      {u"http://page.invalid/next", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.link));
    host(web).clearRecords();
    // The list of opened addresses grows over the whole loop, so only its increase says anything
    // about this click.
    const size_t opened = platform::Application::shared().openedURLs().size();
    host(web).clickLink(c.link);
    env.runUntilIdle();
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), opened + (c.system ? 1 : 0));
    const auto loaded = host(web).loadedTexts();
    if (c.system) {
      EXPECT_TRUE(loaded.empty());
    } else {
      // Exactly one load is expected, so for the VIDEO row the original link must not appear
      // beside the rewritten one.
      ASSERT_EQ(loaded.size(), 1u);
      EXPECT_EQ(loaded[0], c.loadedAs ? String(c.loadedAs) : String(c.link));
    }
  }
}

// A tap on a link in the browser grants one opening; the tracking address it loads may reach
// its redirect to the store long after that grant lapses by itself, and the store still opens
// once. A load that fails, or a browser closed meanwhile, keeps the grant no longer.
TEST_F(PlexaAdViewTest, AClickThroughWhoseRedirectComesPastTheTapsTimeStillOpensTheStoreOnce) {
  // /track accepts the request and leaves it unanswered, which keeps the load pending while time
  // passes; /broken closes without sending a byte, so the load fails.
  server.route("/track", HttpReply::silence());
  server.route("/broken", HttpReply::rawBytes("", HttpReply::Then::kClose));
  PlexaBrowserView::setLinkHosts({u"store.test", u"maps.test", u"video.test"});
  auto browser = PlexaBrowser::sharedBrowser();
  auto& web = browser->webView();
  web.loadHTMLString(u"<a>x</a>", platform::URL::parse(u"http://page.invalid/"));
  env.runUntilIdle();
  auto& app = platform::Application::shared();
  testsupport::GrantedLinks links;
  // A reference to the recorder's own list, so clearing it starts each row from nothing.
  std::vector<platform::String>& opened = links.opened;
  const String store = u"http://store.test/app/1";
  // Twice the time a tap's grant lasts, so a grant bound to the tap alone would have lapsed.
  const double late = 2 * platform::Application::kTapGrantTime;
  enum class End { kRedirect, kFailure, kClosed };
  const struct {
    const char* what;
    const char* path;
    End end;
    std::vector<String> opened;
  } cases[] = {
      {"redirected to the store", "/track", End::kRedirect, {store}},
      {"the load failed", "/broken", End::kFailure, {}},
      {"the browser closed", "/track", End::kClosed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    const size_t asked = server.requestCount();
    // The click on the page, as the engine's page widget reports it, then its link.
    app.noteTap(web);
    // The tap was noted just before, because the link needs the grant that the tap gives.
    host(web).clickLink(platform::fromUtf8(server.url(c.path)));
    // Nothing is answered before the tap's own time is over.
    env.clock->advance(late);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() > asked; }));
    // The failure must have been delivered before the redirect is asked about, since it is what
    // ends the grant.
    if (c.end == End::kFailure) {
      ASSERT_TRUE(pumpUntil([&] { return !web.isLoading(); }));
    }
    if (c.end == End::kClosed) PlexaBrowser::close();
    // The engine asks about the redirect to the store.
    platform::WebRequest redirect(*platform::URL::parse(store));
    // The delegate method is called directly, as the engine would for a redirect. It answers false
    // in each row, since a store address is not loaded in the browser; the rows differ only in
    // whether the system opens it.
    EXPECT_FALSE(browser->webViewShouldStartLoadWithRequestNavigationType(
        web, redirect, platform::WebViewNavigationType::Other));
    EXPECT_EQ(opened, c.opened);
    // By now the grant is gone either way: used up by the store, or dropped by the failure or the
    // closing.
    EXPECT_FALSE(app.hasLinkGrant(plexaLinkSource()));
    // Ends the load still pending on /track and lets time pass, so that no load or grant carries
    // over into the next row.
    web.stopLoading();
    env.advance(late);
  }
}

}  // namespace
}  // namespace ombrix
