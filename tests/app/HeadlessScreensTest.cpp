// The headless shell's screens as the launch builds them: the messenger's pages reach the
// home tab and pushed page screens, and the main screen knows the keyboard and its owner.
#include <gtest/gtest.h>

#include "app/HeadlessShell.h"
#include "core/OmbrixAppDelegate.h"
#include "messaging/IMController.h"
#include "platform/ui/TextField.h"
#include "tests/web/pages/PageControllerFixture.h"

namespace {

using platform::String;
using platform::Value;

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
  EXPECT_EQ(screens->mainScreen()->tabBarController()->selectedIndex(),
            ombrix::MainScreenController::kHomeTab);
  env.advance(ombrix::IMController::kShowHomeDelay);
  settle();
  ASSERT_TRUE(home->webView() && home->webView()->ombrixURL());
  EXPECT_NE(home->webView()->ombrixURL()->absoluteString().find(u"uid=42"), String::npos);

  const platform::ViewControllerPtr profile = im->newPageController(u"static_next?cid=8");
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
  main->hideKeyboard();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(main->hasKeyboard());
  field->removeFromSuperview();
}

}  // namespace
