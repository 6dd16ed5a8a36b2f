/*
 * Measures a string and draws it with an optional shadow. drawRect asks textRectForBounds for the
 * vertical place and hands that rectangle to drawTextInRect, which aligns the text across it. Both
 * take their font from drawingFont, so the height measured matches the text drawn even when the
 * font has been shrunk. The setters here store a value and ask for a redraw through changed.
 */
#include "platform/ui/Label.h"

#include <cmath>
#include <limits>

#include "platform/gfx/GraphicsContext.h"

namespace platform {

namespace {
constexpr float kUnbounded = 2147483648.0f;  // 2^31, the device's "no limit"
}

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame), font_(Font::systemFont(Font::labelFontSize())) {
  // Labels of this platform start opaque white and ignore touches.
  setBackgroundColor(Color::white());
  setUserInteractionEnabled(false);
}

void Label::changed() {
  setNeedsDisplay();
}

void Label::setText(const String& text) {
  // Equal text returns early and costs no redraw.
  if (text == text_) return;
  text_ = text;
  changed();
}

void Label::setFont(FontPtr font) {
  // The measuring and drawing code dereferences font_ without a check, so null is replaced here.
  font_ = font ? std::move(font) : Font::systemFont(Font::labelFontSize());
  changed();
}

void Label::setTextColor(const Color& color) {
  textColor_ = color;
  changed();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
  highlightedTextColor_ = color;
  changed();
}

void Label::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  changed();
}

void Label::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  changed();
}

void Label::setNumberOfLines(int32_t lines) {
  // Negative counts become 0, which the measuring code reads as no limit on lines.
  numberOfLines_ = lines < 0 ? 0 : lines;
  changed();
}

void Label::setShadowColor(std::optional<Color> color) {
  shadowColor_ = color;
  changed();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  changed();
}

Size Label::sizeThatFits(Size size) const {
  if (text_.empty()) return Size{0, 0};
  if (numberOfLines_ == 1) return sizeWithFont(text_, *font_);
  const float width = size.width > 0 ? size.width : kUnbounded;
  // Three lines of height 20 allow 60; with 0 lines the height is left open.
  const float height =
      numberOfLines_ == 0 ? kUnbounded : font_->lineHeight() * float(numberOfLines_);
  return sizeWithFont(text_, *font_, Size{width, height}, LineBreakMode::WordWrap);
}

FontPtr Label::drawingFont() const {
  if (!adjustsFontSizeToFitWidth_ || numberOfLines_ != 1 || text_.empty()) return font_;
  const float width = bounds().size.width;
  FontPtr f = font_;
  // The font drops a point at a time while the text is too wide. From 17 with a minimum of 10 it
  // stops at 10 at the latest, even if the text still does not fit, and the line break mode then
  // deals with the rest. The floor of 1 keeps the size positive when no minimum is set.
  const float floor = std::max(1.0f, minimumFontSize_);
  while (sizeWithFont(text_, *f).width > width && f->pointSize() - 1 >= floor)
    f = f->withSize(f->pointSize() - 1);
  return f;
}

Rect Label::textRectForBounds(const Rect& b, int32_t lines) const {
  if (text_.empty()) return Rect(b.origin, Size{0, 0});
  const FontPtr f = drawingFont();
  float height = b.size.height;
  if (lines > 0) height = std::min(height, f->lineHeight() * float(lines));
  Size s = lines == 1
               ? sizeWithFont(text_, *f, b.size.width, lineBreakMode_)
               : sizeWithFont(text_, *f, Size{b.size.width, std::max(height, f->lineHeight())},
                              lineBreakMode_);
  s.width = std::min(s.width, b.size.width);
  // Text 21 high in bounds 40 high starts floor(9.5) = 9 down, a whole number of points from the
  // top. The full width is returned because alignment happens when drawing.
  return Rect(b.origin.x, b.origin.y + std::floor((b.size.height - s.height) / 2), b.size.width,
              s.height);
}

Color Label::currentTextColor() const {
  // Highlighting wins over the disabled grey, but only when a highlighted colour is set.
  if (highlighted_ && highlightedTextColor_) return *highlightedTextColor_;
  if (!enabled_) return Color::greyColor().withAlpha(textColor_.alpha());
  return textColor_;
}

void Label::drawTextInRect(GraphicsContext& context, const Rect& rect) {
  if (text_.empty()) return;
  const FontPtr f = drawingFont();
  const auto draw = [&](const Rect& r) {
    if (numberOfLines_ == 1) {
      const Size s = sizeWithFont(text_, *f, r.size.width, lineBreakMode_);
      float x = r.origin.x;
      // A single line is placed by hand: 60 wide in 100, it moves 20 to be centred or 40 to sit
      // right. Several lines leave alignment to drawInRect.
      if (alignment_ == TextAlignment::Center) x += (r.size.width - s.width) / 2;
      if (alignment_ == TextAlignment::Right) x += r.size.width - s.width;
      drawAtPoint(context, text_, Point{x, r.origin.y}, r.size.width, *f, lineBreakMode_);
    } else {
      drawInRect(context, text_, r, *f, lineBreakMode_, alignment_);
    }
  };
  // The shadow goes first so that the text lands on top of it; with no offset it would lie under
  // the text, so it is skipped.
  if (shadowColor_ && shadowColor_->alpha() > 0 &&
      (shadowOffset_.width != 0 || shadowOffset_.height != 0)) {
    GraphicsStateSaver save(context);
    context.setFillColor(*shadowColor_);
    draw(rect.offsetBy(shadowOffset_.width, shadowOffset_.height));
  }
  GraphicsStateSaver save(context);
  context.setFillColor(currentTextColor());
  draw(rect);
}

void Label::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  drawTextInRect(context, textRectForBounds(bounds(), numberOfLines_));
}

}  // namespace platform
