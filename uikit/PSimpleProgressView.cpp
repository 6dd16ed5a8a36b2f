/*
 * Builds four small views: a progress box, a counter badge, a tap flash and a two-frame indicator.
 * The progress box keeps its bar inside the background image, so placing the background in
 * showInView carries the bar along, and updateProgress then changes only the bar's width. The
 * badge resizes itself around its text each time a value arrives. The tap flash runs as a chain in
 * which the end of each animation starts the next step, until the view takes itself out.
 */
#include "uikit/PSimpleProgressView.h"

#include <cmath>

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
// An image view without an image measures zero by zero, so a resource that failed to load takes no
// room in the layout instead of dereferencing null.
Size imageSizeOf(const platform::ImageView& view) {
  return view.image() ? view.image()->size() : Size{};
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// PSimpleProgressView

PSimpleProgressView::PSimpleProgressView() {
  setBackgroundColor(Color::black().withAlpha(0.6f));
  content_ = std::make_shared<platform::View>();
  content_->setBackgroundColor(Color::clear());
  titleView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::newImageFromResource(u"logo_contact", false));
  backgroundView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::newImageFromResource(u"simple-progress-bg", false));
  // The background gets its size once, here; showInView changes only its position.
  backgroundView_->setFrame(Rect(Point{}, imageSizeOf(*backgroundView_)));
  platform::ImagePtr bar = OmbrixWidget::newImageFromResource(u"simple-progress-bar", false);
  // The left cap of 5 keeps the bar's end unstretched as it widens. Without the resource the view
  // simply holds no image.
  barView_ = std::make_shared<platform::ImageView>(bar ? bar->stretchableImage(5, 0) : nullptr);
  // Width 0 matches the initial progress_ of 0. The position is relative to the background, the
  // bar's parent.
  barView_->setFrame(Rect(20, 11, 0, 15));
  backgroundView_->addSubview(barView_);
  content_->addSubview(titleView_);
  content_->addSubview(backgroundView_);
  addSubview(content_);
}

void PSimpleProgressView::showInView(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  setFrame(view.bounds());
  // Measured on each show, so that a logo replaced through titleView() gets its own size before
  // the rest is stacked below it.
  titleView_->setFrame(Rect(Point{}, imageSizeOf(*titleView_)));
  setOrigin(*backgroundView_, Point{0, titleView_->frame().maxY()});
  // The wider of the two images sets the content's width, and both are centred on it. With a logo
  // of 100 x 40 and a background of 215 x 37, the content is 215 x 77 and both centres lie at x
  // 107.5.
  const float width = std::max(titleView_->frame().size.width, backgroundView_->frame().size.width);
  content_->setFrame(Rect(0, 0, width, backgroundView_->frame().maxY()));
  titleView_->setCenter(Point{width / 2, titleView_->center().y});
  backgroundView_->setCenter(Point{width / 2, backgroundView_->center().y});
  content_->setCenter(Point{bounds().midX(), bounds().midY()});
  view.addSubview(shared_from_this());
}

// Expects a fraction from 0 to 1. Going from 0.25 to 0.75 makes the bar 131.25 wide and, animated,
// takes 0.5 x 4 = 2 seconds; a step back takes as long as the same step forward.
void PSimpleProgressView::updateProgress(float progress, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  Rect frame = barView_->frame();
  frame.size.width = progress * kBarWidth;
  if (animated) {
    platform::View::beginAnimations();
    // An update that arrives during an earlier animation continues from the width on the screen,
    // without a jump.
    platform::View::setAnimationBeginsFromCurrentState(true);
    platform::View::setAnimationDuration(std::fabs(progress - progress_) * kSecondsPerRange);
    barView_->setFrame(frame);
    platform::View::commitAnimations();
  } else {
    barView_->setFrame(frame);
  }
  // Stored last, because the duration above is worked out from the previous value.
  progress_ = progress;
}

void PSimpleProgressView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// PSimpleBadgeView

PSimpleBadgeView::PSimpleBadgeView() {
  setRadius(10);
  setFillColor(Color::red());
  setBorderSize(0);
  setBackgroundColor(Color::clear());
  setShadow(true);
  setShadowOffset(Size{1, -1});
  setShadowColor(Color::fromRGB24(0xcccccc, 0.8f));
  setShadowBlur(0);
  label_ = std::make_shared<platform::Label>();
  label_->setTextColor(Color::white());
  label_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 14));
  label_->setBackgroundColor(Color::clear());
  addSubview(label_);
}

// Text of 20 x 17 gives bounds of 36 x 29 and a content size of 32 x 25, 4 less each way.
void PSimpleBadgeView::updateBadgeValue(const std::optional<platform::String>& value) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!value) {
    setHidden(true);
    label_->setText({});
    return;
  }
  setHidden(false);
  label_->setText(*value);
  const Size text = widgetGetLabelSize(*label_, 320);
  label_->setBounds(Rect(0, 0, text.width, text.height));
  // Taken before the bounds change and put back after it, so the badge grows evenly around its
  // place.
  const Point centre = center();
  setBounds(Rect(0, 0, text.width + 16, text.height + 12));
  setCenter(centre);
  setContentSize(Size{text.width + 12, text.height + 8});
  label_->setCenter(Point{bounds().midX(), bounds().midY()});
  setNeedsDisplay();
  widgetViewFrameCeil(*this, true);
}

// ---------------------------------------------------------------------------------------------
// PSimpleTapHighlightView

PSimpleTapHighlightView::PSimpleTapHighlightView() {
  setRadius(5);
  setFillColor(Color::black().withAlpha(0.3f));
  setBackgroundColor(Color::clear());
}

void PSimpleTapHighlightView::showInView(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto self = std::static_pointer_cast<PSimpleTapHighlightView>(shared_from_this());
  setAlpha(0);
  view.addSubview(self);
  // The completion holds a shared pointer, which keeps the view alive for the raw `this` in the
  // animation block. Its flag is ignored, so an interrupted fade also moves on to the next step.
  platform::View::animate(
      animationTime_, 0, platform::AnimationCurve::EaseIn, [this] { setAlpha(1); },
      [self](bool) { self->showDidStop(); });
}

void PSimpleTapHighlightView::showDidStop() {
  auto self = std::static_pointer_cast<PSimpleTapHighlightView>(shared_from_this());
  platform::View::animate(
      1.5 * animationTime_, 0, platform::AnimationCurve::EaseOut, [this] { setAlpha(0); },
      [self](bool) { self->fadeDidStop(); });
}

void PSimpleTapHighlightView::fadeDidStop() {
  removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// OmbrixnIndicatorView

OmbrixnIndicatorView::OmbrixnIndicatorView(int32_t style) : style_(style) {
  const bool small = style == kStyleSmall;
  setBounds(small ? Rect(0, 0, 23, 34) : Rect(0, 0, 46, 68));
  const char16_t* first = small ? u"game-ombrixn-small-1" : u"game-ombrixn-1";
  const char16_t* second = small ? u"game-ombrixn-small-2" : u"game-ombrixn-2";
  std::vector<platform::ImagePtr> frames;
  for (const char16_t* name : {first, second})
    if (auto image = OmbrixWidget::imageFromResource(name, false)) frames.push_back(image);
  setAnimationImages(std::move(frames));
  setAnimationDuration(kCycle);
}

}  // namespace ombrix
