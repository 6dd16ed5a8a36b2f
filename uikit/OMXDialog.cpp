/*
 * Runs a popup's life inside a mask view: the mask goes into the parent, the dialog into the mask,
 * and postDismissCleanup takes both out. Showing measures the bar's parts, then sizes the dialog,
 * then places its subviews, and this order matters because each step reads frames set by the one
 * before. contentViewVisible_ turns true when the entrance ends and false as soon as hiding
 * starts; safeResize looks at it to decide whether to refit now or try again later. drawRect takes
 * its line positions from the title and content frames that the layout left behind.
 */
#include "uikit/OMXDialog.h"

#include <cmath>

#include "core/LocalizedStrings.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::AffineTransform;
using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::String;

namespace {

constexpr int32_t kPanelColorId = 7;  // the "alertbg" pattern
constexpr int32_t kTitleFontId = 11;  // Helvetica-Bold 14
constexpr float kScreenMargin = 20;   // between the dialog and the view's edges
constexpr float kPanelMargin = 11;    // between the dialog's edge and its bar and content
constexpr float kBarTop = 10;
constexpr float kTitleExtraHeight = 8;  // the title bar is the title's height plus this

}  // namespace

OMXDialog::OMXDialog() {
  maskView_ = std::make_shared<platform::Control>();
  maskView_->setBackgroundColor(Color::black().withAlpha(0.5f));

  iconView_ = std::make_shared<platform::ImageView>(OmbrixWidget::iconForIM(kIMIconOmbrix, false));
  titleLabel_ = std::make_shared<platform::Label>();
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setFont(OmbrixStyle::sharedInstance().font(kTitleFontId));
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setText(PLS(u"Ombrix"));

  closeButton_ = platform::Button::create(platform::ButtonType::Custom);
  closeButton_->setImage(OmbrixWidget::imageFromResource(u"OBConnect.bundle/images/close", false));
  closeButton_->setTitleColor(Color::white(), platform::ControlState::Highlighted);
  closeButton_->setShowsTouchWhenHighlighted(true);
  closeButton_->addTarget(
      this, [this](platform::Control&) { close(); }, platform::ControlEvents::TouchUpInside);
  // Flexible left and bottom margins pin the button to the top right corner while the bounds
  // change; the title is pinned to the top left in the same way.
  closeButton_->setAutoresizingMask(platform::Autoresizing::FlexibleLeftMargin |
                                    platform::Autoresizing::FlexibleBottomMargin);
  titleLabel_->setAutoresizingMask(platform::Autoresizing::FlexibleRightMargin |
                                   platform::Autoresizing::FlexibleBottomMargin);

  contentView_ = std::make_shared<platform::View>();
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                    platform::Autoresizing::FlexibleHeight);
  barBackgroundView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::imageFromResource(u"dorv_dlgbarbg", false));

  setBackgroundColor(Color::clear());
  setAutoresizesSubviews(true);
  // The panel and its lines are drawn for one size, so a resize has to redraw them instead of
  // stretching the old picture.
  layer().setNeedsDisplayOnBoundsChange(true);
  // Added first, so that it lies beneath the icon, the title and the button.
  addSubview(barBackgroundView_);
  addSubview(iconView_);
  addSubview(closeButton_);
  addSubview(titleLabel_);
  addSubview(contentView_);
}

OMXDialog::~OMXDialog() {
  // The mask holds this dialog only while shown; it never outlives the dialog's owner.
  maskView_->removeFromSuperview();
}

// Kept out of the constructor because a virtual call there would not reach a subclass's
// loadContentView. The flag is set before the hook, so a nested init does nothing.
void OMXDialog::init() {
  if (inited_) return;
  inited_ = true;
  loadContentView();
}

// Must run before each autoFitSize and autoLayoutSubviews pair. The layout makes the title 8
// taller than its text, so without a new measurement a 17-point title would become 25, then 33,
// and so on.
void OMXDialog::fitBar() {
  iconView_->sizeToFit();
  titleLabel_->sizeToFit();
  closeButton_->sizeToFit();
}

void OMXDialog::showInView(platform::View* view, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view) return;
  fitBar();
  autoFitSize(*view, false);
  autoLayoutSubviews();
  view->addSubview(maskView_);
  // While shown, the dialog and its mask hold each other, so the dialog lives on even if its
  // creator drops it; postDismissCleanup breaks the cycle. The dialog must already be owned by a
  // shared_ptr here.
  maskView_->addSubview(shared_from_this());
  if (!animated) {
    // Shown at once, so its content is visible at once (a later resize must not wait for an
    // entrance that never runs).
    maskView_->setAlpha(1);
    setTransform(transformForOrientation());
    contentViewVisible_ = true;
    contentViewDidAppear();
    return;
  }
  // Starts almost at nothing, but not at 0, since a zero scale has no inverse. The entrance then
  // grows to 1.05 in 0.2 s and settles at normal size in another 0.1 s.
  setTransform(transformForOrientation().scaledBy(0.001f, 0.001f));
  maskView_->setAlpha(0);
  platform::View::animate(
      kEntranceDuration,
      [this] {
        maskView_->setAlpha(1);
        setTransform(transformForOrientation().scaledBy(1.05f, 1.05f));
      },
      platform::whileAlive(this, [this](bool) { bounce1AnimationStopped(); }));
}

