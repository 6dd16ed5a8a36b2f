/*
 * Keeps one line of text and turns edits, focus changes and taps into text changes, delegate
 * calls, control events and notifications. insertText and deleteBackward only work out a range;
 * replaceCharactersInRange trims the edit to maxLength_, asks the delegate, changes text_ and
 * reports, while clear has its own shorter path. The focus callbacks flip editing_, which decides
 * through showsView which side views appear and tells drawRect whether to follow the end of the
 * text. Setters only mark the field for redraw or layout, and the geometry hooks are shared by
 * layoutSubviews and drawRect, so an override moves both the views and the text.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/TextMeasurer.h"

namespace platform {

namespace {
constexpr float kClearButtonSide = 19;

// Drops the last character: one code unit, or both halves of a surrogate pair.
int32_t lastCharacterLength(StringView s) {
  if (s.empty()) return 0;
  const char16_t last = s.back();
  // A low surrogate counts as two units only with a high one before it; an unpaired half counts as
  // one. For "a" plus an emoji (3 units) the result is 2, and for the "a" left over it is 1.
  if (s.size() >= 2 && last >= 0xDC00 && last <= 0xDFFF) {
    const char16_t before = s[s.size() - 2];
    if (before >= 0xD800 && before <= 0xDBFF) return 2;
  }
  return 1;
}

// Where the longest end of the text that fits in `width` starts, and its width: 0 when the
// whole text fits. Measures from the end, so a long text costs what the field shows of it.
size_t fittingTail(const String& text, const Font& font, float width, float* tailWidth) {
  // With three characters 10 wide each and a width of 25, the last two are taken (20), the third
  // would make 30, so the result is 1 and *tailWidth is 20. If even the last character is too
  // wide, the result is text.size() with width 0.
  TextMeasurer& measurer = TextMeasurer::shared();
  double w = 0;
  size_t start = text.size();
  while (start > 0) {
    const size_t n = size_t(lastCharacterLength(StringView(text).substr(0, start)));
    const float one = measurer.advance(font, StringView(text).substr(start - n, n));
    if (w + one > width) break;
    w += one;
    start -= n;
  }
  *tailWidth = float(w);
  return start;
}
}  // namespace

TextField::TextField() : TextField(Rect()) {}

TextField::TextField(const Rect& frame) : Control(frame), font_(Font::systemFont(12)) {
  setContentVerticalAlignment(ControlContentVerticalAlignment::Top);
}

void TextField::setText(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (text == text_) return;
  text_ = text;
  setNeedsDisplay();
}

void TextField::setPlaceholder(const String& placeholder) {
  placeholder_ = placeholder;
  setNeedsDisplay();
}

void TextField::setFont(FontPtr font) {
  // A null font falls back to the 12-point system font, because drawRect dereferences font_
  // without a test.
  font_ = font ? std::move(font) : Font::systemFont(12);
  setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
  borderStyle_ = style;
  setNeedsDisplay();
}

void TextField::setBackground(ImagePtr image) {
  background_ = std::move(image);
  setNeedsDisplay();
}

void TextField::setDisabledBackground(ImagePtr image) {
  disabledBackground_ = std::move(image);
  setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> view) {
  // The old view is detached before its pointer is overwritten, and only if it is still a child
  // here, since it may have been moved to another parent. The new view is added later by
  // layoutSubviews, once its mode shows it.
  if (leftView_ && leftView_->superview() == this) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  setNeedsLayout();
}

void TextField::setLeftViewMode(TextFieldViewMode mode) {
  leftViewMode_ = mode;
  setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> view) {
  if (rightView_ && rightView_->superview() == this) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  setNeedsLayout();
}

void TextField::setRightViewMode(TextFieldViewMode mode) {
  rightViewMode_ = mode;
  setNeedsLayout();
}

bool TextField::showsView(TextFieldViewMode mode) const {
  switch (mode) {
    case TextFieldViewMode::Never:
      return false;
    case TextFieldViewMode::WhileEditing:
      return editing_;
    case TextFieldViewMode::UnlessEditing:
      return !editing_;
    case TextFieldViewMode::Always:
      return true;
  }
  // Reached only by a value outside the enum, such as one cast from an integer; such a mode shows
  // nothing.
  return false;
}

Rect TextField::leftViewRectForBounds(const Rect& b) const {
  if (!leftView_) return Rect();
  // The view keeps the size it came with and is only positioned. In a field 45 high, a view 20
  // high gets y = floor(12.5) = 12, which keeps the offset whole.
  const Size s = leftView_->bounds().size;
  return Rect(b.origin.x, b.origin.y + std::floor((b.size.height - s.height) / 2), s.width,
              s.height);
}

Rect TextField::rightViewRectForBounds(const Rect& b) const {
  if (!rightView_) return Rect();
  const Size s = rightView_->bounds().size;
  return Rect(b.maxX() - s.width, b.origin.y + std::floor((b.size.height - s.height) / 2), s.width,
              s.height);
}

Rect TextField::clearButtonRectForBounds(const Rect& b) const {
  // Leaves 4 points to the right of the button: in bounds 200 wide starting at 0, x is 200 - 19 -
  // 4 = 177.
  return Rect(b.maxX() - kClearButtonSide - 4,
              b.origin.y + std::floor((b.size.height - kClearButtonSide) / 2), kClearButtonSide,
              kClearButtonSide);
}

Rect TextField::textRectForBounds(const Rect& b) const {
  float dx = 0, dy = 0;
  switch (borderStyle_) {
    case TextBorderStyle::None:
      break;
    case TextBorderStyle::Line:
    case TextBorderStyle::Bezel:
      dx = 2, dy = 2;
      break;
    case TextBorderStyle::RoundedRect:
      dx = 7, dy = 0;
      break;
  }
  Rect r = b.insetBy(EdgeInsets{dy, dx, dy, dx});
  // Only the part of the left view that reaches past the border inset is cut. With RoundedRect,
  // bounds 200 wide and a left view 30 wide, the text starts at 7 and is 186 wide; the cut is 23,
  // giving x = 30 and width 163, with the right edge still at 193.
  if (leftView_ && showsView(leftViewMode_)) {
    const float right = leftViewRectForBounds(b).maxX();
    const float cut = std::max(0.0f, right - r.origin.x);
    r.origin.x += cut, r.size.width -= cut;
  }
  // A visible right view takes precedence over the clear button, so room is reserved for one of
  // them at most. The min keeps the border inset when the view is narrower than it: a view 5 wide
  // starts at 195, but the text still ends at 193.
  if (rightView_ && showsView(rightViewMode_)) {
    r.size.width = std::min(r.size.width, rightViewRectForBounds(b).minX() - r.origin.x);
  } else if (showsView(clearButtonMode_) && !text_.empty()) {
    r.size.width = std::min(r.size.width, clearButtonRectForBounds(b).minX() - r.origin.x);
  }
  // Wide side views in a narrow field can drive the width below zero; callers get an empty rect
  // instead.
  r.size.width = std::max(0.0f, r.size.width);
  return r;
}

void TextField::layoutSubviews() {
  const Rect b = bounds();
  // The tuples hold their own references to the views, so a view stays alive through its turn even
  // if adding or removing it leads to the field's pointer being replaced.
  for (auto [view, mode, left] : {std::tuple{leftView_, leftViewMode_, true},
                                  std::tuple{rightView_, rightViewMode_, false}}) {
    if (!view) continue;
    if (showsView(mode)) {
      if (view->superview() != this) addSubview(view);
      view->setFrame(left ? leftViewRectForBounds(b) : rightViewRectForBounds(b));
    } else if (view->superview() == this) {
      view->removeFromSuperview();
    }
  }
}

void TextField::post(const char16_t* name) {
  // The object is null when no shared_ptr owns the field; shared_from_this() would throw in that
  // case.
  NotificationCenter::defaultCenter().postNotification(name, weak_from_this().lock());
}

bool TextField::shouldBecomeFirstResponder() {
  return !delegate_ || delegate_->textFieldShouldBeginEditing(*this);
}

bool TextField::shouldResignFirstResponder() {
  return !delegate_ || delegate_->textFieldShouldEndEditing(*this);
}

void TextField::didBecomeFirstResponder() {
  // Holds the field alive to the end of the call, since the delegate or an action handler may drop
  // the last outside reference to it.
  auto keep = weak_from_this().lock();
  // Set before anyone is told, so isEditing() already answers true inside the callbacks.
  editing_ = true;
  // This emptying asks no textFieldShouldClear and sends no EditingChanged; the delegate finds the
  // text already empty in textFieldDidBeginEditing.
  if (clearsOnBeginEditing_) text_.clear();
  setNeedsLayout();
  setNeedsDisplay();
  if (delegate_) delegate_->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(ControlEvents::EditingDidBegin);
  post(kTextFieldTextDidBeginEditingNotification);
}

void TextField::didResignFirstResponder() {
  auto keep = weak_from_this().lock();
  editing_ = false;
  setNeedsLayout();
  setNeedsDisplay();
  if (delegate_) delegate_->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(ControlEvents::EditingDidEnd);
  post(kTextFieldTextDidEndEditingNotification);
}

bool TextField::replaceCharactersInRange(TextRange range, const String& replacement) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The sum is taken in 64 bits because location and length are both int32_t and could overflow
  // together. Passing this test also means the subtraction for `kept` can't wrap.
  if (range.location < 0 || range.length < 0 ||
      int64_t(range.location) + range.length > int64_t(text_.size()))
    return false;
  auto keep = weak_from_this().lock();
  // Past the bound, only what fits goes in, cut where a character ends.
  const String* taken = &replacement;
  String cut;
  const size_t kept = text_.size() - size_t(range.length);
  // With maxLength_ 5, text "abcd" and "xyz" inserted, kept is 4, room is 1, "x" goes in and
  // leftOut is 2.
  if (maxLength_ > 0 && kept + replacement.size() > maxLength_) {
    // setText is not bounded, so kept may already exceed maxLength_; the test avoids an unsigned
    // wrap to a huge room.
    size_t room = maxLength_ > kept ? maxLength_ - kept : 0;
    // If the last unit that fits is the first half of a surrogate pair, it is dropped too, so room
    // 1 for an emoji becomes 0.
    if (room > 0 && replacement[room - 1] >= 0xD800 && replacement[room - 1] <= 0xDBFF) --room;
    cut = replacement.substr(0, room);
    taken = &cut;
  }
  const size_t leftOut = replacement.size() - taken->size();
  // False only when the bound cut the whole replacement and nothing is being removed. The delegate
  // is then not asked and no change is sent, but it still hears of the cut below.
  const bool changes = leftOut == 0 || !taken->empty() || range.length > 0;
  if (changes && delegate_ &&
      !delegate_->textFieldShouldChangeCharactersInRange(*this, range, *taken))
    return false;
  // The delegate may have changed the text meanwhile.
  if (int64_t(range.location) + range.length > int64_t(text_.size())) return false;
  if (changes) {
    text_.replace(size_t(range.location), size_t(range.length), *taken);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvents::EditingChanged);
    post(kTextFieldTextDidChangeNotification);
  }
  if (leftOut > 0 && delegate_) delegate_->textFieldDidCutText(*this, leftOut);
  return changes;
}

bool TextField::insertText(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  return replaceCharactersInRange(TextRange{int32_t(text_.size()), 0}, text);
}

bool TextField::deleteBackward() {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t n = lastCharacterLength(text_);
  // An empty text ends here without asking the delegate.
  if (n == 0) return false;
  return replaceCharactersInRange(TextRange{int32_t(text_.size()) - n, n}, String());
}

bool TextField::returnKey() {
  auto keep = weak_from_this().lock();
  if (delegate_ && !delegate_->textFieldShouldReturn(*this)) return false;
  sendActionsForControlEvents(ControlEvents::EditingDidEndOnExit);
  // Focus is given up only when the control's events include EditingDidEndOnExit. Otherwise the
  // field stays first responder even though the call returns true.
  if (allControlEvents() & ControlEvents::EditingDidEndOnExit) resignFirstResponder();
  return true;
}

bool TextField::clear() {
  auto keep = weak_from_this().lock();
  if (delegate_ && !delegate_->textFieldShouldClear(*this)) return false;
  // Clearing an empty field succeeds, but sends no change event because nothing changed.
  if (text_.empty()) return true;
  text_.clear();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvents::EditingChanged);
  post(kTextFieldTextDidChangeNotification);
  return true;
}

void TextField::drawRect(GraphicsContext& c, const Rect& rect) {
  (void)rect;
  const Rect b = bounds();
  const Rect border = borderRectForBounds(b);
  // A disabled field without an image of its own for that state falls back to the normal one. Any
  // image replaces the drawn border style.
  const ImagePtr bg = (!isEnabled() && disabledBackground_) ? disabledBackground_ : background_;
  if (bg) {
    c.drawImage(border, *bg);
  } else if (borderStyle_ == TextBorderStyle::Line) {
    c.setStrokeColor(Color::black());
    c.setLineWidth(1);
    // A stroke straddles its path, so the half-point inset keeps the 1-point line inside the
    // border rect.
    c.strokeRect(border.insetBy(0.5f, 0.5f));
  } else if (borderStyle_ == TextBorderStyle::Bezel) {
    c.setStrokeColor(Color::grey(0.5f));
    c.setLineWidth(1);
    c.strokeRect(border.insetBy(0.5f, 0.5f));
  } else if (borderStyle_ == TextBorderStyle::RoundedRect) {
    c.setFillColor(Color::white());
    c.fillRect(border);
    c.setStrokeColor(Color::grey(0.6f));
    c.setLineWidth(1);
    c.strokeRect(border.insetBy(0.5f, 0.5f));
  }
  const bool showPlaceholder = text_.empty() && !placeholder_.empty();
  if (text_.empty() && !showPlaceholder) return;
  String shown = showPlaceholder ? placeholder_ : text_;
  // Masking comes before any measuring, so fitting and alignment use the width of the bullets. The
  // placeholder is never masked.
  if (!showPlaceholder && traits_.secureTextEntry) shown.assign(text_.size(), u'\u2022');
  const Rect r = showPlaceholder ? placeholderRectForBounds(b)
                                 : (editing_ ? editingRectForBounds(b) : textRectForBounds(b));
  const float lineHeight = std::ceil(font_->lineHeight());
  const float y = r.origin.y + std::floor((r.size.height - lineHeight) / 2);
  if (editing_ && !showPlaceholder) {
    // The caret is at the end: text wider than the field shows its end, as the device's
    // field scrolls to its caret.
    float tailWidth = 0;
    const size_t tail = fittingTail(shown, *font_, r.size.width, &tailWidth);
    if (tail > 0) {
      // The tail is set flush right whatever the alignment, so the end stays in view. With r.x 7,
      // width 100 and tailWidth 96, x is 11.
      const float x = r.maxX() - tailWidth;
      c.setFillColor(textColor_);
      drawAtPoint(c, shown.substr(tail), Point{x, y}, r.maxX() - x, *font_, LineBreakMode::Clip);
      return;
    }
  }
  const Size s = sizeWithFont(shown, *font_, r.size.width, LineBreakMode::Clip);
  float x = r.origin.x;
  // For a rect 100 wide and text 40 wide, centring adds 30 and right alignment adds 60.
  if (alignment_ == TextAlignment::Center) x += (r.size.width - s.width) / 2;
  if (alignment_ == TextAlignment::Right) x += r.size.width - s.width;
  c.setFillColor(showPlaceholder ? Color::grey(0.7f) : textColor_);
  drawAtPoint(c, shown, Point{x, y}, r.size.width, *font_, LineBreakMode::Clip);
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
  auto keep = weak_from_this().lock();
  // Read before the base class handles the touch; the focus and enabled tests come after it, so
  // they see whatever its handling changed.
  const bool mine = !touches.empty() && touches.front()->view() == this;
  Control::touchesEnded(touches, event);
  if (!mine || isFirstResponder() || !isEnabled()) return;
  if (bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

}  // namespace platform
