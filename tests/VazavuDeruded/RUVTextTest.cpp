// The offer SDK's text helpers: log, HTML references, Base64, markers, numbers, tags, mail.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringHTMLAdditions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "tests/support/ConsoleCapture.h"

namespace ombrix {
namespace {

using platform::String;

std::string utf8(const String& s) {
  return platform::toUtf8(s);
}

class RUVLogTest : public ::testing::Test {
 protected:
  // The threshold is shared by the whole process, so it is put back for the tests that run later.
  ~RUVLogTest() override { RUVLog::setLogThreshold(RUVLog::kDefaultThreshold); }
  testsupport::ConsoleCapture console;
};

// A line prints when its level is not above the threshold. By default 2 and 3 pass while 4 and 5
// are dropped; with the threshold at 5 all four print.
TEST_F(RUVLogTest, ThresholdDecidesWhichLevelsPrint) {
  for (int level = 2; level <= 5; ++level) RUVLog::logWithLevel(level, "line %d", level);
  EXPECT_EQ(console.lines(),
            (std::vector<std::string>{"[Log Level: 2]; line 2", "[Log Level: 3]; line 3"}));
  console.clear();
  RUVLog::setLogThreshold(5);
  for (int level = 2; level <= 5; ++level) RUVLog::logWithLevel(level, "line %d", level);
  EXPECT_EQ(console.lines().size(), 4u);
}

TEST_F(RUVLogTest, ServerTextIsAnArgumentNeverAFormat) {
  // The text is full of conversions. If it were expanded a second time, %s and %@ would take
  // arguments that were not passed, and in printf %n even writes through one.
  const String fromServer = u"100%s %@ %d%n";
  RUVLog::logWithLevel(3, "reply: %@", fromServer);
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(console.lines()[0], "[Log Level: 3]; reply: 100%s %@ %d%n");
}

TEST(RVHEscaping, TablesAndNumericReferences) {
  EXPECT_EQ(RVHShortEntityTable().size(), 33u);
  EXPECT_EQ(RVHFullEntityTable().size(), 253u);
  // Both forms replace the markup characters. The plain one leaves other letters alone, while the
  // ASCII one uses a name where the table has one (&eacute;) and otherwise the decimal code:
  // U+4E2D is 20013.
  const String text = u"<&\u00E9\u4E2D";
  EXPECT_EQ(utf8(RVH_stringByEscapingForHTML(text)), "&lt;&amp;\u00E9\u4E2D");
  EXPECT_EQ(utf8(RVH_stringByEscapingForAsciiHTML(text)), "&lt;&amp;&eacute;&#20013;");
  // A character beyond 16 bits is one reference to its code point, not one per surrogate.
  EXPECT_EQ(utf8(RVH_stringByEscapingForAsciiHTML(u"a\U0001F600b")), "a&#128512;b");
  EXPECT_EQ(utf8(RVH_stringByEscapingForAsciiHTML(u"\xD83D")), "&#55357;");  // a lone half
  EXPECT_EQ(utf8(RVH_stringByEscapingForHTML(u"")), "");
}

TEST(RVHUnescaping, References) {
  // Whatever is not a well-formed, known reference stays as written. Decoding is a single pass:
  // "&amp;amp;" gives "&amp;" and is not decoded again. In "&&lt;;" the first ampersand starts
  // nothing, the second decodes, and the spare semicolon remains. The length limit counts the
  // whole reference from "&" to ";", so leading zeros can push a valid number over it. The numbers
  // 0 and 65535 are refused too.
  const struct {
    const char16_t* in;
    const char* out;
  } rows[] = {
      {u"&lt;b&gt;", "<b>"},
      {u"&#65;&#x41;&#X41;", "AAA"},
      {u"&#0;&#65535;&#x10000;", "&#0;&#65535;&#x10000;"},
      {u"&lt no semicolon", "&lt no semicolon"},
      {u"&#00000065;", "&#00000065;"},  // eleven characters
      {u"&#0000065;", "A"},             // ten
      {u"a&nbsp;b", "a\u00A0b"},
      {u"&amp;amp;", "&amp;"},
      {u"&&lt;;", "&<;"},
      {u"&bogus; &apos;", "&bogus; '"},
      {u"no ampersand", "no ampersand"},
      {u"&#128512;", "&#128512;"},  // beyond 16 bits: left as written
  };
  for (const auto& row : rows)
    EXPECT_EQ(utf8(RVH_stringByUnescapingFromHTML(row.in)), row.out) << utf8(row.in);
  EXPECT_EQ(utf8(RUVStringHTMLParser::RVH_stringByUnescapingFromHTML(u"&quot;")), "\"");
}

TEST(RUVBase64, DecodesLenientlyAndEncodesLines) {
  // Characters outside the alphabet are skipped, the first "=" ends the input, and a last group
  // without padding is dropped ("QUJDRA" loses its "RA"). In "Q=", Q is 16 and gives 16 * 4 = 64,
  // "@". In "QUJDQ=" the second place still holds U, 20, from the group before; its top bits add
  // 20 / 16 = 1, which makes 65, "A".
  const struct {
    const char16_t* in;
    const char* out;
  } rows[] = {{u"QUJD", "ABC"},
              {u"QUI=", "AB"},
              {u"QQ==", "A"},
              {u"QUJDRA", "ABC"},
              {u"QU JD", "ABC"},
              {u"QUJD=QUJD", "ABC"},
              {u"", ""},
              {u"=QUJD", ""},
              {u"QUJD\nRA==", "ABCD"},
              // "=" after one character: B is what the last group left, 0 before any.
              {u"Q=", "@"},
              {u"QUJDQ=", "ABCA"}};
  for (const auto& row : rows) {
    const platform::Data d = dataWithBase64EncodedString(row.in);
    EXPECT_EQ(std::string(d.begin(), d.end()), row.out) << utf8(row.in);
  }
  // One character outside ASCII rejects the whole input, even though the four before it would
  // decode.
  EXPECT_TRUE(dataWithBase64EncodedString(u"QUJD\u00E9").empty());  // not ASCII
  EXPECT_EQ(utf8(base64Encoding({'A', 'B'})), "QUI=");
  // 57 bytes are 19 groups of three and so 76 characters: exactly one full line. The newline
  // follows a full last line too, making 77; a line length of 0 means no newlines at all.
  const platform::Data bytes57(57, 'x');
  const String line = base64EncodingWithLineLength(bytes57, 76);
  EXPECT_EQ(line.size(), 77u);
  EXPECT_EQ(line.back(), u'\n');
  EXPECT_EQ(base64EncodingWithLineLength(bytes57, 0).size(), 76u);
  // Lines of the next multiple of four.
  EXPECT_EQ(utf8(base64EncodingWithLineLength({'a', 'b', 'c', 'd', 'e', 'f'}, 3)), "YWJj\nZGVm\n");
  // Lengths 0 to 39 cover every remainder of three, and thus each kind of padding. Lines of 8 put
  // newlines inside the longer texts, which the decoder has to skip.
  for (int n = 0; n < 40; ++n) {
    platform::Data data(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) data[size_t(i)] = uint8_t(i * 37 + 11);
    EXPECT_EQ(dataWithBase64EncodedString(base64EncodingWithLineLength(data, 8)), data);
  }
}

TEST(RUVStringExtensions, SubstringBetweenMarkers) {
  EXPECT_EQ(substringBetween(u"x[a]hi[/a]", u"[a]", u"[/a]", true), String(u"hi"));
  // With false, both markers are matched without regard to case, while the text between them is
  // returned as it stands.
  EXPECT_EQ(substringBetween(u"x[A]hi[/a]", u"[a]", u"[/A]", false), String(u"hi"));
  // Case folded beyond ASCII, offsets kept past a letter outside the first plane.
  EXPECT_EQ(
      substringBetween(u"\U00010400[\u00C4B]hi[/\u00E4b]", u"[\u00E4b]", u"[/\u00C4B]", false),
      String(u"hi"));
  EXPECT_EQ(substringBetween(u"x[A]hi[/a]", u"[a]", u"[/a]", true), std::nullopt);
  EXPECT_EQ(substringBetween(u"x[a]hi", u"[a]", u"[/a]", true), std::nullopt);
  // The end marker is looked for after the start marker, so one that comes earlier does not count.
  EXPECT_EQ(substringBetween(u"[/a]x[a]hi", u"[a]", u"[/a]", true), std::nullopt);
  // Adjacent markers are a match with nothing in between: an empty string, not nullopt.
  EXPECT_EQ(substringBetween(u"[a][/a]", u"[a]", u"[/a]", true), String());
}

TEST(RUVUtilText, FormatStringGroupsThousands) {
  // Groups after the first keep their leading zeros: 1005 is 1 and 5 but must read "1,005", not
  // "1,5". Negative numbers are printed without separators. The smallest value is written as a
  // subtraction because 2147483648 does not fit an int.
  const struct {
    int32_t in;
    const char* out;
  } rows[] = {{5, "5"},
              {999, "999"},
              {1000, "1,000"},
              {1005, "1,005"},
              {100000, "100,000"},
              {1234567, "1,234,567"},
              {1000000, "1,000,000"},
              {2147483647, "2,147,483,647"},
              {-1234, "-1234"},
              {-2147483647 - 1, "-2147483648"}};
  for (const auto& row : rows) EXPECT_EQ(utf8(RUVUtil::formatString(row.in)), row.out);
}

TEST(RUVUtilText, TagRemovalAndUnescaping) {
  // A ">" without an opening "<" is ordinary text. An opening "<" that is never closed takes the
  // rest of the text with it, so "keep <unclosed tail" ends after "keep ".
  const struct {
    const char16_t* in;
    const char* out;
  } tags[] = {{u"a <b>bold</b> word", "a bold word"},   {u"x > y <i>z</i>", "x > y z"},
              {u"keep <unclosed tail", "keep "},        {u"plain", "plain"},
              {u"<a href=\"x\">link</a><br/>", "link"}, {u"", ""}};
  for (const auto& row : tags) EXPECT_EQ(utf8(RUVUtil::removeUnRequiredHTMLTags(row.in)), row.out);
  // The apostrophe's reference is accepted here with or without its semicolon, unlike in
  // RVH_stringByUnescapingFromHTML, which leaves a reference without one as it is.
  EXPECT_EQ(utf8(RUVUtil::unEscapeHTMLStr(platform::Value(u"it&#39s &amp; &#39;"))), "it's & '");
  EXPECT_EQ(RUVUtil::unEscapeHTMLStr(platform::Value()), String());
  // A value that is not a string gives an empty string, just as a null one does; the number is not
  // turned into "5".
  EXPECT_EQ(RUVUtil::unEscapeHTMLStr(platform::Value(int64_t(5))), String());
}

TEST(RUVUtilText, MailBodyEscaping) {
  // Decoding first keeps text that is already escaped from being escaped twice: "%C3%A9" would
  // otherwise become "%25C3%25A9". If decoding fails at one place, the whole text is taken as
  // written, so in "100% sure" the percent sign itself becomes %25.
  const struct {
    const char16_t* in;
    const char* out;
  } rows[] = {
      {u"Hi there!", "Hi%20there%21"},
      {u"a&b=c?d/e:f@g", "a%26b%3Dc%3Fd%2Fe%3Af%40g"},
      {u"it's", "it's"},                          // the plain apostrophe stays
      {u"caf%C3%A9 50%25", "caf%C3%A9%2050%25"},  // escapes decoded, then escaped again
      {u"\u00E9#", "%C3%A9%23"},
      {u"100% sure", "100%25%20sure"},  // an escape that does not decode: escaped as written
      {u"bad %FF", "bad%20%25FF"},      // decodes to bytes that are not UTF-8: likewise
      {u"", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(utf8(RUVUtil::escapeUnrequiredChracterForEmailBody(row.in)), row.out) << utf8(row.in);
}

}  // namespace
}  // namespace ombrix
