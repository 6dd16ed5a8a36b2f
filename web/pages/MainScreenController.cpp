/*
 * Fills one container view with the app's main screens and moves it between them. It starts with a
 * lone games navigation or goes straight to a tab bar, which replaces that navigation for good. A
 * welcome screen can be presented modally over either. A game view can be laid on top in full
 * screen, and the return to the normal screen strips the container down to the tab bar's or
 * navigation's view. The container's allowed orientations, the status bar and the device's
 * orientation are changed together on both of those ways.
 */
#include "web/pages/MainScreenController.h"

#include <utility>
#include <vector>

#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/Tracer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Application;
using platform::Device;
using platform::DeviceOrientation;
using platform::InterfaceOrientation;

MainScreenController::MainScreenController(std::shared_ptr<PViewController> container,
                                           Screens screens)
    : container_(std::move(container)), screens_(std::move(screens)) {}

// An empty titleKey leaves the title unset, as for the messenger and the welcome screen; any other
// key is looked up through PLS.
std::shared_ptr<platform::NavigationController> MainScreenController::newNavigation(
    const std::shared_ptr<platform::ViewController>& root, const platform::String& titleKey) {
  auto navigation = platform::NavigationController::create(root);
  navigation->navigationBar().setTintColor(OmbrixWidget::colorForId(kNavigationTintColorId));
  if (!titleKey.empty()) navigation->setTitle(PLS(titleKey));
  return navigation;
}

void MainScreenController::showGamesNavigation() {
  // At most one of the two controllers exists at a time, so a repeated call, or one after the tab
  // bar is up, does nothing.
  if (navigationController_ || tabBarController_) return;
  navigationController_ = newNavigation(screens_.games, u"Games");
  std::shared_ptr<platform::View> view = navigationController_->view();
  view->setFrame(container_->view()->bounds());
  // Neither view lays out its subviews again when its size changes.
  view->setAutoresizesSubviews(false);
  container_->view()->setAutoresizesSubviews(false);
  navigationController_->viewWillAppear(false);
  navigationController_->viewDidAppear(false);
  container_->view()->addSubview(view);
}

void MainScreenController::increaseTabbar(const platform::Value& flags) {
  // The first call settles the tabs: later flags are ignored while the tab bar exists.
  if (tabBarController_) return;
  // The games screen is the root here and in the tab bar, so the old navigation is let go before a
  // new one takes that screen.
  if (navigationController_) {
    navigationController_->view()->removeFromSuperview();
    navigationController_.reset();
  }
  // The flags are indexed by tab constant, and only the value 1 turns a tab on. Games is added
  // without asking them.
  const auto enabled = [&](int32_t tab) { return flags[static_cast<size_t>(tab)].intValue() == 1; };
  std::vector<std::shared_ptr<platform::ViewController>> slots(kTabCount);
  slots[kTabGames] = newNavigation(screens_.games, u"Games");
  if (enabled(kTabHome)) slots[kTabHome] = newNavigation(screens_.home, u"myHome");
  if (enabled(kTabMessenger)) {
    // The messenger names its own tab and follows its navigation.
    auto messenger = newNavigation(screens_.messenger, {});
    messenger->setDelegate(screens_.messengerNavigation);
    slots[kTabMessenger] = messenger;
  }
  if (enabled(kTabCircle)) slots[kTabCircle] = newNavigation(screens_.circle, u"Circle");
  if (enabled(kTabMore)) slots[kTabMore] = newNavigation(screens_.more, u"More");
  // Closes the gaps of tabs that are off, keeping the order. With games and one other tab on, the
  // two end up at indexes 0 and 1, whatever their constants are.
  std::erase(slots, nullptr);

  tabBarController_ = std::make_shared<platform::TabBarController>();
  tabBarController_->setViewControllers(std::move(slots));
  container_->setContentController(tabBarController_);
  std::shared_ptr<platform::View> view = tabBarController_->view();
  view->setFrame(container_->view()->bounds());
  view->setAutoresizesSubviews(false);
  tabBarController_->viewWillAppear(false);
  container_->view()->addSubview(view);
  tabBarController_->viewDidAppear(false);
}

// Returns true only if the selection changed; without a tab bar, or for the tab already selected,
// it is false. The index is a position among the tabs actually shown, not a tab constant.
bool MainScreenController::switchTab(int32_t index, bool animated) {
  if (!tabBarController_) return false;
  const int32_t current = tabBarController_->selectedIndex();
  if (index == current) return false;
  tabBarController_->setSelectedIndex(index);
  if (animated) {
    platform::Transition fade;
    fade.type = platform::kTransitionFade;
    // The direction follows the tab order: going from 0 to 2 comes from the right, from 2 to 0
    // from the left.
    fade.subtype = index > current ? platform::kTransitionFromRight : platform::kTransitionFromLeft;
    fade.duration = kTabFadeDuration;
    fade.timingFunction = platform::kTimingFunctionEaseInEaseOut;
    tabBarController_->view()->layer().addAnimation(fade);
  }
  return true;
}

