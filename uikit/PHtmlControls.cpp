/*
 * Implements the small controls of an HTML page: link, image link, check box, radio button and
 * rule. Touch controls claim hits for themselves in hitTest, so the finished touch arrives at
 * their own touchesEnded, which changes state, runs the stored action or does both. Setters that
 * affect drawing either swap the image or request a redraw, and drawRect reads the stored fields.
 * Actions may release the control that is calling them, so those handlers hold a reference to it
 * until they return.
 */
#include "uikit/PHtmlControls.h"

#include <cmath>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Color;
using platform::Event;
using platform::ImagePtr;
using platform::Point;
using platform::Rect;
using platform::StringView;
using platform::TouchSet;
using platform::View;

namespace {

// Whether the view takes part in hit testing at all (as the plain view decides).
bool htmlControlTakesTouches(const View& view) {
  // An alpha of exactly 0.01 still takes touches, while 0.005 does not.
  return !view.isHidden() && view.alpha() >= 0.01f && view.acceptsTouches();
}

}  // namespace

ImagePtr htmlImageNamed(StringView fileName) {
  if (fileName.find_first_of(u"/\\", 0) != StringView::npos ||
      fileName.find(u'\0') != StringView::npos)
    return nullptr;
  // "checkbox1.png" and "checkbox1" both look up "checkbox1". A bare ".png" becomes empty here,
  // which is why the empty check comes after this step.
  if (fileName.ends_with(u".png")) fileName.remove_suffix(4);
  if (fileName.empty()) return nullptr;
  return OmbrixWidget::imageFromResource(fileName, true);
}

// ---- PLinkView

PLinkView::PLinkView(const Rect& frame, Action action) : Label(frame), action_(std::move(action)) {
  setUserInteractionEnabled(true);
}

void PLinkView::setDrawUnderline(bool draw) {
  drawUnderline_ = draw;
  setNeedsDisplay();
}

View* PLinkView::hitTest(Point point, const Event* /*event*/) {
  if (!htmlControlTakesTouches(*this)) return nullptr;
  const Rect b = bounds();
  const float x = point.x - b.origin.x, y = point.y - b.origin.y;
  // Both edges miss: at a width of 100, x = 0 and x = 100 return null. A view of zero width or
  // height can therefore never be hit.
  return x > 0 && x < b.size.width && y > 0 && y < b.size.height ? this : nullptr;
}

void PLinkView::touchesEnded(const TouchSet& touches, const Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The action may lay the page out again, which lets go of this view.
  const auto keep = weak_from_this().lock();
  if (action_) action_(*this);
  Label::touchesEnded(touches, event);
}

void PLinkView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  if (drawUnderline_) {
    // The saver's scope ends before the label draws, so the stroke colour and width don't carry
    // over into the text drawing.
    platform::GraphicsStateSaver save(context);
    context.setStrokeColor(textColor());
    context.setLineWidth(2);
    const float baseline = std::trunc(rect.maxY());
    context.beginPath();
    context.moveToPoint(rect.minX() + 1, baseline);
    context.addLineToPoint(rect.minX() + rect.size.width - 1, baseline);
    context.strokePath();
  }
  Label::drawRect(context, rect);
}

// ---- PImageLinkView

PImageLinkView::PImageLinkView() : imageView_(std::make_shared<platform::ImageView>()) {
  setUserInteractionEnabled(true);
  setBackgroundColor(Color::clear());
  imageView_->setFrame(bounds());
  addSubview(imageView_);
}

void PImageLinkView::setFrame(const Rect& frame) {
  // The base call comes first because the inset is computed from the updated bounds: 100 by 40
  // leaves 96 by 36 for the image.
  View::setFrame(frame);
  imageView_->setFrame(bounds().insetBy(kImageInset, kImageInset));
}

View* PImageLinkView::hitTest(Point point, const Event* event) {
  if (!htmlControlTakesTouches(*this)) return nullptr;
  // Returns this view and not the image view on top of it, otherwise the touch would not end in
  // the handler that runs the action.
  return pointInside(point, event) ? this : nullptr;
}

void PImageLinkView::touchesEnded(const TouchSet& touches, const Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The base class call below still uses this view after the action, which may have dropped the
  // last other reference.
  const auto keep = weak_from_this().lock();
  if (action_) action_(*this);
  View::touchesEnded(touches, event);
}

void PImageLinkView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  View::drawRect(context, rect);
  platform::GraphicsStateSaver save(context);
  context.setStrokeColor(Color::fromRGB24(kHtmlImageLinkOutlineColor));
  context.setLineWidth(kOutlineWidth);
  context.strokeRect(rect);
}

// ---- PCheckboxView

PCheckboxView::PCheckboxView() {
  setUserInteractionEnabled(true);
  setImage(htmlImageNamed(u"checkbox1.png"));
}

void PCheckboxView::setChecked(bool checked) {
  checked_ = checked;
  // The state is already stored, so a missing image leaves checked() correct and only the picture
  // null.
  setImage(htmlImageNamed(checked ? u"checkbox2.png" : u"checkbox1.png"));
}

View* PCheckboxView::hitTest(Point point, const Event* event) {
  if (!htmlControlTakesTouches(*this)) return nullptr;
  return pointInside(point, event) ? this : nullptr;
}

void PCheckboxView::touchesEnded(const TouchSet& /*touches*/, const Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  setChecked(!checked_);
}

// ---- PRadioButtonView

PRadioButtonView::PRadioButtonView() {
  setUserInteractionEnabled(true);
  setImage(htmlImageNamed(u"radiobutton1.png"));
}

void PRadioButtonView::setSelected(bool selected) {
  selected_ = selected;
  setImage(htmlImageNamed(selected ? u"radiobutton2.png" : u"radiobutton1.png"));
}

View* PRadioButtonView::hitTest(Point point, const Event* event) {
  if (!htmlControlTakesTouches(*this)) return nullptr;
  return pointInside(point, event) ? this : nullptr;
}

void PRadioButtonView::touchesEnded(const TouchSet& /*touches*/, const Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto keep = weak_from_this().lock();
  // Selection precedes the action, so the action sees selected() as true. It also runs when the
  // button was already selected. Other buttons of the same group are not changed here.
  setSelected(true);
  if (action_) action_(*this);
}

// ---- PHrView

void PHrView::setColor(std::optional<Color> color) {
  color_ = std::move(color);
  setNeedsDisplay();
}

void PHrView::setWeight(int32_t weight) {
  weight_ = weight;
  setNeedsDisplay();
}

void PHrView::setMargin(int32_t margin) {
  margin_ = margin;
  setNeedsDisplay();
}

void PHrView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  View::drawRect(context, rect);
  if (!color_) return;
  platform::GraphicsStateSaver save(context);
  context.setShouldAntialias(false);
  context.setStrokeColor(*color_);
  context.setLineWidth(float(weight_));
  // Height 10 and weight 3 give 3.5, cut to 3 when the rectangle starts at 0. A weight above the
  // height makes the offset negative.
  const float y0 = std::trunc(rect.minY() + (rect.size.height - float(weight_)) / 2);
  context.beginPath();
  context.moveToPoint(rect.minX() + float(margin_), y0);
  context.addLineToPoint(rect.minX() + rect.size.width - 2 * float(margin_), y0);
  context.strokePath();
}

}  // namespace ombrix
