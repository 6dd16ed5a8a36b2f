// Colours from web texts and their packing, and the typed configuration readers.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "core/ArrayCategories.h"
#include "tests/uikit/WidgetTestSupport.h"

namespace {

using ombrix::OmbrixWidget;
using platform::Color;
using platform::Dictionary;
using platform::String;
using platform::Value;

// A text longer than six characters loses its first one, whatever it is, and the next six are read
// as digits, so "x123456" gives 0x123456. Fewer than six characters give no colour. A character
// that is no hex digit counts as 0, so "12g4x6" reads as 12 04 06.
TEST(WidgetColorTest, WebStringsParseOrGiveNothing) {
  struct Case {
    const char16_t* text;
    std::optional<int32_t> rgb;  // nothing: no colour
  };
  const Case cases[] = {
      {u"abcdef", 0xabcdef},
      {u"#ABCDEF", 0xabcdef},
      {u"#abcdef", 0xabcdef},
      {u"ABCDEF", 0xabcdef},
      {u"#52007e", 0x52007e},
      {u"#zz0000", 0x000000},
      {u"12g4x6", 0x120406},
      {u"#FFF", std::nullopt},
      {u"", std::nullopt},
      {u"fffff", std::nullopt},
      // Only the first six digits after the "#" count.
      {u"#1234567", 0x123456},
      {u"x123456", 0x123456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.text));
    const auto color = OmbrixWidget::newColorFromWebString(c.text);
    // Ends the test when a wanted colour is missing, because the checks below dereference color.
    ASSERT_EQ(color.has_value(), c.rgb.has_value());
    if (!c.rgb) continue;
    EXPECT_EQ(*color, OmbrixWidget::newColorFromWeb(*c.rgb, 1));
    EXPECT_EQ(color->alpha(), 1);
    // webColor undoes newColorFromWeb, so packing must give back the number that the text spelled.
    EXPECT_EQ(OmbrixWidget::webColor(color), *c.rgb);
  }
  EXPECT_EQ(OmbrixWidget::newColorFromWebString(u"transparent"), Color::clear());
  // Only the exact word is the clear colour; other spellings read as digits ("ranspa").
  EXPECT_EQ(OmbrixWidget::newColorFromWebString(u"Transparent"),
            OmbrixWidget::newColorFromWeb(0x0a000a, 1));
}

// Only lower-case letters count as digits: 'A' gives 0, just as '#' does. The case folding that
// makes "ABCDEF" work in newColorFromWebString therefore does not happen here. A result of 0 does
// not tell the digit 0 from a character that is no digit.
TEST(WidgetColorTest, Hex2Int) {
  const std::pair<char16_t, int32_t> cases[] = {{u'0', 0}, {u'9', 9}, {u'a', 10}, {u'f', 15},
                                                {u'A', 0}, {u'g', 0}, {u'#', 0},  {u'\u0660', 0}};
  for (const auto& [c, want] : cases) EXPECT_EQ(OmbrixWidget::hex2int(c), want) << int(c);
}

TEST(WidgetColorTest, FromWebSplitsComponentsAndKeepsAlpha) {
  // The bytes are divided by 255: 0x52 is 82, so red is about 0.32. Alpha is taken as given, not
  // scaled.
  const Color c = OmbrixWidget::newColorFromWeb(0x52007e, 0.5f);
  EXPECT_FLOAT_EQ(c.redComponent(), 0x52 / 255.0f);
  EXPECT_FLOAT_EQ(c.greenComponent(), 0);
  EXPECT_FLOAT_EQ(c.blueComponent(), 0x7e / 255.0f);
  EXPECT_FLOAT_EQ(c.alpha(), 0.5f);
}

TEST(WidgetColorTest, WebColorPacksEveryKindOfColour) {
  struct Case {
    std::optional<Color> color;
    int32_t packed;
  };
  // Each component becomes one byte: 0.2 * 255 = 51 = 0x33, repeated three times for a grey. A
  // missing colour has its own marker, kNSNotFound. Clear packs to the same 0 as black, because
  // alpha is dropped.
  const Case cases[] = {
      {std::nullopt, ombrix::kNSNotFound},
      {OmbrixWidget::newColorFromWeb(0x52007e, 1), 0x52007e},
      {OmbrixWidget::newColorFromWeb(0x52007e, 0.25f), 0x52007e},  // alpha ignored
      {Color::rgb(1, 1, 1), 0xffffff},
      // Greys pack their grey level, so different greys key different cache entries.
      {Color::white(), 0xffffff},
      {Color::black(), 0x000000},
      {Color::greyColor(), 0x7f7f7f},
      {Color::grey(0.2f, 0.5f), 0x333333},
      {Color::clear(), 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.color ? platform::toUtf8(c.color->description()) : "none");
    EXPECT_EQ(OmbrixWidget::webColor(c.color), c.packed);
  }
  // Every byte value survives the round trip through the float components.
  for (int32_t v = 0; v < 256; ++v) {
    // The three bytes differ for every v, and each takes all 256 values over the loop, so swapped
    // components would show. For v = 1 the number is 0x01fe5b.
    const int32_t rgb = (v << 16) | ((255 - v) << 8) | (v ^ 0x5a);
    ASSERT_EQ(OmbrixWidget::webColor(OmbrixWidget::newColorFromWeb(rgb, 1)), rgb);
    // Multiplying by 0x010101 copies v into all three bytes, so 0x33 becomes 0x333333.
    ASSERT_EQ(OmbrixWidget::webColor(Color::grey(v / 255.0f)), v * 0x010101);
  }
}

