/*
 * Builds a row of tab buttons inside a scroll view and keeps three parallel lists for it:
 * buttons_, contexts_ and requests_, where one index means the same tab in each. refreshWithCtx
 * fills all three together, and taps, icon results and selection then find their tab by that index
 * or by the button's 1-based tag. Icon results take a detour through the main thread before they
 * touch the lists. Arrow presses go through arrowScrollTo, which sets scrolling_ so that further
 * presses are ignored until the scroll animation ends.
 */
#include "uikit/PTabBar.h"

#include <climits>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;

namespace {

// A missing image passes through as null, so the stretch is only asked of an image that was found.
platform::ImagePtr tabBarImage(const char16_t* name, int leftCap, int topCap) {
  platform::ImagePtr image = OmbrixWidget::imageFromResource(name, false);
  return image && (leftCap > 0 || topCap > 0) ? image->stretchableImage(leftCap, topCap) : image;
}

}  // namespace

PTabBar::PTabBar() : PTabBar(Rect(0, 0, 320, 60)) {}

PTabBar::PTabBar(const Rect& frame) : platform::View(frame) {
  setUp();
}

// Runs from the constructor and makes the parts that the other methods use without null checks.
void PTabBar::setUp() {
  const float w = bounds().size.width, h = bounds().size.height;
  selectedTextColor_ = Color::fromRGB24(0x444444, 1);
  textColor_ = Color::black().withAlpha(0.8f);
  normalImage_ = tabBarImage(u"hori_btn", 0, 18);
  selectedImage_ = tabBarImage(u"hori_btn_hover", 0, 18);
  background_ = std::make_shared<platform::ImageView>(tabBarImage(u"hori_middle", 0, 10));
  background_->setFrame(Rect(0, 0, w, h));
  scrollView_ = std::make_shared<platform::ScrollView>(Rect(0, 0, w, h));
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setBounces(false);
  scrollView_->setPagingEnabled(false);
  // The scroll view reports back here, which is what updates the arrows while the user drags and
  // what ends the lock on the arrows.
  scrollView_->setDelegate(this);
  leftArrow_ = std::make_shared<platform::Button>();
  leftArrow_->setBackgroundImage(tabBarImage(u"hori_arrow_L", 7, 15));
  leftArrow_->setFrame(Rect(2, (h - kArrowSize) / 2, kArrowSize, kArrowSize));
  // The arrows act on touch-down, while the tabs wait for touch-up-inside.
  leftArrow_->addTarget(
      this, [this](platform::Control&) { leftClicked(); }, platform::ControlEvents::TouchDown);
  rightArrow_ = std::make_shared<PPressButton>();
  rightArrow_->setBackgroundImage(tabBarImage(u"hori_arrow_R", 7, 15));
  rightArrow_->setFrame(Rect(w - 2 - kArrowSize, (h - kArrowSize) / 2, kArrowSize, kArrowSize));
  rightArrow_->addTarget(
      this, [this](platform::Control&) { rightClicked(); }, platform::ControlEvents::TouchDown);
  // The order of adding is the stacking order: the background lies beneath the row and the arrows
  // lie over it, so they stay pressable above the tabs.
  addSubview(background_);
  addSubview(scrollView_);
  addSubview(leftArrow_);
  addSubview(rightArrow_);
  // Needs the scroll view and both arrows to exist already. With no tabs yet, it hides both
  // arrows.
  refreshArrows();
}

// Others can hold the scroll view through its shared pointer and outlive the bar, so it must stop
// pointing at the bar here.
PTabBar::~PTabBar() {
  withdrawIconRequests();
  scrollView_->setDelegate(nullptr);
}

// Null entries stand for tabs without a pending fetch and are skipped. The list ends up empty, so
// a result already on its way to the main thread finds no match there.
void PTabBar::withdrawIconRequests() {
  for (const auto& request : requests_)
    if (request) KitFetcher::shared().cancel(request);
  requests_.clear();
}

