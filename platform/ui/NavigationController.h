#pragma once
// A stack of view controllers under a navigation bar. The top controller's view fills the
// area under the bar. While the navigation controller shows (between its own will-appear and
// will-disappear), a push or pop sends the leaving controller will/did-disappear and the
// arriving one will/did-appear; animated, the "did" calls come when the slide has run its
// length on the run loop clock. The delegate hears of every controller shown.
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform {

class NavigationController;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(NavigationController& nav,
                                                          ViewController& controller,
                                                          bool animated) {
    (void)nav;
    (void)controller;
    (void)animated;
  }
  virtual void navigationControllerDidShowViewController(NavigationController& nav,
                                                         ViewController& controller,
                                                         bool animated) {
    (void)nav;
    (void)controller;
    (void)animated;
  }
};

class NavigationController : public ViewController {
 public:
  explicit NavigationController(std::shared_ptr<ViewController> rootViewController = nullptr);
  ~NavigationController() override;
  static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root) {
    return std::make_shared<NavigationController>(std::move(root));
  }
  const char* className() const override { return "NavigationController"; }
  // Until it is given a title of its own, the controller's tab shows its root's tab bar item
  // (title, image and badge); a title gives it an item of its own, with the root's image.
  void setTitle(const String& title) override;

  // A controller already on the stack is not pushed again.
  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // The root stays: popping it gives null.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
  // Nothing when the controller is not on the stack.
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller,
                                                                   bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                          bool animated = false);
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
  }
  // The top controller, or what it presents modally.
  ViewController* visibleViewController() const;

  NavigationBar& navigationBar() const { return *bar_; }
  const std::shared_ptr<NavigationBar>& sharedNavigationBar() const { return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  NavigationControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(NavigationControllerDelegate* delegate) { delegate_ = delegate; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  // Whether the navigation controller shows (appearing or appeared).
  bool isShowing() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
  }
  // The view that holds the top controller's view.
  View* contentView() const { return content_.get(); }

  static constexpr double kTransitionDuration = 0.35;

 private:
  class ContainerView;
  void transition(const std::shared_ptr<ViewController>& from,
                  const std::shared_ptr<ViewController>& to, bool animated, bool forward);
  void layoutContainer();
  void syncBarItems();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<View> content_;
  bool barHidden_ = false;
  bool showsRootTabBarItem_ = false;
  NavigationControllerDelegate* delegate_ = nullptr;
  Appearance appearance_ = Appearance::Disappeared;
};

using NavigationControllerPtr = std::shared_ptr<NavigationController>;

}  // namespace platform
