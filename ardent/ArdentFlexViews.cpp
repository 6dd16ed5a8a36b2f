/*
 * Runs a rich ad as a tree of views under one container, from its first drawing to the click. The
 * container's first drawRect sets a clock and walks the tree calling viewDidAppear, which starts
 * the views' animations. Element views then store touches, and the paging view stores page
 * changes, as strings timed against that clock, which they reach through a weak link to the
 * container. A touch ending inside the container's touchable area leads to click(), which walks
 * the tree again, collects the records by tag and passes them to the controller.
 */
#include "ardent/ArdentFlexViews.h"

#include <cmath>

#include "ardent/ArdentAd.h"
#include "ardent/ArdentView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Gradient.h"

namespace ombrix {

namespace {

// Wraps the records as {"touches": [...]}, oldest first. Both callers return no value for an empty
// list before coming here, so a view without touches adds no entry to the click data.
platform::Value touchHistory(const std::vector<platform::String>& touches) {
  platform::Array records;
  records.reserve(touches.size());
  for (const platform::String& r : touches) records.push_back(platform::Value(r));
  return platform::Value(
      platform::Dictionary{{platform::Value(u"touches"), platform::Value(std::move(records))}});
}

// Drops the oldest records from the front. The size test must come first: the subtraction is
// unsigned and would wrap to a huge count for a short list. One record over the limit erases
// exactly one.
void keepLast(std::vector<platform::String>& records) {
  if (records.size() > ArdentSingleAdView::kMaxRecords)
    records.erase(records.begin(),
                  records.begin() + ptrdiff_t(records.size() - ArdentSingleAdView::kMaxRecords));
}

}  // namespace

// The view comes in as a parameter because ArdentFlexAdView is a mix-in and has no layer of its
// own. Without an animation this does nothing, so viewDidAppear may call it unconditionally.
void ArdentFlexAdView::startAnimation(platform::View& self) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (animation_) self.layer().addAnimation(*animation_, platform::String());
}

std::optional<platform::Value> ArdentTouchRecorder::userInteractionHistory() const {
  if (storedTouches_.empty()) return std::nullopt;
  return touchHistory(storedTouches_);
}

// Stores the first touch of the set and ignores the others. The time comes from the container's
// clock, so a view whose container was never set, or is already gone, still records the touch, but
// with time 0.
void ArdentTouchRecorder::record(const platform::TouchSet& touches, bool isEnd,
                                 const platform::View& self) {
  if (touches.empty()) return;
  auto container = container_.lock();
  ArdentSingleAdView::recordTouch(*touches.front(), isEnd, self,
                                  container ? container->timeIntervalSinceFirstRender() : 0,
                                  storedTouches_);
}

// ---------------------------------------------------------------------------------------------
// Container

ArdentFlexAdContainerView::ArdentFlexAdContainerView(const platform::Rect& frame)
    : ArdentSingleAdView(frame), touchableArea_({0, 0, frame.size.width, frame.size.height}) {
  // The tag is the key under which click() files the container's own touches; without one they
  // would be left out of the history.
  setUiTag(platform::String(u"container"));
  holdAdWeakly();
}

// Decides whether a touch counts for the ad, by place and by time. The edges belong to the area:
// with an area of (0, 0, 320, 50) a touch at (320, 50) is inside. The time test is strict: with an
// ignore duration of 0.5 a touch at exactly 0.5 s is refused and one at 0.6 s is accepted. This
// keeps a tap meant for whatever was on screen before from counting as a click.
bool ArdentFlexAdContainerView::touchIsInSelf(const platform::Touch& touch) const {
  const platform::Point p = touch.locationInView(this);
  const platform::Rect& a = touchableArea_;
  const bool inside = p.x >= a.origin.x && p.y >= a.origin.y && p.x <= a.origin.x + a.size.width &&
                      p.y <= a.origin.y + a.size.height;
  return inside && timeIntervalSinceFirstRender() > initialTouchIgnoreDuration_;
}