void OMXDialog::bounce1AnimationStopped() {
  platform::View::animate(
      kBounceDuration, [this] { setTransform(transformForOrientation()); },
      platform::whileAlive(this, [this](bool) { bounce2AnimationStopped(); }));
}

void OMXDialog::bounce2AnimationStopped() {
  contentViewVisible_ = true;
  contentViewDidAppear();
}

void OMXDialog::hide(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Cleared before the fade, so a safeResize during it waits instead of refitting; its retry then
  // finds the mask without a parent and stops.
  contentViewVisible_ = false;
  if (!animated) {
    postDismissCleanup();
    return;
  }
  platform::View::animate(
      kFadeOutDuration, 0, platform::AnimationCurve::EaseOut, [this] { maskView_->setAlpha(0); },
      platform::whileAlive(this, [this](bool) { postDismissCleanup(); }));
}

void OMXDialog::postDismissCleanup() {
  // Keeps the dialog alive while the mask, which may be its last owner, lets go of it.
  const std::shared_ptr<platform::View> keepAlive = shared_from_this();
  maskView_->removeFromSuperview();
  removeFromSuperview();
}

void OMXDialog::setTitle(const String* title) {
  if (title) titleLabel_->setText(*title);
}

void OMXDialog::setPreferredContentSize(Size size) {
  preferredContentSize_ = size;
  safeResize();
}

// When not shown it does nothing more, as the next showInView reads the stored size anyway. The
// retry runs the whole method again, so it also notices a dialog hidden in the meantime.
void OMXDialog::safeResize() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View* parent = maskView_->superview();
  if (!parent) return;
  if (contentViewVisible_) {
    fitBar();
    autoFitSize(*parent, true);
    autoLayoutSubviews();
    return;
  }
  platform::RunLoop::main().addTimer(kResizeRetryDelay,
                                     platform::whileAlive(this, [this] { safeResize(); }));
}

// In a 320 by 480 portrait view the limits are 280 by 440. A preferred size of 200 by 100 with a
// 17-point title gives 222 by 146; with no preferred size the dialog is 280 wide and two thirds of
// 440 high. A preferred side of 1 or less counts as not set, and one too large is cut to the
// limit.
void OMXDialog::autoFitSize(platform::View& view, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Rect b = view.bounds();
  const float maxWidth = b.width() - 2 * kScreenMargin;
  const float maxHeight = b.height() - 2 * kScreenMargin;
  const bool landscape =
      platform::isLandscape(platform::Application::shared().statusBarOrientation());
  const float defaultHeight = landscape ? maxHeight : maxHeight * 2 / 3;
  const float pw = preferredContentSize_.width, ph = preferredContentSize_.height;
  const float width = pw > 1 && pw + 2 * kPanelMargin < maxWidth ? pw + 2 * kPanelMargin : maxWidth;
  float height = defaultHeight;
  if (ph > 1) {
    // 29 is the 8 the bar adds to the title plus the 21 above the bar and below the content. It
    // fits only the title height that fitBar measured, before the layout adds the 8.
    const float wanted = ph + titleLabel_->frame().height() + 29;
    height = wanted < maxHeight ? wanted : maxHeight;
  }
  maskView_->setFrame(b);
  // Changing the bounds alone keeps the centre and the transform. The block refers to local
  // variables, so it has to run before animate returns; the caller's layout then reads the new
  // bounds.
  if (animated) {
    platform::View::animate(kResizeDuration,
                            [&] { setBounds(widgetRectMake(0, 0, width, height)); });
    return;
  }
  setFrame(widgetRectMake(kScreenMargin, kScreenMargin, width, height));
  setCenter(widgetPointMake(b.width() / 2, b.height() / 2));
  widgetViewFrameCeil(*this, false);
}

