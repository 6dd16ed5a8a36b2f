#pragma once
// The client's main screen: the container that fills the window holds the games navigation
// controller at launch and then, once built, the tab bar with up to five tabs (games, home,
// messenger, circle, more). It switches to a full-screen game view and back, selects tabs
// with a fade, and keeps track of the keyboard and of the text input that owns it.
// Main thread: the full-screen switches log a WARN line when called elsewhere (the work is
// still done, as the game runtime has always called them).
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "web/pages/PViewController.h"

namespace ombrix {

class MainScreenController {
 public:
  // The theme colour of every navigation bar's tint.
  static constexpr int32_t kNavigationTintColorId = 8;
  // A tab change's fade.
  static constexpr double kTabFadeDuration = 0.4;
  // The window's flip that takes the welcome screen away after the first sign-in.
  static constexpr double kWelcomeFlipDuration = 0.75;
  static constexpr const char16_t* kWelcomeFlipAnimation = u"firstSignin";

  // The root controllers of the five tabs; the games controller is also the launch's screen.
  struct Screens {
    std::shared_ptr<platform::ViewController> games;
    std::shared_ptr<platform::ViewController> home;
    std::shared_ptr<platform::ViewController> messenger;
    std::shared_ptr<platform::ViewController> circle;
    std::shared_ptr<platform::ViewController> more;
    // Follows the messenger tab's navigation (the messenger's own delegate); may be null.
    platform::NavigationControllerDelegate* messengerNavigation = nullptr;
  };

  MainScreenController(std::shared_ptr<PViewController> container, Screens screens);
  MainScreenController(const MainScreenController&) = delete;
  MainScreenController& operator=(const MainScreenController&) = delete;

  // The launch: the games navigation controller (tint 8, the localized "Games") in the
  // container's view.
  void showGamesNavigation();
  // Builds the tab bar from [_, home, messenger, circle, more] (1 enables a tab), only once:
  // the games tab always, then the enabled ones in order.
  void increaseTabbar(const platform::Value& flags);
  // NO when the tab is already selected; otherwise selects it, with a 0.4 s fade from the
  // right (a later tab) or from the left when animated, and answers YES.
  bool switchTab(int32_t index, bool animated);
  // The game view over everything: tab bar and status bar hidden; a horizontal game asks
  // the device for landscape.
  void switchToFullScreen(std::shared_ptr<platform::View> gameView, bool horizontal);
  // Back from full screen: only the tab bar (or the games navigation) stays in the
  // container; below 1 the container takes the application frame, otherwise the device is
  // turned back to portrait.
  void switchToNormalScreen(int32_t flag);
  // Asks the device to take the orientation, between beginning and ending its orientation
  // notifications.
  static void setOrientation(platform::InterfaceOrientation orientation);

  // The welcome (sign-in and registration) screen, presented modally over the container
  // without animation. The first call puts the controller that `makeWelcome` makes into a
  // navigation controller (tint 8); later ones present that one again.
  void presentWelcomeController(
      const std::function<std::shared_ptr<platform::ViewController>()>& makeWelcome);
  bool welcomeExists() const { return welcomeNavigation_ != nullptr; }
  const std::shared_ptr<platform::NavigationController>& welcomeNavigation() const {
    return welcomeNavigation_;
  }
  // Within a 0.75 s animation named "firstSignin" that flips the window from the left, the
  // welcome screen is dismissed (without an animation of its own) and let go.
  void dismissWelcome();

  // The keyboard.
  void hideKeyboard();
  void keyboardDidShow() { hasKeyboard_ = true; }
  void keyboardDidHide() { hasKeyboard_ = false; }
  bool hasKeyboard() const { return hasKeyboard_; }
  // A text field or text view began or ended editing. Not retained.
  void keyboardOwnerBegin(const std::shared_ptr<platform::View>& owner) { keyboardOwner_ = owner; }
  void keyboardOwnerEnd() { keyboardOwner_.reset(); }
  std::shared_ptr<platform::View> keyboardOwner() const { return keyboardOwner_.lock(); }

  const std::shared_ptr<PViewController>& contentController() const { return container_; }
  const std::shared_ptr<platform::TabBarController>& tabBarController() const {
    return tabBarController_;
  }
  // The launch's games navigation controller, until the tab bar replaces it.
  const std::shared_ptr<platform::NavigationController>& navigationController() const {
    return navigationController_;
  }
  const Screens& screens() const { return screens_; }

 private:
  std::shared_ptr<platform::NavigationController> newNavigation(
      const std::shared_ptr<platform::ViewController>& root, const platform::String& titleKey);
  void warnOffMainThread(const char* text) const;

  std::shared_ptr<PViewController> container_;
  Screens screens_;
  std::shared_ptr<platform::NavigationController> navigationController_;
  std::shared_ptr<platform::TabBarController> tabBarController_;
  std::shared_ptr<platform::NavigationController> welcomeNavigation_;
  std::weak_ptr<platform::View> keyboardOwner_;
  bool hasKeyboard_ = false;
};

}  // namespace ombrix
