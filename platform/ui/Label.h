#pragma once
// A view that shows text: one line or many, aligned and broken by the device's rules, centred
// vertically in its bounds, with an optional shadow. Measuring goes through the graphics
// layer's text measurer (Font.h), so tests can install the fixed-width one.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/ui/View.h"

namespace platform {

class Label : public View {
 public:
  Label();
  explicit Label(const Rect& frame);
  const char* className() const override { return "Label"; }

  const String& text() const { return text_; }
  void setText(const String& text);
  // Never null: setting null brings back the default, the system font of 17.
  const FontPtr& font() const { return font_; }
  void setFont(FontPtr font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  const std::optional<Color>& highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  // 0: as many lines as the text needs.
  int32_t numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int32_t lines);
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }
  float minimumFontSize() const { return minimumFontSize_; }
  void setMinimumFontSize(float size) { minimumFontSize_ = size; }

  // One line: the text's width on one line. More lines: the text wrapped within the given
  // width (unbounded when it is not positive), at most numberOfLines lines.
  Size sizeThatFits(Size size) const override;
  // Where the text goes in the bounds: its measured size, centred vertically.
  virtual Rect textRectForBounds(const Rect& bounds, int32_t numberOfLines) const;
  // Draws the text (and its shadow) in the rectangle.
  virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);
  void drawRect(GraphicsContext& context, const Rect& rect) override;

  // The font the text is drawn in: the font, or a smaller one (not below the minimum size)
  // when adjustsFontSizeToFitWidth is on and one line does not fit the width.
  FontPtr drawingFont() const;
  // The colour the text is drawn in now (highlighted, disabled or normal).
  Color currentTextColor() const;

 private:
  void changed();
  String text_;
  FontPtr font_;
  Color textColor_ = Color::black();
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false, enabled_ = true;
  TextAlignment alignment_ = TextAlignment::Left;
  LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
  int32_t numberOfLines_ = 1;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  bool adjustsFontSizeToFitWidth_ = false;
  float minimumFontSize_ = 0;
};

}  // namespace platform
