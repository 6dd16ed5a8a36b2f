/*
 * Paints a rounded box in two passes over the rectangle that boxRect works out: first the shadowed
 * fill, inset by the border's width, then the border, stroked just inside the box's edge. The
 * setters only store their values, so whoever changes one on a visible view has to ask for the
 * redraw.
 */
#include "uikit/PRoundedCornerView.h"

#include <cmath>

#include "platform/gfx/GraphicsContext.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Rect;
using platform::Size;

PRoundedCornerView::PRoundedCornerView() : PRoundedCornerView(Rect()) {}

PRoundedCornerView::PRoundedCornerView(const Rect& frame) : View(frame) {
  // The corners around the box show what lies behind the view.
  setOpaque(false);
}

PRoundedCornerView::~PRoundedCornerView() {
  borderColor_.reset();
  fillColor_.reset();
  shadowColor_.reset();
}

Rect PRoundedCornerView::boxRect() const {
  const Size frameSize = frame().size;
  Size box = contentSize_;
  // The fallback needs both sides to be zero; a size with one zero side is used as it stands. A
  // 100 by 50 frame with shadow offset (2, -3) gives a box of 96 by 44.
  if (box.width == 0 && box.height == 0) {
    // Room for the shadow on both sides, in whole points.
    box.width = frameSize.width - 2 * std::trunc(std::fabs(shadowOffset_.width));
    box.height = frameSize.height - 2 * std::trunc(std::fabs(shadowOffset_.height));
  }
  return widgetRectMakeWithSize((frameSize.width - box.width) / 2,
                                (frameSize.height - box.height) / 2, box);
}

void PRoundedCornerView::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  const Rect box = boxRect();
  if (fillColor_) {
    // The saved state ends with this block, so the shadow does not carry over to the border.
    platform::GraphicsStateSaver save(context);
    if (shadowColor_) {
      context.setShadow(shadowOffset_, shadowBlur_, *shadowColor_);
    } else {
      context.setShadow(shadowOffset_, shadowBlur_);
    }
    context.setFillColor(*fillColor_);
    const Rect inner = box.insetBy(borderSize_, borderSize_);
    if (!inner.isNull()) {
      CGContextAddRoundedRect(context, inner, radius_);
      context.fillPath();
    }
  }
  if (borderSize_ > 0.5f) {
    platform::GraphicsStateSaver save(context);
    context.setLineWidth(borderSize_);
    if (borderColor_) context.setStrokeColor(*borderColor_);
    // A stroke straddles its path: for a border of 2, the inset of 1 keeps the whole line within
    // the box.
    const Rect line = box.insetBy(borderSize_ / 2, borderSize_ / 2);
    if (!line.isNull()) {
      CGContextAddRoundedRect(context, line, radius_);
      context.strokePath();
    }
  }
  View::drawRect(context, rect);
}

}  // namespace ombrix