std::optional<platform::Value> ArdentFlexAdContainerView::userInteractionHistory() const {
  if (storedTouches_.empty()) return std::nullopt;
  return touchHistory(storedTouches_);
}

// Visits a view before its subviews and goes down through views that are not flex views too, which
// is how it reaches page content nested inside the scroll view and the forwarding layer.
void ArdentFlexAdContainerView::recursivelySendViewDidAppearToView(platform::View& view) {
  if (auto* flex = dynamic_cast<ArdentFlexAdView*>(&view)) flex->viewDidAppear();
  // The list is copied, so a viewDidAppear further down that adds or removes subviews cannot upset
  // this loop.
  const auto subviews = view.subviews();
  for (const auto& sub : subviews) recursivelySendViewDidAppearToView(*sub);
}

// Fills one flat dictionary from the whole tree, keyed by tag; the nesting of the views is not
// kept. A view needs both a tag and a history to appear, so tags should differ within one ad.
void ArdentFlexAdContainerView::recursivelyGatherUserInteractionHistoryFromView(
    platform::View& view, platform::Dictionary& gathered) {
  if (auto* flex = dynamic_cast<ArdentFlexAdView*>(&view)) {
    auto history = flex->userInteractionHistory();
    if (history && flex->uiTag()) gathered.set(platform::Value(*flex->uiTag()), *history);
  }
  for (const auto& sub : view.subviews())
    recursivelyGatherUserInteractionHistoryFromView(*sub, gathered);
}

// Sends the click with data shaped like {"interactions": {"container": {"touches": [...]},
// "scroll": [...]}}. The walk starts at the container itself, so its own touches are included.
// Without a controller the gathered data is dropped and nothing is sent.
void ArdentFlexAdContainerView::click() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Dictionary gathered;
  recursivelyGatherUserInteractionHistoryFromView(*this, gathered);
  platform::Dictionary data{{platform::Value(u"interactions"), platform::Value(gathered)}};
  if (auto c = controller()) c->clickWithData(*this, data);
}

void ArdentFlexAdContainerView::drawRect(platform::GraphicsContext& /*context*/,
                                         const platform::Rect& /*rect*/) {
  // The date doubles as the once-only guard. It is set before the walk so that the clock already
  // runs when the views' viewDidAappear is called. Views added to the tree after this point are
  // not started from here.
  if (!dateOfFirstRender_) {
    dateOfFirstRender_ = platform::Clock::shared().now();
    // Every animation starts on this one turn of the loop, which keeps them together as one
    // transaction would.
    recursivelySendViewDidAppearToView(*this);
  }
  // Outside the guard above, so the ad is asked again on each redraw while it still exists.
  if (ad()) ad()->loadAccountingPixel();
}

// A touch that starts outside the area, or too early, is neither recorded nor shown as a press.
void ArdentFlexAdContainerView::touchesBegan(const platform::TouchSet& touches,
                                             const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (touches.empty() || !touchIsInSelf(*touches.front())) return;
  setTouched(true);
  recordTouch(*touches.front(), false, *this, timeIntervalSinceFirstRender(), storedTouches_);
}

// Checks the position again on each move, so the pressed state goes off when the finger leaves the
// area and comes back when it returns.
void ArdentFlexAdContainerView::touchesMoved(const platform::TouchSet& touches,
                                             const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touches.empty()) setTouched(touchIsInSelf(*touches.front()));
}

// Finishes a touch in a fixed order. The pressed state is cleared first, so that it also ends when
// the finger lifts outside the area. The end of the touch is recorded before click(), because
// click() gathers the records at once and would otherwise miss the very touch that caused it.
void ArdentFlexAdContainerView::touchesEnded(const platform::TouchSet& touches,
                                             const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  setTouched(false);
  if (touches.empty() || !touchIsInSelf(*touches.front())) return;
  recordTouch(*touches.front(), true, *this, timeIntervalSinceFirstRender(), storedTouches_);
  click();
}

// A cancelled touch only clears the pressed state: it leaves no record and causes no click.
void ArdentFlexAdContainerView::touchesCancelled(const platform::TouchSet& /*touches*/,
                                                 const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  setTouched(false);
}

