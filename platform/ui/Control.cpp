/*
 * Turns touches and flag changes into event masks and runs the registered actions that match them.
 * touchesBegan opens a tracking session, and the move, end and cancel handlers do nothing for the
 * control's own touch without one. Each handler updates the flags before it sends events, so an
 * action reads the new state from its sender. Flag setters report through stateDidChange, where
 * subclasses react.
 */
#include "platform/ui/Control.h"
#include "platform/foundation/ThreadChecker.h"

namespace platform {

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}

void Control::setEnabled(bool enabled) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Setting the same value again stops here, so stateDidChange marks a real change; the other flag
  // setters do likewise.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (selected == selected_) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  stateDidChange();
}

// The flags combine as bits: highlighted and selected gives 1 | 4 = 5. The enabled flag is stored
// positively and so is inverted for the Disabled bit.
uint32_t Control::state() const {
  uint32_t s = ControlState::Normal;
  if (highlighted_) s |= ControlState::Highlighted;
  if (!enabled_) s |= ControlState::Disabled;
  if (selected_) s |= ControlState::Selected;
  return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
}

void Control::addTarget(const void* target, Action action, uint32_t controlEvents) {
  OMBRIX_CHECK_MAIN_THREAD();
  // An empty std::function would throw when called, and a registration with no events could never
  // run.
  if (!action || controlEvents == 0) return;
  targets_.push_back(Target{target, std::move(action), controlEvents});
}

void Control::removeTarget(const void* target, uint32_t controlEvents) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (auto it = targets_.begin(); it != targets_.end();) {
    // Actions added through addAction have a null target, so they cannot be singled out by target:
    // passing null matches every registration.
    if (target == nullptr || it->target == target) {
      // Only the given events are cleared. A registration for TouchDown and TouchUpInside (1 | 64
      // = 65) that loses TouchUpInside stays with mask 1; it is erased once nothing is left.
      it->events &= ~controlEvents;
      if (it->events == 0) {
        it = targets_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

uint32_t Control::allControlEvents() const {
  uint32_t all = 0;
  for (const auto& t : targets_) all |= t.events;
  return all;
}

// Counts registrations, not events: one action registered for two matching events counts once.
size_t Control::actionCount(uint32_t controlEvents) const {
  size_t n = 0;
  for (const auto& t : targets_)
    if (t.events & controlEvents) ++n;
  return n;
}

void Control::sendActionsForControlEvents(uint32_t controlEvents) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();  // an action may remove the control from its tree
  // Because of the copy, an action removed during this run still runs in it, and one added waits
  // for the next send. An action matching several bits of the mask runs once.
  const auto targets = targets_;        // an action may add or remove actions
  for (const auto& t : targets)
    if (t.events & controlEvents) t.action(*this);
}

// Only the first touch of the set decides; a set whose first touch belongs to another view goes to
// View's handlers.
bool Control::ownTouch(const TouchSet& touches) const {
  return !touches.empty() && touches.front()->view() == this;
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
  if (!ownTouch(touches)) return View::touchesBegan(touches, event);
  if (!enabled_) return;
  auto keep = weak_from_this().lock();
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  uint32_t events = ControlEvents::TouchDown;
  if (touches.front()->tapCount() > 1) events |= ControlEvents::TouchDownRepeat;
  sendActionsForControlEvents(events);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
  if (!ownTouch(touches)) return View::touchesMoved(touches, event);
  if (!tracking_) return;
  auto keep = weak_from_this().lock();
  const Point p = touches.front()->locationInView(this);
  // Negative insets grow the rectangle: for bounds 100 wide from 0, x from -70 to 170 still counts
  // as inside.
  const bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
  uint32_t events = inside ? ControlEvents::TouchDragInside : ControlEvents::TouchDragOutside;
  // Crossing the edge adds a bit to the drag event: moving out sends 8 | 32 = 40 in one call. The
  // comparison needs the old touchInside_, so it comes before the update.
  if (inside != touchInside_)
    events |= inside ? ControlEvents::TouchDragEnter : ControlEvents::TouchDragExit;
  touchInside_ = inside;
  setHighlighted(inside);
  sendActionsForControlEvents(events);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
  if (!ownTouch(touches)) return View::touchesEnded(touches, event);
  if (!tracking_) return;
  auto keep = weak_from_this().lock();
  const Point p = touches.front()->locationInView(this);
  const bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
  // Tracking ends before the actions run, so isTracking() is already false inside them.
  tracking_ = false;
  touchInside_ = inside;
  setHighlighted(false);
  sendActionsForControlEvents(inside ? ControlEvents::TouchUpInside
                                     : ControlEvents::TouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (!ownTouch(touches)) return View::touchesCancelled(touches, event);
  if (!tracking_) return;
  auto keep = weak_from_this().lock();
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEvents::TouchCancel);
}

}  // namespace platform
