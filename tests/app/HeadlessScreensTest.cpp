// The headless shell's screens as the launch builds them: the messenger's pages reach the
// home tab and pushed page screens, the main screen knows the keyboard and its owner, and a
// game's landscape screen is turned as the device turns it.
#include <gtest/gtest.h>

#include "app/HeadlessShell.h"
#include "core/OmbrixAppDelegate.h"
#include "messaging/IMController.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "tests/web/pages/PageControllerFixture.h"

namespace {

using platform::Rect;
using platform::String;
using platform::Value;

// Builds the headless shell's screens the way a launch does and checks them without a server or a
// real display. SetUp resets the shared client state, creates the window and then the launch's
// screens, and lets pending work settle, so each test starts with a complete main screen. The
// tests then drive the messenger, the main screen or the shell window directly and read the result
// from the views and the shared application object. TearDown undoes this in reverse and resets the
// shared state again, so that nothing carries over to the next test.
class HeadlessScreensTest : public pagetest::PageControllerFixture {
 protected:
  void SetUp() override {
    PageControllerFixture::SetUp();
    ombrix::resetOmbrixForTesting();
    screens = std::make_shared<ombrixapp::HeadlessScreens>(ombrixapp::Credentials{}, shellWindow);
    screens->createWindow();
    launched = screens->createScreens();
    screens->increaseTabbar(Value::array({Value(1), Value(1), Value(1), Value(1), Value(1)}));
    screens->observeKeyboard();
    settle();
  }
  void TearDown() override {
    // The game room is taken off the delegates while `launched` still holds it: the cast needs a
    // live object, and the next line may release it.
    ombrix::ombrix().removeConnectionDelegate(
        dynamic_cast<ombrix::OmbrixConnectionStateDelegate*>(launched.gameRoom.get()));
    launched = {};
    screens.reset();
    ombrix::resetOmbrixForTesting();
    PageControllerFixture::TearDown();
  }

  ombrixapp::ShellWindow shellWindow;
  std::shared_ptr<ombrixapp::HeadlessScreens> screens;
  ombrix::LaunchScreens launched;
};

TEST_F(HeadlessScreensTest, TheMessengerOpensAUsersHomeInTheHomeTabAndPushesPageScreens) {
  auto im = std::dynamic_pointer_cast<ombrix::IMController>(launched.im);
  ASSERT_TRUE(im);
  const auto home = screens->tabPage(ombrix::MainScreenController::kHomeTab);
  ASSERT_TRUE(home);
  im->showHome(42);
  // The home tab comes first, with the main screen's fade.
  ASSERT_TRUE(screens->mainScreen()->tabBarController());
  // Checked before the clock moves: the tab changes at once, while the page waits for the delay
  // below.
  EXPECT_EQ(screens->mainScreen()->tabBarController()->selectedIndex(),
            ombrix::MainScreenController::kHomeTab);
  // The test's clock is advanced by exactly the delay, so the load comes due without a real wait.
  env.advance(ombrix::IMController::kShowHomeDelay);
  settle();
  ASSERT_TRUE(home->webView() && home->webView()->ombrixURL());
  EXPECT_NE(home->webView()->ombrixURL()->absoluteString().find(u"uid=42"), String::npos);

  const platform::ViewControllerPtr profile = im->newPageController(u"static_next?cid=8");
  // `page` is a borrowed view of `profile`, which must stay in scope while it is used. The address
  // is expected as it was given, still relative.
  auto* page = dynamic_cast<ombrix::PAdvancedWebViewController*>(profile.get());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->initUrl(), u"static_next?cid=8");
}

TEST_F(HeadlessScreensTest, TheMainScreenKnowsTheKeyboardAndHidesIt) {
  ombrix::MainScreenController* main = screens->mainScreen();
  ASSERT_TRUE(main);
  auto field = std::make_shared<platform::TextField>(platform::Rect(10, 10, 200, 30));
  shellWindow.window()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(main->hasKeyboard());
  // The call is given no field: the main screen has to find the one holding the keyboard by
  // itself, and that field must lose its first responder state too.
  main->hideKeyboard();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(main->hasKeyboard());
  field->removeFromSuperview();
}

