// Ardent landing screens: how they take the screen over and give it back, one at a time; the
// browser's load policy, failure alerts and mail link; the canvas page's set-up and commands.
#include "tests/support/TestPrelude.h"

#include "ardent/ArdentLandingScreens.h"
#include "ardent/ArdentSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/ViewRender.h"

namespace ardenttest {
namespace {

using ombrix::ArdentBrowserController;
using ombrix::ArdentCanvasController;
using ombrix::ArdentCanvasWebView;
using ombrix::ArdentModalViewController;
using platform::ScriptedWebHost;

// Gives each test a key window holding one root view, 20 points down, with a banner inside it. The
// single subview matters, because the choice of transition depends on how many the window has. The
// animation log and the scripted web host are shared by the whole process, so they are cleared
// both before and after a test.
class ArdentLandingTest : public ArdentTest {
 protected:
  ArdentLandingTest() {
    platform::AnimationLog::resetForTesting();
    ScriptedWebHost::resetForTesting();
    appWindow->addSubview(root);
    root->addSubview(banner);
    appWindow->makeKeyAndVisible();
  }
  ~ArdentLandingTest() override {
    ScriptedWebHost::resetForTesting();
    platform::AnimationLog::resetForTesting();
  }
  // Moves the clock and then runs whatever has become due, until a turn of the run loop finds
  // nothing to do. The limit of 100 turns keeps work that goes on rescheduling itself from hanging
  // the test.
  void advance(double seconds) {
    clock->advance(seconds);
    for (int i = 0; i < 100 && platform::RunLoop::current().runFor(0); ++i) {
    }
  }
  // Returns the first logged animation of that name, or null. The log keeps finished animations
  // too, so a test that repeats a transition must clear it in between.
  std::shared_ptr<platform::ViewAnimation> animationNamed(const char16_t* name) {
    for (const auto& a : platform::AnimationLog::animations())
      if (a->name == name) return a;
    return nullptr;
  }

