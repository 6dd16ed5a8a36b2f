#pragma once
// Tabs of view controllers: the selected controller's view fills the area above the tab bar.
// While the tab bar controller shows, switching tabs sends the old controller will-disappear,
// the new one will-appear, then did-disappear and did-appear. The delegate is asked about and
// told of selections the user makes on the bar (not of selections made in code); tapping the
// selected tab again takes a navigation controller back to its root.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace platform {

class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(TabBarController& tabs,
                                                          ViewController& controller) {
    (void)tabs;
    (void)controller;
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(TabBarController& tabs,
                                                       ViewController& controller) {
    (void)tabs;
    (void)controller;
  }
  // The user rearranging the tabs: about to begin, about to end and ended (changed: the order
  // is not what it was).
  virtual void tabBarControllerWillBeginCustomizingViewControllers(
      TabBarController& /*tabs*/, const std::vector<std::shared_ptr<ViewController>>& /*vcs*/) {}
  virtual void tabBarControllerWillEndCustomizingViewControllersChanged(
      TabBarController& /*tabs*/, const std::vector<std::shared_ptr<ViewController>>& /*vcs*/,
      bool /*changed*/) {}
  virtual void tabBarControllerDidEndCustomizingViewControllersChanged(
      TabBarController& /*tabs*/, const std::vector<std::shared_ptr<ViewController>>& /*vcs*/,
      bool /*changed*/) {}
};

class TabBarController : public ViewController {
 public:
  static constexpr int32_t kNotFound = 0x7FFFFFFF;

  TabBarController();
  ~TabBarController() override;
  const char* className() const override { return "TabBarController"; }

  // The selection stays on the same index when it still exists, else goes to the first tab.
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                          bool animated = false);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const {
    return controllers_;
  }
  // kNotFound when there are no tabs.
  int32_t selectedIndex() const;
  // An index out of range is ignored.
  void setSelectedIndex(int32_t index);
  ViewController* selectedViewController() const;
  void setSelectedViewController(const ViewController* controller);

  TabBar& tabBar() const { return *tabBar_; }
  const std::shared_ptr<TabBar>& sharedTabBar() const { return tabBar_; }
  TabBarControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(TabBarControllerDelegate* delegate) { delegate_ = delegate; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool isShowing() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
  }
  View* contentView() const { return content_.get(); }

  // The tab bar items again (after a controller replaced its item).
  void refreshTabBar();

 private:
  class ContainerView;
  void select(size_t index, bool byUser);
  void layoutContainer();

  std::vector<std::shared_ptr<ViewController>> controllers_;
  size_t selected_ = 0;
  std::shared_ptr<TabBar> tabBar_;
  std::shared_ptr<View> content_;
  TabBarControllerDelegate* delegate_ = nullptr;
  Appearance appearance_ = Appearance::Disappeared;
};

using TabBarControllerPtr = std::shared_ptr<TabBarController>;

}  // namespace platform
