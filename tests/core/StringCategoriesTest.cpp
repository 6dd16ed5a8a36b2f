/*
 * Tests searching and cutting UTF-16 strings with rules that differ from the usual ones: empty
 * text is never found, a suffix is judged by the first occurrence alone, and an empty cut is no
 * value. A start position outside the text logs a warning, while a search without a hit stays
 * silent.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "core/ArrayCategories.h"
#include "core/StringCategories.h"
#include "tests/support/ConsoleCapture.h"

using namespace ombrix;
using platform::String;

TEST(StringCategoriesTest, PrefixSuffixAndContains) {
  struct Case {
    const char16_t* text;
    const char16_t* part;
    bool begins, ends, has;
  } cases[] = {
      {u"abab", u"ab", true, false, true},  // only the first occurrence may end it
      {u"abcd", u"cd", false, true, true},  {u"abcd", u"bc", false, false, true},
      {u"abcd", u"abcd", true, true, true}, {u"ab", u"abab", false, false, false},
      {u"abcd", u"", false, false, false},  // empty text is never found
      {u"", u"a", false, false, false},     {u"x\U0001F600", u"\U0001F600", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::toUtf8(String(c.text) + u" / " + c.part));
    EXPECT_EQ(beginWith(c.text, c.part), c.begins);
    EXPECT_EQ(endWith(c.text, c.part), c.ends);
    EXPECT_EQ(contains(c.text, c.part), c.has);
  }
}

TEST(StringCategoriesTest, IndexOfString) {
  EXPECT_EQ(indexOfString(u"hello world", u"o"), 4);
  EXPECT_EQ(indexOfString(u"hello world", u"z"), kNSNotFound);
  EXPECT_EQ(indexOfString(u"hello", u""), kNSNotFound);
  EXPECT_EQ(indexOfString(u"\U0001F600ab", u"a"), 2);  // counted in UTF-16 units

  testsupport::ConsoleCapture console;
  EXPECT_EQ(indexOfStringStart(u"hello world", u"o", 5), 7);
  // The start itself is included in the search: the o at 4 is found from 4, but from 5 the next
  // one is at 7.
  EXPECT_EQ(indexOfStringStart(u"hello world", u"o", 4), 4);
  EXPECT_EQ(indexOfStringStart(u"hello world", u"h", 1), kNSNotFound);
  EXPECT_TRUE(console.lines().empty());

  // A start equal to the length is already invalid. The warning gives the start, then the length.
  EXPECT_EQ(indexOfStringStart(u"hello", u"o", 5), kNSNotFound);
  EXPECT_TRUE(console.contains("invalid start 5, 5"));
  EXPECT_TRUE(console.contains("WARN"));
  console.clear();
  EXPECT_EQ(indexOfStringStart(u"hello", u"h", -1), kNSNotFound);
  EXPECT_TRUE(console.contains("invalid start -1, 5"));
}

// The end is exclusive, -1 means up to the end, and larger values are cut to the length: 3 to 100
// gives def. A start that is negative or at the length gives no value, as does an end not beyond
// the start.
TEST(StringCategoriesTest, SubstringFromTo) {
  struct Case {
    int32_t start, end;
    std::optional<String> expected;
  } cases[] = {
      {1, 3, u"bc"},        {2, -1, u"cdef"},      {0, 6, u"abcdef"},
      {0, 7, u"abcdef"},    {3, 100, u"def"},      {2, 2, std::nullopt},
      {4, 2, std::nullopt}, {-1, 3, std::nullopt}, {6, -1, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(substringFrom(u"abcdef", c.start, c.end), c.expected) << c.start << ", " << c.end;
}
