/*
 * Builds two dimmed input boxes, a one-line bar and a multi-line editor, along with the text
 * fields that shift their text and border inside a stretched background. A box is filled from a
 * page's dictionary and then shown: it is laid out, added to the parent, placed above the
 * keyboard, focused and faded in. Done passes the box itself to the delegate, which can read the
 * text from it, and the box then takes itself off its parent. Both boxes share the trait parsing,
 * the keyboard position and the fade. A separate function turns the entered text into the script
 * call for the page.
 */
#include "uikit/PSimpleInputView.h"

#include <array>
#include <string_view>

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::String;
using platform::Value;

namespace {

// The platform's keyboard and return key types by the names pages use, in value order.
constexpr std::array<std::u16string_view, 8> kInputKeyboardTypeNames = {
    u"Default",   u"ASCIICapable", u"NumbersAndPunctuation", u"URL",
    u"NumberPad", u"PhonePad",     u"NamePhonePad",          u"EmailAddress"};
// A name's position is cast straight to the platform's enumeration, so reordering or inserting
// entries changes what pages get: "Search" is at index 6 and becomes ReturnKeyType(6).
constexpr std::array<std::u16string_view, 11> kInputReturnKeyNames = {
    u"Default", u"Go",   u"Google", u"Join", u"Next",         u"Route",
    u"Search",  u"Send", u"Yahoo",  u"Done", u"EmergencyCall"};

// The index of the context's text in the table; -1 when absent, not a text or not listed
// (letter case counts).
template <size_t N>
int32_t inputNameIndex(const Value& ctx, const char16_t* key,
                       const std::array<std::u16string_view, N>& names) {
  const Value& v = ctx[Value(key)];
  if (!v.isString()) return -1;
  for (size_t i = 0; i < N; ++i)
    if (names[i] == std::u16string_view(v.string())) return int32_t(i);
  return -1;
}

// The context's text, or empty when it is absent or not a text.
String inputText(const Value& ctx, const char16_t* key) {
  const Value& v = ctx[Value(key)];
  return v.isString() ? v.string() : String();
}

// Only 0 to 3 are cast to the platform type. Anything else, such as -1 or 4, gives None, and a
// missing key counts as 0.
platform::TextAutocapitalizationType inputCapitalization(const Value& ctx) {
  const int32_t c = OmbrixWidget::intConfig(ctx, u"capitalization", 0);
  return c >= 0 && c <= 3 ? platform::TextAutocapitalizationType(c)
                          : platform::TextAutocapitalizationType::None;
}

// The keys both boxes read, applied to their field's or view's traits.
void applyInputTraits(const Value& ctx, platform::TextInputTraits& traits) {
  // A missing or unlisted name leaves the trait as it stands, so the one-line field keeps the Done
  // return key from its constructor until a page names another.
  if (int32_t t = inputNameIndex(ctx, u"type", kInputKeyboardTypeNames); t >= 0)
    traits.keyboardType = platform::KeyboardType(t);
  if (int32_t r = inputNameIndex(ctx, u"returnKeyType", kInputReturnKeyNames); r >= 0)
    traits.returnKeyType = platform::ReturnKeyType(r);
  // Unlike the two names above, this flag and the capitalization are written on each refresh, so a
  // context without them resets both to their defaults.
  traits.secureTextEntry = OmbrixWidget::intConfig(ctx, u"secure", 0) != 0;
  traits.autocapitalizationType = inputCapitalization(ctx);
}

// Window y of the keyboard's top edge, in the box's own coordinates.
float keyboardTopIn(const platform::View& box) {
  // The null view stands for window coordinates, so the box must already be in its parent when
  // this is called. For an unscaled box whose top is at window y 20, the result is 270 - 20 = 250.
  return box.convertPointFromView(Point{0, PSimpleInputView::kKeyboardTop}, nullptr).y;
}

// Alpha is set to 0 outside the animation to give it a starting value; only the change to 1 is
// animated.
void fadeIn(platform::View& box) {
  box.setAlpha(0);
  platform::View::animate(PSimpleInputView::kFadeDuration, 0, platform::AnimationCurve::EaseInOut,
                          [&box] { box.setAlpha(1); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fields

PSimpleInputField::PSimpleInputField() {
  // Without the image resource the field simply gets no background.
  if (auto image = OmbrixWidget::imageFromResource(u"input-border", true))
    setBackground(image->stretchableImage(15, 0));
}

PSimpleInputField::PSimpleInputField(const Rect& frame) : platform::TextField(frame) {
  if (auto image = OmbrixWidget::imageFromResource(u"input-border", true))
    setBackground(image->stretchableImage(10, 0));
}

Rect PSimpleInputField::leftViewRectForBounds(const Rect& bounds) const {
  return platform::TextField::leftViewRectForBounds(bounds).offsetBy(10, 0);
}

// Left and top move inwards and the size shrinks by the same amounts, so the right and bottom
// edges stay put. A base rectangle of (0, 0, 200, 32) becomes (14, 5, 186, 27), still ending at
// 200 and 32.
Rect PSimpleInputField::textRectForBounds(const Rect& bounds) const {
  const Rect r = platform::TextField::textRectForBounds(bounds);
  return Rect(r.origin.x + 14, r.origin.y + 5, r.size.width - 14, r.size.height - 5);
}

// Editing and placeholder use the same rectangle as the resting text, so the text does not jump
// when editing starts or ends.
Rect PSimpleInputField::editingRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}

Rect PSimpleInputField::placeholderRectForBounds(const Rect& bounds) const {
  return textRectForBounds(bounds);
}

// The border loses 5 points on the left and 2 at the bottom, while its top and right edges stay
// where the platform puts them.
Rect PSimpleInputField::borderRectForBounds(const Rect& bounds) const {
  const Rect r = platform::TextField::borderRectForBounds(bounds);
  return Rect(r.origin.x + 5, r.origin.y, r.size.width - 5, r.size.height - 2);
}

// Delegates to the frame constructor with an empty frame, so both ways of building the field set
// the same background.
PSimpleChatInputField::PSimpleChatInputField() : PSimpleChatInputField(Rect()) {}

PSimpleChatInputField::PSimpleChatInputField(const Rect& frame) : platform::TextField(frame) {
  if (auto image = OmbrixWidget::imageFromResource(u"input-border", false))
    setBackground(image->stretchableImage(14, 0));
}

// Built from the size of the bounds alone: the origin is fixed at (20, 3), and neither the origin
// of the bounds nor the platform's own text rectangle plays a part.
Rect PSimpleChatInputField::textRectForBounds(const Rect& b) const {
  const platform::Size s =
      widgetSizeWithMargin(platform::Size{b.size.width, b.size.height}, -20, -3);
  return Rect(20, 3, s.width, s.height);
}

// Starts 2 points lower than the resting text and passes a larger vertical margin to match.
Rect PSimpleChatInputField::editingRectForBounds(const Rect& b) const {
  const platform::Size s =
      widgetSizeWithMargin(platform::Size{b.size.width, b.size.height}, -20, -5);
  return Rect(20, 5, s.width, s.height);
}

Rect PSimpleChatInputField::borderRectForBounds(const Rect& b) const {
  const platform::Size s =
      widgetSizeWithMargin(platform::Size{b.size.width, b.size.height}, -5, -2);
  return Rect(5, 0, s.width, s.height);
}

Rect PSimpleChatInputField::clearButtonRectForBounds(const Rect& bounds) const {
  return platform::TextField::clearButtonRectForBounds(bounds).offsetBy(-2, -2);
}

// ---------------------------------------------------------------------------------------------
// One-line box

PSimpleInputView::PSimpleInputView() {
  setBackgroundColor(Color::black().withAlpha(0.3f));
  barView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::imageFromResource(u"input-background", true));
  // The field and the Done button sit inside this image view, so it has to accept touches for them
  // to be reachable.
  barView_->setUserInteractionEnabled(true);
  titleLabel_ = std::make_shared<platform::Label>();
  titleLabel_->setText(PLS(u"Input"));
  titleLabel_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 14));
  titleLabel_->setTextAlignment(platform::TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setTextColor(Color::black().withAlpha(0.6f));
  textField_ = std::make_shared<PSimpleInputField>(Rect());
  textField_->setDelegate(this);
  textField_->setReturnKeyType(platform::ReturnKeyType::Done);
  textField_->setClearButtonMode(platform::TextFieldViewMode::Always);
  textField_->setKeyboardAppearance(platform::KeyboardAppearance::Alert);
  doneButton_ = OmbrixWidget::newInputBarButton();
  doneButton_->setTitle(PLS(u"Done"));
  // showInView reads this size back for its layout, so a new width here also changes how much room
  // the field gets.
  doneButton_->setBounds(Rect(0, 0, 50, 32));
  doneButton_->addTarget(
      this, [this](platform::Control&) { buttonClicked(); },
      platform::ControlEvents::TouchUpInside);
  barView_->addSubview(titleLabel_);
  barView_->addSubview(textField_);
  barView_->addSubview(doneButton_);
  addSubview(barView_);
  // A tap on the dimmed area (the box itself, not the bar) closes it without a call.
  addTarget(
      this, [this](platform::Control&) { hide(); }, platform::ControlEvents::TouchUpInside);
}

PSimpleInputView::~PSimpleInputView() {
  // The field holds a plain pointer to this box and is shared, so it could outlive the box;
  // clearing the pointer stops it from calling a destroyed delegate.
  textField_->setDelegate(nullptr);
}

void PSimpleInputView::refreshWithCtx(const Value& ctx) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!ctx.isDictionary()) return;
  ctx_ = ctx;
  // Texts missing from the context become empty instead of keeping their old value, which also
  // replaces the constructor's "Input" title.
  titleLabel_->setText(inputText(ctx, u"title"));
  textField_->setText(inputText(ctx, u"initValue"));
  textField_->setPlaceholder(inputText(ctx, u"placeholder"));
  applyInputTraits(ctx, textField_->traits());
  textField_->setNeedsDisplay();
}