// The default replaces a missing key, an empty text or a value of an unusable type. A non-empty
// text is read even when it holds nothing useful, and then gives no colour or 0 instead of the
// default.
TEST(WidgetColorTest, ConfigurationReaders) {
  Dictionary d;
  d.set(u"bg", u"#336699");
  d.set(u"short", u"red");
  d.set(u"empty", u"");
  d.set(u"number", 7);
  d.set(u"real", 2.75);
  d.set(u"flag", true);
  d.set(u"text", u" 42px");
  d.set(u"negative", u"-12.5e1 and more");
  d.set(u"words", u"none");
  d.set(u"list", Value::array({1, 2}));
  // Where the decimal point sits must not depend on how many digits the text spends.
  d.set(u"leading zeros", String(450, u'0') + u"1.5");
  // The digits alone mean 5e-451, too small for a double; times 1e452 they make 50. The exponent
  // must be applied before the number is narrowed to a floating type.
  d.set(u"tiny times huge", u"0." + String(450, u'0') + u"5e452");
  // Seventy digits stand before the point, and e-60 brings them back to 1234567890. The nearest
  // float to that is 1234567936, which is what the expected literal holds too.
  d.set(u"long mantissa", u"1234567890" + String(60, u'0') + u".5e-60");
  d.set(u"exponent zeros", u"1e0000000005");
  // The exponent itself does not fit in 32 bits, so it must saturate and not wrap round.
  d.set(u"overflow", u"-1e999999999999");
  d.set(u"underflow", u"1e-400");
  // This is finite as a double but beyond the range of float, so the float reader gives infinity.
  // The text 3.5e38 below is just past the largest float, about 3.4e38.
  d.set(u"huge number", 1e300);
  d.set(u"huge text", u"3.5e38");
  const Value config(d);
  // Red is none of the colours stored above, so a returned default cannot pass for a parsed one.
  const Color fallback = Color::red();

  EXPECT_EQ(OmbrixWidget::colorConfig(config, u"bg", fallback),
            OmbrixWidget::newColorFromWeb(0x336699, 1));
  // A non-empty text that is too short is no colour at all, not the default.
  EXPECT_EQ(OmbrixWidget::colorConfig(config, u"short", fallback), std::nullopt);
  for (const char16_t* key : {u"missing", u"empty", u"number", u"list"})
    EXPECT_EQ(OmbrixWidget::colorConfig(config, key, fallback), fallback)
        << platform::toUtf8(String(key));
  // A configuration that is no dictionary reads as if the key were missing.
  EXPECT_EQ(OmbrixWidget::colorConfig(Value(u"not a dictionary"), u"bg", fallback), fallback);

  // The default passed below is -1, which keeps it apart from the 0 that a text without a number
  // gives. Fractions are cut off, so 2.75 reads as 2.
  struct IntCase {
    const char16_t* key;
    int32_t want;
  };
  // Only the first element names its type. The list's element type is deduced from it, and the
  // plain braces after it convert to that type.
  for (const IntCase& c : {IntCase{u"number", 7},
                           {u"real", 2},
                           {u"flag", 1},
                           {u"text", 42},
                           {u"words", 0},
                           {u"empty", -1},
                           {u"missing", -1},
                           {u"list", -1}})
    EXPECT_EQ(OmbrixWidget::intConfig(config, c.key, -1), c.want)
        << platform::toUtf8(String(c.key));

  struct FloatCase {
    const char16_t* key;
    float want;
  };
  for (const FloatCase& c : {FloatCase{u"number", 7},
                             {u"real", 2.75f},
                             {u"text", 42},
                             {u"negative", -125},
                             {u"leading zeros", 1.5f},
                             {u"tiny times huge", 50},
                             {u"long mantissa", 1234567890.0f},
                             {u"exponent zeros", 1e5f},
                             {u"overflow", -HUGE_VALF},
                             {u"underflow", 0},
                             {u"huge number", HUGE_VALF},
                             {u"huge text", HUGE_VALF},
                             {u"words", 0},
                             {u"empty", -1},
                             {u"missing", -1}})
    EXPECT_FLOAT_EQ(OmbrixWidget::floatConfig(config, c.key, -1), c.want)
        << platform::toUtf8(String(c.key));
}

}  // namespace
