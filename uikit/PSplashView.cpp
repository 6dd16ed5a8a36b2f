/*
 * Shows two full-view overlays: a splash with a title, message and indicator, and a mask with a
 * spinner. For the splash, showInView and hide first set an atomic flag on the calling thread and
 * then run the view work on the main thread, where the flag is checked again so that the latest
 * request wins. Texts and colours are stored under a lock and reach the screen only through layout
 * and drawRect. The message box is not a view but is drawn from the label frames, so layout must
 * come before drawing. The mask has no flag of its own and counts as shown while it has a
 * superview.
 */
#include "uikit/PSplashView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::String;

namespace {

constexpr int32_t kMessageBoxColorId = 7;  // the "alertbg" pattern
constexpr float kTitleFontSize = 18, kContentFontSize = 15;
constexpr float kLineGap = 4;  // between the title and the message
constexpr double kIndicatorCycle = 2.0;
constexpr double kCountDownInterval = 1.0;

// Zero lines means no limit, so the height follows from the wrapping width that layout passes when
// measuring.
std::shared_ptr<platform::Label> textLabel(float size, bool bold) {
  auto label = std::make_shared<platform::Label>();
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->setLineBreakMode(platform::LineBreakMode::WordWrap);
  label->setNumberOfLines(0);
  label->setFont(bold ? platform::Font::boldSystemFont(size) : platform::Font::systemFont(size));
  return label;
}

Color dimmed() {
  return Color::black().withAlpha(0.4f);
}

}  // namespace

std::shared_ptr<PSplashView> PSplashView::create(const String& title, const String& message) {
  return std::make_shared<PSplashView>(title, message);
}

// The start time comes from the main run loop's monotonic clock, the same one overTimehide reads,
// so a change of the wall clock doesn't affect the count-down. The indicator is not added here:
// layout attaches or removes it according to iconType_.
PSplashView::PSplashView(const String& title, const String& message)
    : title_(title), content_(message), startTime_(platform::RunLoop::main().clock().monotonic()) {
  boxBackground_ = OmbrixWidget::colorForId(kMessageBoxColorId);
  setBackgroundColor(dimmed());
  setAutoresizesSubviews(false);
  titleLabel_ = textLabel(kTitleFontSize, true);
  contentLabel_ = textLabel(kContentFontSize, false);
  indicator_ = std::make_shared<platform::ImageView>();
  std::vector<platform::ImagePtr> frames;
  // Frames that can't be loaded are skipped. With three present, each shows for a third of the
  // 2-second cycle.
  for (int i = 0; i < 3; ++i)
    if (auto image =
            OmbrixWidget::imageFromResource(platform::format(u"DorvIndicator-%d", i), false))
      frames.push_back(std::move(image));
  indicator_->setAnimationImages(std::move(frames));
  indicator_->setAnimationDuration(kIndicatorCycle);
  addSubview(titleLabel_);
  addSubview(contentLabel_);
}

PSplashView::~PSplashView() = default;

// Returns a copy made under the lock, so the caller never holds a reference to a string another
// thread may be changing.
String PSplashView::title() const {
  platform::MutexLock lock(mutex_);
  return title_;
}
// Only the stored text changes here; the label takes it over at the next layout, which refresh()
// starts.
void PSplashView::setTitle(const String& title) {
  platform::MutexLock lock(mutex_);
  title_ = title;
}
String PSplashView::content() const {
  platform::MutexLock lock(mutex_);
  return content_;
}
void PSplashView::setContent(const String& content) {
  platform::MutexLock lock(mutex_);
  content_ = content;
}
std::optional<Color> PSplashView::messageBoxBackgroundColor() const {
  platform::MutexLock lock(mutex_);
  return boxBackground_;
}
// With no colour, drawRect fills the box with black at alpha 0.7. A new colour shows at the next
// redraw, which refresh() also requests.
void PSplashView::setMessageBoxBackgroundColor(std::optional<Color> color) {
  platform::MutexLock lock(mutex_);
  boxBackground_ = std::move(color);
}
std::optional<Color> PSplashView::messageBoxBorderColor() const {
  platform::MutexLock lock(mutex_);
  return boxBorder_;
}
// With no colour, as at the start, drawRect strokes the border in white at alpha 0.4.
void PSplashView::setMessageBoxBorderColor(std::optional<Color> color) {
  platform::MutexLock lock(mutex_);
  boxBorder_ = std::move(color);
}

