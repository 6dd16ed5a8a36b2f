#pragma once
// The labels of the offer SDK's list and detail screens (PanelLabel) and of its popup boxes
// (ShowBoxLabel): each is styled and sized once, by the operation that makes it, or when a
// screen asks it to measure its text again. Sizes add fixed margins to the measured text: 5
// points of width and 3 of height; getHeight and getHeightWithoutMargin both add 3 more.
// Fonts come from the skin (RUVSettings); without a loaded skin the platform's default stays.
// Threads: main thread, like every view.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Label.h"

namespace ombrix {

class PanelLabel : public platform::Label {
 public:
  static constexpr float kHeaderWidth = 55, kScoreWidth = 60, kNameWidth = 135;
  static constexpr float kWidthMargin = 5, kHeightMargin = 3;

  using platform::Label::Label;  // initWithFrame: no style
  const char* className() const override { return "PanelLabel"; }

  // Clear background, white text, the table-header font.
  void defaultLabelStyle();

  // A title across the screen: (4, y, 312, 40), centred, the navigation-bar font, grey shadow.
  static std::shared_ptr<PanelLabel> initPanelHeaderLabel(const platform::String& text, int32_t y);
  // Score-table columns: fixed widths whatever the text, one table-header line (+3) high.
  static std::shared_ptr<PanelLabel> initHeaderLabel(const platform::String& text, int32_t x,
                                                     int32_t y);
  static std::shared_ptr<PanelLabel> initScoreLabel(const platform::String& text, int32_t x,
                                                    int32_t y);
  static std::shared_ptr<PanelLabel> initNameLabel(const platform::String& text, int32_t x,
                                                   int32_t y);
  // The font is set last: the frame stays one table-header line high.
  static std::shared_ptr<PanelLabel> initNameLabel(const platform::String& text,
                                                   platform::FontPtr font, int32_t x, int32_t y);
  // One line as wide as the text (+5).
  static std::shared_ptr<PanelLabel> initAutoFitLabelWithText(const platform::String& text,
                                                              int32_t x, int32_t y);
  // Wrapped text of the given width, as tall as the whole text (+3), showing at most
  // `numberOfLines` lines (0: all); no default style.
  static std::shared_ptr<PanelLabel> initAutoFitLabelWithWrappedText(const platform::String& text,
                                                                     float width,
                                                                     platform::FontPtr font,
                                                                     float x, float y,
                                                                     int32_t numberOfLines = 2);

  // Measures the text within the current width (wrapping) and takes that size (+5, +3).
  void updateLabelSize();
  // Measures the text without a width limit and takes its width (+5); the height is cut to
  // whole points.
  void updateLabelWidth();
  float getWidth() const { return frame().size.width; }
  float getHeight() const { return frame().size.height + kHeightMargin; }
  float getHeightWithoutMargin() const { return frame().size.height + kHeightMargin; }

 private:
  static std::shared_ptr<PanelLabel> columnLabel(const platform::String& text, int32_t x, int32_t y,
                                                 float width);
};

class ShowBoxLabel : public platform::Label {
 public:
  ShowBoxLabel();
  explicit ShowBoxLabel(const platform::Rect& frame);
  const char* className() const override { return "ShowBoxLabel"; }

  // Clear background, white text, the label font, left-aligned.
  void defaultBoxLabelStyle();

  // A prompt across the box: (8, y, the view's width - 16, 60), the prompt font, centred, as
  // many lines as it needs. The caller sets the text.
  static std::shared_ptr<ShowBoxLabel> initCenterPromptForView(const platform::View& view,
                                                               int32_t y);
  // One line sized to the text in the platform's default font (the box style is applied
  // after measuring).
  static std::shared_ptr<ShowBoxLabel> initAutoFitLabelWithText(const platform::String& text,
                                                                int32_t x, int32_t y);

 private:
  struct Unstyled {};
  explicit ShowBoxLabel(Unstyled);
};

}  // namespace ombrix
