// The main screen: the launch's games navigation, the tab bar built once from flags, tab
// switching with its fade, the full-screen game layout and back, and the keyboard's owner.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixWidget.h"
#include "web/pages/MainScreenController.h"

namespace {

using ombrix::MainScreenController;
using platform::Application;
using platform::Device;
using platform::DeviceOrientation;
using platform::InterfaceOrientation;
using platform::Value;
using ::testing::ElementsAre;

// One number per tab, in the order games, home, messenger, circle, more; 1 asks for the tab and 0
// leaves it out.
Value flags(std::initializer_list<int> values) {
  platform::Array a;
  for (int v : values) a.push_back(Value(v));
  return Value(std::move(a));
}

// Members are built in the order they are declared and before the constructor's body: the
// environment first, then the container and the screens that main is made from. The resource
// directory and the string table are set only after main exists, so main's own constructor must
// not depend on them.
class MainScreenControllerTest : public ::testing::Test {
 protected:
  MainScreenControllerTest() {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    ombrix::setStringTablePath(std::string(OMBRIX_RESOURCE_DIR) +
                               "/English.lproj/Localizable.strings");
    // The frame starts at y = 20 while the bounds start at 0, so a child wrongly given the
    // container's frame instead of its bounds fails the checks below.
    container->view()->setFrame(platform::Rect(0, 20, 320, 460));
  }
  // The widget settings and the string table path are global; without this, later tests in the
  // same process would inherit them.
  ~MainScreenControllerTest() override {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::setStringTablePath({});
  }

  // Looks through each tab's navigation to the screen at its bottom. A tab that is not a
  // navigation controller gives nullptr, which shows up as a mismatch; a navigation must hold at
  // least one controller, because front() on an empty stack is undefined.
  std::vector<platform::ViewController*> roots() const {
    std::vector<platform::ViewController*> out;
    for (const auto& c : main.tabBarController()->viewControllers()) {
      auto* nav = dynamic_cast<platform::NavigationController*>(c.get());
      out.push_back(nav ? nav->viewControllers().front().get() : nullptr);
    }
    return out;
  }
  // Reads the titles of the tabs' own controllers, not those of the screens inside them.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& c : main.tabBarController()->viewControllers())
      out.push_back(platform::toUtf8(c->title()));
    return out;
  }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<ombrix::PViewController> container = std::make_shared<ombrix::PViewController>();
  MainScreenController::Screens screens{
      std::make_shared<platform::ViewController>(), std::make_shared<platform::ViewController>(),
      std::make_shared<platform::ViewController>(), std::make_shared<platform::ViewController>(),
      std::make_shared<platform::ViewController>()};
  MainScreenController main{container, screens};
};

TEST_F(MainScreenControllerTest, TheTabBarReplacesTheGamesNavigationOnceFromItsFlags) {
  main.showGamesNavigation();
  auto games = main.navigationController();
  ASSERT_NE(games, nullptr);
  EXPECT_EQ(platform::toUtf8(games->title()), "Games");
  EXPECT_EQ(games->navigationBar().tintColor(),
            ombrix::OmbrixWidget::colorForId(MainScreenController::kNavigationTintColorId));
  EXPECT_THAT(container->view()->subviews(), ElementsAre(games->view()));

  // The ones stand at positions 0, 2 and 4, so games, messenger and more become tabs 0, 1 and 2,
  // with no gaps for home and circle. The games screen itself moves over from the navigation,
  // which is then dropped.
  main.increaseTabbar(flags({1, 0, 1, 0, 1}));
  ASSERT_NE(main.tabBarController(), nullptr);
  EXPECT_EQ(main.navigationController(), nullptr);
  EXPECT_THAT(roots(),
              ElementsAre(screens.games.get(), screens.messenger.get(), screens.more.get()));
  // The messenger names its own tab.
  EXPECT_THAT(titles(), ElementsAre("Games", "", "More"));
  EXPECT_EQ(container->contentController(), main.tabBarController());
  EXPECT_THAT(container->view()->subviews(), ElementsAre(main.tabBarController()->view()));
  EXPECT_EQ(main.tabBarController()->view()->frame(), container->view()->bounds());

  // Built once: a later call (command 110) changes nothing.
  const auto built = main.tabBarController();
  // Asking for all five tabs makes a rebuild visible: the same controller with 3 tabs proves that
  // the call was ignored, where equal flags would prove less.
  main.increaseTabbar(flags({1, 1, 1, 1, 1}));
  EXPECT_EQ(main.tabBarController(), built);
  EXPECT_EQ(main.tabBarController()->viewControllers().size(), 3u);
}

