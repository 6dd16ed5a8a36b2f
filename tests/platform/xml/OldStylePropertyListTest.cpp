// Old-style property lists as strings files carry them: the forms they take, and malformed text
// refused as a whole.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/xml/OldStylePropertyList.h"

namespace {

using platform::Value;
using platform::xml::readAnyPropertyList;
using platform::xml::readOldStylePropertyList;

// The text goes in as raw bytes, so working out the encoding is left to the reader.
std::optional<Value> readOldStyle(std::string_view text) {
  return readOldStylePropertyList(platform::dataFromBytes(text));
}

TEST(OldStylePropertyListTest, ReadsStringsFilesAndNestedValues) {
  // A strings file is a dictionary without its braces. Both kinds of comment are skipped, and
  // `Cancel;`, a key with no value, gets its own name as the value.
  const std::optional<Value> strings = readOldStyle(
      "// texts\n\"Call\" = \"Anrufen\";\n/* two */ Add = \"Hinzuf\\U00fcgen \\\"%@\\\"\\n\";"
      "Cancel;");
  ASSERT_TRUE(strings && strings->isDictionary());
  EXPECT_EQ((*strings)[u"Call"], Value(u"Anrufen"));
  EXPECT_EQ((*strings)[u"Add"], Value(u"Hinzuf\u00fcgen \"%@\"\n"));
  EXPECT_EQ((*strings)[u"Cancel"], Value(u"Cancel"));

  // The comma after the last item adds no fifth entry to the list, and `\101` is an octal escape:
  // 65, the letter A.
  const std::optional<Value> nested =
      readOldStyle("{ list = (a, \"b c\", <0aff>, {k = v;},); \"\\101\" = x; }");
  ASSERT_TRUE(nested && nested->isDictionary());
  EXPECT_EQ((*nested)[u"list"].count(), 4u);
  EXPECT_EQ((*nested)[u"list"][2], Value(platform::Data{0x0a, 0xff}));
  EXPECT_EQ((*nested)[u"list"][3][u"k"], Value(u"v"));
  EXPECT_EQ((*nested)[u"A"], Value(u"x"));

  // UTF-16 with a byte-order mark, and an empty file.
  platform::Data utf16{0xFF, 0xFE};
  // Each ASCII character becomes its byte followed by a zero, the low byte first as the mark FF FE
  // says.
  for (char c : std::string("a = b;")) utf16.insert(utf16.end(), {uint8_t(c), 0});
  EXPECT_EQ(readOldStylePropertyList(utf16).value_or(Value())[u"a"], Value(u"b"));
  EXPECT_EQ(readOldStyle("").value_or(Value()), Value(platform::Dictionary()));
}

TEST(OldStylePropertyListTest, RefusesMalformedTextAndPicksXmlByItsFirstCharacter) {
  // Text that ends inside a statement, string, comment or escape gives nothing, even where earlier
  // parts could be read. The last one holds a byte that is not UTF-8.
  for (std::string_view bad : {"\"a\" = \"b\"", "\"a\" = \"b", "a = b; /* open", "{ a = b; ",
                               "(a b)", "<0a", "a = \\", "= b;", "\"\xff\" = x;"})
    EXPECT_FALSE(readOldStyle(bad)) << bad;
  // The brackets balance, so only their depth is left to refuse.
  EXPECT_FALSE(readOldStyle(std::string(600, '(') + std::string(600, ')')));

  // XML allows nothing before its declaration, so the newline has to be passed over before the
  // format is chosen and the text parsed.
  const std::optional<Value> xml = readAnyPropertyList(platform::dataFromBytes(
      "\n<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>v</string>"
      "</dict></plist>"));
  ASSERT_TRUE(xml);
  EXPECT_EQ((*xml)[u"k"], Value(u"v"));
  EXPECT_EQ(readAnyPropertyList(platform::dataFromBytes("k = v;")).value_or(Value())[u"k"],
            Value(u"v"));
}

}  // namespace
