#pragma once
// A horizontal slider: a value between a minimum and a maximum, a thumb that a touch drags
// along the track, and ValueChanged on every move (continuous) or when the touch ends.
// Setting the value in code sends nothing, as on the device.
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"

namespace platform {

class Slider : public Control {
 public:
  Slider();
  explicit Slider(const Rect& frame);
  const char* className() const override { return "Slider"; }

  float value() const { return value_; }
  // Clamped to the range; `animated` only matters for looks.
  void setValue(float value, bool animated = false);
  float minimumValue() const { return minimum_; }
  // The value is clamped into a changed range.
  void setMinimumValue(float minimum);
  float maximumValue() const { return maximum_; }
  void setMaximumValue(float maximum);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }

  // Per control state; the normal state's image stands in for a state without one.
  void setThumbImage(ImagePtr image, uint32_t state = ControlState::Normal);
  ImagePtr thumbImageForState(uint32_t state) const;
  ImagePtr currentThumbImage() const { return thumbImageForState(this->state()); }

  // The thumb's rectangle at the current value, and the value under an x in the bounds.
  Rect thumbRect() const;
  float valueForX(float x) const;

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  // The thumb's size when it has no image.
  static constexpr float kThumbSize = 23;

 private:
  Size thumbSize() const;
  // Moves to the touch's x; sends ValueChanged when `send` and the value moved.
  void track(const TouchSet& touches, bool send);

  float value_ = 0, minimum_ = 0, maximum_ = 1;
  bool continuous_ = true, movedSinceSend_ = false;
  ImagePtr thumbNormal_, thumbHighlighted_, thumbDisabled_, thumbSelected_;
};

}  // namespace platform
