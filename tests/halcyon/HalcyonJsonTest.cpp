// The Halcyon JSON writer and parser: the writer's script-value text, and the parser's
// values and error texts.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halcyon/JSON.h"
#include "platform/foundation/Decimal.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// The writer's text is for a script, not strict JSON: true becomes 1 and the key in {name:2} has
// no quotes. In strings, the quote and the backslash each get a backslash in front.
TEST(HalcyonJsonTest, TheWriterWritesScriptValues) {
  EXPECT_EQ(JSON::stringWithObject(Value::array({1.5, platform::Null{}, true, u"a\"b\\"})),
            u"[1.5,null,1,\"a\\\"b\\\\\"]");
  EXPECT_EQ(JSON::stringWithObject(platform::Dictionary{{u"name", 2}}), u"{name:2}");
  // The tab has a short escape and U+0001 takes the four-digit form, while the slash and the é
  // pass through unchanged.
  EXPECT_EQ(JSON::stringByEscapingCharacters(u"a\tb\u0001/é"), u"a\\tb\\u0001/é");
  JSON writer;
  // A value the writer can't express makes addObject return false, yet null is written in its
  // place and the array is still closed. The text alone doesn't show the failure; the result has
  // to be checked.
  EXPECT_FALSE(writer.addObject(Value::array({platform::Data{1}})));
  EXPECT_EQ(writer.string(), u"[null]");
}

// Each unit that needs an escape gets it wherever it stands among units that do not, those
// close to it in value too (a word's units are looked at together).
TEST(HalcyonJsonTest, EscapesAreFoundWhereverTheyStand) {
  struct Escape {
    char16_t unit;
    const char16_t* escaped;
  };
  const Escape escapes[] = {{u'"', u"\\\""},   {u'\\', u"\\\\"},   {u'\b', u"\\b"},
                            {u'\t', u"\\t"},   {u'\n', u"\\n"},    {u'\f', u"\\f"},
                            {u'\r', u"\\r"},   {0x00, u"\\u0000"}, {0x01, u"\\u0001"},
                            {0x1F, u"\\u001f"}};
  // Units that need none: just past the control characters, beside the quote and the
  // backslash, and the same low bytes above 0x80.
  const String plain = {0x20, 0x21, 0x23, 0x5B, 0x5D, 0x7F, 0x0122, 0x015C, 0x8000, 0xFFFF};
  for (const Escape& e : escapes) {
    // plain has ten units, so the escaped unit stands at each index from 0 to 9 with at least one
    // plain unit after it. With before = 3, three units lead and seven follow.
    for (size_t before = 0; before <= 9; ++before) {
      const String lead = plain.substr(0, before);
      const String tail = plain.substr(before);
      EXPECT_EQ(JSON::stringByEscapingCharacters(lead + e.unit + tail), lead + e.escaped + tail)
          << int(e.unit) << " after " << before;
      // Covers two escapes side by side and one as the very last unit, where no plain unit follows
      // to be copied.
      EXPECT_EQ(JSON::stringByEscapingCharacters(lead + e.unit + e.unit + tail + e.unit),
                lead + e.escaped + e.escaped + tail + e.escaped);
    }
  }
  // Nothing here may be escaped, not even 0x0122 and 0x015C, whose low bytes equal the quote and
  // the backslash: units have to be compared whole.
  EXPECT_EQ(JSON::stringByEscapingCharacters(plain + plain), plain + plain);
}

// The second argument says whether a bare value may stand at the top level. Numbers and strings
// need true, while an array is accepted with false.
TEST(HalcyonJsonTest, TheParserReadsValues) {
  SJJsonParser parser;
  EXPECT_EQ(parser.objectWithString(u"42", true), Value(42));
  // A missing comma between elements is tolerated, unlike a trailing one, which is refused below.
  EXPECT_EQ(parser.objectWithString(u"[1 2]", true), Value::array({1, 2}));
  // When a key is repeated, the later value wins.
  EXPECT_EQ(parser.objectWithString(u"{\"a\":1,\"a\":2}", true),
            Value(platform::Dictionary{{u"a", 2}}));
  // A number with a fraction or exponent compares equal to an exact decimal: -0.5 times 10^3 is
  // -500.
  EXPECT_EQ(parser.objectWithString(u"-0.5e3", true),
            Value(*platform::Decimal::fromString("-500")));
  // The largest signed 64-bit integer has to come through exactly; a detour through double would
  // round it up to 2^63.
  EXPECT_EQ(parser.objectWithString(u"9223372036854775807", true),
            Value(static_cast<long long>(9223372036854775807LL)));
  // The two escapes form one surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The spaces
  // around the string are skipped.
  EXPECT_EQ(parser.objectWithString(u" \"\\ud83d\\ude00\\t\\/\" ", true), Value(u"\U0001F600\t/"));
  EXPECT_EQ(parser.objectWithString(u"[true,false,null]", false),
            Value::array({true, false, platform::Null{}}));
  EXPECT_TRUE(parser.errors().empty());
}

