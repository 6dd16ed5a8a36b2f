#pragma once
// Touches, events and the responder chain. A touch is delivered to the view that the window's
// hit test found when it began; a view that does not handle a phase passes it on to its next
// responder (its view controller when it is one's root view, else its superview).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/Geometry.h"

namespace platform {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  // Taps counted at this spot, as the device counts a double tap.
  int32_t tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }
  // The view the touch began in, and its window.
  View* view() const;
  Window* window() const;

  // The touch's position in the view's coordinates (null: the window's).
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;

  // For the window that delivers touches, and for tests that build touches by hand.
  void set(TouchPhase phase, Point windowLocation, double timestamp);
  void setView(const std::shared_ptr<View>& view);
  void setWindow(const std::shared_ptr<View>& window);
  void setTapCount(int32_t count) { tapCount_ = count; }
  Point windowLocation() const { return location_; }
  // How far a finger may wander and still tap: past it the touch is a drag or a swipe.
  static constexpr float kTapSlop = 10;
  // Whether the touch has been ever farther than kTapSlop from where it began.
  bool hasStrayed() const { return strayed_; }

 private:
  TouchPhase phase_ = TouchPhase::Began;
  int32_t tapCount_ = 1;
  double timestamp_ = 0;
  Point location_, previous_, began_;
  bool strayed_ = false;
  std::weak_ptr<View> view_;
  std::weak_ptr<View> window_;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

struct Event {
  double timestamp = 0;
  TouchSet touches;
};

class Responder {
 public:
  virtual ~Responder() = default;

  virtual Responder* nextResponder() const { return nullptr; }

  // The default implementations pass the touches on to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);
};

}  // namespace platform
