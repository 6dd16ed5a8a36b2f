/*
 * Keeps wrapped, scrollable text with a selection and routes typing through replaceTextInRange,
 * which asks the delegate, changes text_, moves the caret and reports. insertText and
 * deleteBackward derive their range from selected_, so that range must stay inside the text; each
 * path that changes the text or the selection keeps it so. Text and font changes also measure the
 * text again through updateContentSize, which gives the scroll view its height.
 */
#include "platform/ui/TextView.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"

namespace platform {

TextView::TextView() : TextView(Rect()) {}

TextView::TextView(const Rect& frame) : ScrollView(frame), font_(Font::systemFont(12)) {
  setBackgroundColor(Color::white());
}

void TextView::setText(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  text_ = text;
  // The caret moves to the end of the new text, since the old range could lie past it.
  selected_ = TextRange{int32_t(text_.size()), 0};
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setFont(FontPtr font) {
  font_ = font ? std::move(font) : Font::systemFont(12);
  updateContentSize();
  setNeedsDisplay();
}

void TextView::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
  editable_ = editable;
  if (!editable && isFirstResponder()) resignFirstResponder();
}

void TextView::setSelectedRange(TextRange range) {
  const auto n = int32_t(text_.size());
  // Location is clamped first because the limit for length depends on it. In a text of 10 units,
  // {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
  range.location = std::clamp(range.location, 0, n);
  range.length = std::clamp(range.length, 0, n - range.location);
  // Compared after clamping, so an out-of-range request that comes down to the current selection
  // is not reported.
  if (range == selected_) return;
  selected_ = range;
  if (delegate_) delegate_->textViewDidChangeSelection(*this);
}

void TextView::setDelegate(TextViewDelegate* delegate) {
  delegate_ = delegate;
  // The base class keeps its own delegate pointer; without this call, scroll callbacks would not
  // reach the new delegate.
  ScrollView::setDelegate(delegate);
}

void TextView::updateContentSize() {
  const Size s = sizeThatFits(bounds().size);
  // The content is as wide as the bounds, so only its height grows with the text.
  setContentSize(Size{bounds().size.width, s.height});
}

Size TextView::sizeThatFits(Size size) const {
  // A width of zero or less means the current bounds width; the max keeps the wrapping width from
  // going negative in a very narrow view.
  const float width =
      std::max(0.0f, (size.width > 0 ? size.width : bounds().size.width) - 2 * kTextInset);
  // Empty text still measures one line high. The huge height leaves the wrapped text practically
  // unbounded.
  const Size text = text_.empty() ? Size{0, std::ceil(font_->lineHeight())}
                                  : sizeWithFont(text_, *font_, Size{width, 2147483648.0f},
                                                 LineBreakMode::WordWrap);
  return Size{size.width > 0 ? size.width : bounds().size.width, text.height + 2 * kTextInset};
}

void TextView::post(const char16_t* name) {
  NotificationCenter::defaultCenter().postNotification(name, weak_from_this().lock());
}

bool TextView::shouldBecomeFirstResponder() {
  return !delegate_ || delegate_->textViewShouldBeginEditing(*this);
}

bool TextView::shouldResignFirstResponder() {
  return !delegate_ || delegate_->textViewShouldEndEditing(*this);
}

void TextView::didBecomeFirstResponder() {
  // Keeps the view alive if the delegate or an observer releases it during the calls below.
  auto keep = weak_from_this().lock();
  editing_ = true;
  if (delegate_) delegate_->textViewDidBeginEditing(*this);
  post(kTextViewTextDidBeginEditingNotification);
}

void TextView::didResignFirstResponder() {
  auto keep = weak_from_this().lock();
  editing_ = false;
  if (delegate_) delegate_->textViewDidEndEditing(*this);
  post(kTextViewTextDidEndEditingNotification);
}

bool TextView::replaceTextInRange(TextRange range, const String& replacement) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (range.location < 0 || range.length < 0 ||
      int64_t(range.location) + range.length > int64_t(text_.size()))
    return false;
  auto keep = weak_from_this().lock();
  if (delegate_ && !delegate_->textViewShouldChangeTextInRange(*this, range, replacement))
    return false;
  // Tested again because the delegate may have shortened the text while deciding.
  if (int64_t(range.location) + range.length > int64_t(text_.size())) return false;
  text_.replace(size_t(range.location), size_t(range.length), replacement);
  // The caret lands behind the new text: replacing {2, 3} with two units gives {4, 0}. It is set,
  // and the content measured, before the delegate hears of the change, so the callback reads
  // current values.
  selected_ = TextRange{range.location + int32_t(replacement.size()), 0};
  updateContentSize();
  setNeedsDisplay();
  if (delegate_) delegate_->textViewDidChange(*this);
  post(kTextViewTextDidChangeNotification);
  return true;
}

bool TextView::insertText(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  return replaceTextInRange(selected_, text);
}

bool TextView::deleteBackward() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A selection is removed as a whole; only a bare caret deletes the character before it, and at
  // the start of the text there is none.
  if (selected_.length > 0) return replaceTextInRange(selected_, String());
  if (selected_.location == 0) return false;
  int32_t n = 1;
  const size_t end = size_t(selected_.location);
  // Both halves of a surrogate pair go together: with the caret at 3 behind "a" and an emoji, the
  // range is {1, 2}.
  if (end >= 2 && text_[end - 1] >= 0xDC00 && text_[end - 1] <= 0xDFFF &&
      text_[end - 2] >= 0xD800 && text_[end - 2] <= 0xDBFF)
    n = 2;
  return replaceTextInRange(TextRange{selected_.location - n, n}, String());
}

void TextView::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  if (text_.empty()) return;
  const Rect b = bounds();
  const Size content = contentSize();
  // The height comes from the content when that is taller than the view, so lines below the
  // visible part are laid out too.
  const Rect r(kTextInset, kTextInset, std::max(0.0f, b.size.width - 2 * kTextInset),
               std::max(content.height, b.size.height) - 2 * kTextInset);
  context.setFillColor(textColor_);
  drawInRect(context, text_, r, *font_, LineBreakMode::WordWrap, alignment_);
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
  // Editing begins only for a touch on the view itself while it is editable and not yet focused.
  if (touches.empty() || touches.front()->view() != this || !editable_ || isFirstResponder())
    return View::touchesEnded(touches, event);
  becomeFirstResponder();
}

}  // namespace platform
