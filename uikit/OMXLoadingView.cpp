/*
 * Draws a box with a spinner beside a text, and an overlay that covers a view and places such a
 * box at its top, centre or bottom. The overlay's layout drives the box: it sizes the box from the
 * measured text, positions it, then has it lay out its spinner and label. A new text goes through
 * the overlay to the box and marks both for layout. showInView undoes what hide did, so one
 * overlay can be shown again and again.
 */
#include "uikit/OMXLoadingView.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/ViewCategories.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {
constexpr float kLoadingGap = 6;       // between the spinner and the text
constexpr float kOverlayTopInset = 6;  // a top box's distance from the top edge
constexpr float kLoadingMeasureWidth = 320;
}  // namespace

OMXLoadingView::OMXLoadingView() {
  setBackgroundColor(Color::clear());
  setRadius(6);
  setBorderSize(0);
  // Falls back to black when the style has no such colour.
  setFillColor(OmbrixWidget::colorForId(7).value_or(Color::black()).withAlpha(0.6f));
  setBorderColor(Color::white());
  setShadow(false);
  setShadowBlur(6);
  setShadowOffset(Size{2, -3});
  indicatorView_ = std::make_shared<platform::ActivityIndicatorView>();
  indicatorView_->startAnimating();
  label_ = std::make_shared<platform::Label>();
  label_->setTextColor(Color::white());
  label_->setFont(platform::Font::boldSystemFont(14));
  label_->setBackgroundColor(Color::clear());
  label_->setLineBreakMode(platform::LineBreakMode::TailTruncation);
  // 0 means no limit on lines, so a long text wraps and the measured height grows with it.
  label_->setNumberOfLines(0);
  label_->setText(PLS(u"Loading..."));
  addSubview(indicatorView_);
  addSubview(label_);
}

// This places the spinner and text anew but leaves the box's own size alone; sizeToFit or the
// overlay's layout changes that.
void OMXLoadingView::setText(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  label_->setText(text);
  setNeedsLayout();
}

void OMXLoadingView::setFont(platform::FontPtr font) {
  OMBRIX_CHECK_MAIN_THREAD();
  label_->setFont(std::move(font));
  setNeedsLayout();
}

// A width below 1 means "not known": the text is measured at 320, yet the given width is returned
// unchanged. The bar style passes an empty size and uses just the height.
Size OMXLoadingView::sizeThatFits(Size size) const {
  const float width = size.width < 1 ? kLoadingMeasureWidth : size.width;
  const Size text = widgetGetLabelSize(*label_, int32_t(width));
  return Size{size.width, text.height + 2 * padding_};
}

void OMXLoadingView::sizeToFit() {
  OMBRIX_CHECK_MAIN_THREAD();
  const Size text = widgetGetLabelSize(*label_, int32_t(kLoadingMeasureWidth));
  const float height = text.height + 2 * padding_;
  // The height doubles as the spinner's side plus both side paddings. With a padding of 10 and a
  // text of 60 by 17, the box is 37 high and 37 + 6 + 60 = 103 wide.
  setSize(*this, Size{height + kLoadingGap + text.width, height});
  setNeedsDisplay();
}

void OMXLoadingView::layoutSubviews() {
  const float bw = bounds().size.width, bh = bounds().size.height;
  const float lineHeight = label_->font() ? label_->font()->lineHeight() : 0;
  // Sets one line height aside for the spinner. In the 103-wide box with 17-point lines, 103 - 20
  // - 6 - 17 leaves the text its 60.
  const float limit = bw - 2 * padding_ - kLoadingGap - lineHeight;
  const Size text = widgetGetLabelSize(*label_, int32_t(std::trunc(limit)));
  // The spinner is a square as high as the text, but no smaller than minIndicatorHeight_. The row
  // of spinner, gap and text is then centred: 17 + 6 + 60 = 83 leaves 10 on each side of 103.
  const float side = std::max(text.height, minIndicatorHeight_);
  const float row = side + kLoadingGap + text.width;
  indicatorView_->setFrame(widgetRectMake((bw - row) / 2, (bh - side) / 2, side, side));
  const Rect spinner = indicatorView_->frame();
  label_->setFrame(
      widgetRectMake(spinner.maxX() + kLoadingGap, spinner.minY(), text.width, text.height));
}