// The games navigation has appeared before its view goes into the container, and neither
// view lays out its subviews again.
TEST_F(MainScreenControllerTest, TheGamesNavigationAppearsThenGoesIntoTheContainer) {
  // Notes at both appearance callbacks whether its view hangs below the container, by climbing the
  // superviews until it meets the container or runs out. The container pointer is plain and must
  // be set before the navigation is shown.
  struct Root : platform::ViewController {
    std::vector<bool> inContainerAt;  // at will-appear and did-appear
    platform::View* container = nullptr;
    bool inContainer() {
      for (platform::View* v = view().get(); v; v = v->superview())
        if (v == container) return true;
      return false;
    }
    void viewWillAppear(bool) override { inContainerAt.push_back(inContainer()); }
    void viewDidAppear(bool) override { inContainerAt.push_back(inContainer()); }
  };
  auto root = std::make_shared<Root>();
  root->container = container->view().get();
  // The recording root has to be in place before the second controller is built from the screens.
  // The fixture's main shares the container but shows nothing in this test.
  screens.games = root;
  MainScreenController launch{container, screens};
  launch.showGamesNavigation();
  // Two entries, both false: will-appear and did-appear each came exactly once, and both before
  // the view was attached.
  EXPECT_THAT(root->inContainerAt, ElementsAre(false, false));
  const auto navigation = launch.navigationController();
  ASSERT_TRUE(navigation);
  EXPECT_EQ(navigation->view()->superview(), container->view().get());
  EXPECT_EQ(navigation->view()->frame(), container->view()->bounds());
  EXPECT_FALSE(navigation->view()->autoresizesSubviews());
  EXPECT_FALSE(container->view()->autoresizesSubviews());
}

TEST_F(MainScreenControllerTest, AllFiveTabsInOrderAndTheirSwitches) {
  main.increaseTabbar(flags({1, 1, 1, 1, 1}));
  EXPECT_THAT(roots(), ElementsAre(screens.games.get(), screens.home.get(), screens.messenger.get(),
                                   screens.circle.get(), screens.more.get()));
  // The home title is compared with the string table's own lookup, so the test does not depend on
  // the wording in the file.
  EXPECT_THAT(titles(),
              ElementsAre("Games", platform::toUtf8(ombrix::PLS(u"myHome")), "", "Circle", "More"));

  platform::Layer& layer = main.tabBarController()->view()->layer();
  // Asking for tab 0 right after the bar is built is refused and leaves no transition on the
  // layer, so the fade found later can only come from a real switch.
  EXPECT_FALSE(main.switchTab(0, true));
  EXPECT_EQ(layer.animationForKey(platform::kTransitionKey), nullptr);

  // Going from tab 0 to tab 3 raises the index, so the fade comes from the right; going from 3 to
  // 1 below lowers it, and the fade comes from the left.
  ASSERT_TRUE(main.switchTab(3, true));
  EXPECT_EQ(main.tabBarController()->selectedIndex(), 3);
  const platform::Transition* fade = layer.animationForKey(platform::kTransitionKey);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->type, platform::kTransitionFade);
  EXPECT_EQ(fade->subtype, platform::kTransitionFromRight);
  EXPECT_DOUBLE_EQ(fade->duration, 0.4);
  EXPECT_EQ(fade->timingFunction, platform::kTimingFunctionEaseInEaseOut);

  ASSERT_TRUE(main.switchTab(1, true));
  // Fetched again because the second switch puts its own transition under the same key; the
  // earlier pointer must not be relied on after that.
  fade = layer.animationForKey(platform::kTransitionKey);
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->subtype, platform::kTransitionFromLeft);
}

TEST_F(MainScreenControllerTest, FullScreenAndBack) {
  main.increaseTabbar(flags({1, 1, 1, 1, 1}));
  Device::current().setOrientation(DeviceOrientation::Portrait);
  auto game = std::make_shared<platform::View>(platform::Rect(0, 0, 480, 320));

  main.switchToFullScreen(game, true);
  // Held in portrait, the device is asked for LandscapeLeft. The list of requests is never cleared
  // in this test, so this entry is still the first one in the check at the end.
  EXPECT_THAT(Device::current().orientationRequests(),
              ElementsAre(InterfaceOrientation::LandscapeLeft));
  EXPECT_FALSE(Device::current().isGeneratingDeviceOrientationNotifications());
  EXPECT_TRUE(main.tabBarController()->view()->isHidden());
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  EXPECT_EQ(container->allowArbitraryOrientation(), ombrix::PViewController::kOrientationLandscape);
  EXPECT_EQ(game->superview(), container->view().get());

  main.switchToNormalScreen(0);
  // The game's view has left the container and only the tab bar's view remains. The test's own
  // pointer keeps the game alive for the second round.
  EXPECT_THAT(container->view()->subviews(), ElementsAre(main.tabBarController()->view()));
  EXPECT_FALSE(main.tabBarController()->view()->isHidden());
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
  EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
  EXPECT_EQ(container->allowArbitraryOrientation(), ombrix::PViewController::kOrientationPortrait);

  // A device already in landscape goes through portrait to be turned again.
  Device::current().setOrientation(DeviceOrientation::LandscapeRight);
  main.switchToFullScreen(game, true);
  // Of the three entries the first is left from the opening switch. With the device at
  // LandscapeRight the last request is LandscapeRight, not the LandscapeLeft chosen from portrait,
  // so the side the device is held on decides.
  EXPECT_THAT(Device::current().orientationRequests(),
              ElementsAre(InterfaceOrientation::LandscapeLeft, InterfaceOrientation::Portrait,
                          InterfaceOrientation::LandscapeRight));
}

