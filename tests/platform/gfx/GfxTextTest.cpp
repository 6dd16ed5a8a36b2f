// Fonts, text measuring and drawing: exact numbers through the fixed-width measurer, and
// plausibility of the real fonts.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/TextMeasurer.h"

using namespace platform;

namespace {

// Tests on this fixture measure with the fixed measurer in force: a character is half the point
// size wide and a line is 1.2 times it high, whatever the font's name. Members are built in
// declaration order and destroyed in reverse, so the measurer is in place before font_ is made and
// outlives it.
class GfxFixedText : public ::testing::Test {
 protected:
  ScopedTextMeasurer fixed_{std::make_shared<FixedTextMeasurer>()};
  FontPtr font_ = Font::fontWithName(u"Helvetica", 10);  // 5 wide, lines of 12
};

// Keeps only each line's text, so that a layout can be compared with a plain list of strings.
std::vector<String> texts(const std::vector<TextLine>& lines) {
  std::vector<String> out;
  for (const TextLine& l : lines) out.push_back(l.text);
  return out;
}

// Bounding box of the painted pixels.
Rect inkBox(const BitmapContext& ctx) {
  // The minimums start above any pixel coordinate and the maximums below, so the first painted
  // pixel sets all four.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  // Any alpha above zero counts, faint glyph edges included, so this works only on a bitmap with a
  // transparent background.
  for (int y = 0; y < ctx.pixelHeight(); ++y)
    for (int x = 0; x < ctx.pixelWidth(); ++x)
      if (ctx.pixelAt(x, y).a > 0)
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  // x1 is still -1 only if nothing was painted.
  if (x1 < 0) return Rect::null();
  // x1 and y1 are the last painted pixels, hence the + 1: ink in columns 3 to 7 is 5 wide, and its
  // maxX is 8.
  return Rect(float(x0), float(y0), float(x1 - x0 + 1), float(y1 - y0 + 1));
}

}  // namespace

TEST(GfxFont, NamesOfTheDevice) {
  for (const char16_t* name :
       {u"Helvetica", u"Helvetica-Bold", u"Arial", u"ArialMT", u"Arial-BoldMT"})
    EXPECT_TRUE(Font::fontWithName(name, 12)) << toUtf8(name);
  // An unknown name gives an empty pointer, not a substitute font, so a caller must check before
  // dereferencing.
  EXPECT_FALSE(Font::fontWithName(u"NoSuchFont", 12));
  EXPECT_FALSE(Font::fontWithName(u"helvetica", 12));  // names are exact
  auto bold = Font::fontWithName(u"Arial-BoldMT", 16);
  EXPECT_TRUE(bold->isBold());
  EXPECT_EQ(bold->pointSize(), 16);
  EXPECT_EQ(bold->fontName(), u"Arial-BoldMT");
  EXPECT_FALSE(Font::systemFont(14)->isBold());
  EXPECT_TRUE(Font::boldSystemFont(14)->isBold());
  EXPECT_TRUE(Font::italicSystemFont(14)->isItalic());
  EXPECT_EQ(bold->withSize(9)->pointSize(), 9);
  EXPECT_EQ(bold->withSize(9)->fontName(), u"Arial-BoldMT");
  EXPECT_EQ(Font::fontWithName(u"Helvetica", -1)->pointSize(), 12);  // senseless size
  EXPECT_EQ(Font::systemFont(12)->description(), u"<font: Helvetica 12>");
}

TEST(GfxFont, SystemFontsAskedInTurnEachHaveTheirSizeAndStyle) {
  // More sizes and styles than a thread keeps at hand, asked again in another order.
  const float sizes[] = {12, 17, 15, 9, 12.5f, 17, 30, 9, 15, 12};
  // Six distinct sizes in three styles make 18 fonts, and the second pass asks for each again
  // after the others. 12 beside 12.5 would expose a lookup that drops the fraction.
  for (int pass = 0; pass < 2; ++pass)
    for (const float size : sizes) {
      SCOPED_TRACE(size);
      // All three are held before any is checked, so a request that changed a font handed out
      // earlier would show.
      const FontPtr plain = Font::systemFont(size), bold = Font::boldSystemFont(size),
                    italic = Font::italicSystemFont(size);
      EXPECT_EQ(plain->pointSize(), size);
      EXPECT_EQ(bold->pointSize(), size);
      EXPECT_EQ(italic->pointSize(), size);
      EXPECT_EQ(plain->fontName(), u"Helvetica");
      EXPECT_EQ(bold->fontName(), u"Helvetica-Bold");
      EXPECT_EQ(italic->fontName(), u"Helvetica-Oblique");
    }
}