// Continuing the 222 by 146 example: the bar is 25 high from y 10, and the content starts at y 35
// and is 146 - 46 = 100 high, just what was asked for, with 11 left below it.
void OMXDialog::autoLayoutSubviews() {
  // The bounds are the frame's size while untransformed, and stay right during the bounce.
  const float dw = bounds().width(), dh = bounds().height();
  const float innerWidth = dw - 2 * kPanelMargin;
  const Size icon = iconView_->frame().size;
  float t = titleLabel_->frame().height();
  titleLabel_->setFrame(
      Rect(icon.width + 26, kBarTop, innerWidth - (t + icon.width + 16), t + kTitleExtraHeight));
  // From here on t is the height of the bar, no longer that of the title text.
  t += kTitleExtraHeight;
  // Centred in the bar and rounded down to a whole point: a 16-point icon in a 25-point bar gets
  // floor(4.5) + 10 = 14.
  iconView_->setFrame(
      Rect(18, std::floor(t / 2 - icon.height / 2) + kBarTop, icon.width, icon.height));
  closeButton_->setFrame(Rect(dw - 10 - t, kBarTop, t, t));
  barBackgroundView_->setFrame(Rect(kPanelMargin, kBarTop, innerWidth, t));
  contentView_->setFrame(Rect(kPanelMargin, kBarTop + t, innerWidth, dh - (t + 21)));
  setNeedsDisplay();
  // Last, so that a subclass finds the content view at its final size.
  layoutContentView();
}

void OMXDialog::drawRect(platform::GraphicsContext& context, const Rect& rect) {
  const std::optional<Color> panel = OmbrixWidget::colorForId(kPanelColorId);
  drawRectFill(context,
               Rect(rect.origin.x - 0.5f, rect.origin.y - 0.5f, rect.width(), rect.height()),
               panel ? std::optional<Color>(panel->withAlpha(0.8f)) : std::nullopt, 10);
  // The outlines run just outside the bar and the content: at a width of 222 the side lines lie at
  // 10.5 and 211.5, while the bar spans 11 to 211. The second box's top line falls on the first
  // box's bottom line.
  const float x = std::ceil(rect.origin.x + 10), y = std::ceil(rect.origin.y + 10);
  const float w = rect.width() - 20;
  const float t = titleLabel_->frame().height();
  strokeLines(context, Rect(x, y, w, t), Color::white().withAlpha(0.6f));
  strokeLines(context, Rect(x, y + t, w, contentView_->frame().height() + 1),
              Color::white().withAlpha(0.8f));
}

void OMXDialog::drawRectFill(platform::GraphicsContext& context, const Rect& rect,
                             const std::optional<Color>& fill, float radius) {
  if (!fill) return;
  context.saveGState();
  context.setFillColor(*fill);
  // A radius of 0 needs its own branch, because the rounded path divides by the radius.
  if (radius == 0) {
    context.fillRect(rect);
  } else {
    addRoundedRectToPath(context, rect, radius);
    context.fillPath();
  }
  context.restoreGState();
}

void OMXDialog::addRoundedRectToPath(platform::GraphicsContext& context, const Rect& rect,
                                     float radius) {
  // Inset by 0.5 and moved by (0.5, 0.5); drawn from half a point back, the outline lies on
  // pixel centres.
  const Rect r(rect.origin.x + 1, rect.origin.y + 1, rect.width() - 1, rect.height() - 1);
  context.saveGState();
  context.translateCTM(r.origin.x - 0.5f, r.origin.y - 0.5f);
  // One unit now equals the radius, so each corner is an arc of radius 1. A 221 by 145 outline
  // with radius 10 becomes 22.1 by 14.5 units.
  context.scaleCTM(radius, radius);
  const float fw = r.width() / radius, fh = r.height() / radius;
  context.beginPath();
  // Starts halfway up the right side, away from the corners, so each arc call can draw the
  // straight edge leading to its corner as well.
  context.moveToPoint(fw, fh / 2);
  context.addArcToPoint(fw, fh, fw / 2, fh, 1);
  context.addArcToPoint(0, fh, 0, fh / 2, 1);
  context.addArcToPoint(0, 0, fw / 2, 0, 1);
  context.addArcToPoint(fw, 0, fw, fh / 2, 1);
  context.closePath();
  // The path is kept in device space, so restoring the transform leaves it in place.
  context.restoreGState();
}

void OMXDialog::strokeLines(platform::GraphicsContext& context, const Rect& rect,
                            const Color& stroke) {
  const float x = rect.origin.x, y = rect.origin.y, w = rect.width(), h = rect.height();
  context.saveGState();
  context.setStrokeColor(stroke);
  context.setLineWidth(1);
  context.strokeLineSegments({
      Point{x + 0.5f, y - 0.5f}, Point{x + w, y - 0.5f},                 // top
      Point{x + 0.5f, y + h - 0.5f}, Point{x + w - 0.5f, y + h - 0.5f},  // bottom
      Point{x + w - 0.5f, y}, Point{x + w - 0.5f, y + h},                // right
      Point{x + 0.5f, y}, Point{x + 0.5f, y + h},                        // left
  });
  context.restoreGState();
}

}  // namespace ombrix
