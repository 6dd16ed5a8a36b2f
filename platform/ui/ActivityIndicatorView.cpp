/*
 * Keeps a style and an animating flag and derives each picture from them: startAnimating() stores
 * a start time, and drawRect() turns the time elapsed since then into the position of the
 * brightest spoke. No frame counter is kept, so a late or skipped draw does not slow the turning.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
  setUserInteractionEnabled(false);
  setFrame(Rect(Point{}, sizeThatFits(Size{})));
  setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A second call while running keeps start_, so the spokes do not jump back to the first one.
  if (animating_) return;
  animating_ = true;
  start_ = RunLoop::current().clock().monotonic();
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  OMBRIX_CHECK_MAIN_THREAD();
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  setHidden(hides && !animating_);
}

Size ActivityIndicatorView::sizeThatFits(Size size) const {
  (void)size;
  return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::drawRect(GraphicsContext& c, const Rect& rect) {
  (void)rect;
  const Rect b = bounds();
  const float side = std::min(b.size.width, b.size.height);
  if (side <= 0) return;
  const Color colour =
      style_ == ActivityIndicatorViewStyle::Gray ? Color::grey(0.5f) : Color::white();
  // One step is a twelfth of a second: 0.5 s after the start gives fmod(6, 12), so spoke 6 leads.
  // A stopped indicator has spoke 0 leading.
  const int lead =
      animating_ ? int(std::fmod((RunLoop::current().clock().monotonic() - start_) * 12, 12)) : 0;
  const float cx = b.midX(), cy = b.midY(), outer = side / 2, inner = side / 4;
  c.setLineWidth(std::max(1.5f, side / 12));
  c.setLineCap(LineCap::Round);
  for (int i = 0; i < 12; ++i) {
    const float angle = float(i) * float(std::numbers::pi) / 6 - float(std::numbers::pi) / 2;
    // Steps behind the leading spoke, with 12 added to keep the remainder from going negative:
    // lead 2 and spoke 5 give 9, hence alpha 1 - 9/14, about 0.36.
    const int age = (lead - i + 12) % 12;
    c.setStrokeColor(colour.withAlpha(1.0f - float(age) / 14));
    c.beginPath();
    c.moveToPoint(cx + inner * std::cos(angle), cy + inner * std::sin(angle));
    c.addLineToPoint(cx + (outer - 1) * std::cos(angle), cy + (outer - 1) * std::sin(angle));
    c.strokePath();
  }
}

}  // namespace platform
