/*
 * Lays out and shows two notices that share the same rounded box: a message with an optional icon,
 * and a loading row with a spinner. Both keep the box and the content as sibling views with the
 * same centre, so a change to one position has to be made to the other. The message notice
 * computes its frames at once in showInView, so its text and icon must be set before that call.
 * The loading notice only attaches itself and requests a layout; layoutSubviews then derives the
 * frames from the superview and the keyboard.
 */
#include "uikit/PSimpleSplashView.h"

#include <algorithm>
#include <cmath>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Keyboard.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// The theme's notice fill (colour id 7) at the alpha given.
Color noticeFill(float alpha) {
  // Black stands in when the theme has no colour for the id.
  return OmbrixWidget::colorForId(7).value_or(Color::black()).withAlpha(alpha);
}

// The shadow is left to the caller, since the two notices use different ones.
std::shared_ptr<PRoundedCornerView> makeNoticeBox(float fillAlpha) {
  auto box = std::make_shared<PRoundedCornerView>();
  box->setBackgroundColor(Color::clear());
  box->setRadius(6);
  box->setBorderSize(0);
  box->setFillColor(noticeFill(fillAlpha));
  box->setBorderColor(Color::white());
  return box;
}

// Window y of the keyboard's top edge: a box lower than 15 points above it moves up.
constexpr float kNoticeKeyboardTop = 270;

}  // namespace

// ---------------------------------------------------------------------------------------------
// PSimpleSplashView

PSimpleSplashView::PSimpleSplashView() {
  setBackgroundColor(Color::black().withAlpha(0.5f));
  setUserInteractionEnabled(true);  // swallows touches
  setAutoresizesSubviews(false);
  box_ = makeNoticeBox(0.85f);
  box_->setShadow(false);
  box_->setShadowBlur(2);
  box_->setShadowOffset(Size{2, -3});
  content_ = std::make_shared<platform::View>();
  content_->setBackgroundColor(Color::clear());
  iconView_ = std::make_shared<platform::ImageView>();
  label_ = std::make_shared<platform::Label>();
  label_->setTextColor(Color::white());
  label_->setFont(platform::Font::fontWithName(u"Helvetica", 18));
  label_->setNumberOfLines(0);
  label_->setBackgroundColor(Color::clear());
  content_->addSubview(iconView_);
  content_->addSubview(label_);
  // The box goes in first so that the content is drawn above it.
  addSubview(box_);
  addSubview(content_);
}

void PSimpleSplashView::showInView(platform::View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view || view->bounds().size.width < 1 || view->bounds().size.height < 1) return;
  // Showing again in the same view passes this test and lays the notice out anew, which is how a
  // changed text or icon takes effect.
  if (superview() && superview() != view) return;
  auto keep = shared_from_this();
  // Text wraps at three quarters of the view's width: 240 points in a view 320 wide.
  const float maxWidth = 0.75f * view->bounds().size.width;
  const Size text = widgetGetLabelSize(*label_, int32_t(maxWidth));
  if (icon_ == kIconNone) {
    iconView_->setHidden(true);
    iconView_->setFrame(Rect());
    label_->setFrame(Rect(0, 0, text.width, text.height));
  } else {
    iconView_->setHidden(false);
    static constexpr const char16_t* kIconNames[] = {u"check", u"warning", u"help"};
    // The ids double as indexes into the name table. An id outside 0 to 2, other than none, leaves
    // the icon view's present image in place.
    if (icon_ >= kIconCheck && icon_ <= kIconHelp)
      iconView_->setImage(OmbrixWidget::newImageFromResource(kIconNames[icon_], false));
    iconView_->setFrame(Rect(Point{5, 0}, iconView_->sizeThatFits(Size{})));
    label_->setFrame(Rect(iconView_->frame().maxX() + 3, 0, text.width, text.height));
  }
  const float w = std::max(label_->frame().maxX(), 150.0f);
  const float h = label_->frame().maxY();
  content_->setFrame(Rect(0, 0, w, h));
  // Content is at least 150 wide, so a short text is moved right to its middle, while the icon
  // stays at the left. Text 60 wide without an icon has its centre at 30 and moves by 45, to x 45.
  // A label whose centre is already at or past the middle stays put.
  if (w / 2 > label_->center().x)
    label_->setFrame(label_->frame().offsetBy(w / 2 - label_->center().x, 0));
  // As the box shares the content's centre, the 27 extra points leave 13.5 on each side of the
  // content.
  box_->setFrame(Rect(0, 0, w + 27, h + 27));
  box_->setContentSize(Size{w + 18, h + 18});
  setFrame(view->bounds());
  content_->setCenter(Point{bounds().midX(), bounds().midY()});
  box_->setCenter(content_->center());
  if (superview() != view) view->addSubview(keep);
  setCenter(Point{view->frame().size.width / 2, view->frame().size.height / 2});
  widgetViewFrameCeil(*this, true);
  box_->setNeedsDisplay();
}