void MainScreenController::presentWelcomeController(
    const std::function<std::shared_ptr<platform::ViewController>()>& makeWelcome) {
  // The navigation is kept until dismissWelcome, so makeWelcome runs once per showing. If it gives
  // null, nothing is stored and a later call tries again.
  if (!welcomeNavigation_) {
    std::shared_ptr<platform::ViewController> welcome = makeWelcome ? makeWelcome() : nullptr;
    if (!welcome) return;
    welcomeNavigation_ = newNavigation(welcome, {});
  }
  if (container_->modalViewController() != welcomeNavigation_)
    container_->presentModalViewController(welcomeNavigation_, false);
}

void MainScreenController::dismissWelcome() {
  if (!welcomeNavigation_) return;
  platform::View::beginAnimations(kWelcomeFlipAnimation);
  platform::View::setAnimationDuration(kWelcomeFlipDuration);
  // The flip runs on the window's layer, so the modal itself is dismissed without animation. With
  // no window the dismissal still happens, just without the flip.
  if (platform::Window* window = container_->view()->window()) {
    platform::Transition flip;
    flip.type = platform::kTransitionFlip;
    flip.subtype = platform::kTransitionFromLeft;
    flip.duration = kWelcomeFlipDuration;
    window->layer().addAnimation(flip);
  }
  if (container_->modalViewController() == welcomeNavigation_)
    container_->dismissModalViewControllerAnimated(false);
  platform::View::commitAnimations();
  welcomeNavigation_.reset();
}

// Only logs; the caller carries on whatever the thread.
void MainScreenController::warnOffMainThread(const char* text) const {
  if (!platform::RunLoop::isMainThread()) OMX_LOG_WARN("%s", text);
}

void MainScreenController::switchToFullScreen(std::shared_ptr<platform::View> gameView,
                                              bool horizontal) {
  warnOffMainThread("switchToFullScreen not in main thread");
  hideKeyboard();
  if (tabBarController_) {
    tabBarController_->view()->setHidden(true);
    // Paired with the viewWillAppear in switchToNormalScreen, as the tab bar is only hidden and
    // stays in the container.
    tabBarController_->viewWillDisappear(false);
  }
  Application::shared().setStatusBarHidden(true);
  if (gameView) container_->view()->addSubview(std::move(gameView));
  if (!horizontal) {
    container_->setAllowArbitraryOrientation(PViewController::kOrientationPortraitToo);
    container_->view()->setFrame(platform::Screen::mainScreen().applicationFrame());
    return;
  }
  // Set before the turns below, so that the container already allows landscape when they are
  // requested.
  container_->setAllowArbitraryOrientation(PViewController::kOrientationLandscape);
  // Through portrait, so that the device turns even when it already lies in landscape.
  switch (Device::current().orientation()) {
    case DeviceOrientation::LandscapeLeft:
      setOrientation(InterfaceOrientation::Portrait);
      setOrientation(InterfaceOrientation::LandscapeLeft);
      break;
    case DeviceOrientation::LandscapeRight:
      setOrientation(InterfaceOrientation::Portrait);
      setOrientation(InterfaceOrientation::LandscapeRight);
      break;
    default:
      setOrientation(InterfaceOrientation::LandscapeLeft);
      break;
  }
}

// A flag below 1 only resets the container's frame, while 1 or more also turns the device back to
// portrait.
void MainScreenController::switchToNormalScreen(int32_t flag) {
  warnOffMainThread("switchToNormalScreen not in main thread");
  hideKeyboard();
  // What stays in the container; other subviews go, the game view among them. With neither
  // controller, keep is null and the container is emptied.
  std::shared_ptr<platform::View> keep;
  if (tabBarController_)
    keep = tabBarController_->view();
  else if (navigationController_)
    keep = navigationController_->view();
  std::shared_ptr<platform::View> containerView = container_->view();
  // A copy of the list, so that removing views doesn't disturb the loop.
  const std::vector<std::shared_ptr<platform::View>> subviews = containerView->subviews();
  for (const std::shared_ptr<platform::View>& subview : subviews)
    if (subview != keep) subview->removeFromSuperview();
  container_->setAllowArbitraryOrientation(PViewController::kOrientationPortrait);
  Application::shared().setStatusBarHidden(false);
  if (flag < 1) {
    containerView->setFrame(platform::Screen::mainScreen().applicationFrame());
  } else if (Device::current().orientation() == DeviceOrientation::Portrait) {
    // The same detour as on the way in, reversed: a device already in portrait is sent through
    // landscape so that the second request is a real change.
    setOrientation(InterfaceOrientation::LandscapeLeft);
    setOrientation(InterfaceOrientation::Portrait);
  } else {
    setOrientation(InterfaceOrientation::Portrait);
  }
  Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait, true);
  if (tabBarController_) {
    tabBarController_->view()->setHidden(false);
    tabBarController_->viewWillAppear(false);
  }
}

void MainScreenController::setOrientation(InterfaceOrientation orientation) {
  Device& device = Device::current();
  device.beginGeneratingDeviceOrientationNotifications();
  device.requestOrientation(orientation);
  device.endGeneratingDeviceOrientationNotifications();
}

void MainScreenController::hideKeyboard() {
  // The owner is held weakly and may be gone by now. Ending editing in the tab bar's view then
  // covers a field there that isn't the recorded owner.
  if (std::shared_ptr<platform::View> owner = keyboardOwner_.lock()) owner->resignFirstResponder();
  if (tabBarController_ && tabBarController_->isViewLoaded())
    tabBarController_->view()->endEditing(true);
}

}  // namespace ombrix
