/*
 * Builds a message box, lays it out afresh at each show and reports the tapped button's position
 * to a delegate. A show request is handed to the main thread and then works from the inside out:
 * message, button row, content, box, and only then the alert's place in the view, since later
 * steps read frames set by earlier ones. A tap or a key press ends in buttonClicked, which takes
 * the alert down before it calls the delegate. For alerts made by a page, that delegate turns the
 * position into a script and hands it to an evaluator.
 */
#include "uikit/PSimpleAlertView.h"

#include <algorithm>

#include "core/ArrayCategories.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::String;
using platform::Value;

namespace {

// Messages this long or longer may use more of the view's width.
constexpr size_t kLongMessageLength = 300;
// The box's room around the content: the drawn box, and the view around it (for the shadow).
constexpr float kBoxDrawnMargin = 18, kBoxDrawnHeightMargin = 54;
constexpr float kBoxMarginWidth = 27, kBoxMarginHeight = 63;
constexpr float kContentDrop = 18;  // the content sits below the logo band
constexpr float kButtonGap = 6;     // between the message and the buttons
constexpr float kTextBackgroundMargin = 5;
constexpr float kKeyboardClearance = 15;
constexpr double kEntranceDuration = 0.2;
constexpr double kBounceDuration = 1.0 / 15;

// Null for any other id; placeIcon then leaves the image view's earlier picture in place.
const char16_t* iconImageName(int32_t icon) {
  switch (icon) {
    case kAlertIconCheck:
      return u"dorv-alert-check";
    case kAlertIconWarning:
      return u"dorv-alert-warning";
    case kAlertIconHelp:
      return u"dorv-alert-help";
    default:
      return nullptr;
  }
}

std::shared_ptr<PRoundedCornerView> roundedBox(std::optional<Color> fill, Color border) {
  auto box = std::make_shared<PRoundedCornerView>();
  box->setBackgroundColor(Color::clear());
  box->setRadius(6);
  // With a zero border, drawRect strokes nothing, whatever the border colour, and does not inset
  // the fill.
  box->setBorderSize(0);
  box->setFillColor(std::move(fill));
  box->setBorderColor(border);
  box->setShadow(false);
  box->setShadowBlur(2);
  // While no content size is set, this offset also shrinks the drawn box by 4 points in width and
  // 6 in height, as boxRect leaves room for it on both sides.
  box->setShadowOffset(Size{2, -3});
  return box;
}

}  // namespace

PSimpleAlertView::PSimpleAlertView() {
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(true);
  // The show steps set the children's frames themselves, so resizing the alert in placeInView must
  // not stretch them.
  setAutoresizesSubviews(false);

  // Without a colour for this id the box gets no fill, and as its border is zero it then draws
  // nothing of its own behind the content.
  std::optional<Color> fill = OmbrixWidget::colorForId(kAlertBackgroundColorId);
  box_ = roundedBox(fill ? std::optional<Color>(fill->withAlpha(0.85f)) : std::nullopt,
                    Color::white());
  textBackground_ = roundedBox(Color::black().withAlpha(0.4f), Color::clear());
  contentView_ = std::make_shared<platform::View>();
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setUserInteractionEnabled(true);

  iconView_ = std::make_shared<platform::ImageView>();
  logoView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::imageFromResource(u"dorv-alert-logo", false));
  box_->addSubview(logoView_);

  label_ = std::make_shared<platform::Label>();
  label_->setFont(platform::Font::fontWithName(u"Helvetica", kMessageFontSize));
  label_->setTextColor(Color::white());
  label_->setNumberOfLines(0);
  label_->setBackgroundColor(Color::clear());
  titleLabel_ = std::make_shared<platform::Label>();
  titleLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", kTitleFontSize));
  titleLabel_->setTextColor(Color::white());
  titleLabel_->setNumberOfLines(1);
  titleLabel_->setBackgroundColor(Color::clear());

  addSubview(box_);
  addSubview(contentView_);
  // Added before the label, so that the panel lies beneath the text.
  contentView_->addSubview(textBackground_);
  contentView_->addSubview(label_);
  addSubview(titleLabel_);
}

PSimpleAlertView::~PSimpleAlertView() = default;