void PSplashView::setClickHide(bool clickHide) {
  clickHide_ = clickHide;
  setBackgroundColor(clickHide ? Color::clear() : dimmed());
}

void PSplashView::onMain(void (PSplashView::*member)()) {
  // At once on the main thread, whether or not a shared pointer holds the view yet (which
  // runOnMainThread(whileAlive(...)) would need).
  if (platform::RunLoop::isMainThread()) return (this->*member)();
  platform::postToMainThread(platform::whileAlive(this, [this, member] { (this->*member)(); }));
}

void PSplashView::showInView(platform::View* view) {
  if (!view) return;
  // Set before the work is posted, so that a hide() right after this call finds the splash visible
  // and isn't dropped by its own first check.
  visible_.store(true);
  // At once on the main thread, needing no shared pointer to either view; posted, the splash
  // is held and the view watched (it may go before the main thread gets to it).
  if (platform::RunLoop::isMainThread()) return showInMainThread(view);
  auto self = std::static_pointer_cast<PSplashView>(shared_from_this());
  platform::postToMainThread([self, weakView = view->weak_from_this()] {
    if (auto target = weakView.lock()) self->showInMainThread(target.get());
  });
}

void PSplashView::show() {
  // The application's own window, not the key one: an SDK's window may be key while its ad
  // shows. Without that window nothing is shown and `visible` stays as it was.
  showInView(platform::Application::shared().mainWindow());
}

// For a show and a hide posted in turn from another thread, the flag is already false when this
// runs, so it does nothing and the hide finds nothing to remove. In the reverse order the flag is
// true, hideInMainThread backs out and this one shows the splash.
void PSplashView::showInMainThread(platform::View* view) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A hide that came in between wins.
  if (!visible_.load()) return;
  // The frame comes first because layout computes every position from it.
  setFrame(view->bounds());
  layout();
  indicator_->startAnimating();
  // The superview takes a shared pointer, so the splash must already be owned by one.
  view->addSubview(shared_from_this());
}

// The delegate is asked on the calling thread, which need not be the main one. A veto leaves the
// flag true, and the splash stays as it is.
void PSplashView::hide() {
  if (!visible_.load()) return;
  if (splashDelegate_ && !splashDelegate_->splashShouldHide(*this)) return;
  // Cleared before the hand-over, because hideInMainThread returns at once while the flag is true.
  visible_.store(false);
  onMain(&PSplashView::hideInMainThread);
}

void PSplashView::hideInMainThread() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A show that came in between wins.
  if (visible_.load()) return;
  indicator_->stopAnimating();
  removeFromSuperview();
  // Undoes what overTimehide set up: the count label goes and the indicator it replaced may show
  // again.
  if (countLabel_) {
    countLabel_->removeFromSuperview();
    countLabel_.reset();
    indicator_->setHidden(false);
  }
}

void PSplashView::refresh() {
  onMain(&PSplashView::layout);
}

