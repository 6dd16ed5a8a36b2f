#pragma once
// A view whose bounds origin is the content offset: content size and insets, paging and
// bouncing flags, animated scrolling (the offset takes its value at once; the end of the
// scrolling animation is reported on the run loop clock), and a drag that tests can drive.
#include "platform/ui/View.h"

namespace platform {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView& scrollView, bool decelerate) {
    (void)scrollView;
    (void)decelerate;
  }
  virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
  virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
  virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) {
    (void)scrollView;
    return true;
  }
  virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  const char* className() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size) { contentSize_ = size; }
  Point contentOffset() const { return bounds().origin; }
  // Not clamped: code may place the content anywhere. Tells the delegate when it moved.
  void setContentOffset(Point offset);
  // Animated: the offset is set at once, and scrollViewDidEndScrollingAnimation follows when
  // the animation's time has passed (not when it was taken over by another scroll).
  void setContentOffset(Point offset, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets insets) { contentInset_ = insets; }
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }

  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool enabled) { directionalLock_ = enabled; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool on) { delaysContentTouches_ = on; }
  // On: a touch in the content that turns into a drag is cancelled in the content (its view
  // gets touchesCancelled when the drag begins). On by default, as on the device.
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool on) { canCancelContentTouches_ = on; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return false; }

  // Not owned: the delegate clears itself before it goes.
  ScrollViewDelegate* delegate() const { return delegate_; }
  void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

  // The offsets the content can rest at: from -inset to contentSize - bounds + inset.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least so that the rectangle (content coordinates) shows, within the range.
  void scrollRectToVisible(const Rect& rect, bool animated);
  // Shows the indicators briefly; counted, since a headless list shows nothing.
  void flashScrollIndicators() { ++indicatorFlashes_; }
  int32_t indicatorFlashCount() const { return indicatorFlashes_; }

  // A finger drag by `delta` of content movement (a positive x shows content further right),
  // ending at once: will-begin-dragging, the offset moves (kept within the range, or snapped
  // to a page when paging), did-end-dragging without deceleration.
  void dragBy(Point delta);
  // A drag held open, for sequences that happen while the finger is down: will-begin-dragging
  // now, did-end-dragging (with the deceleration flag) at endDragging.
  void beginDragging();
  void endDragging(bool decelerate);

  static constexpr double kScrollAnimationDuration = 0.3;

 private:
  // A drag begins: the content's touches in progress are cancelled when the switch is on.
  void cancelContentTouches();

  Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool showsHorizontal_ = true, showsVertical_ = true, bounces_ = true;
  bool alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool pagingEnabled_ = false, scrollEnabled_ = true, directionalLock_ = false;
  bool scrollsToTop_ = true, delaysContentTouches_ = true, dragging_ = false;
  bool canCancelContentTouches_ = true;
  int32_t indicatorFlashes_ = 0;
  ScrollViewDelegate* delegate_ = nullptr;
};

}  // namespace platform