  std::shared_ptr<platform::Window> appWindow =
      std::make_shared<platform::Window>(platform::Rect{0, 0, 320, 480});
  std::shared_ptr<platform::View> root =
      std::make_shared<platform::View>(platform::Rect{0, 20, 320, 460});
  std::shared_ptr<platform::View> banner =
      std::make_shared<platform::View>(platform::Rect{0, 0, 320, 48});
};

// Each case takes the screen over and gives it back completely, so the next one starts from the
// same window, with no landing screen up.
TEST_F(ArdentLandingTest, TheTransitionDependsOnWhatIsOnScreenAndWhereTheBannerIs) {
  struct Case {
    const char* what;
    int32_t asked;
    float bannerY;
    bool secondSubview;
    int32_t used;
    double moveSeconds;  // the move to the top; < 0: none
  };
  // Transition 2 is kept only when the window has a single subview, otherwise it falls back to 0.
  // With the banner at 240 the move to the top takes 0.4 seconds. With the banner at 0 there is
  // nothing to move, but the transition used is still 2.
  const Case cases[] = {
      {"expand", 1, 0, false, 1, -1},
      {"two subviews", 2, 240, true, 0, -1},
      {"halfway down", 2, 240, false, 2, 0.4},
      {"already on top", 2, 0, false, 2, -1},
  };
  for (const Case& c : cases) {
    // Without this, a move logged by an earlier case would be found again and the cases that
    // expect none would fail.
    platform::AnimationLog::clear();
    banner->setFrame({0, c.bannerY, 320, 48});
    auto extra = std::make_shared<platform::View>(platform::Rect{0, 0, 10, 10});
    // The second subview has to be there before the screen is taken over, since the transition is
    // settled inside that call, before the clock moves.
    if (c.secondSubview) appWindow->addSubview(extra);
    auto landing = std::make_shared<ArdentModalViewController>();
    landing->commandeerScreenFromAdView(banner, c.asked);
    EXPECT_EQ(landing->transitionAnimation(), c.used) << c.what;
    auto move = animationNamed(u"ArdentModalAdMoveToTop");
    EXPECT_EQ(move != nullptr, c.moveSeconds >= 0) << c.what;
    if (move) {
      EXPECT_NEAR(move->duration, c.moveSeconds, 1e-6) << c.what;
    }
    // The banner is hidden as soon as the call returns, not when the animation ends.
    if (c.used == 2) {
      EXPECT_TRUE(banner->isHidden()) << c.what;
    }
    if (c.used == 1) {
      EXPECT_DOUBLE_EQ(animationNamed(u"ArdentModalBackgroundExpand")->duration, 0.4);
    }
    // The time passes in steps, because an animation started by the end of another one needs clock
    // time of its own before the window becomes key.
    for (int i = 0; i < 4; ++i) advance(0.4);
    EXPECT_EQ(ArdentModalViewController::onScreen(), landing.get()) << c.what;
    EXPECT_TRUE(landing->isKeyWindow()) << c.what;

    // Giving the screen back must undo everything the takeover did: no screen is registered, the
    // modal window is gone, the banner shows again and the application's window is key.
    landing->relinquishScreen();
    for (int i = 0; i < 4; ++i) advance(0.4);
    EXPECT_EQ(ArdentModalViewController::onScreen(), nullptr) << c.what;
    EXPECT_FALSE(landing->modalWindow()) << c.what;
    EXPECT_FALSE(banner->isHidden()) << c.what;
    EXPECT_EQ(platform::Application::shared().keyWindow(), appWindow.get()) << c.what;
    // Takes the extra view out so that the next case finds only the root in the window. In the
    // cases that never added it there is nothing to remove.
    extra->removeFromSuperview();
  }
}

TEST_F(ArdentLandingTest, ASecondScreenFadesInWithoutTransitionAndEndsTheFirstAtOnce) {
  auto first = std::make_shared<ArdentModalViewController>();
  first->commandeerScreenFromAdView(banner, ArdentModalViewController::kMoveAdToTop);
  advance(0.4);
  ASSERT_EQ(ArdentModalViewController::onScreen(), first.get());
  ASSERT_TRUE(banner->isHidden());

  auto second = std::make_shared<ArdentModalViewController>();
  second->commandeerScreenFromAdView(banner, ArdentModalViewController::kBackgroundExpand);
  EXPECT_EQ(second->transitionAnimation(), ArdentModalViewController::kFadeOnly);
  // The second screen remembers the application's window and not the first screen's, which is
  // about to go away, so there is still a window to give the key status back to.
  EXPECT_EQ(second->previousKeyWindow(), appWindow.get());
  advance(0.4);
  EXPECT_EQ(ArdentModalViewController::onScreen(), second.get());
  EXPECT_FALSE(first->modalWindow());  // cleaned up at once, without animation
  EXPECT_FALSE(first->screenshotOfAd());
  // The log has not been cleared since the test began, so this covers the first screen's whole
  // life.
  EXPECT_FALSE(animationNamed(u"LandingPageFadeOut"));
}

TEST_F(ArdentLandingTest, TheBrowserRefusesFilesHandsSomeLinksToTheSystemAndLoadsTheRest) {
  // A map entry is a prefix of the host, so maps.map.invalid also matches maps.map.invalid.x. A
  // video host counts only with its watch path: /watch goes to the system and /other stays in the
  // browser.
  ombrix::ArdentSettings::setMapHostPrefixes({u"maps.map.invalid"});
  ombrix::ArdentSettings::setVideoHosts({u"video.invalid"});
  struct Case {
    const char* url;
    bool loads, opened;
  };
  // The two flags are independent. Map, video and mail links are opened by the system and the
  // delegate still answers true, while a file address is refused and opened nowhere.
  const Case cases[] = {
      {"file:///etc/passwd", false, false},
      {"about:blank", true, false},
      {"http://landing.invalid/", true, false},
      {"http://maps.map.invalid.x/?q=1", true, true},
      {"http://video.invalid/watch?v=1", true, true},
      {"http://video.invalid/other", true, false},
      {"mailto:a@b.invalid", true, true},
  };
  auto browser = std::make_shared<ArdentBrowserController>();
  browser->presentBrowserFromView(banner, *platform::URL::parse(u"about:blank"));
  platform::WebViewDelegate& delegate = *browser;
  for (const Case& c : cases) {
    // Empties the list of opened addresses, so the count after the call belongs to this case
    // alone.
    platform::Application::resetForTesting();
    platform::WebRequest request(*platform::URL::parse(platform::fromUtf8(c.url)));
    EXPECT_EQ(delegate.webViewShouldStartLoadWithRequestNavigationType(
                  *browser->webView(), request, platform::WebViewNavigationType::LinkClicked),
              c.loads)
        << c.url;
    EXPECT_EQ(platform::Application::shared().openedURLs().size(), c.opened ? 1u : 0u) << c.url;
  }
}

TEST_F(ArdentLandingTest, LoadFailuresShowTheirMessageExceptACancelledLoad) {
  struct Case {
    int32_t code;
    const char* message;  // none: no alert
  };
  const Case cases[] = {
      {-999, nullptr},
      {-1009, "Couldn't connect to that page."},
      {-1001, "Couldn't connect to that page."},
      {-3003, "That file can't be displayed."},
      {-1202, "That page is not secure."},
      {-1103, "That page is too large to load."},
      {-1002, "That page is not supported."},
      {-1, "That page could not be loaded."},
  };
  // This client's own HTTP failures count as the URL-loading codes they stand for.
  const std::pair<platform::HttpError::Code, const char*> httpCases[] = {
      {platform::HttpError::Code::kTimedOut, "Couldn't connect to that page."},
      {platform::HttpError::Code::kCannotConnect, "Couldn't connect to that page."},
      {platform::HttpError::Code::kSecureConnectionFailed, "That page is not secure."},
      {platform::HttpError::Code::kBodyTooLarge, "That page is too large to load."},
  };
  auto browser = std::make_shared<ArdentBrowserController>();
  browser->presentBrowserFromView(banner, *platform::URL::parse(u"about:blank"));
  platform::WebViewDelegate& delegate = *browser;
  for (const Case& c : cases) {
    // Remembers the alert from before the failure, so a cancelled load, code -999, can be shown to
    // have raised no new one. The weak pointer does not keep an old alert alive.
    std::weak_ptr<platform::AlertView> before = browser->lastAlert();
    delegate.webViewDidFailLoadWithError(*browser->webView(),
                                         platform::Error(u"NSURLErrorDomain", c.code, u"failed"));
    if (!c.message) {
      EXPECT_EQ(browser->lastAlert(), before.lock()) << c.code;
      continue;
    }
    ASSERT_TRUE(browser->lastAlert()) << c.code;
    EXPECT_EQ(browser->lastAlert()->title(), u"Whoops");
    EXPECT_EQ(browser->lastAlert()->message(), platform::fromUtf8(c.message)) << c.code;
    EXPECT_TRUE(browser->lastAlert()->isVisible());
    // Closes the alert before the next failure, so that each visibility check speaks of that
    // case's own alert.
    browser->lastAlert()->dismissWithClickedButtonIndex(0, false);
  }
  // These errors pass through toError() on their way to the delegate, so the conversion is tested
  // together with the message: a body that is too large must end in the same text as code -1103.
  for (const auto& [code, message] : httpCases) {
    delegate.webViewDidFailLoadWithError(*browser->webView(),
                                         platform::HttpError{code, "failed"}.toError());
    ASSERT_TRUE(browser->lastAlert());
    EXPECT_EQ(browser->lastAlert()->message(), platform::fromUtf8(message)) << int(code);
    browser->lastAlert()->dismissWithClickedButtonIndex(0, false);
  }
}

TEST_F(ArdentLandingTest, TheMailLinkEscapesItsFieldsAndTheToolbarFollowsTheLoad) {
  // The title is made of characters that have a meaning in a mail link, so any one left unescaped
  // would change the link's fields.
  server.http().route("/page", testsupport::HttpReply::ok("<title>A&B=C?#D</title>"));
  auto browser = std::make_shared<ArdentBrowserController>();
  browser->presentBrowserFromView(banner,
                                  *platform::URL::parse(u"http://media.ardent.invalid/page?x=1"));
  ASSERT_TRUE(browser->bottomToolbar());
  EXPECT_EQ(browser->bottomToolbar()->items().size(), 7u);
  // The title reaches the top bar only once the page has loaded, and the mail link is built from
  // it, so the test waits here before it asks for the link.
  ASSERT_TRUE(pumpUntil([&] { return browser->topToolbar()->topItem()->title() == u"A&B=C?#D"; }));
  EXPECT_EQ(browser->bottomToolbar()->items()[4]->systemItem(),
            platform::BarButtonSystemItem::Refresh);
  browser->mail();
  ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  // In the subject &, =, ? and # become %26, %3D, %3F and %23. In the body the page's own ? and =
  // are escaped while the colon and slashes stay. The one bare & is the separator between the two
  // fields.
  EXPECT_EQ(platform::Application::shared().openedURLs()[0],
            u"mailto:?subject=A%26B%3DC%3F%23D&body=http://media.ardent.invalid/page%3Fx%3D1");
}

TEST_F(ArdentLandingTest, TheBrowserDrawsItsBarsAroundThePage) {
  server.http().route("/page", testsupport::HttpReply::ok("<title>Page</title>"));
  auto browser = std::make_shared<ArdentBrowserController>();
  browser->presentBrowserFromView(banner,
                                  *platform::URL::parse(u"http://media.ardent.invalid/page"));
  ASSERT_TRUE(pumpUntil([&] { return browser->topToolbar()->topItem()->title() == u"Page"; }));
  // Lets the opening transition finish, so the picture shows the screen at rest.
  for (int i = 0; i < 3; ++i) advance(0.4);
  auto picture = testsupport::renderView(*browser->view());
  testsupport::saveRenderForInspection(*browser->view(), "ardent-browser");
  // A height of 480 pixels means one pixel for each point, which the sample positions below rely
  // on.
  ASSERT_EQ(picture->pixelHeight(), 480);
  // The three samples lie in one column: 40 falls in the top bar, 240 in the page and 476 in the
  // bottom bar. Only a difference in colour is asked for, not exact shades, and both bars must be
  // opaque.
  const platform::RGBA top = picture->pixelAt(160, 40), page = picture->pixelAt(160, 240),
                       bottom = picture->pixelAt(160, 476);
  EXPECT_NE(top, page);
  EXPECT_NE(bottom, page);
  EXPECT_EQ(top.a, 255);
  EXPECT_EQ(bottom.a, 255);
  EXPECT_EQ(browser->topToolbar()->topItem()->leftBarButtonItem()->systemItem(),
            platform::BarButtonSystemItem::Done);
  browser->topToolbar()->topItem()->leftBarButtonItem()->sendAction();  // "Done"
  for (int i = 0; i < 3; ++i) advance(0.4);
  EXPECT_FALSE(browser->modalWindow());

  // The host's tint colours both bars.
  struct TintingHost : ombrix::ArdentDelegate {
    std::optional<platform::String> publisherId() override { return u"pub-1"; }
    std::optional<platform::Color> embeddedWebViewTintColor() override {
      return platform::Color::fromRGB24(0x52007e);
    }
  } host;
  // The controller is given a plain pointer to the host. The host is declared first, so it
  // outlives this local handle to the controller.
  auto tinted = std::make_shared<ArdentBrowserController>();
  tinted->setArdentDelegate(&host);
  tinted->presentBrowserFromView(banner,
                                 *platform::URL::parse(u"http://media.ardent.invalid/page"));
  ASSERT_TRUE(tinted->bottomToolbar());
  EXPECT_EQ(tinted->bottomToolbar()->tintColor(), platform::Color::fromRGB24(0x52007e));
  EXPECT_EQ(tinted->topToolbar()->tintColor(), platform::Color::fromRGB24(0x52007e));
  // The registered screen is shared state, so this one is closed before the test ends.
  tinted->relinquishScreen();
  for (int i = 0; i < 3; ++i) advance(0.4);
}

TEST_F(ArdentLandingTest, QueryStringsSkipPartsWithoutAKeyAndUnescapeBothSides) {
  // Of the five parts, "novalue" has no equals sign and "=x" has no key, so both are dropped.
  // "b%20c" unescapes to the key "b c", and the second a replaces the first, which leaves two
  // entries with a as 3.
  platform::Dictionary got =
      ArdentCanvasWebView::dictionaryWithQueryString(u"a=1&novalue&=x&b%20c=two%20words&a=3");
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.get(platform::Value(u"a")).string(), u"3");
  EXPECT_EQ(got.get(platform::Value(u"b c")).string(), u"two words");
  EXPECT_TRUE(ArdentCanvasWebView::dictionaryWithQueryString(u"").empty());
  // Broken escapes are kept letter for letter: %zz has no hexadecimal digits and %4 is cut short.
  EXPECT_EQ(ArdentCanvasWebView::dictionaryWithQueryString(u"k=%zz%4")
                .get(platform::Value(u"k"))
                .string(),
            u"%zz%4");
}

// Adds a canvas page to the test server, so that presenting a canvas really fetches something.
// What the page's scripts answer is set by each test.
class ArdentCanvasTest : public ArdentLandingTest {
 protected:
  ArdentCanvasTest() {
    server.http().route("/static/iphone/canvas.html",
                        testsupport::HttpReply::ok("<html>canvas</html>"));
  }
  // Returns as soon as the canvas is presented. The page is still loading then, so callers must
  // pump the run loop before they look at its scripts.
  std::shared_ptr<ArdentCanvasController> present(const platform::String& title) {
    auto canvas = std::make_shared<ArdentCanvasController>();
    canvas->presentCanvasFromView(banner, *platform::URL::parse(u"http://ads.invalid/c?id=1"),
                                  title);
    return canvas;
  }
};

TEST_F(ArdentCanvasTest, AnArdentPageGetsTheAddressAndAnEscapedTitle) {
  // The answer is set before presenting, so it is in place when the loaded page is asked whether
  // it has the ardent object.
  ScriptedWebHost::setPageAnswers(u"canvas", {{u"typeof(ardent)", u"object"}});
  auto canvas = present(u"It's </script>");
  ScriptedWebHost* page = ScriptedWebHost::of(*canvas->canvas());
  ASSERT_TRUE(pumpUntil([&] { return !canvas->canvas()->initialLoad(); }));
  const auto scripts = page->evaluatedScripts();
  ASSERT_FALSE(scripts.empty());
  // The address gets #sdk added. In the title the quote becomes \' so that it does not end the
  // script's string, and < becomes \x3C so that no closing script tag appears in the text.
  EXPECT_EQ(scripts.back(), u"cb('http://ads.invalid/c?id=1#sdk', 'It\\'s \\x3C/script>')");
  // The loading indicator is looked up by its tag and must be gone once the first load is over.
  EXPECT_EQ(canvas->canvas()->viewWithTag(ArdentCanvasWebView::kIndicatorTag), nullptr);
  // The canvas page skips every cache and may take ten minutes to begin.
  const auto asked = canvas->canvas()->request();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->cachePolicy,
            platform::WebRequest::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData);
  EXPECT_DOUBLE_EQ(asked->timeoutInterval, 600);
  const auto fetched = server.requestsFor("/static/iphone/canvas.html");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].headers.get("Cache-Control"), "no-cache");

  // "launch" opens the unescaped address and loads nothing; other commands do nothing.
  page->clearRecords();
  // False means the navigation was refused, which is right for a command: the page stays as it is.
  // The address travels escaped, so %3A%2F%2F must turn back into :// before it is opened.
  EXPECT_FALSE(page->navigateByScript(u"ardent://launch?url=http%3A%2F%2Fx.invalid%2Fa%3Fb%3D1"));
  EXPECT_FALSE(page->navigateByScript(u"ardent://other?url=http%3A%2F%2Fy.invalid"));
  EXPECT_TRUE(page->loadedTexts().empty());
  // Two commands were sent but only one address was opened, so the unknown command was ignored
  // even though it carried a url.
  ASSERT_EQ(platform::Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(platform::Application::shared().openedURLs()[0], u"http://x.invalid/a?b=1");
}

// The page answers that the object is undefined, so the canvas closes by itself, with no call to
// relinquishScreen here.
TEST_F(ArdentCanvasTest, APageWithoutTheArdentObjectClosesTheCanvas) {
  ScriptedWebHost::setPageAnswers(u"canvas", {{u"typeof(ardent)", u"undefined"}});
  auto canvas = present(u"T");
  ScriptedWebHost* page = ScriptedWebHost::of(*canvas->canvas());
  // Waits only until the question has been put to the page. The steps that follow give the closing
  // transition its time.
  ASSERT_TRUE(pumpUntil([&] { return !page->evaluatedScripts().empty(); }));
  for (int i = 0; i < 4; ++i) advance(0.4);
  EXPECT_FALSE(canvas->modalWindow());
  EXPECT_EQ(page->evaluatedScripts().size(), 1u);  // no cb
  EXPECT_EQ(ArdentModalViewController::onScreen(), nullptr);
  EXPECT_FALSE(banner->isHidden());
}

}  // namespace
}  // namespace ardenttest