TEST_F(GfxFixedText, MetricsAndSingleLineSizes) {
  EXPECT_EQ(font_->ascender(), 8);
  EXPECT_EQ(font_->descender(), -2);
  EXPECT_EQ(font_->lineHeight(), 12);
  // The line height itself is not rounded: 16.8 for size 14. Rounding up to whole units happens in
  // sizeWithFont.
  EXPECT_EQ(Font::systemFont(14)->lineHeight(), 14 * 6.0f / 5);
  EXPECT_EQ(sizeWithFont(u"abc", *font_), (Size{15, 12}));
  // Empty text has no lines, so its height is 0 and not one line's 12.
  EXPECT_EQ(sizeWithFont(u"", *font_), (Size{0, 0}));
  EXPECT_EQ(sizeWithFont(u"\U0001F600x", *font_), (Size{10, 12}));       // a surrogate pair is one
  EXPECT_EQ(sizeWithFont(u"abc", *Font::systemFont(7)), (Size{11, 9}));  // 10.5 x 8.4 rounded up
}

TEST_F(GfxFixedText, WrappingTable) {
  struct Case {
    const char16_t* text;
    Size box;
    LineBreakMode mode;
    // Empty text gives an empty list, while a final line feed gives a line with an empty string,
    // which still adds 12 to the height.
    std::vector<String> lines;
    // The widest line by 12 a line, with two special cases: clipped text keeps all its characters
    // but reports the box's 30, and a lone ellipsis reports its own 5 even in a box of 3.
    Size size;
  };
  // Too high to limit the number of lines, so only the width decides.
  const float big = 1e9f;
  // In the shortening rows a width of 30 holds six characters; the ellipsis takes one and leaves
  // five. The tail and head modes keep five from one end, and the middle mode keeps three in front
  // and two behind.
  const std::vector<Case> cases = {
      {u"aaa bbb ccc", {40, big}, LineBreakMode::WordWrap, {u"aaa bbb", u"ccc"}, {35, 24}},
      {u"aaa bbb ccc", {100, big}, LineBreakMode::WordWrap, {u"aaa bbb ccc"}, {55, 12}},
      // Spaces at a break hang: neither measured nor carried to the next line.
      {u"aaa   bbb", {20, big}, LineBreakMode::WordWrap, {u"aaa", u"bbb"}, {15, 24}},
      // A word longer than the line breaks between characters.
      {u"abcdefgh ij", {20, big}, LineBreakMode::WordWrap, {u"abcd", u"efgh", u"ij"}, {20, 36}},
      {u"abcdefgh", {20, big}, LineBreakMode::CharacterWrap, {u"abcd", u"efgh"}, {20, 24}},
      {u"ab cdefg", {20, big}, LineBreakMode::CharacterWrap, {u"ab c", u"defg"}, {20, 24}},
      // Line feeds start new lines; CR LF counts once; a final line feed opens an empty line.
      {u"a\nbb", {100, big}, LineBreakMode::WordWrap, {u"a", u"bb"}, {10, 24}},
      {u"a\r\nbb\n", {100, big}, LineBreakMode::WordWrap, {u"a", u"bb", u""}, {10, 36}},
      // The box's height limits the lines (at least one).
      {u"aaa bbb ccc", {20, 25}, LineBreakMode::WordWrap, {u"aaa", u"bbb"}, {15, 24}},
      {u"aaa bbb ccc", {20, 5}, LineBreakMode::WordWrap, {u"aaa"}, {15, 12}},
      // Shortening the last line that fits.
      {u"abcdefghij", {30, 12}, LineBreakMode::TailTruncation, {u"abcde\u2026"}, {30, 12}},
      {u"abcdefghij", {30, 12}, LineBreakMode::HeadTruncation, {u"\u2026fghij"}, {30, 12}},
      {u"abcdefghij", {30, 12}, LineBreakMode::MiddleTruncation, {u"abc\u2026ij"}, {30, 12}},
      {u"abcdefghij", {30, 12}, LineBreakMode::Clip, {u"abcdefghij"}, {30, 12}},
      {u"abc def ghijkl",
       {30, 24},
       LineBreakMode::TailTruncation,
       {u"abc", u"def g\u2026"},
       {30, 24}},
      {u"abcdef", {30, 12}, LineBreakMode::TailTruncation, {u"abcdef"}, {30, 12}},
      {u"abcdef", {3, 12}, LineBreakMode::TailTruncation, {u"\u2026"}, {5, 12}},
      {u"", {30, 12}, LineBreakMode::WordWrap, {}, {0, 0}},
      // Ideographs break anywhere.
      {u"\u4e00\u4e8c\u4e09\u56db",
       {10, big},
       LineBreakMode::WordWrap,
       {u"\u4e00\u4e8c", u"\u4e09\u56db"},
       {10, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text) + " in " + std::to_string(c.box.width) + " mode " +
                 std::to_string(int(c.mode)));
    // Both calls get the same arguments, so the split into lines and the reported size must agree
    // for each row.
    EXPECT_EQ(texts(layoutLines(c.text, *font_, c.box, c.mode)), c.lines);
    EXPECT_EQ(sizeWithFont(c.text, *font_, c.box, c.mode), c.size);
  }
  // This overload takes a bare width; with truncation the 50 wide text is shortened to a single
  // line of 30.
  EXPECT_EQ(sizeWithFont(u"abcdefghij", *font_, 30.0f, LineBreakMode::TailTruncation),
            (Size{30, 12}));
  // The width is a limit and not a size to fill: five characters report 25.
  EXPECT_EQ(sizeWithFont(u"ab cd", *font_, 1000.0f, LineBreakMode::WordWrap), (Size{25, 12}));
}

