/*
 * Draws a check box from stacked images and flips its state on a tap. The constructor loads the
 * box and the mark; a tap goes through setSelected, which stores the new state, sends the event
 * and asks for a redraw, so taps and calls from code take the same path. drawRect just paints the
 * images chosen earlier.
 */
#include "web/widgets/OmbrixCheckBox.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

OmbrixCheckBox::OmbrixCheckBox(const platform::Rect& frame,
                               std::optional<platform::Color> tintColor, int32_t style)
    : Control(frame), tintColor_(std::move(tintColor)), style_(style) {
  unselectedImage_ = OmbrixWidget::imageFromResource(u"checkbox-selectedbg", true);
  selectedBackgroundImage_ = unselectedImage_;
  loadMark();
  // The action lives in the control itself, so `this` outlives it.
  addAction([this](platform::Control&) { setSelected(!isSelected()); },
            platform::ControlEvents::TouchUpInside);
}

OmbrixCheckBox::~OmbrixCheckBox() {
  data_ = platform::Value();
  tintColor_.reset();
}

// Starts again from the plain resource on each call, so repeated style switches don't lay one tint
// over another.
void OmbrixCheckBox::loadMark() {
  selectedMarkImage_ = OmbrixWidget::imageFromResource(
      style_ == kStyleGreen ? u"checkbox-selectedfg-green" : u"checkbox-selectedfg-red", true);
  if (tintColor_)
    selectedMarkImage_ = OmbrixWidget::newColorMaskedImage(selectedMarkImage_, tintColor_,
                                                           platform::BlendMode::Color);
}

void OmbrixCheckBox::switchStyle(int32_t style) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (style == style_) return;
  style_ = style;
  loadMark();
  setNeedsDisplay();
}

void OmbrixCheckBox::setSelected(bool selected) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Stops a listener that sets the same value again from causing a further event. The state is
  // stored before the event goes out, so listeners read the new one.
  if (selected == isSelected()) return;
  Control::setSelected(selected);
  sendActionsForControlEvents(platform::ControlEvents::ValueChanged);
  setNeedsDisplay();
}

void OmbrixCheckBox::drawRect(platform::GraphicsContext& context, const platform::Rect& rect) {
  if (isSelected()) {
    if (selectedBackgroundImage_) context.drawImage(rect, *selectedBackgroundImage_);
    if (selectedMarkImage_) context.drawImage(rect, *selectedMarkImage_);
  } else if (unselectedImage_) {
    context.drawImage(rect, *unselectedImage_);
  }
}

}  // namespace ombrix
