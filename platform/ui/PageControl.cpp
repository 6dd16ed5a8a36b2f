/*
 * Keeps a page count and a current page, and draws them as a centred row of dots. Both setters
 * clamp the current page, so drawing and touch handling can rely on it being in range. A tap in
 * touchesEnded moves one page and sends ValueChanged, while the setters only ask for a redraw.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

#include "platform/gfx/GraphicsContext.h"

namespace platform {

PageControl::PageControl(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void PageControl::setNumberOfPages(int32_t pages) {
  numberOfPages_ = std::max(pages, 0);
  // The inner max keeps the upper bound at 0 without pages, as std::clamp needs low <= high. Page
  // 4 becomes 2 when the count drops to 3.
  currentPage_ = std::clamp(currentPage_, 0, std::max(numberOfPages_ - 1, 0));
  setNeedsDisplay();
}

void PageControl::setCurrentPage(int32_t page) {
  currentPage_ = std::clamp(page, 0, std::max(numberOfPages_ - 1, 0));
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides) {
  hidesForSinglePage_ = hides;
  setNeedsDisplay();
}

void PageControl::setPageIndicatorColor(Color color) {
  dotColor_ = color;
  setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorColor(Color color) {
  currentDotColor_ = color;
  setNeedsDisplay();
}

Size PageControl::sizeForNumberOfPages(int32_t pages) const {
  const int32_t n = std::max(pages, 0);
  // Gaps lie only between dots: 3 pages take 3 * 6 + 2 * 10 = 38 points.
  return Size{n > 0 ? float(n) * kDotSize + float(n - 1) * kDotSpacing : 0, kDotSize};
}

void PageControl::touchesEnded(const TouchSet& touches, const Event& event) {
  // Holds the control until this call returns, because members are still used after the base class
  // and its handlers have run.
  auto keep = weak_from_this().lock();
  const bool inside =
      !touches.empty() && isEnabled() && bounds().contains(touches.front()->locationInView(this));
  const float x = inside ? touches.front()->locationInView(this).x : 0;
  Control::touchesEnded(touches, event);
  if (!inside) return;
  const int32_t page = x >= bounds().midX() ? currentPage_ + 1 : currentPage_ - 1;
  // A tap past either end changes nothing and sends no action.
  if (page < 0 || page >= numberOfPages_) return;
  currentPage_ = page;
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvents::ValueChanged);
}

void PageControl::drawRect(GraphicsContext& context, const Rect& rect) {
  Control::drawRect(context, rect);
  if (numberOfPages_ == 0 || (hidesForSinglePage_ && numberOfPages_ == 1)) return;
  const Size dots = sizeForNumberOfPages(numberOfPages_);
  // Three dots in bounds 100 wide from 0 start at 50 - 19 = 31, then 47 and 63.
  float x = bounds().midX() - 0.5f * dots.width;
  const float y = bounds().midY() - 0.5f * kDotSize;
  for (int32_t i = 0; i < numberOfPages_; ++i, x += kDotSize + kDotSpacing) {
    context.setFillColor(i == currentPage_ ? currentDotColor_ : dotColor_);
    context.beginPath();
    context.addEllipseInRect(Rect(x, y, kDotSize, kDotSize));
    context.fillPath();
  }
}

}  // namespace platform