void PSimpleAlertView::addButtonWithTitle(const String& title) {
  platform::ButtonPtr button = OmbrixWidget::newDorvButton();
  buttons_.push_back(button);
  // Taken after the push, so the first button has tag 1. The index given to the delegate counts
  // from 0 and comes from the place in buttons_, not from the tag.
  button->setTag(static_cast<int32_t>(buttons_.size()));
  button->setFont(platform::Font::fontWithName(u"Helvetica-Bold", kButtonFontSize));
  button->setTitleColor(Color::fromRGB24(kButtonTitleColor));
  button->setTitle(title);
  // The alert owns its buttons, so the action never outlives it.
  button->addTarget(
      this,
      [this](platform::Control& sender) { buttonClicked(static_cast<platform::Button&>(sender)); },
      platform::ControlEvents::TouchUpInside);
  // Measured once the font and title are set, because the size depends on both. The position stays
  // (0, 0) until layOutContent lines up the row.
  const Size measured = widgetGetButtonSize(*button, 320);
  button->setFrame(Rect(0, 0, std::max(measured.width, kButtonMinWidth), kButtonHeight));
  contentView_->addSubview(button);
}

void PSimpleAlertView::removeAllButton() {
  while (!buttons_.empty()) {
    // The content view holds the button too; dropping it from buttons_ alone would leave it on the
    // screen.
    buttons_.back()->removeFromSuperview();
    buttons_.pop_back();
  }
}

void PSimpleAlertView::refreshWithCtx(const Value& ctx) {
  // Kept even when it is not a dictionary; the text, icon and buttons then stay as they were.
  ctx_ = ctx;
  if (!ctx.isDictionary()) return;
  if (const Value& text = ctx[Value(u"text")]; text.isString()) setText(text.string());
  // The icon comes as a number or as its text.
  if (const Value& icon = ctx[Value(u"icon")]; !icon.isAbsent()) setIcon(intValueOf(icon));
  if (const Value& buttons = ctx[Value(u"buttons")]; buttons.isArray()) {
    // An empty array still clears the old buttons, and the next show then adds a single "OK".
    removeAllButton();
    for (const Value& element : buttons.arrayValue()) {
      // An element without a text still gets a button, with an empty title. Skipping it would
      // shift the later positions, which scriptForButton uses to index the same array.
      const Value& title = element[Value(u"text")];
      addButtonWithTitle(title.isString() ? title.string() : String());
    }
  }
}

void PSimpleAlertView::showInView(platform::View* view, bool animated) {
  platform::runOnMainThreadKeepingAlive(
      this, [this, view, animated] { showInViewInMainThread(view, animated); });
}

void PSimpleAlertView::hide() {
  platform::runOnMainThreadKeepingAlive(this, [this] { hideInMainThread(); });
}

void PSimpleAlertView::hideInMainThread() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The delegate hears nothing of this; only buttonClicked reports to it.
  removeFromSuperview();
}

void PSimpleAlertView::showInViewInMainThread(platform::View* view, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!view || view->bounds().width() < 1 || view->bounds().height() < 1) {
    OMX_LOG_WARN("invalid view");
    return;
  }
  // Being shown in the same view already is allowed: the layout is done again for the current text
  // and buttons, and present then returns without adding or animating the alert.
  if (superview() && superview() != view) {
    OMX_LOG_WARN("alert is visible");
    return;
  }
  resetForShow();
  if (!titleLabel_->text().empty()) return;

  placeIcon();
  measureMessage(view->bounds());
  // layOutContent reads the last button, so the row must not be empty from here on. The added
  // button stays in buttons_ for later shows.
  if (buttons_.empty()) addButtonWithTitle(PLS(u"OK"));
  const Size content = layOutContent();
  sizeBox(content);
  placeInView(*view);
  liftAboveKeyboard();
  placeTextBackground();
  widgetViewFrameCeil(*this, true);
  // Setting the content size only stores it, so the box has to be told to draw itself again.
  box_->setNeedsDisplay();
  present(*view, animated);
}

void PSimpleAlertView::resetForShow() {
  resetDialogFocus();
  // The same buttons serve every show until they are replaced, so a pressed look left from the
  // last tap is cleared here.
  for (const platform::ButtonPtr& button : buttons_) {
    button->setSelected(false);
    button->setHighlighted(false);
  }
  iconView_->removeFromSuperview();
}

void PSimpleAlertView::placeIcon() {
  // Added anew at each show, which puts the icon above the logo. This comes before sizeBox, which
  // asks the icon view for its size.
  box_->addSubview(iconView_);
  if (icon_ == kAlertIconNone) {
    iconView_->setHidden(true);
    iconView_->setFrame(Rect());
  } else {
    iconView_->setHidden(false);
    if (const char16_t* name = iconImageName(icon_))
      iconView_->setImage(OmbrixWidget::imageFromResource(name, false));
  }
}

void PSimpleAlertView::measureMessage(const Rect& viewBounds) {
  // In a view 320 wide, a message of 299 characters may take 256 points and one of 300 may take
  // 284 (284.4, cut to a whole number).
  const float maxWidth = label_->text().size() < kLongMessageLength ? viewBounds.width() * 4 / 5
                                                                    : viewBounds.width() * 8 / 9;
  const Size measured = widgetGetLabelSize(*label_, static_cast<int32_t>(maxWidth));
  // Starting again from the origin keeps the centring shift of an earlier show from adding up.
  label_->setFrame(Rect(0, 0, measured.width, measured.height));
}