void PSimpleInputView::showInView(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (superview()) return;
  // The box must already be owned by a shared pointer, because the parent is handed a shared
  // reference to it.
  auto keep = shared_from_this();
  setFrame(view.bounds());
  const float w = view.bounds().size.width;
  const float doneWidth = doneButton_->bounds().size.width;
  titleLabel_->setFrame(Rect(0, 0, w, 32));
  // For a width of 320 and the default button, Done takes x 270 to 320 in the second row and the
  // field gets the 270 points before it. The bar is then 32 + 32 + 3 = 67 high.
  doneButton_->setFrame(Rect(w - doneWidth, 32, doneWidth, doneButton_->bounds().size.height));
  textField_->setFrame(Rect(0, 32, w - doneWidth, 32));
  barView_->setBounds(Rect(0, 0, w, textField_->frame().maxY() + 3));
  // Made transparent before it is added, so the box does not appear at full strength ahead of the
  // fade.
  setAlpha(0);
  view.addSubview(keep);
  const float barHeight = barView_->bounds().size.height;
  // Comes after addSubview because the window conversion depends on the parent. With the box at
  // the top of the window and a bar 67 high, y is 270 - 67 - 5 = 198, so the bar ends at 265.
  barView_->setFrame(Rect(0, keyboardTopIn(*this) - barHeight - kKeyboardGap, w, barHeight));
  textField_->becomeFirstResponder();
  fadeIn(*this);
}

