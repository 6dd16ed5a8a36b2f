#pragma once
// Controls: states (normal, highlighted, disabled, selected), touch tracking that turns the
// touches of the control's own view into control events, and target-action.
//
// An action is a callback registered for a set of events under a target identity; the
// target is not retained (as on the device, a target removes itself, or outlives the
// control). Actions run in the order they were added.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform {

struct ControlEvents {
  static constexpr uint32_t TouchDown = 1 << 0;
  static constexpr uint32_t TouchDownRepeat = 1 << 1;
  static constexpr uint32_t TouchDragInside = 1 << 2;
  static constexpr uint32_t TouchDragOutside = 1 << 3;
  static constexpr uint32_t TouchDragEnter = 1 << 4;
  static constexpr uint32_t TouchDragExit = 1 << 5;
  static constexpr uint32_t TouchUpInside = 1 << 6;
  static constexpr uint32_t TouchUpOutside = 1 << 7;
  static constexpr uint32_t TouchCancel = 1 << 8;
  static constexpr uint32_t ValueChanged = 1 << 12;
  static constexpr uint32_t EditingDidBegin = 1 << 16;
  static constexpr uint32_t EditingChanged = 1 << 17;
  static constexpr uint32_t EditingDidEnd = 1 << 18;
  static constexpr uint32_t EditingDidEndOnExit = 1 << 19;
  static constexpr uint32_t AllTouchEvents = 0x00000FFF;
  static constexpr uint32_t AllEditingEvents = 0x000F0000;
  static constexpr uint32_t AllEvents = 0xFFFFFFFF;
};

struct ControlState {
  static constexpr uint32_t Normal = 0;
  static constexpr uint32_t Highlighted = 1 << 0;
  static constexpr uint32_t Disabled = 1 << 1;
  static constexpr uint32_t Selected = 1 << 2;
};

enum class ControlContentHorizontalAlignment : int32_t {
  Center = 0,
  Left = 1,
  Right = 2,
  Fill = 3
};
enum class ControlContentVerticalAlignment : int32_t { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  Control();
  explicit Control(const Rect& frame);
  const char* className() const override { return "Control"; }

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // The combination of the flags above.
  uint32_t state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
  ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ControlContentVerticalAlignment a);

  // `target` identifies the registration for removeTarget (it may be null).
  void addTarget(const void* target, Action action, uint32_t controlEvents);
  void addAction(Action action, uint32_t controlEvents) {
    addTarget(nullptr, std::move(action), controlEvents);
  }
  // Removes the target's actions for those events (a null target: every target's).
  void removeTarget(const void* target, uint32_t controlEvents = ControlEvents::AllEvents);
  // The events that have at least one action.
  uint32_t allControlEvents() const;
  size_t actionCount(uint32_t controlEvents = ControlEvents::AllEvents) const;
  // Runs the actions of those events, also for a disabled control.
  void sendActionsForControlEvents(uint32_t controlEvents);

  bool acceptsTouches() const override { return View::acceptsTouches() && enabled_; }

  // Tracking turns touches that began in this control into its events.
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;

  // The area in which a moving touch still counts as inside: the bounds grown by this much.
  static constexpr float kTouchSlop = 70;

 protected:
  // Called when a state flag changed (redraw, relayout).
  virtual void stateDidChange() { setNeedsDisplay(); }

 private:
  struct Target {
    const void* target;
    Action action;
    uint32_t events;
  };
  bool ownTouch(const TouchSet& touches) const;

  bool enabled_ = true, selected_ = false, highlighted_ = false;
  bool tracking_ = false, touchInside_ = false;
  ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
  ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
  std::vector<Target> targets_;
};

}  // namespace platform