TEST(HalcyonJsonTest, TheParserRefusesWithItsTexts) {
  struct Case {
    platform::String text;
    const char16_t* error;  // among the lines logged
  };
  const std::vector<Case> cases = {
      {u"[1,2,]", u"ETRAILCOMMA: Trailing comma disallowed in array"},
      {u"{\"a\":1,}", u"ETRAILCOMMA: Trailing comma disallowed in object"},
      {u"01", u"EPARSENUM: Leading 0 disallowed in number"},
      {u"-", u"EPARSENUM: No digits after initial minus"},
      {u"1.", u"EPARSENUM: No digits after decimal point"},
      {u"1e", u"EPARSENUM: No digits after exponent"},
      {u"+1", u"EPARSENUM: Leading + disallowed in number"},
      {u"truex", u"ETRAILGARBAGE: Garbage after JSON"},
      {u"[truex]", u"EPARSE: Expected value while parsing array"},
      {u"tru", u"EPARSE: Expected 'true'"},
      {u"\"abc", u"EEOF: Unexpected EOF while parsing string"},
      {u"\"abc\\", u"EEOF: Unexpected EOF while parsing string"},
      {u"\"\\ude00\"", u"EUNICODE: Invalid high character in surrogate pair"},
      {u"\"\\ud83dx\"", u"EUNICODE: Missing low character in surrogate pair"},
      {u"\"\\u12g4\"", u"EUNICODE: Missing hex digit in quad"},
      {u"\"\\q\"", u"EESCAPE: Illegal escape sequence '0x71'"},
      {u"\"a\tb\"", u"ECTRL: Unescaped control character '0x9'"},
      {u"{\"a\" 1}", u"EPARSE: Expected ':' separating key and value"},
      {u"{\"a\":}", u"EPARSE: Object value expected for key: a"},
      {u"{1:2}", u"EPARSE: Object key string expected"},
      {u"[1", u"EEOF: End of input while parsing array"},
      {u"", u"EEOF: Unexpected end of string"},
      {u"?", u"EPARSE: Unrecognised leading character"},
      {platform::String(100000, u'['), u"EDEPTH: Nested too deep"},
  };
  // One parser serves all the cases, so each refusal must leave it fit for the next text.
  SJJsonParser parser;
  for (const Case& c : cases) {
    // Only the first 20 units go into the trace, which keeps the 100000 brackets of the depth case
    // out of the output.
    SCOPED_TRACE(platform::toUtf8(c.text.substr(0, 20)));
    // Fragments are allowed here, so texts such as "01" or "tru" are refused for their own fault
    // and not for being bare values.
    EXPECT_TRUE(parser.objectWithString(c.text, true).isAbsent());
    const auto& errors = parser.errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), String(c.error)), errors.end())
        << platform::toUtf8(errors.empty() ? String() : errors.front());
  }
  // No text at all is reported differently from an empty text, which gives the EEOF line above.
  EXPECT_TRUE(parser.objectWithString(std::nullopt, true).isAbsent());
  // Looking at the front also shows that the list holds the latest call's errors only, as many
  // refusals came before this one.
  EXPECT_EQ(parser.errors().front(), u"EINPUT: Input was 'nil'");
  // The same kind of bare number that is read when fragments are allowed is refused when they are
  // not.
  EXPECT_TRUE(parser.objectWithString(u"1", false).isAbsent());
  EXPECT_EQ(parser.errors().front(), u"EFRAGMENT: Valid fragment, but not JSON");
  // A NUL ends the text.
  EXPECT_EQ(parser.objectWithString(String(u"[1]\0garbage", 11), false), Value::array({1}));
}

}  // namespace
}  // namespace ombrix