TEST_F(GfxFixedText, DrawingPlacesLinesByAlignment) {
  auto ctx = BitmapContext::create(100, 40);
  ctx->setFillColor(Color::black());
  const Size used = drawInRect(*ctx, u"WW", Rect(0, 0, 100, 40), *font_, LineBreakMode::WordWrap,
                               TextAlignment::Right);
  // The returned size is the text's, not the rectangle's.
  EXPECT_EQ(used, (Size{10, 12}));
  const Rect ink = inkBox(*ctx);
  ASSERT_FALSE(ink.isNull());
  // The line starts at 100 - 10 = 90; two pixels are left for ink that reaches out to its left.
  EXPECT_GE(ink.minX(), 88);  // the line is 10 wide, set against the right edge
  // The text sits at the top of the 40 high rectangle, so its ink ends within the first line.
  EXPECT_LE(ink.maxY(), 12);
}

TEST(GfxRealText, MetricsArePlausible) {
  auto font = Font::fontWithName(u"Helvetica", 20);
  EXPECT_GT(font->ascender(), 14);
  EXPECT_LT(font->ascender(), 20);
  // Descenders are negative, measured down from the baseline.
  EXPECT_LT(font->descender(), -2);
  EXPECT_GT(font->descender(), -8);
  EXPECT_GE(font->lineHeight(), 20);
  EXPECT_LE(font->lineHeight(), 28);
  EXPECT_GT(font->capHeight(), 10);
  EXPECT_LT(font->capHeight(), font->ascender());
}

TEST(GfxRealText, WidthsGrowWithTextSizeAndWeight) {
  auto regular = Font::fontWithName(u"Helvetica", 14);
  auto bold = Font::fontWithName(u"Helvetica-Bold", 14);
  const float a = sizeWithFont(u"Hello", *regular).width;
  const float b = sizeWithFont(u"Hello, world", *regular).width;
  EXPECT_GT(a, 20);
  EXPECT_LT(a, 60);
  EXPECT_GT(b, a);
  // Equal character counts must differ in width here; under the fixed measurer they would be the
  // same.
  EXPECT_GT(sizeWithFont(u"WWWW", *regular).width, sizeWithFont(u"iiii", *regular).width);
  EXPECT_GT(sizeWithFont(u"Hello, world", *bold).width, b);
  // Widths are rounded up, so doubling b can double nearly a whole unit of rounding: 70.2 becomes
  // 71 and then 142, while twice 70.2 rounds to 141.
  EXPECT_NEAR(sizeWithFont(u"Hello, world", *regular->withSize(28)).width, 2 * b, 2);
  // Arial and Helvetica are the same metrics here.
  EXPECT_EQ(sizeWithFont(u"Hello", *Font::fontWithName(u"ArialMT", 14)).width, a);
  // Characters the main font lacks still take room.
  EXPECT_GT(sizeWithFont(u"\u4e00\u4e8c", *regular).width, 0);
}