// ---------------------------------------------------------------------------------------------
// Element views

ArdentLabelView::ArdentLabelView(const platform::Rect& frame) : platform::Label(frame) {
  // Recording depends on touches being delivered to this view, so interaction is switched on
  // explicitly.
  setUserInteractionEnabled(true);
}

// Records first and calls the base class second. The order matters most in touchesEnded: if the
// touch travels on to the container, click() gathers the records during that call, and this view's
// record must already be there.
void ArdentLabelView::touchesBegan(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, false, *this);
  platform::Label::touchesBegan(touches, event);
}

void ArdentLabelView::touchesEnded(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, true, *this);
  platform::Label::touchesEnded(touches, event);
}

ArdentPlainView::ArdentPlainView(const platform::Rect& frame) : platform::View(frame) {
  setUserInteractionEnabled(true);
}

// Same order as in the label: the record is stored before the touch is handed on.
void ArdentPlainView::touchesBegan(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, false, *this);
  platform::View::touchesBegan(touches, event);
}

void ArdentPlainView::touchesEnded(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, true, *this);
  platform::View::touchesEnded(touches, event);
}

ArdentImageView::ArdentImageView(const platform::Rect& frame, platform::ImagePtr image)
    : platform::View(frame), image_(std::move(image)) {
  // The view fills no background of its own, so what lies behind shows through transparent parts
  // of the image and around the rounded corners of the beveled form.
  setBackgroundColor(platform::Color::clear());
  setOpaque(false);
  setUserInteractionEnabled(true);
}

void ArdentImageView::touchesBegan(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, false, *this);
  platform::View::touchesBegan(touches, event);
}

void ArdentImageView::touchesEnded(const platform::TouchSet& touches,
                                   const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  record(touches, true, *this);
  platform::View::touchesEnded(touches, event);
}

// Draws the image over the full bounds, or, when beveled, inset by the bevel width and clipped to
// rounded corners with the bevel around it. For a 100 x 50 view with the default width 0.5 and
// radius 6.5, the image goes to (0.5, 0.5, 99, 49) with corner radius 7, and the bevel follows
// (0.25, 0.25, 99.5, 49.5). Without an image not even the bevel is drawn.
void ArdentImageView::drawRect(platform::GraphicsContext& context, const platform::Rect& /*rect*/) {
  if (!image_) return;
  const platform::Size s = bounds().size;
  if (!beveled) {
    context.drawImage({0, 0, s.width, s.height}, *image_);
    return;
  }
  const float w = bevelWidth, r = bevelRadius;
  {
    // The saver's scope limits the clip to the image. Were the clip still active below, it would
    // cut into the bevel, which lies outside it.
    platform::GraphicsStateSaver saver(context);
    context.beginPath();
    platform::addRoundedRectToPath(context, {w, w, s.width - 2 * w, s.height - 2 * w}, w + r,
                                   w + r);
    context.clip();
    context.drawImage({w, w, s.width - 2 * w, s.height - 2 * w}, *image_);
  }
  // Inset by half the bevel width, since a line is centred on its path: width 0.5 around an inset
  // of 0.25 covers the strip from 0 to 0.5, just where the image begins.
  ArdentOldSchoolSingleAdView::strokeBevel(context, {w / 2, w / 2, s.width - w, s.height - w}, r, w,
                                           bevelCornerMeetingPoint, bevelDarkColor,
                                           bevelLightColor);
}

ArdentGradientView::ArdentGradientView(const platform::Rect& frame,
                                       const platform::Color& baseColor, float initialAlpha,
                                       float endPointY)
    : platform::View(frame), base_(baseColor), initialAlpha_(initialAlpha), endPointY_(endPointY) {
  // Declaring the view opaque is a promise to paint its whole area, which the white fill in
  // drawRect keeps.
  setOpaque(true);
}

