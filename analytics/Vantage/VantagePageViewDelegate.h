#pragma once
// The page-view proxy: takes the place of a navigation or tab bar controller's delegate,
// passes every operation on to the delegate the controller had before (when there was one)
// and counts a page view in its session when a controller was shown or a tab selected.
//
// Proxies live for the rest of the run (VantageAPI keeps them); the earlier delegate is not
// owned, as a controller does not own its delegate.
// Threads: the main thread, like the controllers.
#include <memory>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace ombrix {

class VantageSession;

class VantagePageViewDelegate : public platform::NavigationControllerDelegate,
                                public platform::TabBarControllerDelegate {
 public:
  // Sets a new proxy (the current session, the present delegate) as the target's delegate and
  // returns it; null when the target is neither a navigation nor a tab bar controller.
  static std::shared_ptr<VantagePageViewDelegate> createDelegateOnTarget(
      platform::ViewController& target);

  explicit VantagePageViewDelegate(std::shared_ptr<VantageSession> session);

  const std::shared_ptr<VantageSession>& session() const { return session_; }
  void setSession(std::shared_ptr<VantageSession> session) { session_ = std::move(session); }
  platform::NavigationControllerDelegate* navigationDelegate() const { return navigationDelegate_; }
  void setDelegate(platform::NavigationControllerDelegate* delegate) {
    navigationDelegate_ = delegate;
  }
  platform::TabBarControllerDelegate* tabBarDelegate() const { return tabBarDelegate_; }
  void setDelegate(platform::TabBarControllerDelegate* delegate) { tabBarDelegate_ = delegate; }

  void navigationControllerWillShowViewController(platform::NavigationController& nav,
                                                  platform::ViewController& controller,
                                                  bool animated) override;
  void navigationControllerDidShowViewController(platform::NavigationController& nav,
                                                 platform::ViewController& controller,
                                                 bool animated) override;
  // The earlier delegate's answer; YES without one.
  bool tabBarControllerShouldSelectViewController(platform::TabBarController& tabs,
                                                  platform::ViewController& controller) override;
  void tabBarControllerDidSelectViewController(platform::TabBarController& tabs,
                                               platform::ViewController& controller) override;
  // Rearranging the tabs is passed on and counts no page view.
  void tabBarControllerWillBeginCustomizingViewControllers(
      platform::TabBarController& tabs,
      const std::vector<std::shared_ptr<platform::ViewController>>& controllers) override;
  void tabBarControllerWillEndCustomizingViewControllersChanged(
      platform::TabBarController& tabs,
      const std::vector<std::shared_ptr<platform::ViewController>>& controllers,
      bool changed) override;
  void tabBarControllerDidEndCustomizingViewControllersChanged(
      platform::TabBarController& tabs,
      const std::vector<std::shared_ptr<platform::ViewController>>& controllers,
      bool changed) override;

 private:
  void countPageView();

  std::shared_ptr<VantageSession> session_;
  platform::NavigationControllerDelegate* navigationDelegate_ = nullptr;
  platform::TabBarControllerDelegate* tabBarDelegate_ = nullptr;
};

}  // namespace ombrix
