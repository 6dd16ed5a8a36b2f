#include "platform/ui/SegmentedControl.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Label.h"

namespace platform {

SegmentedControl::SegmentedControl(const std::vector<String>& titles)
    : titles_(titles), images_(titles.size()) {
  setBackgroundColor(Color::clear());
  rebuildLabels();
}

std::shared_ptr<SegmentedControl> SegmentedControl::createWithImages(
    const std::vector<ImagePtr>& images) {
  auto control = std::make_shared<SegmentedControl>(std::vector<String>(images.size()));
  control->images_ = images;
  return control;
}

ImagePtr SegmentedControl::imageForSegmentAtIndex(int32_t index) const {
  if (index < 0 || index >= numberOfSegments()) return nullptr;
  return images_[size_t(index)];
}

void SegmentedControl::setImageForSegmentAtIndex(ImagePtr image, int32_t index) {
  if (index < 0 || index >= numberOfSegments()) return;
  images_[size_t(index)] = std::move(image);
  setNeedsDisplay();
}

String SegmentedControl::titleForSegmentAtIndex(int32_t index) const {
  if (index < 0 || index >= numberOfSegments()) return {};
  return titles_[size_t(index)];
}

void SegmentedControl::setTitleForSegmentAtIndex(const String& title, int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || index >= numberOfSegments()) return;
  titles_[size_t(index)] = title;
  labels_[size_t(index)]->setText(title);
}

void SegmentedControl::insertSegmentWithTitle(const String& title, int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  index = std::clamp(index, 0, numberOfSegments());
  titles_.insert(titles_.begin() + index, title);
  images_.insert(images_.begin() + index, nullptr);
  if (selected_ >= index) ++selected_;
  rebuildLabels();
}

void SegmentedControl::removeAllSegments() {
  OMBRIX_CHECK_MAIN_THREAD();
  titles_.clear();
  images_.clear();
  selected_ = kNoSegment;
  rebuildLabels();
}

void SegmentedControl::setSelectedSegmentIndex(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (index < 0 || index >= numberOfSegments()) index = kNoSegment;
  if (index == selected_) return;
  selected_ = index;
  setNeedsLayout();
  setNeedsDisplay();
  // As on the device, selecting a segment in code tells the targets; clearing does not.
  if (index != kNoSegment) {
    auto keep = weak_from_this().lock();
    sendActionsForControlEvents(ControlEvents::ValueChanged);
  }
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style) {
  style_ = style;
  setNeedsLayout();
  setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<Color> color) {
  tintColor_ = color;
  setNeedsLayout();
  setNeedsDisplay();
}

Rect SegmentedControl::rectForSegmentAtIndex(int32_t index) const {
  const int32_t n = numberOfSegments();
  if (index < 0 || index >= n) return Rect();
  const Rect b = bounds();
  const float w = b.size.width / float(n);
  return Rect(b.origin.x + w * float(index), b.origin.y, w, b.size.height);
}

int32_t SegmentedControl::segmentAtPoint(Point p) const {
  for (int32_t i = 0; i < numberOfSegments(); ++i)
    if (rectForSegmentAtIndex(i).contains(p)) return i;
  return kNoSegment;
}

void SegmentedControl::rebuildLabels() {
  for (auto& label : labels_) label->removeFromSuperview();
  labels_.clear();
  for (const auto& title : titles_) {
    auto label = std::make_shared<Label>();
    label->setText(title);
    label->setFont(Font::boldSystemFont(13));
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    label->setUserInteractionEnabled(false);
    addSubview(label);
    labels_.push_back(label);
  }
  setNeedsLayout();
  setNeedsDisplay();
}

void SegmentedControl::layoutSubviews() {
  // Light titles on a dark bar or tint and on the selected segment, dark ones otherwise.
  const bool dark = style_ == SegmentedControlStyle::Bar || tintColor_.has_value();
  for (int32_t i = 0; i < numberOfSegments(); ++i) {
    Label& label = *labels_[size_t(i)];
    label.setFrame(rectForSegmentAtIndex(i).insetBy(4, 0));
    label.setTextColor(dark || i == selected_ ? Color::white() : Color::grey(0.3f));
  }
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event& event) {
  Control::touchesBegan(touches, event);
  if (!isTracking()) return;
  auto keep = weak_from_this().lock();
  const int32_t hit = segmentAtPoint(touches.front()->locationInView(this));
  if (hit == kNoSegment || (hit == selected_ && !momentary_)) return;
  selected_ = hit;
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvents::ValueChanged);
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event& event) {
  Control::touchesEnded(touches, event);
  if (momentary_) setSelectedSegmentIndex(kNoSegment);
}

void SegmentedControl::touchesCancelled(const TouchSet& touches, const Event& event) {
  Control::touchesCancelled(touches, event);
  if (momentary_) setSelectedSegmentIndex(kNoSegment);
}

void SegmentedControl::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
  const Color base =
      tintColor_
          ? *tintColor_
          : (style_ == SegmentedControlStyle::Bar ? Color::rgb(0.45f, 0.5f, 0.6f) : Color::white());
  for (int32_t i = 0; i < numberOfSegments(); ++i) {
    const Rect r = rectForSegmentAtIndex(i);
    context.setFillColor(base);
    context.fillRect(r);
    if (i == selected_) {
      context.setFillColor(Color::grey(0, 0.3f));
      context.fillRect(r);
    }
    if (const ImagePtr& image = images_[size_t(i)]) {
      const Size size = image->size();
      context.drawImage(
          Rect{r.midX() - size.width / 2, r.midY() - size.height / 2, size.width, size.height},
          *image);
    }
  }
  context.setStrokeColor(Color::grey(0.4f));
  context.setLineWidth(1);
  context.strokeRect(bounds().insetBy(0.5f, 0.5f));
  for (int32_t i = 1; i < numberOfSegments(); ++i) {
    const float x = rectForSegmentAtIndex(i).minX();
    context.strokeLineSegments({Point{x, bounds().minY()}, Point{x, bounds().maxY()}});
  }
}

}  // namespace platform
