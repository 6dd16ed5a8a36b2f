/*
 * Drives the Orbis dialogs and login button against a local HTTP server, with web views whose link
 * clicks and page scripts the tests control. A shown dialog fetches its page from that server,
 * clicks pass through its navigation policy, and the outcome reaches a recording delegate or the
 * session. The API and login hosts, the shared clock, the main run loop and the user defaults are
 * process-wide, so the fixture sets them before creating a session and resets them afterwards.
 * Server replies arrive only while the loop is pumped, whereas timers and animations in the
 * windowed tests move when the manual clock is advanced.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/orbis/OBDialog.h"
#include "core/orbis/OrbisConnectSession.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::String;

// Keeps the callbacks as one ordered list of strings, so a single comparison checks which ones
// came, in what order, and that none came twice. The error code is part of the string: code -1004
// is recorded as "fail -1004".
struct DialogRecorder : OBDialogDelegate {
  std::vector<std::string> events;
  bool openExternally = true;
  void dialogDidSucceed(OBDialog&) override { events.push_back("succeed"); }
  void dialogDidCancel(OBDialog&) override { events.push_back("cancel"); }
  void dialogDidFailWithError(OBDialog&, const platform::Error& e) override {
    events.push_back("fail " + std::to_string(e.code()));
  }
  // The question is logged before it is answered, so a test can tell a refusal by the delegate
  // from a link that never reached it.
  bool dialogShouldOpenURLInExternalBrowser(OBDialog&, const platform::URL&) override {
    events.push_back("ask");
    return openExternally;
  }
};

class OBDialogTest : public ::testing::Test {
 protected:
  // The hosts must name the server's actual port before the session and its dialogs build any
  // address. The clock starts at a fixed 1700000000, which makes expiry times in the tests plain
  // constants.
  void SetUp() override {
    // The dialogs are views: this thread is their main thread.
    platform::RunLoop::setMainThisThread();
    platform::UserDefaults::resetStandardUserDefaults();
    clock->set(1700000000.0);
    platform::Clock::setShared(clock);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    OBSession::setApiHost(host);
    OBSession::setLoginHost(host);
    server.route("/login.php", testsupport::HttpReply::ok("<title>Log in</title>", "text/html"));
    session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  }
  // These settings are static and would leak into the next test. The hosts go back to names under
  // .invalid, a domain reserved never to resolve, so later code cannot reach a real service by
  // accident.
  void TearDown() override {
    platform::RunLoop::resetMainForTesting();
    platform::Clock::setShared(nullptr);
    OBSession::setApiHost("api.orbis.invalid");
    OBSession::setLoginHost("www.orbis.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
  }
  platform::ScriptedWebHost& host(OBDialog& dialog) {
    return *platform::ScriptedWebHost::of(dialog.webView());
  }
  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  platform::RunLoop& loop = platform::RunLoop::current();
  testsupport::HttpTestServer server;
  // Declared last and therefore destroyed first, while the server, the clock and the sandboxed
  // home it may depend on still exist.
  std::shared_ptr<OBSession> session;
};

TEST_F(OBDialogTest, NavigationPolicy) {
  DialogRecorder recorder;
  // One row is one navigation: how it starts, what the delegate would answer, and the three
  // results to check, namely whether the page loads, which callbacks come and how many addresses
  // leave the application.
  struct Case {
    const char* name;
    bool byLink;
    const char* href;
    bool openExternally;
    bool loads;
    std::vector<std::string> events;
    size_t opened;  // URLs handed to the system
  };
  // The table below keeps pointers into this string through c_str(), so it has to outlive the
  // loop.
  const std::string other = server.url("/elsewhere");
  const Case cases[] = {
      {"cancel", true, "obconnect:cancel", true, false, {"cancel"}, 0},
      {"success", true, "obconnect:success", true, false, {"succeed"}, 0},
      {"link, delegate says no", true, other.c_str(), false, false, {"ask"}, 0},
      {"link, delegate says yes", true, other.c_str(), true, false, {"ask"}, 1},
      {"not a link", false, other.c_str(), true, true, {}, 0},
  };
  // Each row gets a new dialog, because a success or cancel link ends the one that receives it.
  // The recorder is shared, so its events are cleared and its answer set before the navigation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = std::make_shared<OBDialog>(session);
    dialog->setDelegate(&recorder);
    recorder.events.clear();
    recorder.openExternally = c.openExternally;
    // The application's list of opened addresses is shared and keeps growing, so a row compares
    // the difference. After the "yes" row has added one, the last row still expects 0 new ones.
    const size_t opened = platform::Application::shared().openedURLs().size();
    const bool loaded = c.byLink ? host(*dialog).clickLink(platform::fromUtf8(c.href))
                                 : host(*dialog).navigateByScript(platform::fromUtf8(c.href));
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(platform::Application::shared().openedURLs().size() - opened, c.opened);
  }

  // The first page itself loads even as a link; a load the dialog interrupted is no failure.
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->setDelegate(&recorder);
  recorder.events.clear();
  dialog->show();
  ASSERT_TRUE(dialog->loadingURL());
  EXPECT_EQ(dialog->loadingURL()->absoluteString(),
            platform::fromUtf8(server.url("/login.php?obconnect=1&connect_display=touch&api_key="
                                          "key&next=obconnect%3A%2F%2Fsuccess")));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return dialog->title() == u"Log in"; }));
  EXPECT_TRUE(host(*dialog).clickLink(dialog->loadingURL()->absoluteString()));
  // An interrupted load leaves the event list empty, while the -1004 failure further down is
  // reported. The dialog therefore has to look at the error itself before telling its delegate.
  dialog->webViewDidFailLoadWithError(dialog->webView(),
                                      platform::Error(u"WebKitErrorDomain", 102, u""));
  EXPECT_TRUE(recorder.events.empty());
  int told = 0;
  // The callback holds a reference to the local counter while the session belongs to the fixture,
  // which is why it is taken off again at the end of the test.
  session->setUnreachable([&told](const platform::Error&) { ++told; });
  dialog->webViewDidFailLoadWithError(dialog->webView(),
                                      platform::Error(u"NSURLErrorDomain", -1004, u""));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"fail -1004"});
  // The session hears of a page that could not load only for a dialog with no delegate to
  // tell (a login button's), and once.
  EXPECT_EQ(told, 0);
  auto alone = std::make_shared<OBLoginDialog>(session);
  // Two failures with different codes reach the same dialog, yet the count stops at 1: the first
  // one ends the dialog and the second finds it already finished.
  alone->webViewDidFailLoadWithError(alone->webView(),
                                     platform::Error(u"NSURLErrorDomain", -1004, u""));
  alone->webViewDidFailLoadWithError(alone->webView(),
                                     platform::Error(u"NSURLErrorDomain", -1001, u""));
  EXPECT_EQ(told, 1);
  session->setUnreachable(nullptr);
}

TEST_F(OBDialogTest, LoginExchangesTheTokenForASession) {
  // 1700003659 has no exact float: read as one it would lose most of a minute.
  server.route("/restapi.php",
               testsupport::HttpReply::ok(
                   "<auth_getSession_response><session_key>sk</session_key>"
                   "<uid>5000000001</uid><expires>1700003659</expires><secret>ss</secret>"
                   "</auth_getSession_response>",
                   "text/xml"));
  DialogRecorder recorder;
  // Listens on the session rather than the dialog: a login has to be announced to both, with the
  // user id going only to the session's delegates.
  struct Login : OBSessionDelegate {
    uint64_t uid = 0;
    void sessionDidLogin(OBSession&, uint64_t id) override { uid = id; }
  } login;
  session->addDelegate(&login);
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->setDelegate(&recorder);

  // A parameter that merely ends in "auth_token" is no token: the dialog stays.
  host(*dialog).clickLink(u"obconnect://success?my_auth_token=zz");
  EXPECT_EQ(dialog->getSessionRequest(), nullptr);
  // The token sits between two other parameters, so both ends of the match count: it must begin at
  // a parameter name and stop at the next "&". The request body checked below carries exactly
  // "abc".
  host(*dialog).clickLink(u"obconnect://success?x=1&auth_token=abc&y=2");
  // The request exists as soon as the click returns, but the dialog reports success only after the
  // reply has been handled, hence the pumping before the events are compared.
  ASSERT_NE(dialog->getSessionRequest(), nullptr);
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeed"});
  // The id needs more than 32 bits. Cut to 32 it would read 5000000001 - 4294967296 = 705032705.
  EXPECT_EQ(login.uid, 5000000001ull);
  EXPECT_EQ(session->sessionKey(), u"sk");
  // Floats of this size are 128 apart, so the nearest one to 1700003659 is 1700003712, 53 seconds
  // late. The exact comparison fails if the text passes through a float on its way.
  EXPECT_EQ(session->expirationDate(), 1700003659.0);
  const auto sent = server.requests().back();
  EXPECT_NE(sent.body.find("name=\"auth_token\"\r\n\r\nabc\r\n"), std::string::npos);
  EXPECT_NE(sent.body.find("orbis.auth.getSession"), std::string::npos);
  // The listener is a local that the session outlives, so it is removed before the session is used
  // further.
  session->removeDelegate(&login);

  // A failed fetch ends the dialog with the error; the session stays as it was.
  server.route("/restapi.php",
               testsupport::HttpReply::ok("<error_response><error_code>100</error_code>"
                                          "</error_response>",
                                          "text/xml"));
  // The first half left the session connected. Without this logout the closing isConnected() check
  // could not show that the failed exchange signed nobody in.
  session->logout();
  auto failing = std::make_shared<OBLoginDialog>(session);
  failing->setDelegate(&recorder);
  // Without clearing, the old "succeed" would satisfy the wait below at once and the failure would
  // never be waited for.
  recorder.events.clear();
  host(*failing).clickLink(u"obconnect://success?auth_token=t");
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"fail 100"});
  EXPECT_FALSE(session->isConnected());
}

TEST_F(OBDialogTest, FeedInfoAndItsPost) {
  OBFeedDialog feed(session);
  // Template data is already JSON and is inserted as it stands, without quotes or escaping, so the
  // caller must supply a valid value. Fields that were not set are left out altogether.
  feed.setTemplateData(u"{\"a\": [1]}");
  EXPECT_EQ(feed.feedInfo(), u"{\"template_data\": {\"a\": [1]}}");
  // This is 2^53 + 1, the first whole number a double cannot hold: passed through one it would
  // print as 9007199254740992. The id also comes first in the output although it was set after the
  // data.
  feed.setTemplateBundleId(9007199254740993);
  feed.setBodyGeneral(u"say \"hi\"\\\n");
  // The body is a JSON string: its quote, backslash and line break are escaped.
  EXPECT_EQ(feed.feedInfo(),
            u"{\"template_id\": 9007199254740993,\"template_data\": {\"a\": [1]},"
            u"\"body_general\": \"say \\\"hi\\\"\\\\\\n\"}");

  server.route("/connect/prompt_feed.php", testsupport::HttpReply::ok("<p/>", "text/html"));
  auto dialog = std::make_shared<OBFeedDialog>(session);
  dialog->setBodyGeneral(u"x");
  // Showing the dialog posts its fields as a multipart form, the same encoding that the API
  // requests use. Only "display" travels in the address; the key and the feed JSON are parts of
  // the body.
  dialog->show();
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !server.requests().empty(); }));
  const auto sent = server.requests().back();
  const std::string b = OBRequest::kStringBoundary;
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/connect/prompt_feed.php?display=touch");
  EXPECT_EQ(sent.headers.get("Content-Type"), "multipart/form-data; boundary=" + b);
  EXPECT_NE(sent.body.find("name=\"feed_info\"\r\n\r\n{\"body_general\": \"x\"}\r\n"),
            std::string::npos);
  // The opening boundary has no line break before it, while the closing one has a break before and
  // two extra dashes after. Checking both ends pins the framing without fixing the parts in
  // between.
  EXPECT_TRUE(sent.body.starts_with("--" + b +
                                    "\r\nContent-Disposition: form-data; "
                                    "name=\"api_key\"\r\n\r\nkey\r\n"));
  EXPECT_TRUE(sent.body.ends_with("\r\n--" + b + "--\r\n"));
}

// The name is derived from three inputs. A connected session wins and gives the logout picture
// whatever the style; otherwise the style picks the base name and highlighting adds "_down". A
// style with no login picture gives an empty name, as 2 does here.
TEST_F(OBDialogTest, LoginButtonImageFollowsTheSession) {
  OBLoginButton button;
  button.setSession(session.get());
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login.png");
  button.setHighlighted(true);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login_down.png");
  button.setStyle(1);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login2_down.png");
  button.setHighlighted(false);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login2.png");
  button.setStyle(2);
  EXPECT_EQ(button.imageName(), "");
  session->begin(1, u"sk", u"", std::nullopt);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/logout.png");
  button.touchUpInside();  // connected: logs out
  EXPECT_FALSE(session->isConnected());
  button.setStyle(0);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login.png");
  // A session that goes while the button shows is never reached again (ASan sees it).
  session.reset();
  EXPECT_EQ(button.session(), nullptr);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login.png");
  button.touchUpInside();
}

// The shown picture changes with the session's sign-in and sign-out alone: pictures of
// different sizes tell them apart.
TEST_F(OBDialogTest, LoginButtonRedrawsOnSignInAndSignOut) {
  testsupport::TempDir bundle;
  // The inner path repeats the name the button asks for, "OBConnect.bundle/images/login.png",
  // below the "images" folder of the resource directory. A different layout would leave the button
  // without a picture.
  const std::filesystem::path images = bundle.path() / "images" / "OBConnect.bundle" / "images";
  std::filesystem::create_directories(images);
  ASSERT_TRUE(platform::Image::create(10, 10)->writePNG(images / "login.png"));
  ASSERT_TRUE(platform::Image::create(20, 20)->writePNG(images / "logout.png"));
  // The resource directory is a process-wide setting, so the old value is kept and put back once
  // the button, which lives in the inner block, has been destroyed.
  const std::filesystem::path resources = platform::Bundle::resourceDirectory();
  platform::Bundle::setResourceDirectory(bundle.path());
  {
    OBLoginButton button;
    button.setSession(session.get());
    // Reads the picture actually on display rather than the computed name. A missing picture gives
    // 0, which fails the comparison instead of dereferencing null.
    const auto shownWidth = [&] {
      const platform::ImagePtr& image = button.imageView().image();
      return image ? image->size().width : 0.0f;
    };
    EXPECT_EQ(shownWidth(), 10);
    session->begin(1, u"sk", u"", std::nullopt);  // stored, nobody told yet
    EXPECT_EQ(shownWidth(), 10);
    ASSERT_TRUE(session->resume());  // tells its delegates it signed in
    EXPECT_EQ(shownWidth(), 20);
    session->logout();
    EXPECT_EQ(shownWidth(), 10);
  }
  platform::Bundle::setResourceDirectory(resources);
}

// The dialogs shown in a window on the manual clock, animations and notifications included.
class OBDialogShownTest : public OBDialogTest {
 protected:
  // The window becomes key before any dialog is shown, because a dialog puts itself into the key
  // window; the tests rely on that when they compare superview() with this window.
  void SetUp() override {
    OBDialogTest::SetUp();
    window->makeKeyAndVisible();
    server.route("/connect/prompt_permission.php",
                 testsupport::HttpReply::ok("<title>Allow</title>", "text/html"));
  }
  std::vector<String> scripts(OBDialog& dialog) { return host(dialog).evaluatedScripts(); }
  static bool ran(const std::vector<String>& scripts, const char16_t* script) {
    return std::find(scripts.begin(), scripts.end(), String(script)) != scripts.end();
  }
  // Declared before the window, so it is set up first and is still there when the window is
  // destroyed.
  testsupport::UiTestEnvironment ui;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Screen::mainScreen().bounds());
};

TEST_F(OBDialogShownTest, FramedBouncedTurnedAndMadeRoomForTheKeyboard) {
  using platform::Rect;
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->show();
  EXPECT_EQ(dialog->superview(), window.get());
  // The application frame (0, 20, 320, 460) less 10 points a side, centred on it.
  EXPECT_EQ(dialog->bounds(), Rect(0, 0, 300, 440));
  EXPECT_EQ(dialog->center(), (platform::Point{160, 250}));
  // The bar height depends on the font, so it is measured once and the other frames are expressed
  // through it.
  const float bar = dialog->titleLabel().frame().height();  // the title's height + 8
  EXPECT_GT(bar, 8);
  const float icon = dialog->iconView().frame().width();
  EXPECT_EQ(dialog->titleLabel().frame(), Rect(26 + icon, 10, 278 - (bar - 8 + icon + 16), bar));
  EXPECT_EQ(dialog->closeButton().frame(), Rect(300 - (bar + 10), 10, bar, bar));
  // The page sits inside a 10 point border and a 1 point line: 300 - 2 * 11 = 278 wide. It starts
  // at 10 + bar and ends at 10 + bar + 440 - bar - 21 = 429, which is 11 above the bottom edge.
  EXPECT_EQ(dialog->webView().frame(), Rect(11, 10 + bar, 278, 440 - (bar + 21)));
  EXPECT_EQ(dialog->spinner().center(), dialog->webView().center());
  EXPECT_TRUE(dialog->spinner().isAnimating());

  // The bounce: from 0.1 % to 110 %, 90 % and the dialog's own size.
  ASSERT_TRUE(platform::AnimationLog::lastAnimationOf(dialog.get(), "transform"));
  EXPECT_EQ(
      std::get<platform::AffineTransform>(
          platform::AnimationLog::lastAnimationOf(dialog.get(), "transform")->changes[0].from),
      platform::AffineTransform::scale(0.001f, 0.001f));
  // The clock is advanced one stage at a time, since a stage starts when the one before it ends.
  // Together they take 0.2 + 0.15 + 0.15 = 0.5 seconds, the time other tests let pass before
  // touching a shown dialog.
  ui.advance(0.2);
  ui.advance(0.15);
  ui.advance(0.15);
  // Collects the duration and target scale of every transform animation so far. It is done before
  // the dialog is turned, as a rotation animates the same property and would add a fourth entry.
  std::vector<std::pair<double, float>> steps;
  for (const auto& animation : platform::AnimationLog::animations())
    for (const auto& change : animation->changesOf(dialog.get(), "transform"))
      steps.emplace_back(animation->duration, std::get<platform::AffineTransform>(change.to).a);
  EXPECT_EQ(steps, (std::vector<std::pair<double, float>>{{0.2, 1.1f}, {0.15, 0.9f}, {0.15, 1}}));
  EXPECT_EQ(dialog->transform(), platform::AffineTransform::identity());

  // The page has loaded: the spinner goes, the page is told the orientation.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return dialog->title() == u"Log in"; }));
  EXPECT_TRUE(dialog->spinner().isHidden());
  EXPECT_TRUE(ran(scripts(*dialog), u"document.body.removeAttribute('orientation');"));

  // Turning to landscape (home button right): sides swapped, a quarter turn, the page told.
  platform::Application::shared().setStatusBarOrientation(
      platform::InterfaceOrientation::LandscapeRight);
  // The status bar is turned first because the dialog takes its orientation from there when the
  // device reports a change. The two enums name landscape from opposite sides, so device left goes
  // with interface right.
  platform::Device::current().setOrientation(platform::DeviceOrientation::LandscapeLeft);
  const Rect app = platform::Screen::mainScreen().applicationFrame();
  EXPECT_EQ(dialog->orientation(), platform::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(dialog->bounds(), Rect(0, 0, app.height() - 20, app.width() - 20));
  EXPECT_EQ(dialog->transform(),
            OBDialog::transformForOrientation(platform::InterfaceOrientation::LandscapeRight));
  // For a rotation, b is the sine of the angle: 1 at a quarter turn, and compared with a tolerance
  // because it is computed in floating point.
  EXPECT_NEAR(dialog->transform().b, 1, 1e-6);
  EXPECT_EQ(platform::AnimationLog::lastAnimationOf(dialog.get(), "transform")->duration,
            OBDialog::kRotationDuration);
  EXPECT_TRUE(ran(scripts(*dialog), u"document.body.setAttribute('orientation', 90);"));

  // A keyboard in landscape: the page takes the border and the title bar; while it is up a
  // rotation changes nothing; when it goes the page gives them back.
  const Rect web = dialog->webView().frame();
  platform::NotificationCenter::defaultCenter().postNotification(
      platform::kKeyboardWillShowNotification);
  // With a bar of 30, grow is 50: the page moves up 50 and left 20, and gains 100 in height and 40
  // in width. It grows equally on opposite sides, so its centre stays where it was.
  const float grow = 20 + bar;
  EXPECT_EQ(dialog->webView().frame(), Rect(web.origin.x - 20, web.origin.y - grow,
                                            web.width() + 40, web.height() + 2 * grow));
  // Both orientation sources change here, as in the real turn above, so the unchanged result comes
  // from the keyboard being up and not from a missing notification.
  platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::Portrait);
  platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);
  EXPECT_EQ(dialog->orientation(), platform::InterfaceOrientation::LandscapeRight);
  platform::NotificationCenter::defaultCenter().postNotification(
      platform::kKeyboardWillHideNotification);
  EXPECT_EQ(dialog->webView().frame(), web);
  EXPECT_FALSE(dialog->showingKeyboard());
}

TEST_F(OBDialogShownTest, CloseButtonCancelsAndFadesOut) {
  DialogRecorder recorder;
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->setDelegate(&recorder);
  dialog->show();
  // Lets the bounce finish, so that the fade is the animation under test.
  ui.advance(0.5);
  // The event goes through the control instead of a direct call to the dialog, which also covers
  // the connection between button and dialog.
  dialog->closeButton().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(ran(scripts(*dialog), u"email.blur();"));
  // The property takes its final value at once while the animation runs on the clock, so alpha is
  // 0 although the dialog is still in the window.
  EXPECT_EQ(dialog->alpha(), 0);
  EXPECT_EQ(platform::AnimationLog::lastAnimationOf(dialog.get(), "alpha")->duration,
            OBDialog::kFadeDuration);
  EXPECT_EQ(dialog->superview(), window.get());  // still fading
  // A page load can still fail during the fade. The dialog has already reported its cancel, so it
  // must not add a second outcome.
  dialog->webViewDidFailLoadWithError(dialog->webView(),
                                      platform::Error(u"NSURLErrorDomain", -999, u""));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"cancel"});  // told once
  ui.advance(OBDialog::kFadeDuration);
  // Leaving the window and forgetting the address both wait for the end of the fade, so a
  // dismissed dialog is not fully cleaned up until the clock has moved by that duration.
  EXPECT_EQ(dialog->superview(), nullptr);
  EXPECT_FALSE(dialog->loadingURL());
}

TEST_F(OBDialogShownTest, FrameIsDrawnInTheOrbisColours) {
  auto dialog = std::make_shared<OBFeedDialog>(session);
  dialog->show();
  // The bounce has to be over before drawing, or the sampled points would not match the layout at
  // full size.
  ui.advance(0.5);
  dialog->webView().setHidden(true);  // the frame alone
  std::shared_ptr<platform::Image> image = platform::renderViewToImage(*dialog);
  ASSERT_TRUE(image);
  const float bar = dialog->titleLabel().frame().height();
  // Inside the title bar (left of the title): Orbis blue; its top edge: the border blue; the
  // border: translucent grey.
  const platform::RGBA blue = image->pixelAt(14, 10 + static_cast<int>(bar) / 2);
  // The expected values are the fractions times 256, while a channel tops out at 255: 0.515625 *
  // 255 is about 131.5 against 132. The tolerance of 2 absorbs that and the renderer's rounding.
  EXPECT_NEAR(blue.r, 109, 2);  // 0.42578125
  EXPECT_NEAR(blue.g, 132, 2);  // 0.515625
  EXPECT_NEAR(blue.b, 180, 2);  // 0.703125
  const platform::RGBA edge = image->pixelAt(150, 9);
  EXPECT_NEAR(edge.b, 153, 2);  // 0.6
  const platform::RGBA border = image->pixelAt(5, 100);
  EXPECT_NEAR(border.a, 204, 2);  // 0.8
  // The colour is read without its alpha multiplied in: 0.3 * 255 is about 77, whereas multiplied
  // by 0.8 it would be about 61.
  EXPECT_NEAR(border.r, 77, 2);   // 0.3
}

TEST_F(OBDialogShownTest, PermissionPrompt) {
  DialogRecorder recorder;
  // The prompt's address carries the session key, so the session must have one before the dialog
  // is shown.
  session->begin(7, u"sk", u"", std::nullopt);
  // Another permission: the prompt's success ends the dialog.
  auto plain = std::make_shared<OBPermissionDialog>(session);
  plain->setDelegate(&recorder);
  plain->setPermission(u"publish_stream");
  plain->show();
  ASSERT_TRUE(plain->loadingURL());
  EXPECT_EQ(plain->loadingURL()->absoluteString(),
            platform::fromUtf8(server.url(
                "/connect/prompt_permission.php?display=touch&api_key=key&session_key=sk&"
                "ext_perm=publish_stream&next=obconnect%3Asuccess&cancel=obconnect%3Acancel")));
  // The same link is used for both permissions. Here it ends the dialog before the click returns,
  // with no pumping; for offline access below it only starts the second step.
  EXPECT_FALSE(host(*plain).clickLink(u"obconnect:success"));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeed"});

  // Offline access: the prompt's success opens the login page after 10 ms, whose token ends
  // the dialog through the session fetch.
  server.route("/restapi.php",
               testsupport::HttpReply::ok("<r><session_key>sk2</session_key><uid>9</uid>"
                                          "<expires>0</expires></r>",
                                          "text/xml"));
  recorder.events.clear();
  auto offline = std::make_shared<OBPermissionDialog>(session);
  offline->setDelegate(&recorder);
  offline->setPermission(u"offline_access");
  offline->show();
  EXPECT_FALSE(host(*offline).clickLink(u"obconnect:success"));
  EXPECT_TRUE(recorder.events.empty());
  // Right after the click the dialog still holds the prompt's address, which shows that the login
  // page is opened by the timer and not from within the click handler.
  EXPECT_NE(offline->loadingURL()->path(), u"/login.php");
  ui.advance(OBPermissionDialog::kRedirectDelay);
  EXPECT_EQ(offline->loadingURL()->path(), u"/login.php");
  host(*offline).clickLink(u"obconnect://success?auth_token=tok");
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeed"});
  // The new key replaces "sk" from the start of the test, so the session now runs on the one
  // fetched with the token.
  EXPECT_EQ(session->sessionKey(), u"sk2");
  EXPECT_FALSE(session->expirationDate());  // "expires" 0: no expiry
}

TEST_F(OBDialogShownTest, ShareRequestShowsTheFeedDialog) {
  server.route("/connect/prompt_feed.php", testsupport::HttpReply::ok("<p/>", "text/html"));
  // This object brings its own session, separate from the fixture's, but uses the same static
  // hosts and so still reaches the test server.
  OrbisConnectSession orbis(u"key", u"secret");
  orbis.session().begin(3, u"sk", u"", std::nullopt);
  orbis.showFeedDialog(12, platform::Value(platform::Dictionary{{u"a", platform::Value(1)}}));
  ASSERT_EQ(window->subviews().size(), 1u);
  EXPECT_STREQ(window->subviews()[0]->className(), "OBFeedDialog");
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !server.requests().empty(); }));
  // The dictionary is turned into JSON first and then inserted unquoted, like the raw text in the
  // feed test. That is why "a" has no space after its colon while the outer names do.
  EXPECT_NE(server.requests().back().body.find(
                "name=\"feed_info\"\r\n\r\n{\"template_id\": 12,\"template_data\": {\"a\":1}}"),
            std::string::npos)
      << server.requests().back().body;
}

}  // namespace
}  // namespace ombrix