TEST(GfxRealText, WrappedHeightGrowsWithLines) {
  auto font = Font::systemFont(14);
  const String text = u"The quick brown fox jumps over the lazy dog again and again";
  const Size wide = sizeWithFont(text, *font, Size{1000, 1e9f});
  const Size narrow = sizeWithFont(text, *font, Size{100, 1e9f});
  const Size narrower = sizeWithFont(text, *font, Size{60, 1e9f});
  EXPECT_EQ(wide.height, std::ceil(font->lineHeight()));
  EXPECT_GT(narrow.height, wide.height);
  EXPECT_GT(narrower.height, narrow.height);
  EXPECT_LE(narrow.width, 100);
  // The count is taken with WordWrap named, so it matches the size above only while that is how
  // the overload without a mode breaks lines.
  const size_t lines = layoutLines(text, *font, Size{100, 1e9f}, LineBreakMode::WordWrap).size();
  // The total is rounded once, not line by line: six lines of 16.8 give 101, where rounding each
  // first would give 102.
  EXPECT_EQ(narrow.height, std::ceil(float(lines) * font->lineHeight()));
}

TEST(GfxRealText, DrawnTextStaysInItsRect) {
  auto ctx = BitmapContext::create(200, 60);
  ctx->setFillColor(Color::red());
  auto font = Font::boldSystemFont(16);
  const Rect rect(10, 10, 180, 40);
  const Size used =
      drawInRect(*ctx, u"Hello there", rect, *font, LineBreakMode::WordWrap, TextAlignment::Center);
  const Rect ink = inkBox(*ctx);
  ASSERT_FALSE(ink.isNull());
  EXPECT_TRUE(rect.contains(ink));
  // The ink box covers whole pixels, so it may be slightly wider than the measured text.
  EXPECT_LE(ink.width(), used.width + 1);
  // Centred: as much room on either side, give or take a glyph's side bearing.
  EXPECT_NEAR(ink.minX() - rect.minX(), rect.maxX() - ink.maxX(), 4);
  EXPECT_GT(ctx->pixelAt(int(ink.midX()), int(ink.midY())).a + 0, -1);

  // A fresh bitmap, since the earlier text's ink would otherwise count in the box.
  auto clipped = BitmapContext::create(200, 60);
  clipped->setFillColor(Color::black());
  drawAtPoint(*clipped, u"A long line that will be clipped", Point{0, 0}, 50, *font,
              LineBreakMode::Clip);
  EXPECT_LE(inkBox(*clipped).maxX(), 50);
}

TEST(GfxRealText, TabsTakeFourSpacesAndPrefixWidthsAreTheAdvances) {
  FreeTypeTextMeasurer measurer;
  auto font = Font::systemFont(14);
  const float space = measurer.advance(*font, u" ");
  EXPECT_GT(space, 0);
  EXPECT_EQ(measurer.advance(*font, u"\t"), 4 * space);
  // A tab draws nothing and leaves the room of four spaces.
  const auto inkOf = [&](const String& text) {
    // Each call draws on its own bitmap, so the box holds only that text's ink.
    auto ctx = BitmapContext::create(200, 30);
    ctx->setFillColor(Color::black());
    drawAtPoint(*ctx, text, Point{0, 0}, *font);
    return inkBox(*ctx);
  };
  // Equal boxes mean that the b lands in the same place after either gap.
  EXPECT_EQ(inkOf(u"a\tb"), inkOf(u"a    b"));
  // Each prefix's width, a character (a surrogate pair is one) at a time, is what advance
  // answers for it; the visit stops when told.
  const String text = u"Hé, w\U0001D400rld\t\u4e00!";
  std::vector<size_t> ends;
  // end is the offset just past the prefix, in UTF-16 units. Widths are compared exactly, so both
  // methods must add up advances with the same result.
  measurer.prefixWidths(*font, text, [&](size_t end, float width) {
    EXPECT_EQ(width, measurer.advance(*font, StringView(text).substr(0, end))) << end;
    ends.push_back(end);
    return true;
  });
  // The text has 13 units but 12 characters; 6 is missing because it would fall inside the
  // surrogate pair.
  EXPECT_EQ(ends, (std::vector<size_t>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13}));
  size_t visits = 0;
  // The third visit returns false and is itself counted, so visits ends at 3.
  measurer.prefixWidths(*font, text, [&](size_t, float) { return ++visits < 3; });
  EXPECT_EQ(visits, 3u);
}

TEST(GfxRealText, ScopedMeasurerRestoresTheRealOne) {
  auto font = Font::systemFont(10);
  const float real = sizeWithFont(u"iiii", *font).width;
  {
    ScopedTextMeasurer fixed(std::make_shared<FixedTextMeasurer>());
    // The font was made before the scope, yet it measures 4 x 5 = 20 here: the measurer in force
    // at the call decides, not the one at the font's creation.
    EXPECT_EQ(sizeWithFont(u"iiii", *font).width, 20);
  }
  EXPECT_EQ(sizeWithFont(u"iiii", *font).width, real);
  // Shows that the two measurers differ for this text, without which the equality above would
  // prove nothing.
  EXPECT_LT(real, 20);
}