void PSimpleInputView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Removal may drop the parent's reference, which can be the last one, so this local reference
  // keeps the box alive until the method returns. It is null, without failing, when no shared
  // pointer owns the box.
  auto keep = weak_from_this().lock();
  textField_->resignFirstResponder();
  removeFromSuperview();
}

void PSimpleInputView::buttonClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Covers the delegate call as well: the delegate may let go of its own reference, and hide still
  // needs the box afterwards.
  auto keep = weak_from_this().lock();
  if (delegate_) delegate_->inputEnded(*this);
  hide();
}

// The return key takes the same path as Done, so the delegate hears of both in the same way.
bool PSimpleInputView::textFieldShouldReturn(platform::TextField& /*field*/) {
  buttonClicked();
  return true;
}

bool PSimpleInputView::textFieldShouldEndEditing(platform::TextField& /*field*/) {
  return true;
}

// ---------------------------------------------------------------------------------------------
// Multi-line box

PSimpleMultipleLineInputView::PSimpleMultipleLineInputView() {
  setBackgroundColor(Color::black().withAlpha(0.5f));
  background_ = std::make_shared<PRoundedCornerView>();
  background_->setFillColor(Color::white());
  background_->setBorderColor(Color::white());
  background_->setBorderSize(1);
  background_->setRadius(8);
  background_->setShadow(true);
  background_->setShadowOffset(platform::Size{2, -3});
  background_->setShadowBlur(2);
  textView_ = std::make_shared<platform::TextView>();
  textView_->setBackgroundColor(Color::clear());
  textView_->setFont(OmbrixStyle::sharedInstance().font(10));
  textView_->setKeyboardAppearance(platform::KeyboardAppearance::Alert);
  background_->addSubview(textView_);
  barView_ = std::make_shared<platform::ImageView>(
      OmbrixWidget::imageFromResource(u"input-bar-black", true));
  barView_->setUserInteractionEnabled(true);
  doneBtn_ = OmbrixWidget::newInputBarButton();
  doneBtn_->setTitle(PLS(u"Done"));
  doneBtn_->setBounds(Rect(0, 0, 60, 30));
  cancelButton_ = OmbrixWidget::newInputBarGrayButton();
  cancelButton_->setTitle(PLS(u"Cancel"));
  cancelButton_->setFrame(Rect(5, 0, 60, 30));
  // Both buttons share one handler that tells them apart by address. The cast in it holds because
  // it is attached to these two Button objects only.
  for (auto* button : {doneBtn_.get(), cancelButton_.get()}) {
    button->addTarget(
        this, [this](platform::Control& c) { buttonClicked(static_cast<platform::Button&>(c)); },
        platform::ControlEvents::TouchUpInside);
  }
  barView_->addSubview(cancelButton_);
  barView_->addSubview(doneBtn_);
  addSubview(background_);
  addSubview(barView_);
}

