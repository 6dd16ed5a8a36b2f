/*
 * Keeps a stack of view controllers in step with the items of a navigation bar and shows the top
 * controller's view in the area beside the bar. Each change to the stack first updates stack_ and
 * the bar, then goes through transition(), which swaps the views and sends the appearance and
 * delegate calls. The controller's own appearance callbacks pass on to the top controller and
 * record in appearance_ whether transition() should send such calls at all. The bar's back button
 * comes back in through popViewControllerAnimated(). Views are made only when first needed, so the
 * stack can be filled and changed before there is anything to lay out.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Screen.h"

namespace platform {

// The navigation controller's view: lays out the bar and the content area itself, so that it
// also keeps them right when its owner turns off the autoresizing of its subviews.
class NavigationController::ContainerView : public View {
 public:
  ContainerView(const Rect& frame, NavigationController* owner) : View(frame), owner_(owner) {}
  const char* className() const override { return "NavigationControllerView"; }
  void layoutSubviews() override {
    if (owner_) owner_->layoutContainer();
  }
  NavigationController* owner_;
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>()) {
  // A bare pointer is captured here, so the destructor has to clear the action: the bar is shared
  // and can outlive this controller.
  bar_->setBackAction([this] { popViewControllerAnimated(true); });
  if (root) {
    setParent(*root, this);
    stack_.push_back(root);
    bar_->pushNavigationItem(root->sharedNavigationItem());
    // This is the root's own item, not a copy, so the tab follows the root until setTitle() puts a
    // separate item in its place.
    setTabBarItem(root->sharedTabBarItem());
    showsRootTabBarItem_ = true;
  }
}

void NavigationController::setTitle(const String& title) {
  // Only the first title makes a new item; later ones go straight to the base class.
  if (showsRootTabBarItem_) {
    showsRootTabBarItem_ = false;
    // The tab keeps the root's picture: only the title becomes its own.
    const ImagePtr image = stack_.empty() ? nullptr : stack_.front()->tabBarItem().image();
    setTabBarItem(std::make_shared<TabBarItem>(title, image, 0));
  }
  ViewController::setTitle(title);
}

NavigationController::~NavigationController() {
  bar_->setBackAction(nullptr);
  // Checked first because view() would otherwise load a view during destruction. The container may
  // be held elsewhere, so its pointer back is cleared as well.
  if (isViewLoaded())
    if (auto* c = dynamic_cast<ContainerView*>(view().get())) c->owner_ = nullptr;
  for (auto& c : stack_) setParent(*c, nullptr);
}

ViewController* NavigationController::visibleViewController() const {
  ViewController* top = topViewController();
  // What this controller presents itself comes before what its top controller presents.
  if (modalViewController()) return modalViewController().get();
  if (top && top->modalViewController()) return top->modalViewController().get();
  return top;
}

void NavigationController::loadView() {
  auto container = std::make_shared<ContainerView>(Screen::mainScreen().applicationFrame(), this);
  content_ = std::make_shared<View>(container->bounds());
  content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  container->addSubview(content_);
  // Added after the content, so the bar lies in front of it.
  container->addSubview(bar_);
  setView(container);
  if (ViewController* top = topViewController()) {
    auto v = top->view();
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    content_->addSubview(v);
  }
  layoutContainer();
}

void NavigationController::layoutContainer() {
  // Layout can be asked for before loadView() has set the view. Returning here also keeps view()
  // below from starting a load.
  if (!isViewLoaded() || !content_) return;
  const Rect b = view()->bounds();
  bar_->setHidden(barHidden_);
  bar_->setFrame(Rect(0, 0, b.size.width, NavigationBar::kHeight));
  const float top = barHidden_ ? 0 : NavigationBar::kHeight;
  // In a view 320 by 460 the content starts at y 44 and is 416 high; with the bar hidden it starts
  // at 0 and takes all 460. A view lower than the bar gives height 0, not a negative one.
  content_->setFrame(Rect(0, top, b.size.width, std::max(0.0f, b.size.height - top)));
  for (const auto& sub : content_->subviews()) sub->setFrame(content_->bounds());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)animated;
  // Before the view is loaded only the flag changes; loadView() applies it through its own layout.
  barHidden_ = hidden;
  layoutContainer();
}

void NavigationController::syncBarItems() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (auto& c : stack_) items.push_back(c->sharedNavigationItem());
  bar_->setItems(std::move(items));
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      bool forward) {
  // Reached when setViewControllers() keeps the same top: the bar is already updated, and neither
  // the controllers nor the delegate hear anything.
  if (from == to) return;
  // Read once and captured below, so each "will" call gets its "did" call even if this controller
  // stops showing while the slide runs.
  const bool showing = isShowing() && isViewLoaded();
  if (to && isViewLoaded()) to->view();  // loaded before it hears that it will appear
  if (to && delegate_) delegate_->navigationControllerWillShowViewController(*this, *to, animated);
  if (showing && from) from->viewWillDisappear(animated);
  if (showing && to) to->viewWillAppear(animated);
  if (isViewLoaded()) {
    // The view is removed only if it is still in the content area, as it may have been given
    // another parent meanwhile.
    if (from && from->isViewLoaded() && from->view()->superview() == content_.get())
      from->view()->removeFromSuperview();
    if (to) {
      auto v = to->view();
      v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
      v->setFrame(content_->bounds());
      content_->addSubview(v);
    }
  }
  auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
  NavigationController* nav = this;
  // The captured pointers keep both controllers, and this one when it has a shared owner, alive
  // until the timer fires. The delegate is read only when this runs, so one set or cleared during
  // the slide is respected.
  auto done = [self, nav, from, to, animated, showing] {
    if (showing && from) from->viewDidDisappear(animated);
    if (showing && to) to->viewDidAppear(animated);
    if (to && nav->delegate_)
      nav->delegate_->navigationControllerDidShowViewController(*nav, *to, animated);
  };
  // Without a shared owner nothing could keep this controller alive until a timer fires.
  if (!animated || !isViewLoaded() || !self) return done();
  Transition t;
  t.type = kTransitionPush;
  // A push slides in from the right, a pop from the left.
  t.subtype = forward ? kTransitionFromRight : kTransitionFromLeft;
  t.duration = kTransitionDuration;
  content_->layer().addAnimation(t);
  RunLoop::current().addTimer(kTransitionDuration, done);
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller,
                                              bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  auto from = stack_.empty() ? nullptr : stack_.back();
  setParent(*controller, this);
  stack_.push_back(controller);
  bar_->pushNavigationItem(controller->sharedNavigationItem(), animated);
  // The first controller has nothing to slide over, so it appears at once.
  transition(from, controller, animated && from != nullptr, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (stack_.size() < 2) return nullptr;
  // Copied before pop_back(), since the stack may hold the last reference to the controller.
  auto from = stack_.back();
  stack_.pop_back();
  bar_->popNavigationItemAnimated(animated);
  transition(from, stack_.back(), animated, false);
  // The parent is cleared after transition(), so the leaving controller still has it in
  // viewWillDisappear(). When animated, its viewDidDisappear() comes later, with no parent.
  setParent(*from, nullptr);
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto it = std::find_if(stack_.begin(), stack_.end(),
                         [controller](const auto& c) { return c.get() == controller; });
  // Not found, or already on top: nothing to pop.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  // With A, B, C, D on the stack and B asked for, this holds C and D in stack order. Only D, the
  // old top, gets disappearance calls, as C was not showing.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  auto from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  syncBarItems();
  transition(from, stack_.back(), animated, false);
  for (auto& c : popped) setParent(*c, nullptr);
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(
    std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::erase(controllers, nullptr);
  auto from = stack_.empty() ? nullptr : stack_.back();
  // Controllers missing from the new list lose their parent; those in both lists keep it and stay
  // in place as the list is replaced.
  for (auto& c : stack_)
    if (std::find(controllers.begin(), controllers.end(), c) == controllers.end())
      setParent(*c, nullptr);
  stack_ = std::move(controllers);
  for (auto& c : stack_) setParent(*c, this);
  syncBarItems();
  // An empty list gives a null target: the old top's view is removed and nothing takes its place.
  transition(from, stack_.empty() ? nullptr : stack_.back(), animated && from, true);
}

void NavigationController::viewWillAppear(bool animated) {
  // Set before the calls below, so a push made from one of them already counts as showing and
  // sends its own appearance calls.
  appearance_ = Appearance::Appearing;
  // Called for its effect: it loads the view, and with it the top controller's, before that one
  // hears that it will appear.
  view();
  if (auto top = stack_.empty() ? nullptr : stack_.back()) {
    if (delegate_) delegate_->navigationControllerWillShowViewController(*this, *top, animated);
    top->viewWillAppear(animated);
  }
}

void NavigationController::viewDidAppear(bool animated) {
  appearance_ = Appearance::Appeared;
  // The shared copy keeps the top controller alive through both calls, even if it is popped during
  // the first.
  if (auto top = stack_.empty() ? nullptr : stack_.back()) {
    top->viewDidAppear(animated);
    if (delegate_) delegate_->navigationControllerDidShowViewController(*this, *top, animated);
  }
}

void NavigationController::viewWillDisappear(bool animated) {
  // From here isShowing() is false: a push or pop still swaps views and tells the delegate, but
  // sends no appearance calls.
  appearance_ = Appearance::Disappearing;
  if (ViewController* top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
  appearance_ = Appearance::Disappeared;
  if (ViewController* top = topViewController()) top->viewDidDisappear(animated);
}

}  // namespace platform
