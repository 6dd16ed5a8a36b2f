/*
 * Implements the setters of the tab bar and navigation items, and a controller that creates its
 * view on first request and shows another controller modally. Each item setter stores its value
 * and then calls changed(). A controller and its view point at each other, and the view's raw back
 * link is cleared whenever the pair separates. Presenting and dismissing update the controller
 * links first, then run the will callbacks, and run the did callbacks either at once or from a run
 * loop timer as long as the transition.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Items

void TabBarItem::setTitle(String title) {
  // The value is stored before changed() runs, so whatever reacts to it reads the new title. There
  // is no equality test: setting the same title again still reports a change.
  title_ = std::move(title);
  changed();
}

void TabBarItem::setImage(ImagePtr image) {
  image_ = std::move(image);
  changed();
}

void TabBarItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void TabBarItem::setBadgeValue(std::optional<String> value) {
  badgeValue_ = std::move(value);
  changed();
}

void NavigationItem::setTitle(String title) {
  title_ = std::move(title);
  changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}

// The flag has no effect here: the item is swapped at once either way.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  (void)animated;
  left_ = std::move(item);
  changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated) {
  (void)animated;
  right_ = std::move(item);
  changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool animated) {
  (void)animated;
  hidesBackButton_ = hides;
  changed();
}

// ---------------------------------------------------------------------------------------------
// ViewController

ViewController::ViewController() = default;

ViewController::~ViewController() {
  // The view is shared and may outlive its controller, so its raw link must not dangle. The
  // comparison leaves the link alone when another controller has since taken the view.
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  if (modal_) {
    setParent(*modal_, nullptr);
    modal_->presenter_ = nullptr;
  }
}

String ViewController::description() const {
  return format(u"<%s: %p>", className(), static_cast<const void*>(this));
}

std::shared_ptr<View> ViewController::view() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view_) {
    // An override of loadView must hand over its view with setView before calling view(): view_ is
    // still null here, so view() would start loading again. If it sets nothing, the next line
    // supplies a plain view.
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (view_ && view_->viewController_ == this) view_->viewController_ = nullptr;
  view_ = std::move(view);
  if (view_) view_->viewController_ = this;
}

void ViewController::loadView() {
  setView(std::make_shared<View>(Screen::mainScreen().applicationFrame()));
}

void ViewController::didReceiveMemoryWarning() {
  // Only a view outside any superview is dropped. The next view() call loads a new one and runs
  // viewDidLoad again, so that hook can run more than once per controller.
  if (view_ && !view_->superview()) {
    setView(nullptr);
    viewDidUnload();
  }
}

void ViewController::setTitle(const String& title) {
  OMBRIX_CHECK_MAIN_THREAD();
  title_ = title;
  // Both items are created here if they did not exist, and titles set on them separately are
  // overwritten.
  navigationItem().setTitle(title);
  tabBarItem().setTitle(title);
}

TabBarItem& ViewController::tabBarItem() {
  return *sharedTabBarItem();
}

const std::shared_ptr<TabBarItem>& ViewController::sharedTabBarItem() {
  if (!tabBarItem_) tabBarItem_ = std::make_shared<TabBarItem>(title_, nullptr, 0);
  return tabBarItem_;
}

void ViewController::setTabBarItem(std::shared_ptr<TabBarItem> item) {
  // A null item is accepted: the next sharedTabBarItem() call then builds a default one from
  // title_.
  tabBarItem_ = std::move(item);
  if (auto* tabs = tabBarController()) tabs->refreshTabBar();
}

NavigationItem& ViewController::navigationItem() {
  return *sharedNavigationItem();
}

const std::shared_ptr<NavigationItem>& ViewController::sharedNavigationItem() {
  if (!navigationItem_) {
    navigationItem_ = std::make_shared<NavigationItem>();
    navigationItem_->setTitle(title_);
  }
  return navigationItem_;
}

NavigationController* ViewController::navigationController() const {
  // The search starts at the parent, so a navigation controller does not find itself, and the
  // nearest one wins.
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

TabBarController* ViewController::tabBarController() const {
  for (ViewController* p = parent_; p; p = p->parent_)
    if (auto* tabs = dynamic_cast<TabBarController*>(p)) return tabs;
  return nullptr;
}

Responder* ViewController::nextResponder() const {
  // Reads view_ rather than view(), so walking the responder chain never loads a view.
  return view_ ? view_->superview() : nullptr;
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller,
                                                bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!controller || modal_ || controller.get() == this) return;
  Window* window = view_ ? view_->window() : nullptr;
  if (!window) window = Application::shared().keyWindow();
  modal_ = controller;
  setParent(*controller, this);
  controller->presenter_ = this;
  // With no window the presentation is still recorded in modal_, but nothing is shown and no
  // appearance callbacks run.
  if (!window) return;

  // Without a shared owner nothing could keep this controller alive until a timer fires.
  auto self = weak_from_this().lock();
  if (!self) animated = false;
  ViewController* presenter = this;
  auto modalView = controller->view();
  const Rect area = Application::shared().isStatusBarHidden()
                        ? Screen::mainScreen().bounds()
                        : Screen::mainScreen().applicationFrame();
  modalView->setFrame(window->convertRectFromView(area, nullptr));
  viewWillDisappear(animated);
  controller->viewWillAppear(animated);
  window->addSubview(modalView);
  // The captured shared pointers keep both controllers alive until the timer fires. When self is
  // null, animated is already false, so the raw presenter is used only within this call.
  auto done = [self, presenter, controller, animated] {
    presenter->viewDidDisappear(animated);
    controller->viewDidAppear(animated);
  };
  if (!animated) return done();
  Transition t;
  t.type = kTransitionMoveIn;
  t.subtype = kTransitionFromTop;
  t.duration = kModalTransitionDuration;
  modalView->layer().addAnimation(t);
  RunLoop::current().addTimer(kModalTransitionDuration, done);
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!modal_) {
    // A presented controller with no modal of its own passes the request to its presenter. If A
    // shows B and B shows C, calling this on B removes C; calling it on B again removes B.
    if (presenter_ && presenter_->modal_.get() == this)
      presenter_->dismissModalViewControllerAnimated(animated);
    return;
  }
  auto self = weak_from_this().lock();
  if (!self) animated = false;
  ViewController* presenter = this;
  // This local reference keeps the controller alive once modal_ is cleared.
  auto controller = modal_;
  modal_ = nullptr;
  setParent(*controller, nullptr);
  controller->presenter_ = nullptr;
  if (!controller->isViewLoaded() || !controller->view()->window()) return;
  controller->viewWillDisappear(animated);
  viewWillAppear(animated);
  auto done = [self, presenter, controller, animated] {
    // The view stays in the window until the transition ends. Loading is checked again because
    // view() would create a new view if the old one was dropped meanwhile.
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    controller->viewDidDisappear(animated);
    presenter->viewDidAppear(animated);
  };
  if (!animated) return done();
  Transition t;
  t.type = kTransitionReveal;
  t.subtype = kTransitionFromBottom;
  t.duration = kModalTransitionDuration;
  controller->view()->layer().addAnimation(t);
  RunLoop::current().addTimer(kModalTransitionDuration, done);
}

}  // namespace platform