OMXActivityView::OMXActivityView() : OMXActivityView(kStyleBox, kPositionTop) {}

OMXActivityView::OMXActivityView(int32_t style, int32_t position)
    : style_(style), position_(position) {
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(true);  // the page under it is blocked while it shows
  setHidden(true);
  loadingView_ = std::make_shared<OMXLoadingView>();
  // Without a filled box the page shows through, so the white text and spinner give way to darker
  // ones.
  if (style == kStyleBoxWithoutFill) {
    loadingView_->setFillColor(Color::clear());
    loadingView_->label().setTextColor(Color::darkGrey());
    loadingView_->indicatorView().setStyle(platform::ActivityIndicatorViewStyle::Gray);
  }
  addSubview(loadingView_);
}

void OMXActivityView::showInView(platform::View& view, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  setHidden(false);
  // A caller's fade-out may have left the overlay transparent; a shown overlay that cannot
  // be seen would still swallow every touch.
  setAlpha(1);
  setFrame(view.bounds());
  view.addSubview(keep);
  if (!animated) return;
  // Run by hand so that the box has its size and place before the transition is added; without
  // animation the regular layout pass is enough.
  layoutSubviews();
  switch (position_) {
    case kPositionTop:
      addTransition(*loadingView_, platform::String(platform::kTransitionMoveIn),
                    platform::String(platform::kTransitionFromBottom), duration_, std::nullopt);
      break;
    case kPositionBottom:
      addTransition(*loadingView_, platform::String(platform::kTransitionMoveIn),
                    platform::String(platform::kTransitionFromTop), duration_, std::nullopt);
      break;
    case kPositionCenter:
      addTransition(*loadingView_, platform::String(platform::kTransitionFade), std::nullopt,
                    duration_, std::nullopt);
      break;
    default:
      break;
  }
}

void OMXActivityView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The parent may hold the last reference, and setHidden still needs the object after the
  // removal. Locking the weak pointer gives null where shared_from_this would throw for an overlay
  // that no shared_ptr owns.
  auto keep = weak_from_this().lock();
  removeFromSuperview();
  setHidden(true);
}

void OMXActivityView::setText(const platform::String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  loadingView_->setText(text);
  // The box's size depends on the text, so the overlay has to size and place it again.
  setNeedsLayout();
}

void OMXActivityView::layoutSubviews() {
  const float aw = bounds().size.width, ah = bounds().size.height;
  OMXLoadingView& box = *loadingView_;
  if (style_ == kStyleBar) {
    // A bar spans the overlay's width and takes just its height from the text.
    box.setFrame(Rect(box.frame().origin, Size{aw, box.sizeThatFits(Size{}).height}));
  } else {
    box.sizeToFit();
  }
  const Size size = box.frame().size;
  const bool bar = style_ == kStyleBar;
  switch (position_) {
    case kPositionTop:
      // Rounded up to whole points: a 103-wide box in a 320-wide overlay starts at ceil(108.5) =
      // 109.
      setOrigin(box, bar ? Point{0, 0} : Point{std::ceil((aw - size.width) / 2), kOverlayTopInset});
      break;
    case kPositionBottom:
      setOrigin(box,
                Point{bar ? 0 : std::ceil((aw - size.width) / 2), std::ceil(ah - size.height)});
      break;
    case kPositionCenter:
      box.setCenter(Point{std::ceil(aw / 2), std::ceil(ah / 2)});
      break;
    default:
      break;
  }
  // Settles the spinner and label in this same pass, at the box's new size.
  box.layoutIfNeeded();
}

}  // namespace ombrix