void PTabBar::refreshWithCtx(const Value& ctx, const std::optional<platform::URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Read before the content size is reset below, so that the position can be restored once the new
  // row is laid out.
  const Point offset = scrollView_->contentOffset();
  const Value& tabs = ctx[Value(u"tabs")];
  baseURL_ = baseURL;
  for (const auto& button : buttons_) button->removeFromSuperview();
  // Must come before the new buttons are made: an old fetch left in the list would shift the
  // entries against the buttons.
  withdrawIconRequests();
  buttons_.clear();
  contexts_.clear();
  // Each tab's context is written on taps: anything but a dictionary stands as an empty one,
  // so that the tabs keep their positions.
  for (size_t i = 0; i < tabs.count(); ++i)
    contexts_.push_back(tabs[i].isDictionary() ? tabs[i] : Value(platform::Dictionary()));
  scrollView_->setContentSize(Size{});
  const float height = scrollView_->bounds().size.height;
  std::weak_ptr<KitFetchClient> self;
  // The fetcher gets a weak reference, so a pending icon doesn't keep the bar alive. It stays
  // empty when no shared pointer owns the bar.
  if (auto locked = weak_from_this().lock()) self = std::static_pointer_cast<PTabBar>(locked);
  for (const Value& tab : contexts_) {
    auto button = std::make_shared<platform::Button>();
    button->setShowsTouchWhenHighlighted(false);
    button->setTitleColor(textColor_, platform::ControlState::Normal);
    button->setTitleColor(selectedTextColor_, platform::ControlState::Selected);
    const Value& text = tab[Value(u"text")];
    button->setTitle(text.isString() ? text.string() : platform::String());
    button->setBackgroundImage(normalImage_, platform::ControlState::Normal);
    button->setBackgroundImage(selectedImage_, platform::ControlState::Selected);
    button->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 13));
    const Value& active = tab[Value(u"active")];
    // Only the value 1 selects. If several tabs carry it, all of them show as selected and
    // centerActiveButton takes the first.
    button->setSelected(!active.isAbsent() && active.intValue() == 1);
    button->addTarget(
        this, [this](platform::Control& c) { buttonClicked(static_cast<platform::Button&>(c)); },
        platform::ControlEvents::TouchUpInside);

    const Value& icon = tab[Value(u"icon")];
    std::shared_ptr<KitFetch> request;
    if (icon.isString() && !icon.string().empty()) {
      KitFetcher::Started started =
          KitFetcher::shared().fetch(icon.string(), baseURL_ ? &*baseURL_ : nullptr,
                                     KitFetcher::Route::kServerConnection, self);
      // The fetcher can answer at once with data, in which case there is nothing to wait for and
      // the slot in requests_ stays null. Otherwise the placeholder stands in until the fetch
      // ends.
      if (started.data) {
        if (auto image = platform::Image::decode(*started.data)) button->setImage(image);
      } else if (started.fetch) {
        request = std::move(started.fetch);
        button->setImage(OmbrixWidget::newImageFromResource(u"placeholder", false));
      }
    }
    // Pushed for tabs without an icon too, as a null, because connectionDidFinishInMainThread uses
    // the position in this list as the index into buttons_.
    requests_.push_back(std::move(request));

    // Measured after title, font and image are set, since the size is taken from the finished
    // button. The limit of INT32_MAX leaves the width practically unbounded.
    const float width = widgetGetButtonSize(*button, INT32_MAX).width;
    // One point separates neighbours: with widths of 80 and 60 the second button starts at 81 and
    // ends at 141.
    const float x = buttons_.empty() ? 0 : buttons_.back()->frame().maxX() + 1;
    button->setFrame(Rect(x, 0, width, height));
    buttons_.push_back(button);
    // Set after the push, so tags start at 1. buttonClicked subtracts 1 again, which makes a tag
    // of 0 an invalid index.
    button->setTag(int32_t(buttons_.size()));
    scrollView_->addSubview(button);
  }
  Point restored = offset;
  if (!buttons_.empty()) {
    const float right = buttons_.back()->frame().maxX();
    const float w = scrollView_->bounds().size.width;
    scrollView_->setContentSize(Size{right, height});
    // A shorter row pulls back so that it still ends at the right edge.
    if (right - offset.x < w) restored.x = std::max(right - w, 0.0f);
  }
  // With a row 400 wide, a view of 320 and an old offset of 200, only 200 points would be filled,
  // so the offset becomes 80. A row of 250 gives 0.
  scrollView_->setContentOffset(restored);
  refreshArrows();
}

