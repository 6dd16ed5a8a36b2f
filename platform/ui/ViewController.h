#pragma once
// View controllers: a view loaded on first use (loadView, then viewDidLoad), the appearance
// calls, the title with its tab bar item and navigation item, and modal presentation.
//
// Appearance calls are not sent by adding a controller's view to a tree: the containers
// (navigation and tab bar controllers, the window's root controller, modal presentation)
// send them, and code that adds a controller's view by hand sends them itself, as on the
// device of this client's time. Controllers are shared objects (std::make_shared); a child's
// link to its parent does not own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"

namespace platform {

class View;
class NavigationController;
class TabBarController;
class BarButtonItem;

// The item a controller shows in a tab bar.
class TabBarItem {
 public:
  TabBarItem() = default;
  TabBarItem(String title, ImagePtr image, int32_t tag)
      : title_(std::move(title)), image_(std::move(image)), tag_(tag) {}

  const String& title() const { return title_; }
  void setTitle(String title);
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  int32_t tag() const { return tag_; }
  void setTag(int32_t tag) { tag_ = tag; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // No value: no badge.
  const std::optional<String>& badgeValue() const { return badgeValue_; }
  void setBadgeValue(std::optional<String> value);

  // Called when the item changes (the tab bar redraws).
  void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  String title_;
  ImagePtr image_;
  int32_t tag_ = 0;
  bool enabled_ = true;
  std::optional<String> badgeValue_;
  std::function<void()> onChange_;
};

// What a controller shows in a navigation bar.
class NavigationItem {
 public:
  const String& title() const { return title_; }
  void setTitle(String title);
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> view);
  const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
  void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
  void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
  // The back button shown on the next controller's bar (none: one titled with this title).
  const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
  void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
  bool hidesBackButton() const { return hidesBackButton_; }
  void setHidesBackButton(bool hides, bool animated = false);
  const String& prompt() const { return prompt_; }
  void setPrompt(String prompt) { prompt_ = std::move(prompt); }

  void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

 private:
  void changed() {
    if (onChange_) onChange_();
  }
  String title_;
  std::shared_ptr<View> titleView_;
  std::shared_ptr<BarButtonItem> left_, right_, back_;
  bool hidesBackButton_ = false;
  String prompt_;
  std::function<void()> onChange_;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  virtual const char* className() const { return "ViewController"; }
  String description() const;

  // Loads the view on first use.
  std::shared_ptr<View> view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> view);
  // Makes the view; the default is a plain view with the screen's application frame.
  virtual void loadView();
  virtual void viewDidLoad() {}
  // After a memory warning released the view.
  virtual void viewDidUnload() {}
  // Releases the view when it is not in a tree (then viewDidUnload).
  virtual void didReceiveMemoryWarning();

  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }

  const String& title() const { return title_; }
  // Also the title of the navigation item and of the tab bar item.
  virtual void setTitle(const String& title);
  TabBarItem& tabBarItem();
  const std::shared_ptr<TabBarItem>& sharedTabBarItem();
  void setTabBarItem(std::shared_ptr<TabBarItem> item);
  NavigationItem& navigationItem();
  const std::shared_ptr<NavigationItem>& sharedNavigationItem();

  // The containers this controller sits in, found through its parents.
  ViewController* parentViewController() const { return parent_; }
  NavigationController* navigationController() const;
  TabBarController* tabBarController() const;

  // Modal presentation: the presented controller's view covers the window's application
  // frame, on top of everything in the window of this controller's view (the key window when
  // that view is in none).
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
  // On the presenting controller, or on the presented one (which passes it to its parent).
  void dismissModalViewControllerAnimated(bool animated);
  const std::shared_ptr<ViewController>& modalViewController() const { return modal_; }
  static constexpr double kModalTransitionDuration = 0.3;

  bool hidesBottomBarWhenPushed() const { return hidesBottomBarWhenPushed_; }
  void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBarWhenPushed_ = hides; }
  // Only portrait unless a subclass says otherwise.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }
  InterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }

  Responder* nextResponder() const override;

 protected:
  // For containers: links a child controller to this one (null unlinks).
  static void setParent(ViewController& child, ViewController* parent) { child.parent_ = parent; }
  // For subclasses of containers that track whether they show.
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

 private:
  std::shared_ptr<View> view_;
  String title_;
  std::shared_ptr<TabBarItem> tabBarItem_;
  std::shared_ptr<NavigationItem> navigationItem_;
  ViewController* parent_ = nullptr;
  ViewController* presenter_ = nullptr;
  std::shared_ptr<ViewController> modal_;
  bool hidesBottomBarWhenPushed_ = false;
  InterfaceOrientation interfaceOrientation_ = InterfaceOrientation::Portrait;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

}  // namespace platform