TEST_F(MainScreenControllerTest, TheKeyboardOwnerIsForgottenWhenEditingEnds) {
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->setRootViewController(container);
  window->makeKeyAndVisible();
  main.increaseTabbar(flags({1, 1, 1, 1, 1}));
  auto field = std::make_shared<platform::TextField>(platform::Rect(0, 0, 100, 30));
  main.tabBarController()->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  main.keyboardOwnerBegin(field);
  // The test plays the keyboard's part by calling the notifications itself. hideKeyboard makes the
  // owner resign, and the keyboard counts as gone once keyboardDidHide has been reported.
  main.keyboardDidShow();
  EXPECT_TRUE(main.hasKeyboard());
  main.hideKeyboard();
  EXPECT_FALSE(field->isFirstResponder());
  main.keyboardDidHide();
  EXPECT_FALSE(main.hasKeyboard());

  main.keyboardOwnerEnd();
  EXPECT_EQ(main.keyboardOwner(), nullptr);
  // Without an owner it only ends editing in the tab bar's view: a field there resigns, one
  // elsewhere in the window keeps editing.
  ASSERT_TRUE(field->becomeFirstResponder());
  main.hideKeyboard();
  EXPECT_FALSE(field->isFirstResponder());
  auto outside = std::make_shared<platform::TextField>(platform::Rect(0, 0, 100, 30));
  window->addSubview(outside);
  ASSERT_TRUE(outside->becomeFirstResponder());
  main.hideKeyboard();
  EXPECT_TRUE(outside->isFirstResponder());
}

}  // namespace

namespace {

// The welcome screen: made once into a navigation with the theme's tint, presented without
// animation, presented again as it is; dismissed inside the window's 0.75 s "firstSignin"
// flip from the left, and let go.
TEST_F(MainScreenControllerTest, TheWelcomeScreenComesOnceAndLeavesWithTheWindowFlip) {
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->setRootViewController(container);
  window->makeKeyAndVisible();
  main.showGamesNavigation();
  int made = 0;
  auto welcome = std::make_shared<platform::ViewController>();
  // Counts its calls, so that the second presentation can be shown to reuse the existing
  // navigation without asking for another screen.
  const auto make = [&] {
    ++made;
    return welcome;
  };
  main.presentWelcomeController(make);
  ASSERT_TRUE(main.welcomeExists());
  const auto navigation = main.welcomeNavigation();
  EXPECT_EQ(container->modalViewController(), navigation);
  EXPECT_EQ(navigation->viewControllers().front(), welcome);
  EXPECT_EQ(navigation->navigationBar().tintColor(),
            ombrix::OmbrixWidget::colorForId(MainScreenController::kNavigationTintColorId));
  main.presentWelcomeController(make);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(main.welcomeNavigation(), navigation);

  // The log is shared by the whole process. Clearing it here keeps anything recorded while
  // presenting out of the counts, so the single animation and single transition belong to the
  // dismissal.
  platform::AnimationLog::clear();
  main.dismissWelcome();
  EXPECT_FALSE(main.welcomeExists());
  EXPECT_EQ(container->modalViewController(), nullptr);
  const auto& animations = platform::AnimationLog::animations();
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(animations[0]->name, u"firstSignin");
  EXPECT_DOUBLE_EQ(animations[0]->duration, 0.75);
  const auto& transitions = platform::AnimationLog::transitions();
  ASSERT_EQ(transitions.size(), 1u);
  // The log holds the view weakly, so it must be locked to compare. The flip is applied to the
  // window that holds the container, not to the container's view.
  EXPECT_EQ(transitions[0]->view.lock(), window);
  EXPECT_EQ(transitions[0]->transition.type, platform::kTransitionFlip);
  EXPECT_EQ(transitions[0]->transition.subtype, platform::kTransitionFromLeft);
  main.dismissWelcome();  // nothing left to dismiss
  EXPECT_EQ(platform::AnimationLog::animations().size(), 1u);
}

}  // namespace