// Doesn't call the delegate, so a delegate may use it from its own click handler without looping.
void PTabBar::setActiveButton(int32_t index) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setSelected(int32_t(i) == index);
  centerActiveButton();
}

void PTabBar::centerActiveButton() {
  OMBRIX_CHECK_MAIN_THREAD();
  std::shared_ptr<platform::Button> selected;
  for (const auto& button : buttons_) {
    if (button->isSelected()) {
      selected = button;
      break;
    }
  }
  if (selected) {
    // Here a is the button's middle in the row, o the current offset and g the middle as seen in
    // the visible part. Nothing scrolls when g is already w / 2.
    const float a = selected->frame().midX();
    const float first = buttons_.front()->frame().minX();
    const float last = buttons_.back()->frame().maxX();
    const float o = scrollView_->contentOffset().x;
    const float w = scrollView_->bounds().size.width;
    const float g = a - o;
    if (g != w / 2) {
      float target = a - w / 2;
      // Stops the row from scrolling past its end: with w 320, a 500, o 0 and last 600, the target
      // of 340 would leave only 260 points of tabs, so it becomes 280.
      if (g > w / 2 && w > last - target) target = last - w;
      if (g < w / 2 && target < 0) target = first;
      // A row shorter than the view makes last - w negative, for example 200 - 320 = -120. This
      // brings the target back to the first button.
      target = std::max(target, first);
      scrollView_->setContentOffset(Point{std::ceil(target), 0}, true);
    }
  }
  refreshArrows();
}

void PTabBar::buttonClicked(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t index = button.tag() - 1;
  if (index < 0 || size_t(index) >= buttons_.size()) return;
  // The delegate may drop the last reference to the bar while it handles the tap; this holds the
  // bar until the method returns.
  auto keep = weak_from_this().lock();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const bool tapped = int32_t(i) == index;
    if (tapped)
      buttons_[i]->setSelected(true);
    else if (buttons_[i]->isSelected())
      buttons_[i]->setSelected(false);
    // Relies on refreshWithCtx having stored a dictionary for each tab.
    contexts_[i].mutableDictionary().set(Value(u"active"), Value(tapped ? 1 : 0));
  }
  // A local value rather than a reference into contexts_, because the delegate may refresh the bar
  // and clear that list during the call.
  const Value ctx = contexts_[size_t(index)];
  if (delegate_) delegate_->tabBarButtonClicked(*this, ctx, index);
}

void PTabBar::arrowScrollTo(const Rect& rect) {
  const Point before = scrollView_->contentOffset();
  scrolling_ = true;
  scrollView_->scrollRectToVisible(rect, true);
  // An unchanged offset means that no scroll began, so no end of animation would come to release
  // the flag.
  if (scrollView_->contentOffset() == before) scrolling_ = false;
}

void PTabBar::leftClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (scrolling_) return;
  const float o = scrollView_->contentOffset().x;
  // Runs from the last tab to the first and stops at the rightmost one whose left edge is hidden
  // or under the arrow's width. With an offset of 100 and tabs starting at 0, 81 and 142, that is
  // the one at 81, and the rectangle starts at 59 to leave it clear of the arrow. An empty row
  // does nothing.
  for (size_t i = buttons_.size(); i-- > 0;) {
    const Rect frame = buttons_[i]->frame();
    if (i == 0) {
      arrowScrollTo(frame);
      return;
    }
    if (frame.minX() - o < kArrowSize) {
      arrowScrollTo(frame.offsetBy(-kArrowSize, 0));
      return;
    }
  }
}