// Places the title, message and indicator from the current frame and texts. Text wraps at three
// quarters of the width less 10, which is 230 in a frame 320 wide.
void PSplashView::layout() {
  OMBRIX_CHECK_MAIN_THREAD();
  const float fw = std::trunc(frame().width()), fh = std::trunc(frame().height());
  const int32_t maxWidth = static_cast<int32_t>(std::trunc(0.75f * fw)) - 10;
  // The labels need the current texts before they are measured below.
  titleLabel_->setText(title());
  contentLabel_->setText(content());
  const Size t = widgetGetLabelSize(*titleLabel_, maxWidth);
  const Size c = widgetGetLabelSize(*contentLabel_, maxWidth);
  // Three quarters of the free height goes above the text. In a frame 480 high, with a title of 22
  // and a message of 18, 436 points are free and the title starts at y 327.
  const float top = 0.75f * (fh - t.height - c.height - kLineGap);
  // Except in the centred type, the title makes room for the indicator's 15 points, even for a
  // type that shows none. A title 100 wide in a 320 frame starts at 110 when centred and otherwise
  // at 102.5, with the indicator at 207.5.
  const float titleX =
      iconType_ == kIconNoneCentered ? (fw - t.width) / 2 : (fw - t.width - kIndicatorWidth) / 2;
  titleLabel_->setFrame(Rect(titleX, top, t.width, t.height));
  contentLabel_->setFrame(Rect((fw - c.width) / 2, top + t.height + kLineGap, c.width, c.height));
  if (iconType_ == kIconIndicator) {
    indicator_->setFrame(Rect(titleX + t.width + 5, top + 0.75f * (t.height - kIndicatorHeight),
                              kIndicatorWidth, kIndicatorHeight));
    if (indicator_->superview() != this) addSubview(indicator_);
  } else {
    indicator_->removeFromSuperview();
  }
  widgetViewFrameCeil(*this, true);
  // The box is drawn around the label frames, so it has to be redrawn whenever they move.
  setNeedsDisplay();
}

// Leaves 10 points to the left of the text, 6 above it and 8 below. For a title at (102.5, 327) of
// 100 x 22 with the 15-point indicator, and a message at x 70 of 180 x 18, the result is x 60, y
// 321, 198 x 58.
Rect PSplashView::messageBoxRect() const {
  const Rect t = titleLabel_->frame(), c = contentLabel_->frame();
  const float indicatorWidth = iconType_ == kIconNoneCentered ? 0 : indicator_->frame().width();
  return Rect(std::min(t.origin.x, c.origin.x) - 10, t.origin.y - 6,
              std::max(t.width() + indicatorWidth, c.width()) + 18, t.height() + c.height() + 18);
}

void PSplashView::drawRect(platform::GraphicsContext& context, const Rect&) {
  const Rect box = messageBoxRect();
  // Both colours are copied through the locking getters, since other threads may set them during
  // the drawing.
  const std::optional<Color> fill = messageBoxBackgroundColor();
  const std::optional<Color> border = messageBoxBorderColor();
  context.saveGState();
  context.setShadow(Size{3, -3}, 5);
  context.setFillColor(fill ? *fill : Color::black().withAlpha(0.7f));
  CGContextAddRoundedRect(context, box, 6);
  context.fillPath();
  // Drops the shadow, so that the border stroked next casts none.
  context.restoreGState();
  context.saveGState();
  context.setLineWidth(1);
  context.setStrokeColor(border ? *border : Color::white().withAlpha(0.4f));
  // Filling used up the current path, so the outline is added again for the stroke.
  CGContextAddRoundedRect(context, box, 6);
  context.strokePath();
  context.restoreGState();
}

// A touch that ends with a tap count of 0 is not a tap and goes to the base class, as does every
// touch while clickHide_ is off. The empty test must stay ahead of front().
void PSplashView::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
  if (clickHide_ && !touches.empty() && touches.front()->tapCount() != 0) {
    hide();
    return;
  }
  platform::View::touchesEnded(touches, event);
}

