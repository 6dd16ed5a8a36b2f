/*
 * Makes fonts from a fixed table of names, breaks text into lines, and measures and draws those
 * lines. Text with a box or width limit goes through layoutLines, which measures each code point
 * once, finds line ends with breakLine and shortens an overfull last line with truncated. The
 * sizing functions and the drawing functions use that same layout, so a size asked for beforehand
 * agrees with what is drawn. Widths come from the shared TextMeasurer, while drawLine works with
 * the font faces directly and holds the font lock while it does.
 */
#include "platform/gfx/Font.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "platform/foundation/Format.h"
#include "platform/gfx/FontFaces.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/TextMeasurer.h"

namespace platform {

namespace {

struct KnownFont {
  Font::Family family;
  bool bold, italic;
};

const std::map<String, KnownFont>& knownFonts() {
  using F = Font::Family;
  // Built on the first call and never changed afterwards, so threads can read it without a lock.
  static const std::map<String, KnownFont> table = {
      {u"Helvetica", {F::Sans, false, false}},
      {u"Helvetica-Bold", {F::Sans, true, false}},
      {u"Helvetica-Oblique", {F::Sans, false, true}},
      {u"Helvetica-BoldOblique", {F::Sans, true, true}},
      {u"Arial", {F::Sans, false, false}},
      {u"ArialMT", {F::Sans, false, false}},
      {u"Arial-BoldMT", {F::Sans, true, false}},
      {u"Arial-Bold", {F::Sans, true, false}},
      {u"Arial-ItalicMT", {F::Sans, false, true}},
      {u"Arial-BoldItalicMT", {F::Sans, true, true}},
      {u"Times-Roman", {F::Serif, false, false}},
      {u"Times-Bold", {F::Serif, true, false}},
      {u"Times-Italic", {F::Serif, false, true}},
      {u"TimesNewRomanPSMT", {F::Serif, false, false}},
      {u"TimesNewRomanPS-BoldMT", {F::Serif, true, false}},
      {u"Courier", {F::Mono, false, false}},
      {u"Courier-Bold", {F::Mono, true, false}},
      {u"CourierNewPSMT", {F::Mono, false, false}},
      {u"CourierNewPS-BoldMT", {F::Mono, true, false}},
  };
  return table;
}

// NaN, infinite, zero and negative sizes become 12, and larger ones stop at 4096. The constructor
// passes each size through here, so later divisions and scalings can count on a finite, positive
// size.
float saneSize(float size) {
  return (std::isfinite(size) && size > 0) ? std::min(size, 4096.0f) : 12;
}

constexpr char16_t kEllipsis = u'\u2026';

// ---------------------------------------------------------------------------------------
// Line breaking over per-character widths.

struct Glyphs {
  std::vector<size_t> start;  // UTF-16 offset of each code point
  std::vector<size_t> units;
  std::vector<char32_t> chars;
  std::vector<float> width;
};

Glyphs measureChars(TextMeasurer& m, const Font& font, StringView text) {
  Glyphs g;
  fonts::forEachCodePoint(text, [&](char32_t c, size_t at, size_t n) {
    g.start.push_back(at);
    g.units.push_back(n);
    g.chars.push_back(c);
    // Each code point is measured on its own, so a line's width is the plain sum of its entries
    // and a break can be tried anywhere without measuring again.
    g.width.push_back(m.advance(font, text.substr(at, n)));
  });
  return g;
}

bool isSpace(char32_t c) {
  return c == u' ' || c == u'\t' || c == 0x3000;
}
// Text in these scripts breaks between any two characters.
bool isIdeographic(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

float sum(const Glyphs& g, size_t from, size_t to) {
  // Added up in double, so that rounding errors stay small over long lines.
  double w = 0;
  for (size_t i = from; i < to; ++i) w += g.width[i];
  return float(w);
}

String slice(StringView text, const Glyphs& g, size_t from, size_t to) {
  if (from >= to) return {};
  // The end is the last code point's start plus its units, which keeps surrogate pairs whole. With
  // starts 0, 1, 3 and units 1, 2, 1, the range 1 to 3 gives a = 1 and b = 4.
  const size_t a = g.start[from], b = g.start[to - 1] + g.units[to - 1];
  return String(text.substr(a, b - a));
}

// Trailing spaces hang past the line's end: neither shown in the width nor carried over.
size_t trimEnd(const Glyphs& g, size_t from, size_t to) {
  while (to > from && isSpace(g.chars[to - 1])) --to;
  return to;
}

// End of the line that starts at `from` (exclusive), and where the next line starts.
std::pair<size_t, size_t> breakLine(const Glyphs& g, size_t from, size_t end, float width,
                                    bool byWord) {
  double w = 0;
  // Takes characters while they fit. The small tolerance keeps a text laid out in exactly its own
  // measured width from wrapping through rounding.
  size_t i = from;
  while (i < end && w + g.width[i] <= width + 1e-3) w += g.width[i++];
  if (i == end) return {end, end};
  // With characters 10 wide and a width of 25, "ab cd" stops at the space: the line ends at 2 and
  // the next starts at 3, so the space belongs to neither line.
  if (isSpace(g.chars[i]) && byWord) {  // breaks at the spaces that overflow
    size_t next = i;
    while (next < end && isSpace(g.chars[next])) ++next;
    return {i, next};
  }
  // With a width of 35 the same text fits up to index 3; the character before it is a space, so
  // the line breaks there and the caller trims that space. A word with no break opportunity falls
  // through and is cut where the room ends.
  if (byWord) {
    // The last break opportunity inside what fits: after a space, or next to an ideograph.
    for (size_t k = i; k > from; --k) {
      const bool afterSpace = isSpace(g.chars[k - 1]);
      const bool cjk = isIdeographic(g.chars[k - 1]) || isIdeographic(g.chars[k]);
      if (afterSpace || cjk) return {k, k};
    }
  }
  // Without this a character wider than the box would return its own start, and the loop in
  // layoutLines would never move on.
  if (i == from) i = from + 1;  // at least one character per line
  return {i, i};
}

String truncated(StringView text, const Glyphs& g, size_t from, size_t to, float width,
                 float ellipsisWidth, LineBreakMode mode, float* outWidth) {
  // In the examples below "abcdef" has characters 10 wide, the width is 45 and the ellipsis takes
  // 10, which leaves a room of 35 for three characters.
  const float full = sum(g, from, to);
  if (full <= width + 1e-3) {
    *outWidth = full;
    return slice(text, g, from, to);
  }
  const float room = width - ellipsisWidth;
  const String ellipsis(1, kEllipsis);
  // The ellipsis is shown even where it is wider than the box, so cut text never vanishes
  // altogether.
  if (room <= 0) {
    *outWidth = ellipsisWidth;
    return ellipsis;
  }
  // Walks back from the end: the example gives "…def", 40 wide.
  if (mode == LineBreakMode::HeadTruncation) {
    size_t a = to;
    double w = 0;
    while (a > from && w + g.width[a - 1] <= room + 1e-3) w += g.width[--a];
    *outWidth = float(w) + ellipsisWidth;
    return ellipsis + slice(text, g, a, to);
  }
  if (mode == LineBreakMode::MiddleTruncation) {
    size_t a = from, b = to;
    double w = 0;
    bool front = true;
    for (;;) {  // takes characters from both ends in turn while they fit
      bool took = false;
      // The second attempt lets the other end try when the character at this end is too wide. The
      // side flips after each attempt, so the ends alternate: the example takes a, f, then b and
      // gives "ab…f". The loop stops when neither end fits.
      for (int attempt = 0; attempt < 2 && !took; ++attempt, front = !front) {
        if (front && a < b && w + g.width[a] <= room + 1e-3) w += g.width[a++], took = true;
        if (!front && b > a && w + g.width[b - 1] <= room + 1e-3) w += g.width[--b], took = true;
      }
      if (!took) break;
    }
    *outWidth = float(w) + ellipsisWidth;
    return slice(text, g, from, a) + ellipsis + slice(text, g, b, to);
  }
  size_t b = from;
  double w = 0;
  while (b < to && w + g.width[b] <= room + 1e-3) w += g.width[b++];
  // Spaces before the ellipsis are dropped, so "ab cd" cut after its space shows "ab…". The width
  // is therefore summed again over what is shown.
  const size_t shown = trimEnd(g, from, b);
  *outWidth = sum(g, from, shown) + ellipsisWidth;
  return slice(text, g, from, shown) + ellipsis;
}

int linesThatFit(float height, float lineHeight) {
  // Both tests are negated so that NaN also lands here. The result stands for no limit, as it does
  // for very large heights.
  if (!(lineHeight > 0) || !(height < 1e9f)) return 1 << 30;
  // A box lower than one line still gets one. A height of 40 with lines of 18 gives 2; the
  // tolerance keeps a height of exactly three lines from rounding down to 2.
  return std::max(1, int(std::floor((double(height) + 1e-3) / lineHeight)));
}

Size roundedUp(float w, float h) {
  return {std::ceil(w), std::ceil(h)};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Font

Font::Font(String name, float pointSize, Family family, bool bold, bool italic)
    : name_(std::move(name)),
      size_(saneSize(pointSize)),
      family_(family),
      bold_(bold),
      italic_(italic) {}

FontPtr Font::fontWithName(const String& name, float pointSize) {
  auto it = knownFonts().find(name);
  // An unknown name gives null rather than a substitute, so callers must check for it.
  if (it == knownFonts().end()) return nullptr;
  return std::make_shared<Font>(name, pointSize, it->second.family, it->second.bold,
                                it->second.italic);
}

namespace {

// Views ask for the same few system fonts again and again (every label and button makes one)
// and a font never changes after it is made: each thread keeps the last few it made, enough
// for a screen's labels, cells and an alert over them (with fewer, they pushed each other out).
FontPtr recentSystemFont(const char16_t* name, float pointSize) {
  // A null name marks an unused slot, whose font must not be touched.
  struct Recent {
    const char16_t* name = nullptr;
    FontPtr font;
  };
  thread_local std::array<Recent, 8> recent;
  thread_local size_t next = 0;
  // Names are compared by address, not by text, so callers must pass the shared constants below.
  // Those names must also be in knownFonts: a null font stored here would be dereferenced by the
  // next lookup of that name.
  for (const Recent& r : recent)
    if (r.name == name && r.font->pointSize() == pointSize) return r.font;
  FontPtr font = Font::fontWithName(name, pointSize);
  recent[next] = {name, font};
  // Slots are refilled in turn, so the ninth font made replaces the first, however recently that
  // one was used.
  next = (next + 1) % recent.size();
  return font;
}

constexpr const char16_t* kSystemFontName = u"Helvetica";
constexpr const char16_t* kBoldSystemFontName = u"Helvetica-Bold";
constexpr const char16_t* kItalicSystemFontName = u"Helvetica-Oblique";

}  // namespace

FontPtr Font::systemFont(float pointSize) {
  return recentSystemFont(kSystemFontName, pointSize);
}
FontPtr Font::boldSystemFont(float pointSize) {
  return recentSystemFont(kBoldSystemFontName, pointSize);
}
FontPtr Font::italicSystemFont(float pointSize) {
  return recentSystemFont(kItalicSystemFontName, pointSize);
}

FontPtr Font::withSize(float pointSize) const {
  return std::make_shared<Font>(name_, pointSize, family_, bold_, italic_);
}

float Font::ascender() const {
  return TextMeasurer::sharedPointer()->metrics(*this).ascender;
}
float Font::descender() const {
  return TextMeasurer::sharedPointer()->metrics(*this).descender;
}
float Font::leading() const {
  return TextMeasurer::sharedPointer()->metrics(*this).leading;
}
float Font::capHeight() const {
  return TextMeasurer::sharedPointer()->metrics(*this).capHeight;
}
float Font::lineHeight() const {
  return TextMeasurer::sharedPointer()->metrics(*this).lineHeight();
}

String Font::description() const {
  return format(u"<font: %@ %g>", name_, double(size_));
}

// ---------------------------------------------------------------------------------------
// Layout

std::vector<TextLine> layoutLines(const String& text, const Font& font, Size box,
                                  LineBreakMode mode) {
  std::vector<TextLine> lines;
  if (text.empty()) return lines;
  auto measurer = TextMeasurer::sharedPointer();
  const float lineHeight = measurer->metrics(font).lineHeight();
  // An infinite or NaN width means no limit. A negative one becomes 0, where breakLine still gives
  // at least one character to each line.
  const float width = std::isfinite(box.width) ? std::max(0.0f, box.width) : 1e30f;
  const int maxLines = linesThatFit(box.height, lineHeight);
  const Glyphs g = measureChars(*measurer, font, text);
  const float ellipsisWidth = measurer->advance(font, StringView(&kEllipsis, 1));
  // The truncation modes wrap by word too; they differ only in how the last allowed line is shown.
  const bool byWord = mode != LineBreakMode::CharacterWrap;
  const size_t n = g.chars.size();

  size_t pos = 0;
  while (pos <= n && int(lines.size()) < maxLines) {
    // The paragraph runs to the next line feed (a CR LF pair counts as one).
    size_t end = pos;
    while (end < n && g.chars[end] != u'\n' && g.chars[end] != u'\r') ++end;
    // From here end is where the paragraph's text stops and next is where the following paragraph
    // starts. For "a\n\nb" the paragraphs are 0 to 1, 2 to 2 and 3 to 4.
    size_t next = end;
    if (next < n)
      next += (g.chars[next] == u'\r' && next + 1 < n && g.chars[next + 1] == u'\n') ? 2 : 1;

    size_t at = pos;
    // The body runs before the test, so that an empty paragraph still yields an empty line:
    // breakLine returns its end at once when there is nothing to place.
    do {
      const bool lastLine = int(lines.size()) + 1 == maxLines;
      auto [lineEnd, nextStart] = breakLine(g, at, end, width, byWord);
      // Only this paragraph's remaining text counts. When nothing but trailing spaces overflow,
      // nextStart equals end and the line is shown whole, without an ellipsis.
      const bool more = nextStart < end;
      TextLine line;
      if (lastLine && more) {
        // Text is left over: the last line shows it the mode's way.
        if (mode == LineBreakMode::Clip) {
          // Keeps the paragraph's whole remainder as text but reports no more than the box's
          // width; drawInRect and drawAtPoint set a clip in this mode, which cuts the rest off.
          const size_t shown = trimEnd(g, at, end);
          line.text = slice(text, g, at, shown);
          line.width = std::min(width, sum(g, at, shown));
        } else if (mode == LineBreakMode::TailTruncation || mode == LineBreakMode::HeadTruncation ||
                   mode == LineBreakMode::MiddleTruncation) {
          line.text =
              truncated(text, g, at, trimEnd(g, at, end), width, ellipsisWidth, mode, &line.width);
        } else {
          const size_t shown = trimEnd(g, at, lineEnd);
          line.text = slice(text, g, at, shown);
          line.width = sum(g, at, shown);
        }
        lines.push_back(std::move(line));
        return lines;
      }
      const size_t shown = trimEnd(g, at, lineEnd);
      line.text = slice(text, g, at, shown);
      line.width = sum(g, at, shown);
      lines.push_back(std::move(line));
      at = nextStart;
    } while (at < end && int(lines.size()) < maxLines);
    if (next >= n) {
      // A final line feed opens an empty last line.
      if (end < n && int(lines.size()) < maxLines) lines.push_back({});
      break;
    }
    pos = next;
  }
  return lines;
}

namespace {
Size measureLines(const std::vector<TextLine>& lines, const Font& font) {
  if (lines.empty()) return {0, 0};
  float w = 0;
  for (const TextLine& l : lines) w = std::max(w, l.width);
  // The height is rounded once for the whole block, not per line: three lines of 18.4 make 55.2,
  // which becomes 56.
  return roundedUp(w, float(lines.size()) * font.lineHeight());
}
}  // namespace

Size sizeWithFont(const String& text, const Font& font) {
  if (text.empty()) return {0, 0};
  // Nothing is wrapped here: the whole text is measured as one line.
  return roundedUp(TextMeasurer::sharedPointer()->advance(font, text), font.lineHeight());
}

Size sizeWithFont(const String& text, const Font& font, Size constrainedToSize,
                  LineBreakMode lineBreakMode) {
  return measureLines(layoutLines(text, font, constrainedToSize, lineBreakMode), font);
}

Size sizeWithFont(const String& text, const Font& font, float forWidth,
                  LineBreakMode lineBreakMode) {
  // A height of one line makes linesThatFit answer 1, so the result is never more than one line
  // high.
  return measureLines(layoutLines(text, font, {forWidth, font.lineHeight()}, lineBreakMode), font);
}

// ---------------------------------------------------------------------------------------
// Drawing

namespace {

// Draws one line with its left end at x and its baseline at y, in the real faces.
void drawLine(GraphicsContext& context, const String& text, float x, float baseline,
              const Font& font) {
  if (text.empty()) return;
  const Color fill = context.fillColor();
  // Held until the function returns, painting included, because the runs keep pointers to the
  // faces. The mutex is not recursive, so nothing called from here on may take it again on this
  // thread.
  std::lock_guard<std::mutex> lock(fonts::fontLock());
  fonts::Face* primary = fonts::primaryFace(font);
  if (!primary) return;
  struct Run {
    fonts::Face* face;
    std::vector<cairo_glyph_t> glyphs;
  };
  // Cairo shows glyphs of one font face at a time, so neighbouring characters that resolve to the
  // same face are gathered into one run; a fallback face in mid-text starts another.
  std::vector<Run> runs;
  double pen = x;
  fonts::forEachCodePoint(text, [&](char32_t c, size_t, size_t) {
    if (c == u'\t') {  // blank room, as the measurer counts it
      pen += fonts::tabAdvance(primary, font.pointSize());
      return;
    }
    // Skipped characters neither add a glyph nor move the pen.
    if (fonts::isInvisible(c)) return;
    FT_UInt glyph = 0;
    fonts::Face* face = fonts::faceForChar(primary, c, &glyph);
    if (runs.empty() || runs.back().face != face) runs.push_back({face, {}});
    // Positions are absolute, so the runs can be shown one after another without tracking where
    // the last one ended.
    runs.back().glyphs.push_back({glyph, pen, double(baseline)});
    pen += fonts::glyphAdvance(face, glyph, font.pointSize());
  });
  if (runs.empty()) return;
  // Where the glyphs can put ink: the box of all its face's glyphs at each glyph, widened a
  // little for emboldening. A face without such a box bounds nothing.
  std::optional<Rect> ink = Rect::null();
  for (const Run& run : runs) {
    const FT_Face ft = run.face->ft;
    if (!ft || !FT_IS_SCALABLE(ft) || ft->units_per_EM == 0) {
      ink.reset();
      break;
    }
    const double scale = double(font.pointSize()) / ft->units_per_EM;
    // A run is created together with its first glyph, so it is never empty and both iterators can
    // be dereferenced.
    const auto [first, last] = std::minmax_element(
        run.glyphs.begin(), run.glyphs.end(),
        [](const cairo_glyph_t& a, const cairo_glyph_t& b) { return a.x < b.x; });
    const double x0 = first->x + double(ft->bbox.xMin) * scale,
                 x1 = last->x + double(ft->bbox.xMax) * scale;
    // Font units grow upwards and drawing coordinates downwards, so yMax gives the top edge. With
    // 1000 units per em, size 20 and yMax 900, the scale is 0.02 and the top lies 18 above the
    // baseline.
    const double y0 = double(baseline) - double(ft->bbox.yMax) * scale,
                 y1 = double(baseline) - double(ft->bbox.yMin) * scale;
    ink = ink->unionWith(Rect(float(x0), float(y0), float(x1 - x0), float(y1 - y0)));
  }
  const float spare = std::fabs(font.pointSize()) / 8 + 1;
  const auto draw = [&](cairo_t* c) {
    // A pattern has no colour components to use here, so its text is painted opaque black.
    if (fill.isPattern()) {
      cairo_set_source_rgba(c, 0, 0, 0, 1);
    } else {
      cairo_set_source_rgba(c, fill.redComponent(), fill.greenComponent(), fill.blueComponent(),
                            fill.alpha());
    }
    CairoFontOptionsPtr options(cairo_font_options_create());
    // With hinting off, outlines and advances are not snapped to the pixel grid and stay in step
    // with the fractional pen positions worked out above.
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(c, options.get());
    cairo_set_font_size(c, font.pointSize());
    for (const Run& run : runs) {
      cairo_set_font_face(c, run.face->cairo.get());
      cairo_show_glyphs(c, run.glyphs.data(), int(run.glyphs.size()));
    }
  };
  // The negative inset widens the box by spare on each side, 3.5 at size 20. Without a finite box
  // the painting goes ahead with no bounds given.
  if (ink && !ink->isNull() && std::isfinite(ink->size.width) && std::isfinite(ink->size.height))
    context.paintWith(draw, ink->insetBy(-spare, -spare));
  else
    context.paintWith(draw);
}

Size drawLines(GraphicsContext& context, const std::vector<TextLine>& lines, const Rect& rect,
               const Font& font, TextAlignment alignment, bool clipToRect) {
  const Size size = measureLines(lines, font);
  if (lines.empty()) return size;
  const FontMetrics metrics = TextMeasurer::sharedPointer()->metrics(font);
  const float lineHeight = metrics.lineHeight();
  std::optional<GraphicsStateSaver> clip;
  if (clipToRect) {
    // The saver must exist before the clip is set, and it lives until the function returns, so the
    // clip covers all the lines.
    clip.emplace(context);
    context.clipToRect(rect);
  }
  float top = rect.origin.y;
  for (const TextLine& line : lines) {
    float x = rect.origin.x;
    if (alignment == TextAlignment::Center) x += (rect.size.width - line.width) / 2;
    if (alignment == TextAlignment::Right) x += rect.size.width - line.width;
    // Glyphs are placed on the baseline, which lies one ascender below the line's top.
    drawLine(context, line.text, x, top + metrics.ascender, font);
    top += lineHeight;
  }
  return size;
}

}  // namespace

Size drawInRect(GraphicsContext& context, const String& text, const Rect& rect, const Font& font,
                LineBreakMode lineBreakMode, TextAlignment alignment) {
  if (rect.isNull()) return {0, 0};
  const auto lines = layoutLines(text, font, rect.size, lineBreakMode);
  return drawLines(context, lines, rect, font, alignment, lineBreakMode == LineBreakMode::Clip);
}

Size drawAtPoint(GraphicsContext& context, const String& text, Point point, const Font& font) {
  if (text.empty()) return {0, 0};
  const float w = TextMeasurer::sharedPointer()->advance(font, text);
  // The text becomes a single line without going through layoutLines, so it is neither wrapped nor
  // shortened.
  std::vector<TextLine> line{{text, w}};
  return drawLines(context, line, Rect(point.x, point.y, w, font.lineHeight()), font,
                   TextAlignment::Left, false);
}

Size drawAtPoint(GraphicsContext& context, const String& text, Point point, float forWidth,
                 const Font& font, LineBreakMode lineBreakMode) {
  const Rect rect(point.x, point.y, forWidth, font.lineHeight());
  const auto lines = layoutLines(text, font, rect.size, lineBreakMode);
  return drawLines(context, lines, rect, font, TextAlignment::Left,
                   lineBreakMode == LineBreakMode::Clip);
}

}  // namespace platform
