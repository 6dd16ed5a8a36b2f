#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

Slider::Slider() = default;
Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(float value, bool /*animated*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // NaN would stick: clamp() keeps it. The minimum stands in for it.
  const float v = std::isnan(value) ? minimum_ : std::clamp(value, minimum_, maximum_);
  if (v == value_) return;
  value_ = v;
  setNeedsDisplay();
}

void Slider::setMinimumValue(float minimum) {
  OMBRIX_CHECK_MAIN_THREAD();
  minimum_ = minimum;
  if (maximum_ < minimum_) maximum_ = minimum_;
  setValue(value_);
}

void Slider::setMaximumValue(float maximum) {
  OMBRIX_CHECK_MAIN_THREAD();
  maximum_ = maximum;
  if (minimum_ > maximum_) minimum_ = maximum_;
  setValue(value_);
}

void Slider::setThumbImage(ImagePtr image, uint32_t state) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (state & ControlState::Disabled)
    thumbDisabled_ = std::move(image);
  else if (state & ControlState::Highlighted)
    thumbHighlighted_ = std::move(image);
  else if (state & ControlState::Selected)
    thumbSelected_ = std::move(image);
  else
    thumbNormal_ = std::move(image);
  setNeedsDisplay();
}

ImagePtr Slider::thumbImageForState(uint32_t state) const {
  const ImagePtr* pick = &thumbNormal_;
  if (state & ControlState::Disabled)
    pick = &thumbDisabled_;
  else if (state & ControlState::Highlighted)
    pick = &thumbHighlighted_;
  else if (state & ControlState::Selected)
    pick = &thumbSelected_;
  return *pick ? *pick : thumbNormal_;
}

Size Slider::thumbSize() const {
  if (auto image = currentThumbImage()) return image->size();
  return Size{kThumbSize, kThumbSize};
}

Rect Slider::thumbRect() const {
  const Size t = thumbSize();
  const Rect b = bounds();
  const float travel = std::max(0.0f, b.size.width - t.width);
  const float range = maximum_ - minimum_;
  const float fraction = range > 0 ? (value_ - minimum_) / range : 0;
  return Rect(b.origin.x + travel * fraction, b.midY() - t.height / 2, t.width, t.height);
}

float Slider::valueForX(float x) const {
  const Size t = thumbSize();
  const Rect b = bounds();
  const float travel = b.size.width - t.width;
  if (!(travel > 0)) return minimum_;
  const float fraction = std::clamp((x - b.origin.x - t.width / 2) / travel, 0.0f, 1.0f);
  return minimum_ + fraction * (maximum_ - minimum_);
}

void Slider::track(const TouchSet& touches, bool send) {
  const float before = value_;
  setValue(valueForX(touches.front()->locationInView(this).x));
  if (value_ != before) movedSinceSend_ = true;
  if (send && movedSinceSend_) {
    movedSinceSend_ = false;
    sendActionsForControlEvents(ControlEvents::ValueChanged);
  }
}

void Slider::touchesBegan(const TouchSet& touches, const Event& event) {
  Control::touchesBegan(touches, event);
  if (!isTracking()) return;
  auto keep = weak_from_this().lock();
  movedSinceSend_ = false;
  track(touches, continuous_);
}

void Slider::touchesMoved(const TouchSet& touches, const Event& event) {
  const bool wasTracking = isTracking();
  Control::touchesMoved(touches, event);
  if (!wasTracking || touches.empty() || touches.front()->view() != this) return;
  auto keep = weak_from_this().lock();
  track(touches, continuous_);
}

void Slider::touchesEnded(const TouchSet& touches, const Event& event) {
  const bool wasTracking = isTracking() && !touches.empty() && touches.front()->view() == this;
  auto keep = weak_from_this().lock();
  if (wasTracking) track(touches, true);
  Control::touchesEnded(touches, event);
}

void Slider::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
  const Rect b = bounds();
  const Rect thumb = thumbRect();
  const float trackHeight = 4;
  const Rect track(b.origin.x + thumb.size.width / 2, b.midY() - trackHeight / 2,
                   std::max(0.0f, b.size.width - thumb.size.width), trackHeight);
  // The filled part up to the thumb, the rest light.
  context.setFillColor(Color::rgb(0.2f, 0.45f, 0.9f));
  context.fillRect(
      Rect(track.origin.x, track.origin.y, thumb.midX() - track.origin.x, track.size.height));
  context.setFillColor(Color::grey(0.8f));
  context.fillRect(
      Rect(thumb.midX(), track.origin.y, track.maxX() - thumb.midX(), track.size.height));
  if (auto image = currentThumbImage()) {
    context.drawImage(thumb, *image);
    return;
  }
  context.setFillColor(Color::white());
  context.fillEllipseInRect(thumb);
  context.setStrokeColor(Color::grey(0.6f));
  context.setLineWidth(1);
  context.beginPath();
  context.addEllipseInRect(thumb.insetBy(0.5f, 0.5f));
  context.strokePath();
}

}  // namespace platform