void PSimpleSplashView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  removeFromSuperview();
}

// ---------------------------------------------------------------------------------------------
// PSimpleLoadingView

PSimpleLoadingView::PSimpleLoadingView() {
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(true);
  setAutoresizesSubviews(false);
  box_ = makeNoticeBox(0.85f);
  box_->setShadow(true);
  box_->setShadowBlur(6);
  box_->setShadowOffset(Size{2, -2});
  content_ = std::make_shared<platform::View>();
  content_->setBackgroundColor(Color::clear());
  spinner_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::White);
  label_ = std::make_shared<platform::Label>();
  label_->setTextColor(Color::white());
  label_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 16));
  label_->setNumberOfLines(0);
  label_->setBackgroundColor(Color::clear());
  // A default that the caller can replace through label().
  label_->setText(PLS(u"Loading..."));
  content_->addSubview(spinner_);
  content_->addSubview(label_);
  addSubview(box_);
  addSubview(content_);
}

void PSimpleLoadingView::showInView(platform::View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view || view->bounds().size.width < 1 || view->bounds().size.height < 1) {
    OMX_LOG_WARN(u"invalid view");
    return;
  }
  if (superview() && superview() != view) {
    OMX_LOG_WARN(u"loading is visible");
    return;
  }
  // Attached before the layout request, because layoutSubviews does nothing without a superview.
  if (superview() != view) view->addSubview(shared_from_this());
  setNeedsLayout();
  spinner_->startAnimating();
}

void PSimpleLoadingView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  removeFromSuperview();
}

// Runs on each layout pass and recomputes everything from the superview's size, so nothing has to
// be remembered between passes. The spinner is a square as high as the text: text of 80 x 20 gives
// a 20-point spinner, a label at x 24 and content of 104 x 20.
void PSimpleLoadingView::layoutSubviews() {
  platform::View* parent = superview();
  if (!parent) return;
  const float sw = parent->frame().size.width, sh = parent->frame().size.height;
  const Size text = widgetGetLabelSize(*label_, int32_t(std::trunc(0.75f * sw)));
  // Without measurable text the row is still 10 high, which keeps the spinner visible.
  const float row = text.height < 1 ? 10 : text.height;
  spinner_->setFrame(Rect(0, 0, row, row));
  label_->setFrame(Rect(spinner_->frame().maxX() + 4, 0, text.width, row));
  content_->setBounds(Rect(0, 0, label_->frame().maxX(), row));
  const Size contentSize = content_->bounds().size;
  const Size boxSize = widgetSizeWithMargin(contentSize, 20, 20);
  box_->setBounds(Rect(Point{}, boxSize));
  box_->setContentSize(widgetSizeWithMargin(contentSize, 9, 9));
  // Either way the box's centre lies one box height above the superview's bottom edge.
  if (!maskParent_) {
    // Here the view shrinks to the box, so touches beside it reach the superview. In a superview
    // 480 high, a box 60 high is centred at y 420 and ends at 450.
    setBounds(Rect(Point{}, boxSize));
    content_->setCenter(Point{boxSize.width / 2, boxSize.height / 2});
    box_->setCenter(content_->center());
    setCenter(Point{sw / 2, sh - boxSize.height});
  } else {
    // The view fills the superview, so the same spot is now given in this view's own coordinates.
    setFrame(parent->bounds());
    content_->setCenter(Point{sw / 2, sh - boxSize.height});
    box_->setCenter(content_->center());
  }
  // Only a keyboard on the screen covers the box (none comes up in a desktop window).
  if (platform::Keyboard::isVisible() && platform::Keyboard::height() > 0) {
    // Done after the placement above, since the conversion to window coordinates depends on where
    // the view and the box ended up.
    const float y = convertPointToView(Point{0, box_->frame().maxY() + 15}, nullptr).y;
    if (y > kNoticeKeyboardTop) {
      // A box ending at window y 285 gives y = 300 and moves up 30 to end at 255, 15 points above
      // the keyboard. The content moves by the same amount to stay centred in the box.
      box_->setFrame(box_->frame().offsetBy(0, -(y - kNoticeKeyboardTop)));
      content_->setFrame(content_->frame().offsetBy(0, -(y - kNoticeKeyboardTop)));
    }
  }
}

}  // namespace ombrix