PSimpleMultipleLineInputView::~PSimpleMultipleLineInputView() = default;

void PSimpleMultipleLineInputView::refreshWithCtx(const Value& ctx) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!ctx.isDictionary()) return;
  ctx_ = ctx;
  textView_->setText(inputText(ctx, u"initValue"));
  applyInputTraits(ctx, textView_->traits());
  const String action = inputText(ctx, u"actionbtn");
  // The button keeps its current title when the context names none, so an earlier page's label
  // stays until another replaces it.
  if (!action.empty()) doneBtn_->setTitle(action);
}

void PSimpleMultipleLineInputView::showInView(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (superview()) return;
  auto keep = shared_from_this();
  setFrame(view.bounds());
  const float w = view.bounds().size.width;
  const platform::Size done = doneBtn_->bounds().size;
  // The 5 points at the right mirror Cancel's 5 at the left: for a width of 320, Done starts at
  // 320 - 60 - 5 = 255.
  doneBtn_->setFrame(Rect(w - done.width - 5, 0, done.width, done.height));
  barView_->setBounds(Rect(0, 0, w, 45));
  widgetAlignSubviewsVertical(*barView_);
  setAlpha(0);
  view.addSubview(keep);
  const float barHeight = barView_->bounds().size.height;
  // Must come before the editor's layout, which takes its height from the top of this frame. With
  // the box at the top of the window, y is 270 - 45 - 5 = 220.
  barView_->setFrame(
      Rect(0, keyboardTopIn(*this) - barHeight - PSimpleInputView::kKeyboardGap, w, barHeight));
  // The editor fills the screen's width above the bar.
  background_->setFrame(Rect(0, 0, 320, barView_->frame().minY()).insetBy(5, 5));
  // Uses the background's bounds, not its frame, because the text view is its child. With the bar
  // at y 220 the background is 210 high and the text view 200.
  textView_->setFrame(background_->bounds().insetBy(5, 5));
  background_->setNeedsDisplay();
  textView_->becomeFirstResponder();
  fadeIn(*this);
}

void PSimpleMultipleLineInputView::hide() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  textView_->resignFirstResponder();
  removeFromSuperview();
}

void PSimpleMultipleLineInputView::buttonClicked(platform::Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = weak_from_this().lock();
  // Cancel skips the delegate and goes straight to hide, so the text is dropped without a report.
  if (&button == doneBtn_.get() && delegate_) delegate_->multipleLineInputEnded(*this);
  hide();
}

String inputViewPageScript(const Value& ctx, const Value& viewId, platform::StringView text,
                           bool multipleLine) {
  String function = inputText(ctx, u"action");
  // An action that is absent, not a text or empty falls back to the default name. For an id and
  // text that need no escaping, the one-line result looks like onInputView('id', 'text').
  if (function.empty()) function = multipleLine ? u"onMultiInputView" : u"onInputView";
  return platform::format(u"%@('%@', '%@')", function, OmbrixWidget::newEscapedIdForJS(viewId),
                          OmbrixWidget::newEscapedStringForJS(text));
}

}  // namespace ombrix
