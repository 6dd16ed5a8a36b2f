#include "platform/ui/ScrollView.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace platform {

ScrollView::ScrollView() : ScrollView(Rect()) {}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  setClipsToBounds(true);
}

void ScrollView::setContentOffset(Point offset) {
  OMBRIX_CHECK_MAIN_THREAD();
  Rect b = bounds();
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!animated) return setContentOffset(offset);
  if (contentOffset() == offset) return;
  View::animate(
      kScrollAnimationDuration, [&] { setContentOffset(offset); },
      whileAlive(this, [this](bool finished) {
        if (finished && delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
      }));
}

Point ScrollView::minimumContentOffset() const {
  return {-contentInset_.left, -contentInset_.top};
}

Point ScrollView::maximumContentOffset() const {
  const Point lo = minimumContentOffset();
  const Size b = bounds().size;
  return {std::max(lo.x, contentSize_.width - b.width + contentInset_.right),
          std::max(lo.y, contentSize_.height - b.height + contentInset_.bottom)};
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (rect.isNull()) return;
  const Size b = bounds().size;
  Point o = contentOffset();
  if (rect.maxX() > o.x + b.width) o.x = rect.maxX() - b.width;
  if (rect.minX() < o.x) o.x = rect.minX();
  if (rect.maxY() > o.y + b.height) o.y = rect.maxY() - b.height;
  if (rect.minY() < o.y) o.y = rect.minY();
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  o.x = std::clamp(o.x, lo.x, hi.x);
  o.y = std::clamp(o.y, lo.y, hi.y);
  setContentOffset(o, animated);
}

void ScrollView::dragBy(Point delta) {
  if (!scrollEnabled_) return;
  auto keep = weak_from_this().lock();
  dragging_ = true;
  cancelContentTouches();
  if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  Point o{contentOffset().x + delta.x, contentOffset().y + delta.y};
  o.x = std::clamp(o.x, lo.x, hi.x);
  o.y = std::clamp(o.y, lo.y, hi.y);
  if (pagingEnabled_) {
    const Size b = bounds().size;
    if (b.width > 0) o.x = std::clamp(std::round(o.x / b.width) * b.width, lo.x, hi.x);
    if (b.height > 0) o.y = std::clamp(std::round(o.y / b.height) * b.height, lo.y, hi.y);
  }
  setContentOffset(o);
  dragging_ = false;
  if (delegate_) delegate_->scrollViewDidEndDraggingWillDecelerate(*this, false);
}

void ScrollView::cancelContentTouches() {
  if (!canCancelContentTouches_) return;
  Window* w = window();
  if (!w) return;
  for (const std::shared_ptr<Touch>& touch : w->touchesInProgress()) {
    View* in = touch->view();
    if (in && in != this && in->isDescendantOfView(this)) w->touchCancel(touch);
  }
}

void ScrollView::beginDragging() {
  auto keep = weak_from_this().lock();
  dragging_ = true;
  cancelContentTouches();
  if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
}

void ScrollView::endDragging(bool decelerate) {
  auto keep = weak_from_this().lock();
  dragging_ = false;
  if (delegate_) delegate_->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
}

}  // namespace platform