// Paints white first, then a vertical gradient from the base color at initialAlpha_ to the base
// color as given. The white is what the translucent top blends with. endPointY_ is a fraction of
// the height: 0.5 in a view 50 high ends the gradient at y = 25.
void ArdentGradientView::drawRect(platform::GraphicsContext& context,
                                  const platform::Rect& /*rect*/) {
  const platform::Size s = bounds().size;
  context.setFillColor(platform::Color::white());
  context.fillRect({0, 0, s.width, s.height});
  platform::drawLinearGradient(
      context, {s.width / 2, 0}, {s.width / 2, endPointY_ * s.height},
      std::vector<platform::GradientStop>{{0, base_.withAlpha(initialAlpha_)}, {1, base_}}, false,
      true);
}

ArdentTouchForwardingView::ArdentTouchForwardingView(const platform::Rect& frame,
                                                     std::weak_ptr<platform::View> delegate)
    : platform::View(frame), delegate_(std::move(delegate)) {
  setBackgroundColor(platform::Color::clear());
}

// Passes the touches on unchanged, and the container's own test converts the position with
// locationInView. Locking keeps the delegate alive for the whole call, even if a click releases it
// elsewhere; once it is gone, touches are dropped.
void ArdentTouchForwardingView::touchesBegan(const platform::TouchSet& touches,
                                             const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto d = delegate_.lock()) d->touchesBegan(touches, event);
}
void ArdentTouchForwardingView::touchesMoved(const platform::TouchSet& touches,
                                             const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto d = delegate_.lock()) d->touchesMoved(touches, event);
}
void ArdentTouchForwardingView::touchesEnded(const platform::TouchSet& touches,
                                             const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto d = delegate_.lock()) d->touchesEnded(touches, event);
}
void ArdentTouchForwardingView::touchesCancelled(const platform::TouchSet& touches,
                                                 const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto d = delegate_.lock()) d->touchesCancelled(touches, event);
}

// ---------------------------------------------------------------------------------------------
// Pages

ArdentPagingScrollView::ArdentPagingScrollView(const platform::Rect& frame, uint32_t initialPage)
    : platform::View(frame), initialPage_(initialPage) {
  setUiTag(platform::String(u"scroll"));
  scrollView_ = std::make_shared<platform::ScrollView>(
      platform::Rect{0, 0, frame.size.width, frame.size.height});
  scrollView_->setDelegate(this);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setScrollsToTop(false);
  scrollView_->setCanCancelContentTouches(true);
  scrollView_->setDelaysContentTouches(true);
  addSubview(scrollView_);
}

// Sizes the content and builds a new forwarding layer and page control: 3 pages of width 320 give
// a content width of 960. A second call removes the old layer together with the page content
// inside it, so that content has to be added again.
void ArdentPagingScrollView::setNumberOfPages(uint32_t pages,
                                              const std::weak_ptr<platform::View>& touchDelegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::Size size = scrollView_->bounds().size;
  scrollView_->setContentSize({float(pages) * size.width, size.height});
  if (touchForwardingView_) touchForwardingView_->removeFromSuperview();
  touchForwardingView_ = std::make_shared<ArdentTouchForwardingView>(
      platform::Rect{0, 0, float(pages) * size.width, size.height}, touchDelegate);
  // Index 0 puts the layer behind anything else in the scroll view.
  scrollView_->insertSubview(touchForwardingView_, 0);
  if (pageControl_) pageControl_->removeFromSuperview();
  pageControl_ = std::make_shared<platform::PageControl>();
  const platform::Size dots = pageControl_->sizeForNumberOfPages(int32_t(pages));
  const platform::Size mine = bounds().size;
  // Centres the dots in a 12-high strip at the bottom edge: dots 60 wide in a view 320 wide start
  // at x = 130. The frame is set before the scaling transform below, because a frame set on a
  // transformed view would be read as its scaled size.
  pageControl_->setFrame({(mine.width - dots.width) / 2, mine.height - 12, dots.width, 12});
  pageControl_->setHidesForSinglePage(true);
  pageControl_->setNumberOfPages(int32_t(pages));
  pageControl_->setCurrentPage(int32_t(initialPage_));
  pageControl_->setAlpha(kFadedAlpha);
  pageControl_->setTransform(platform::AffineTransform::scale(0.7f, 0.7f));
  pageControl_->setUserInteractionEnabled(false);
  // Added to this view and not to the scroll view, so the dots stay in place while the pages move.
  addSubview(pageControl_);
}