void PTabBar::rightClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (scrolling_) return;
  const float o = scrollView_->contentOffset().x;
  const float w = scrollView_->bounds().size.width;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const Rect frame = buttons_[i]->frame();
    // The last tab has no neighbour to make room for, so its own frame is the target without the
    // extra arrow width.
    if (i + 1 == buttons_.size()) {
      arrowScrollTo(frame);
      return;
    }
    // With w 320 and offset 0, the first tab ending beyond 298 is chosen. One that ends at 310
    // gives a rectangle ending at 332, so it comes to rest clear of the arrow.
    if (frame.maxX() - o > w - kArrowSize) {
      arrowScrollTo(frame.offsetBy(kArrowSize, 0));
      return;
    }
  }
}

void PTabBar::refreshArrows() {
  const float o = scrollView_->contentOffset().x;
  // An offset of up to one point still counts as the start of the row.
  leftArrow_->setHidden(!(o > 1));
  // With no tabs nothing is hidden to the right.
  rightArrow_->setHidden(buttons_.empty() ||
                         !(buttons_.back()->frame().maxX() - o > scrollView_->bounds().size.width));
}

void PTabBar::scrollViewDidScroll(platform::ScrollView& /*scrollView*/) {
  refreshArrows();
}

void PTabBar::scrollViewDidEndScrollingAnimation(platform::ScrollView& /*scrollView*/) {
  scrolling_ = false;
}

void PTabBar::didMoveToSuperview() {
  // The superview is null when the bar has been taken out of its parent, and then there is nothing
  // to centre.
  if (superview()) centerActiveButton();
}

void PTabBar::kitFetchDidFinish(const std::shared_ptr<KitFetch>& fetch,
                                const platform::Data& data) {
  // The task captures its own copy of the data and shares the fetch, as the references passed in
  // need not outlast this callback.
  platform::postToMainThread(platform::whileAlive(
      this, [this, fetch, data] { connectionDidFinishInMainThread(fetch, data); }));
}

// Handed to the main thread like a success: the main thread may be rebuilding the list of
// requests at this very moment.
void PTabBar::kitFetchDidFail(const std::shared_ptr<KitFetch>& fetch) {
  platform::postToMainThread(
      platform::whileAlive(this, [this, fetch] { connectionDidFailInMainThread(fetch); }));
}

void PTabBar::connectionDidFinishInMainThread(const std::shared_ptr<KitFetch>& fetch,
                                              const platform::Data& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (size_t i = 0; i < requests_.size(); ++i) {
    // Matching by identity drops the result of a fetch that a refresh has withdrawn meanwhile, so
    // it can't land on a new tab. The null test keeps a null fetch from matching the empty slots.
    if (!fetch || requests_[i] != fetch) continue;
    // Data that doesn't decode leaves the button's present image, and the slot is freed either
    // way.
    if (auto image = platform::Image::decode(data)) buttons_[i]->setImage(image);
    requests_[i].reset();
    return;
  }
}

void PTabBar::connectionDidFailInMainThread(const std::shared_ptr<KitFetch>& fetch) {
  OMBRIX_CHECK_MAIN_THREAD();
  for (auto& request : requests_) {
    if (fetch && request == fetch) {
      request.reset();  // the placeholder stays
      return;
    }
  }
}

// For an id that escapes to abc and index 2 the script is onHoribarTapped('abc', 2). The id stands
// inside single quotes, hence the escaping.
platform::String tabBarPageScript(const Value& viewId, int32_t index) {
  return platform::format(u"onHoribarTapped('%@', %d)", OmbrixWidget::newEscapedIdForJS(viewId),
                          index);
}

}  // namespace ombrix