// Needs at least one button. For example, a message of 100 by 20 and two buttons 60 wide put the
// row at y 26 with buttons at x 0 and 65, ending at 125. The content is then 150 wide, the
// minimum, and 52 high; the message moves right by 25 and the row by 12.5.
Size PSimpleAlertView::layOutContent() {
  // One row of buttons under the message.
  const float buttonTop = label_->frame().maxY() + kButtonGap;
  float x = 0;
  for (const platform::ButtonPtr& button : buttons_) {
    const Rect frame = button->frame();
    button->setFrame(Rect(x, buttonTop, frame.width(), frame.height()));
    x = button->frame().maxX() + kButtonSpacing;
  }

  // A copy made before the row is centred: the shift below is worked out from the unshifted right
  // edge.
  const Rect lastButton = buttons_.back()->frame();
  const float contentWidth =
      std::max({label_->frame().maxX(), lastButton.maxX(), kMinContentWidth});
  const float contentHeight = lastButton.maxY();
  contentView_->setFrame(Rect(0, 0, contentWidth, contentHeight));

  // The message and the row, each centred over the content.
  const float labelCenterX = label_->frame().midX();
  // When the message is the widest part, its centre is already the content's and it stays put.
  if (contentWidth / 2 > labelCenterX) {
    Rect frame = label_->frame();
    frame.origin.x += contentWidth / 2 - labelCenterX;
    label_->setFrame(frame);
  }
  if (contentWidth > lastButton.maxX()) {
    const float shift = (contentWidth - lastButton.maxX()) / 2;
    for (const platform::ButtonPtr& button : buttons_) {
      Rect frame = button->frame();
      frame.origin.x += shift;
      button->setFrame(frame);
    }
  }
  return Size{contentWidth, contentHeight};
}

void PSimpleAlertView::sizeBox(Size content) {
  // The frame is 9 points larger each way than the drawn box set below, which leaves the shadow
  // room to show. Content of 150 by 52 gives a frame of 177 by 115 and a drawn box of 168 by 106.
  box_->setFrame(Rect(0, 0, content.width + kBoxMarginWidth, content.height + kBoxMarginHeight));
  box_->setContentSize(
      Size{content.width + kBoxDrawnMargin, content.height + kBoxDrawnHeightMargin});

  logoView_->setFrame(Rect(0, 0, 86, 20));
  logoView_->setCenter(Point{box_->bounds().width() / 2, 27});

  const Size iconSize = iconView_->sizeThatFits(Size{});
  // The negative origin makes the icon stick out past the box's top-left corner.
  iconView_->setFrame(Rect(-11, -11, iconSize.width, iconSize.height));
}

void PSimpleAlertView::placeInView(platform::View& view) {
  // Uses the box's size, so sizeBox must have run. The origin set here does not last, as setCenter
  // below moves the alert.
  setFrame(maskParent_ ? view.bounds() : box_->bounds());
  const Rect own = bounds();
  box_->setCenter(Point{own.width() / 2, own.height() / 2});
  // Box and content are siblings in the alert, not parent and child, so their centres share one
  // coordinate system and each must be placed.
  contentView_->setCenter(Point{box_->center().x, box_->center().y + kContentDrop});

  platform::Window* window = platform::Application::shared().keyWindow();
  if (centerGlobal_ && window)
    setCenter(view.convertPointFromView(window->center(), window));
  else
    setCenter(Point{view.frame().width() / 2, view.frame().height() / 2});
}

void PSimpleAlertView::liftAboveKeyboard() {
  // Only a keyboard on the screen covers the box (none comes up in a desktop window).
  if (platform::Keyboard::isVisible() && platform::Keyboard::height() > 0) {
    // The clearance is part of the point tested, so a lifted box ends 15 points above the limit. A
    // converted bottom of 300 gives a lift of 30.
    const Point bottom =
        convertPointToView(Point{0, box_->frame().maxY() + kKeyboardClearance}, nullptr);
    if (bottom.y > kKeyboardTop) {
      const float lift = bottom.y - kKeyboardTop;
      // Both move by the same amount; moving the box alone would leave the message and buttons
      // behind.
      for (platform::View* v : {static_cast<platform::View*>(box_.get()), contentView_.get()}) {
        Rect frame = v->frame();
        frame.origin.y -= lift;
        v->setFrame(frame);
      }
    }
  }
}