void PSplashView::overTimehide() {
  OMBRIX_CHECK_MAIN_THREAD();
  const double now = platform::RunLoop::main().clock().monotonic();
  const int elapsed = static_cast<int>(std::trunc(now - startTime_));
  if (elapsed >= kCountDownSeconds) {
    hide();
    return;
  }
  if (!countLabel_) {
    const Rect t = titleLabel_->frame();
    countLabel_ = std::make_shared<platform::Label>(Rect(t.maxX() + 5, t.origin.y, 18, t.height()));
    countLabel_->setBackgroundColor(Color::clear());
    countLabel_->setTextColor(Color::red());
    countLabel_->setFont(titleLabel_->font());
    countLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    countLabel_->setNumberOfLines(0);
    // The count takes the indicator's place after the title, so the indicator is hidden until
    // hideInMainThread restores it.
    indicator_->setHidden(true);
    addSubview(countLabel_);
  }
  updateCountLabel(platform::format(u"%d", kCountDownSeconds - elapsed));
  // The timer holds the view weakly, so a pending tick doesn't keep a discarded splash alive.
  platform::RunLoop::main().addTimer(kCountDownInterval,
                                     platform::whileAlive(this, [this] { overTimehide(); }));
}

// Does nothing before the count-down has made its label or after a hide has removed it.
void PSplashView::updateCountLabel(const String& text) {
  if (countLabel_) countLabel_->setText(text);
}

// ---- PMaskView

PMaskView::PMaskView() {
  setBackgroundColor(Color::grey(0.2f, 0.618f));
  spinner_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  messageLabel_ = std::make_shared<platform::Label>();
  messageLabel_->setBackgroundColor(Color::clear());
  messageLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
  messageLabel_->setNumberOfLines(0);
  addSubview(spinner_);
  addSubview(messageLabel_);
}

void PMaskView::showMaskInView(platform::View& view, const String& message, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isMasking()) return;
  messageLabel_->setFont(platform::Font::boldSystemFont(18));
  messageLabel_->setTextColor(Color::white());
  messageLabel_->setText(message);
  // spinner_ is declared as a plain view; the cast is valid because the constructor always creates
  // an activity indicator.
  static_cast<platform::ActivityIndicatorView&>(*spinner_).startAnimating();
  const Rect b = view.bounds();
  setFrame(b);
  const float vw = b.width(), vh = b.height();
  const float centerY = std::trunc(vh / 2);
  // An empty message isn't measured and takes no room. Otherwise the text wraps at the width over
  // 1.2 less the spinner: 231 points in a view 320 wide.
  const Size m =
      message.empty()
          ? Size{}
          : widgetGetLabelSize(*messageLabel_,
                               static_cast<int32_t>(std::trunc(vw / 1.2f - kIndicatorSize)));
  // Spinner, a 5-point gap and text are centred as one row. Text 100 wide gives a row of 140, so
  // in a 320 view the spinner starts at 90 and the text at 130.
  const float row = std::trunc(kIndicatorSize + m.width + 5);
  spinner_->setFrame(Rect((vw - row) / 2, centerY - std::trunc(kIndicatorSize / 2), kIndicatorSize,
                          kIndicatorSize));
  messageLabel_->setFrame(
      Rect((vw - row) / 2 + kIndicatorSize + 5, centerY - m.height / 2, m.width, m.height));
  view.addSubview(shared_from_this());
  if (!animated) {
    setAlpha(1);
    return;
  }
  // The fade needs a start value; the animation below brings it to 1.
  setAlpha(0);
  platform::View::animate(kFadeDuration, [this] { setAlpha(1); });
}

void PMaskView::hideMask(bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!isMasking()) return;
  if (!animated) {
    removeFromSuperview();
    return;
  }
  static_cast<platform::ActivityIndicatorView&>(*spinner_).stopAnimating();
  // The mask is detached only when the fade ends, so isMasking() stays true until then. The
  // completion holds the view weakly and is skipped if it has gone.
  platform::View::animate(
      kFadeDuration, [this] { setAlpha(0); },
      platform::whileAlive(this, [this](bool) { removeFromSuperview(); }));
}

}  // namespace ombrix
