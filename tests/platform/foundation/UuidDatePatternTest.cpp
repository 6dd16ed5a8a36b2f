/*
 * Tests four separate helpers: random UUID text, date parsing by a pattern, case mapping and the
 * assertion handler.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/foundation/Assertion.h"
#include "platform/foundation/DatePattern.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/Uuid.h"

namespace {

using platform::String;

TEST(UuidTest, RandomVersionFourInCanonicalUpperCase) {
  std::set<String> seen;
  // The fixed 4 is the version digit; 8, 9, A or B carries the variant, binary 10, in its top two
  // bits.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (int i = 0; i < 200; ++i) {
    const String uuid = platform::makeUuidString();
    EXPECT_TRUE(std::regex_match(platform::toUtf8(uuid), form)) << platform::toUtf8(uuid);
    EXPECT_TRUE(seen.insert(uuid).second);
  }
}

TEST(DatePatternTest, ZoneNamesAndWholeText) {
  // 18:31 at GMT+02:00 is 16:31 GMT, hence 7200 seconds less. A missing zone, or text left over
  // after it, gives no date.
  struct Case {
    const char16_t* text;
    std::optional<double> seconds;
  } cases[] = {
      {u"2009-07-09 18:31 GMT", 1247164260.0},
      {u"2009-07-09 18:31 UTC", 1247164260.0},
      {u"2009-07-09 18:31 GMT+02:00", 1247164260.0 - 7200},
      {u"2009-07-09 18:31", std::nullopt},
      {u"2009-07-09 18:31 GMT trailing", std::nullopt},
      {u"yesterday", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::parseDateWithPattern(c.text, u"yyyy-MM-dd HH:mm z", u"en_US"), c.seconds)
        << platform::toUtf8(c.text);
}

TEST(StringCaseTest, LowerCaseBySimpleMapping) {
  // U+0130 becomes a plain i, without the combining dot that full Unicode mapping adds.
  EXPECT_EQ(platform::lowerCase(u"BannerIMAGE \u00C0\u0130"), u"bannerimage \u00E0i");
}

TEST(StringCaseTest, FoldCaseKeepsEachCodePointsLength) {
  // U+10400 takes two UTF-16 units before and after folding; the lone surrogate D800 passes
  // through unchanged.
  const String folded = platform::foldCase(u"\u00C4B\u03A3\U00010400\xD800x");
  EXPECT_EQ(folded, u"\u00E4b\u03C3\U00010428\xD800x");
}

TEST(AssertionTest, HandlerSeesTheMessage) {
  std::vector<String> seen;
  platform::setAssertionHandler([&](const String& message) { seen.push_back(message); });
  platform::assertionFailure(u"precondition");
  // The handler holds a reference to the local seen, so it must be removed before the test
  // returns.
  platform::setAssertionHandler(nullptr);
  EXPECT_EQ(seen, std::vector<String>{u"precondition"});
}

}  // namespace
