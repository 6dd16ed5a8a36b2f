/*
 * Puts a proxy between a navigation or tab bar controller and its delegate so that page views can
 * be counted. A callback goes to the earlier delegate first, when there is one; the two callbacks
 * that report a finished change then go through countPageView to the session. The proxy counts in
 * the session that was current when it was made, until setSession replaces it.
 */
#include "analytics/Vantage/VantagePageViewDelegate.h"

#include "analytics/Vantage/VantageSession.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

// The caller must keep the returned pointer, because the controller is handed only a raw pointer
// to the proxy. Calling this twice on one target chains the proxies, the newer one passing calls
// on to the older.
std::shared_ptr<VantagePageViewDelegate> VantagePageViewDelegate::createDelegateOnTarget(
    platform::ViewController& target) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto* nav = dynamic_cast<platform::NavigationController*>(&target)) {
    auto proxy = std::make_shared<VantagePageViewDelegate>(VantageSession::currentSession());
    // The present delegate must be read before it is replaced; the other way round the proxy would
    // forward to itself without end.
    proxy->setDelegate(nav->delegate());
    nav->setDelegate(proxy.get());
    return proxy;
  }
  if (auto* tabs = dynamic_cast<platform::TabBarController*>(&target)) {
    auto proxy = std::make_shared<VantagePageViewDelegate>(VantageSession::currentSession());
    proxy->setDelegate(tabs->delegate());
    tabs->setDelegate(proxy.get());
    return proxy;
  }
  return nullptr;
}

VantagePageViewDelegate::VantagePageViewDelegate(std::shared_ptr<VantageSession> session)
    : session_(std::move(session)) {}

// Without a session nothing is counted. The session may also drop the view when it comes too soon
// after the last one.
void VantagePageViewDelegate::countPageView() {
  if (session_) session_->maybeIncrementPageView();
}

void VantagePageViewDelegate::navigationControllerWillShowViewController(
    platform::NavigationController& nav, platform::ViewController& controller, bool animated) {
  if (navigationDelegate_) {
    navigationDelegate_->navigationControllerWillShowViewController(nav, controller, animated);
  }
}

void VantagePageViewDelegate::navigationControllerDidShowViewController(
    platform::NavigationController& nav, platform::ViewController& controller, bool animated) {
  if (navigationDelegate_) {
    navigationDelegate_->navigationControllerDidShowViewController(nav, controller, animated);
  }
  // Counted only here and not in the will-show callback, so one navigation asks for one count.
  countPageView();
}

bool VantagePageViewDelegate::tabBarControllerShouldSelectViewController(
    platform::TabBarController& tabs, platform::ViewController& controller) {
  return !tabBarDelegate_ ||
         tabBarDelegate_->tabBarControllerShouldSelectViewController(tabs, controller);
}

void VantagePageViewDelegate::tabBarControllerDidSelectViewController(
    platform::TabBarController& tabs, platform::ViewController& controller) {
  if (tabBarDelegate_) tabBarDelegate_->tabBarControllerDidSelectViewController(tabs, controller);
  countPageView();
}

void VantagePageViewDelegate::tabBarControllerWillBeginCustomizingViewControllers(
    platform::TabBarController& tabs,
    const std::vector<std::shared_ptr<platform::ViewController>>& controllers) {
  if (tabBarDelegate_)
    tabBarDelegate_->tabBarControllerWillBeginCustomizingViewControllers(tabs, controllers);
}

void VantagePageViewDelegate::tabBarControllerWillEndCustomizingViewControllersChanged(
    platform::TabBarController& tabs,
    const std::vector<std::shared_ptr<platform::ViewController>>& controllers, bool changed) {
  if (tabBarDelegate_) {
    tabBarDelegate_->tabBarControllerWillEndCustomizingViewControllersChanged(tabs, controllers,
                                                                              changed);
  }
}

void VantagePageViewDelegate::tabBarControllerDidEndCustomizingViewControllersChanged(
    platform::TabBarController& tabs,
    const std::vector<std::shared_ptr<platform::ViewController>>& controllers, bool changed) {
  if (tabBarDelegate_) {
    tabBarDelegate_->tabBarControllerDidEndCustomizingViewControllersChanged(tabs, controllers,
                                                                             changed);
  }
}

}  // namespace ombrix