// Runs after layOutContent, which gives the label its final place. Both views lie in the content
// view, so a lift for the keyboard needs no correction here.
void PSimpleAlertView::placeTextBackground() {
  const Rect labelFrame = label_->frame();
  textBackground_->setFrame(Rect(labelFrame.origin.x - kTextBackgroundMargin,
                                 labelFrame.origin.y - kTextBackgroundMargin,
                                 labelFrame.width() + 2 * kTextBackgroundMargin,
                                 labelFrame.height() + 2 * kTextBackgroundMargin));
}

void PSimpleAlertView::present(platform::View& view, bool animated) {
  if (superview()) return;
  view.addSubview(shared_from_this());
  if (!animated) return;
  // The starting state has to be set before the animation: the alert grows from almost nothing to
  // 1.05 of its size in 0.2 seconds, then bounce1AnimationStopped settles it at its true size.
  setAlpha(0);
  setTransform(platform::AffineTransform::scale(0.001f, 0.001f));
  platform::View::animate(
      kEntranceDuration,
      [this] {
        setTransform(platform::AffineTransform::scale(1.05f, 1.05f));
        setAlpha(1);
      },
      platform::whileAlive(this, [this](bool) { bounce1AnimationStopped(); }));
}

void PSimpleAlertView::bounce1AnimationStopped() {
  platform::View::animate(kBounceDuration,
                          [this] { setTransform(platform::AffineTransform::identity()); });
}

void PSimpleAlertView::buttonClicked(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Leaving the superview may drop the last reference to the alert, and the code below still uses
  // its members.
  const std::shared_ptr<platform::View> keepAlive = shared_from_this();
  removeFromSuperview();
  const auto it = std::find_if(buttons_.begin(), buttons_.end(),
                               [&](const platform::ButtonPtr& b) { return b.get() == &button; });
  // A button no longer in buttons_ still closes the alert, but nothing is reported.
  if (it == buttons_.end() || !delegate_) return;
  delegate_->buttonClickedFromAlert(*this, button.title(),
                                    static_cast<int32_t>(it - buttons_.begin()));
}

std::vector<platform::Button*> PSimpleAlertView::dialogButtons() const {
  // The alert keeps ownership; these pointers are good only until the buttons are removed or
  // replaced.
  std::vector<platform::Button*> buttons;
  for (const platform::ButtonPtr& b : buttons_) buttons.push_back(b.get());
  return buttons;
}

int32_t PSimpleAlertView::dialogDefaultIndex() const {
  // Searches from the end for a button that is not the cancel button: with three buttons, cancel
  // index 0 gives 2 and cancel index 2 gives 1. A lone button serves as both; with no buttons the
  // result is -1.
  const auto count = static_cast<int32_t>(buttons_.size());
  for (int32_t i = count - 1; i >= 0; --i)
    if (i != cancelIndex_) return i;
  return count == 1 ? 0 : -1;
}

int32_t PSimpleAlertView::dialogCancelIndex() const {
  const auto count = static_cast<int32_t>(buttons_.size());
  // An index outside the row falls back to a lone button, and with several buttons to -1, which
  // means none.
  return cancelIndex_ >= 0 && cancelIndex_ < count ? cancelIndex_ : (count == 1 ? 0 : -1);
}

void PSimpleAlertView::pressDialogButton(int32_t index) {
  // Goes the same way as a tap, so the alert closes and the delegate is called; -1 and other
  // indexes outside the row do nothing.
  if (index >= 0 && index < static_cast<int32_t>(buttons_.size()))
    buttonClicked(*buttons_[static_cast<size_t>(index)]);
}

// ---- Page-created alerts

String PageAlertDelegate::scriptForButton(const PSimpleAlertView& alert, int32_t buttonIndex) {
  const Value& ctx = alert.ctx();
  const Value& buttons = ctx[Value(u"buttons")];
  if (buttons.isArray() && buttonIndex >= 0 && static_cast<size_t>(buttonIndex) < buttons.count()) {
    const Value& action = buttons[static_cast<size_t>(buttonIndex)][Value(u"action")];
    // Any string counts here, even an empty one, which is returned as the script with no fallback
    // to the context's function. Below, an empty function name does give way to the default.
    if (action.isString()) return action.string();
  }
  const Value& action = ctx[Value(u"action")];
  const String function =
      action.isString() && !action.string().empty() ? action.string() : u"onAlertViewButtonTapped";
  // For button index 1 this yields a call such as onAlertViewButtonTapped('id', 1). The id is
  // escaped because it stands between quotes in the script.
  return platform::format(u"%@('%@', %d)", function,
                          OmbrixWidget::newEscapedIdForJS(alert.alertId()), buttonIndex);
}

void PageAlertDelegate::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                               int32_t buttonIndex) {
  // With no evaluator set, the tap closes the alert and runs nothing.
  if (evaluate_) evaluate_(scriptForButton(alert, buttonIndex));
}

}  // namespace ombrix
