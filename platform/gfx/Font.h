#pragma once
// Fonts by the device's names, mapped to metric-compatible fonts of this system
// (Helvetica and Arial -> Liberation Sans, Times -> Liberation Serif, Courier ->
// Liberation Mono), and the device's text measuring and drawing: single-line width,
// wrapped size within a box, drawing in a rectangle with alignment and line-break mode.
//
// Sizes come back as the device gave them: whole points (each value rounded up).
// Measuring goes through the process-wide TextMeasurer (TextMeasurer.h), which tests can
// swap for a fixed-width fake.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Geometry.h"

namespace platform {

class GraphicsContext;

enum class LineBreakMode : int32_t {
  WordWrap = 0,
  CharacterWrap = 1,
  Clip = 2,
  HeadTruncation = 3,
  TailTruncation = 4,
  MiddleTruncation = 5,
};

enum class TextAlignment : int32_t { Left = 0, Center = 1, Right = 2 };

class Font;
using FontPtr = std::shared_ptr<const Font>;

class Font {
 public:
  // nullptr for a name this system does not know (as the device gives nil). Known:
  // Helvetica, Helvetica-Bold, Helvetica-Oblique, Helvetica-BoldOblique, Arial, ArialMT,
  // Arial-BoldMT, Arial-ItalicMT, Arial-BoldItalicMT, Arial-Bold, Times-Roman, Times-Bold,
  // TimesNewRomanPSMT, TimesNewRomanPS-BoldMT, Courier, Courier-Bold, CourierNewPSMT,
  // CourierNewPS-BoldMT, and the system font names below.
  static FontPtr fontWithName(const String& name, float pointSize);
  static FontPtr systemFont(float pointSize);        // "Helvetica"
  static FontPtr boldSystemFont(float pointSize);    // "Helvetica-Bold"
  static FontPtr italicSystemFont(float pointSize);  // "Helvetica-Oblique"
  // The device's standard sizes.
  static float systemFontSize() { return 14; }
  static float labelFontSize() { return 17; }
  static float buttonFontSize() { return 18; }
  static float smallSystemFontSize() { return 12; }

  enum class Family { Sans, Serif, Mono };

  Font(String name, float pointSize, Family family, bool bold, bool italic);
  FontPtr withSize(float pointSize) const;

  const String& fontName() const { return name_; }
  float pointSize() const { return size_; }
  Family family() const { return family_; }
  bool isBold() const { return bold_; }
  bool isItalic() const { return italic_; }

  // Metrics from the process-wide measurer, in points (descender is negative).
  float ascender() const;
  float descender() const;
  float leading() const;
  float capHeight() const;
  // The device font's own line height: ascender - descender + leading.
  float lineHeight() const;

  String description() const;  // "<font: Helvetica-Bold 12>"

 private:
  String name_;
  float size_;
  Family family_;
  bool bold_, italic_;
};

// Width of the text on one line (line feeds are not honoured), height one line.
Size sizeWithFont(const String& text, const Font& font);
// Lines broken within the box's width by the mode (word or character wrapping; the
// truncating and clipping modes wrap at words too and shorten the last line that fits);
// as many lines as fit the box's height, at least one. Width: the widest line.
Size sizeWithFont(const String& text, const Font& font, Size constrainedToSize,
                  LineBreakMode lineBreakMode = LineBreakMode::WordWrap);
// One line, no wider than `width` (shortened by the mode).
Size sizeWithFont(const String& text, const Font& font, float forWidth,
                  LineBreakMode lineBreakMode);

// Draws with the context's fill colour. Return the size used (as measuring gives it).
Size drawInRect(GraphicsContext& context, const String& text, const Rect& rect, const Font& font,
                LineBreakMode lineBreakMode = LineBreakMode::WordWrap,
                TextAlignment alignment = TextAlignment::Left);
// One line from the point (top left of the line box), unbounded width.
Size drawAtPoint(GraphicsContext& context, const String& text, Point point, const Font& font);
// One line of at most `width`, shortened by the mode.
Size drawAtPoint(GraphicsContext& context, const String& text, Point point, float forWidth,
                 const Font& font, LineBreakMode lineBreakMode);

// The lines that drawing in a box would show: what the measuring above uses.
struct TextLine {
  String text;  // as shown, with an ellipsis when shortened
  float width = 0;
};
std::vector<TextLine> layoutLines(const String& text, const Font& font, Size box,
                                  LineBreakMode lineBreakMode);

// The font library is released at exit, so that leak checkers see nothing of it left over;
// a GUI toolkit in the process keeps its own hold on it until then, and releasing it under
// the toolkit fails: the toolkit calls this and the release is left out.
void keepFontLibraryAtExit();

}  // namespace platform