// Takes a frame relative to its page and shifts it to that page, counted from 0: x = 10 on page 2
// with width 320 becomes 650. The view's frame itself is changed, so the same view must not be
// passed twice. Call setNumberOfPages first, since the forwarding layer it builds is what holds
// the content.
void ArdentPagingScrollView::addContentSubview(const std::shared_ptr<platform::View>& view,
                                               uint32_t page) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::Rect f = view->frame();
  f.origin.x += float(page) * scrollView_->bounds().size.width;
  view->setFrame(f);
  if (touchForwardingView_) touchForwardingView_->addSubview(view);
}

void ArdentPagingScrollView::fadePageControl(double duration) {
  if (!pageControl_) return;
  platform::View::beginAnimations(u"fadePageControl");
  platform::View::setAnimationDuration(duration);
  platform::View::setAnimationCurve(platform::AnimationCurve::EaseIn);
  // Starts from the alpha on screen, so a fade begun during another one continues without a jump.
  platform::View::setAnimationBeginsFromCurrentState(true);
  pageControl_->setAlpha(kFadedAlpha);
  platform::View::commitAnimations();
}

// Stores "page,seconds", with 0 seconds when there is no container, then trims to the newest
// records.
void ArdentPagingScrollView::recordScrollToNewPage(int32_t page) {
  auto container = container_.lock();
  storedScrolls_.push_back(platform::format(
      u"%i,%f", page, container ? container->timeIntervalSinceFirstRender() : 0.0));
  keepLast(storedScrolls_);
}

// Returns the bare list, without the "touches" wrapper, and returns it even when empty, so a
// tagged paging view shows up in the click data without any page change.
std::optional<platform::Value> ArdentPagingScrollView::userInteractionHistory() const {
  platform::Array records;
  for (const platform::String& r : storedScrolls_) records.push_back(platform::Value(r));
  return platform::Value(std::move(records));
}

// Jumps to the initial page without animation, shows the dots at full strength and lets them fade.
// The page control already stands at the initial page, so a scroll callback caused by the jump
// finds no change and records nothing.
void ArdentPagingScrollView::viewDidAppear() {
  OMBRIX_CHECK_MAIN_THREAD();
  scrollView_->setContentOffset({float(initialPage_) * bounds().size.width, 0}, false);
  if (pageControl_) pageControl_->setAlpha(1);
  fadePageControl(1.0);
  startAnimation(*this);
}

void ArdentPagingScrollView::scrollViewDidScroll(platform::ScrollView& scrollView) {
  OMBRIX_CHECK_MAIN_THREAD();
  const float width = scrollView.bounds().size.width;
  if (width <= 0 || !pageControl_) return;
  // Rounds to the nearest page. With width 320, offset 159 gives floor(-0.003) + 1 = 0 and offset
  // 160 gives floor(0) + 1 = 1. A plain cast would cut -0.003 to 0 and report page 1 too early,
  // hence the floor.
  const int32_t page = int32_t(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1;
  if (page != pageControl_->currentPage()) {
    recordScrollToNewPage(page);  // as computed: "-1" when pulled left of the first page
    pageControl_->setCurrentPage(page);
  }
  // While the scroll view decelerates the fade from the end of the drag is already running, and
  // setting the alpha here would undo it.
  if (!scrollView.isDecelerating()) pageControl_->setAlpha(1);
}

void ArdentPagingScrollView::scrollViewDidEndScrollingAnimation(platform::ScrollView&) {
  OMBRIX_CHECK_MAIN_THREAD();
  fadePageControl(1.0);
}

// Fades whether or not deceleration follows, so a drag that stops dead also dims the dots.
void ArdentPagingScrollView::scrollViewDidEndDraggingWillDecelerate(platform::ScrollView&, bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  fadePageControl(1.0);
}

}  // namespace ombrix
