#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "platform/foundation/Format.h"
#include "platform/foundation/FormatConversion.h"

namespace {

using platform::FormatConversion;
using platform::LengthModifier;
using platform::String;

TEST(FormatConversionTest, ReadsOneConversion) {
  using F = FormatConversion;
  constexpr int kStar = F::kFromArgument;
  constexpr int kNone = F::kNone;
  struct Case {
    const char16_t* text;  // the conversion starts at [0]; what follows it is not read
    size_t end;
    size_t position;
    uint8_t flags;
    int width;
    int precision;
    LengthModifier length;
    char16_t conversion;
  };
  using L = LengthModifier;
  const Case cases[] = {
      {u"%d!", 2, 0, 0, kNone, kNone, L::None, u'd'},
      {u"%%", 2, 0, 0, kNone, kNone, L::None, u'%'},
      {u"%@", 2, 0, 0, kNone, kNone, L::None, u'@'},
      {u"%2$@", 4, 2, 0, kNone, kNone, L::None, u'@'},
      {u"%0$d", 4, 0, 0, kNone, kNone, L::None, u'd'},        // position 0: the next argument
      {u"%05d", 4, 0, F::kZeroPad, 5, kNone, L::None, u'd'},  // no '$': digits are flag, width
      {u"%-+ #0x", 7, 0, F::kLeft | F::kPlus | F::kSpace | F::kAlternate | F::kZeroPad, kNone,
       kNone, L::None, u'x'},
      {u"%--5s", 5, 0, F::kLeft, 5, kNone, L::None, u's'},
      {u"%*.*f", 5, 0, 0, kStar, kStar, L::None, u'f'},
      {u"%.f", 3, 0, 0, kNone, 0, L::None, u'f'},  // "." alone is precision 0
      {u"%12.3e", 6, 0, 0, 12, 3, L::None, u'e'},
      {u"%99999999999999999999d", 22, 0, 0, platform::kMaxFormatField, kNone, L::None, u'd'},
      {u"%99999999999999999999$d", 23, platform::kMaxFormatField, 0, kNone, kNone, L::None, u'd'},
      {u"%.99999999999999999999d", 23, 0, 0, kNone, platform::kMaxFormatField, L::None, u'd'},
      {u"%hhd", 4, 0, 0, kNone, kNone, L::Char, u'd'},
      {u"%hd", 3, 0, 0, kNone, kNone, L::Short, u'd'},
      {u"%hhhd", 5, 0, 0, kNone, kNone, L::Short, u'd'},  // a third 'h' flips it back
      {u"%ld", 3, 0, 0, kNone, kNone, L::Long, u'd'},
      {u"%lld", 4, 0, 0, kNone, kNone, L::LongLong, u'd'},
      {u"%qd", 3, 0, 0, kNone, kNone, L::LongLong, u'd'},
      {u"%Lf", 3, 0, 0, kNone, kNone, L::LongLong, u'f'},
      {u"%zu", 3, 0, 0, kNone, kNone, L::Size, u'u'},
      {u"%lh", 3, 0, 0, kNone, kNone, L::Short, 0},  // the last modifier wins; then the end
      {u"%5%", 3, 0, 0, 5, kNone, L::None, u'%'},
      {u"%y", 2, 0, 0, kNone, kNone, L::None, u'y'},  // unknown conversions are still read
      {u"%", 1, 0, 0, kNone, kNone, L::None, 0},      // the format ends inside it
      {u"%3$-*", 5, 3, F::kLeft, kStar, kNone, L::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.text));
    FormatConversion want;
    want.end = c.end;
    want.position = c.position;
    want.flags = c.flags;
    want.width = c.width;
    want.precision = c.precision;
    want.length = c.length;
    want.conversion = c.conversion;
    const String text = c.text;
    EXPECT_EQ(platform::parseConversion(String(u"ab") + text, 2).end, c.end + 2);
    if (c.end < text.size()) {  // the text after the conversion is not read
      EXPECT_EQ(platform::parseConversion(text.substr(0, c.end), 0), want);
    }
    EXPECT_EQ(platform::parseConversion(text, 0), want);
  }
}

// Faults of the former printer: a "*" argument asked for a field of any size (gigabytes of
// spaces, or a negation of INT_MIN), a number wider than 511 characters was cut short, a long
// position wrapped around to a small one, and a double out of the 64-bit range read as an
// integer was undefined.
TEST(FormatTest, FieldsAreBoundedAndNumbersAreNeverCut) {
  using platform::format;
  const size_t cap = platform::kMaxFormatField;
  struct Case {
    String got;
    size_t size;
  } cases[] = {
      {format("%*@", INT_MAX, String(u"x")), cap},
      {format("%*@", INT_MIN, String(u"x")), cap},  // left-justified
      {format("%*d", int64_t{1} << 40, 7), 1},      // taken as a 32-bit int: 0
      {format("%.*@", INT_MAX, String(u"abc")), 3},
      {format("%600d", 1), 600},
      {format("%.4096f", 1e308), 309 + 1 + 4096},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got.size(), c.size) << platform::toUtf8(c.got.substr(0, 20));
  EXPECT_EQ(format("%*@|", INT_MIN, String(u"x")).substr(0, 2), u"x ");
  EXPECT_EQ(format("%-*d|", -3, 7), u"7  |");
  EXPECT_EQ(format("%.*d|%d", -1, 5, 6), u"5|6");  // a negative precision is none
  EXPECT_EQ(format("%18446744073709551617$@", String(u"first")), u"(null)");
  // A double where an integer is read is cut toward zero, held to the 64-bit range.
  EXPECT_EQ(format("%lld|%lld|%lld|%lld", -2.9, 1e300, -1e300, std::nan("")),
            u"-2|9223372036854775807|-9223372036854775808|0");
  // A "*" takes its argument even where the conversion turns out unknown.
  EXPECT_EQ(format("%*y %d", 5, 7), u"%*y 7");
  EXPECT_EQ(format("%5% %lh", 1), u"%5% %lh");
}

}  // namespace
