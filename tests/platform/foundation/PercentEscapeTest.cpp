/*
 * Table-driven checks of percentEscape and decodeUtf8. Escaping turns each UTF-8 byte of a
 * character in the base or added set into %XX with upper-case hex, unless the character is kept;
 * decoding gives text only when the whole input is well-formed.
 */
#include "tests/support/TestPrelude.h"

#include "platform/foundation/PercentEscape.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEscapeTest, BaseSetWithAddedAndKeptCharacters) {
  struct Case {
    const char* name;
    std::string in;
    const char* extra;
    const char* kept;
    const char* out;
  };
  const Case cases[] = {
      {"base set", std::string("a b\"<>\\^`{|}\x7f\x01\n", 15), "", "",
       "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%7F%01%0A"},
      {"reserved characters stay unless added", "%#[]?&=+/:", "", "", "%#[]?&=+/:"},
      {"added", "%#[]", "%#[]", "", "%25%23%5B%5D"},
      {"non-ASCII as UTF-8 bytes", "\xc3\xa9\xe4\xb8\xad", "", "", "%C3%A9%E4%B8%AD"},
      {"kept", "a b\"c+", "+", " \"", "a b\"c%2B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::percentEscape(std::string_view(c.in), c.extra, c.kept), c.out);
  }
  // The StringView overload converts to UTF-8 first, so the single unit U+00E9 gives two escapes.
  EXPECT_EQ(platform::percentEscape(platform::StringView(u"\u00e9 "), ""), "%C3%A9%20");
}

TEST(PercentEscapeTest, DecodesOnlyWellFormedUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<platform::String> text;
  };
  // Empty input is valid and gives an empty string, not nullopt. C0 AF spells U+002F in two bytes,
  // ED A0 80 is U+D800, and F4 90 80 80 is U+110000.
  const Case cases[] = {
      {"ASCII", "success", u"success"},
      {"two, three and four bytes", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
       u"\u00e9\u4e2d\U0001F600"},
      {"empty", "", u""},
      {"lone continuation", "\x80", std::nullopt},
      {"cut short", "\xe4\xb8", std::nullopt},
      {"overlong", "\xc0\xaf", std::nullopt},
      {"surrogate", "\xed\xa0\x80", std::nullopt},
      {"above U+10FFFF", "\xf4\x90\x80\x80", std::nullopt},
      {"bad lead byte", "\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::decodeUtf8(c.bytes), c.text);
  }
}

}  // namespace