TEST_F(HeadlessScreensTest, ALandscapeGameScreenIsTurnedAndTheStatusBarWithIt) {
  using platform::InterfaceOrientation;
  platform::Window& window = *shellWindow.window();
  const struct {
    bool landscape;
    Rect frame;
    InterfaceOrientation orientation;
    // Turned a quarter clockwise, a point (x, y) of the landscape screen lies at (320 - y, x) in
    // the window, so its (0, 0) is at the top right, (320, 0).
    platform::Point topLeft;  // where the screen's own (0, 0) lies in the window
  } cases[] = {
      {false, Rect(0, 0, 320, 480), InterfaceOrientation::Portrait, {0, 0}},
      {true, Rect(0, 0, 480, 320), InterfaceOrientation::LandscapeRight, {320, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.landscape);
    auto screen = std::make_shared<platform::View>(c.frame);
    auto corner = std::make_shared<platform::View>(Rect(0, 0, 40, 30));
    screen->addSubview(corner);
    shellWindow.switchScreen(screen, true, c.landscape);
    ASSERT_EQ(screen->superview(), &window);
    EXPECT_EQ(platform::Application::shared().statusBarOrientation(), c.orientation);
    // The frame is in the window's coordinates, so both cases fill the same 320 by 480. The bounds
    // below are the screen's own and stay 480 by 320 for the landscape one.
    EXPECT_EQ(screen->frame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(screen->bounds(), Rect(0, 0, c.frame.width(), c.frame.height()));
    const platform::Point origin = screen->convertPointToView({0, 0}, nullptr);
    // Compared with a tolerance, since a rotation's floating-point result may miss the whole
    // number slightly.
    EXPECT_NEAR(origin.x, c.topLeft.x, 1e-3);
    EXPECT_NEAR(origin.y, c.topLeft.y, 1e-3);
    // A touch on the screen's corner finds the corner's view.
    const platform::Point touch = screen->convertPointToView({10, 20}, nullptr);
    // In landscape the touch (10, 20) becomes (300, 10) in the window. Hit testing has to turn it
    // back to land in the 40 by 30 corner; unturned, x = 300 would miss it.
    EXPECT_EQ(window.hitTest(touch, nullptr), corner.get());

    shellWindow.switchScreen(screen, false, c.landscape);
    EXPECT_EQ(screen->superview(), nullptr);
    EXPECT_EQ(platform::Application::shared().statusBarOrientation(),
              InterfaceOrientation::Portrait);
  }

  // A finished landscape game closed late, once the next one shows: the status bar follows
  // the one still showing.
  const auto orientation = [] { return platform::Application::shared().statusBarOrientation(); };
  for (const bool nextLandscape : {true, false}) {
    SCOPED_TRACE(nextLandscape);
    auto finished = std::make_shared<platform::View>(Rect(0, 0, 480, 320));
    auto next = std::make_shared<platform::View>(nextLandscape ? Rect(0, 0, 480, 320)
                                                               : Rect(0, 0, 320, 480));
    shellWindow.switchScreen(finished, true, true);
    shellWindow.switchScreen(next, true, nextLandscape);
    // The late close passes landscape for `finished`, whatever `next` is. With a portrait `next`
    // the status bar must stay upright, and with a landscape one it must not fall back to
    // portrait.
    shellWindow.switchScreen(finished, false, true);
    EXPECT_EQ(orientation(), nextLandscape ? InterfaceOrientation::LandscapeRight
                                           : InterfaceOrientation::Portrait);
    // With the last screen gone the status bar returns to portrait in both rounds, which also
    // gives the second round a clean start.
    shellWindow.switchScreen(next, false, nextLandscape);
    EXPECT_EQ(orientation(), InterfaceOrientation::Portrait);
  }
}

}  // namespace
