/*
 * Keeps a list of controllers with one selected index, and puts the selected one's view in a
 * content area above the tab bar. Taps on the bar and selections in code go through the same
 * switching routine, which differs in whether the delegate is involved. Replacing the list can
 * also change the selected controller, and then swaps the views in the same order. Appearance
 * messages sent to this controller are passed on to the selected one, and the recorded appearance
 * state decides whether a switch sends messages of its own.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace platform {

// Lays out the tab bar and the content area itself, also when its owner turned off the
// autoresizing of its subviews.
class TabBarController::ContainerView : public View {
 public:
  ContainerView(const Rect& frame, TabBarController* owner) : View(frame), owner_(owner) {}
  const char* className() const override { return "TabBarControllerView"; }
  void layoutSubviews() override {
    if (owner_) owner_->layoutContainer();
  }
  // Not owned. The controller's destructor sets it to null, since the view can outlive the
  // controller and still be laid out.
  TabBarController* owner_;
};

TabBarController::TabBarController() : tabBar_(std::make_shared<TabBar>()) {
  // The handler holds a bare pointer to this controller, so the destructor has to take it off a
  // bar that others may still share.
  tabBar_->setSelectionHandler([this](size_t index) { select(index, true); });
}

TabBarController::~TabBarController() {
  tabBar_->setSelectionHandler(nullptr);
  // The check comes first so that asking for the view does not load one during destruction.
  if (isViewLoaded())
    if (auto* c = dynamic_cast<ContainerView*>(view().get())) c->owner_ = nullptr;
  for (auto& c : controllers_) setParent(*c, nullptr);
}

int32_t TabBarController::selectedIndex() const {
  return controllers_.empty() ? kNotFound : int32_t(selected_);
}

ViewController* TabBarController::selectedViewController() const {
  return controllers_.empty() ? nullptr : controllers_[selected_].get();
}

// Setting the items may clear the bar's selection when the old item is gone, so the selected item
// is set again afterwards, or null when there are no tabs.
void TabBarController::refreshTabBar() {
  std::vector<std::shared_ptr<TabBarItem>> items;
  for (auto& c : controllers_) items.push_back(c->sharedTabBarItem());
  tabBar_->setItems(std::move(items));
  tabBar_->setSelectedItem(controllers_.empty() ? nullptr : &controllers_[selected_]->tabBarItem());
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                          bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::erase(controllers, nullptr);
  // A shared copy, since replacing the list below may drop the last other reference while the old
  // controller still has messages to receive.
  auto old = selectedViewController() ? controllers_[selected_] : nullptr;
  // Controllers that are in both lists keep their parent; those that leave lose it.
  for (auto& c : controllers_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end())
      setParent(*c, nullptr);
  controllers_ = std::move(controllers);
  for (auto& c : controllers_) setParent(*c, this);
  // The index is kept, not the controller. From A, B, C with C selected, a new list A, B selects
  // A; from A, B with A selected, a new list B, A selects B.
  if (selected_ >= controllers_.size()) selected_ = 0;
  refreshTabBar();
  auto now = controllers_.empty() ? nullptr : controllers_[selected_];
  // The same controller at the selected index keeps its view in place and gets no appearance
  // messages.
  if (old == now) return;
  const bool showing = isShowing() && isViewLoaded();
  if (now && isViewLoaded()) now->view();
  if (showing && old) old->viewWillDisappear(animated);
  if (showing && now) now->viewWillAppear(animated);
  if (isViewLoaded()) {
    // The old view is removed only if it still sits in the content area; it may have been moved to
    // another parent meanwhile.
    if (old && old->isViewLoaded() && old->view()->superview() == content_.get())
      old->view()->removeFromSuperview();
    if (now) {
      auto v = now->view();
      v->setFrame(content_->bounds());
      v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
      content_->addSubview(v);
    }
  }
  if (showing && old) old->viewDidDisappear(animated);
  if (showing && now) now->viewDidAppear(animated);
}

void TabBarController::setSelectedIndex(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The negative case is tested before the cast, which would turn it into a huge index. kNotFound
  // is dropped here too unless there were that many tabs.
  if (index < 0 || size_t(index) >= controllers_.size()) return;
  select(size_t(index), false);
}

// A controller that is not among the tabs, or null, leaves the selection as it was.
void TabBarController::setSelectedViewController(const ViewController* controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < controllers_.size(); ++i)
    if (controllers_[i].get() == controller) return select(i, false);
}

void TabBarController::select(size_t index, bool byUser) {
  if (index >= controllers_.size()) return;
  // Delegate and appearance calls may release this controller or the target; both are held until
  // the method ends.
  auto keep = weak_from_this().lock();
  auto target = controllers_[index];
  if (byUser && delegate_ && !delegate_->tabBarControllerShouldSelectViewController(*this, *target))
    return;
  // Selecting the current tab in code does nothing. A tap on it pops a navigation controller to
  // its root and still tells the delegate.
  if (index == selected_) {
    if (byUser) {
      if (auto* nav = dynamic_cast<NavigationController*>(target.get()))
        nav->popToRootViewControllerAnimated(true);
      if (delegate_) delegate_->tabBarControllerDidSelectViewController(*this, *target);
    }
    return;
  }
  auto old = controllers_[selected_];
  const bool showing = isShowing() && isViewLoaded();
  if (isViewLoaded()) target->view();  // loaded before it hears that it will appear
  if (showing) old->viewWillDisappear(false);
  if (showing) target->viewWillAppear(false);
  // The index changes between the will and did messages: during viewWillAppear the old controller
  // is still the selected one, during viewDidAppear the new one is.
  selected_ = index;
  tabBar_->setSelectedItem(&target->tabBarItem());
  if (isViewLoaded()) {
    if (old->isViewLoaded() && old->view()->superview() == content_.get())
      old->view()->removeFromSuperview();
    auto v = target->view();
    v->setFrame(content_->bounds());
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    content_->addSubview(v);
  }
  if (showing) old->viewDidDisappear(false);
  if (showing) target->viewDidAppear(false);
  if (byUser && delegate_) delegate_->tabBarControllerDidSelectViewController(*this, *target);
}

void TabBarController::loadView() {
  auto container = std::make_shared<ContainerView>(Screen::mainScreen().applicationFrame(), this);
  content_ = std::make_shared<View>(container->bounds());
  content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  container->addSubview(content_);
  container->addSubview(tabBar_);
  // The container is set before the selected controller's view is asked for and before
  // layoutContainer, which returns early while no view is loaded.
  setView(container);
  if (ViewController* selected = selectedViewController()) {
    auto v = selected->view();
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    content_->addSubview(v);
  }
  layoutContainer();
}

// In a container 320 x 460 the bar lies at y 411 and the content is 411 high. A container lower
// than the bar gives the content height 0, not a negative one.
void TabBarController::layoutContainer() {
  if (!isViewLoaded() || !content_) return;
  const Rect b = view()->bounds();
  tabBar_->setFrame(Rect(0, b.size.height - TabBar::kHeight, b.size.width, TabBar::kHeight));
  content_->setFrame(Rect(0, 0, b.size.width, std::max(0.0f, b.size.height - TabBar::kHeight)));
  for (const auto& sub : content_->subviews()) sub->setFrame(content_->bounds());
}

void TabBarController::viewWillAppear(bool animated) {
  // Set before the message is passed on, so isShowing is already true when the selected controller
  // hears of it.
  appearance_ = Appearance::Appearing;
  view();
  if (ViewController* c = selectedViewController()) c->viewWillAppear(animated);
}

void TabBarController::viewDidAppear(bool animated) {
  appearance_ = Appearance::Appeared;
  if (ViewController* c = selectedViewController()) c->viewDidAppear(animated);
}

void TabBarController::viewWillDisappear(bool animated) {
  // isShowing is false from here on, so a tab switched during the disappearance sends no
  // appearance messages.
  appearance_ = Appearance::Disappearing;
  if (ViewController* c = selectedViewController()) c->viewWillDisappear(animated);
}

void TabBarController::viewDidDisappear(bool animated) {
  appearance_ = Appearance::Disappeared;
  if (ViewController* c = selectedViewController()) c->viewDidDisappear(animated);
}

}  // namespace platform
