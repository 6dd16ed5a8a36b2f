// The HappyRewards SDK's JSON reader and writer: values, error codes with the position
// restored, encodings, and the writer's escapes.
#include "tests/support/TestPrelude.h"

#include "offerwalls/HappyRewards/HRMJSON.h"

#include <gtest/gtest.h>

#include "platform/foundation/Exception.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// Reads a text with the shared set-up of all tests here. A failed read gives an empty Value, which
// tests as false, and a caller that passes an error gets the reason.
Value parse(std::string_view text, platform::Error* error = nullptr) {
  return HRMJSONDeserializer::deserializer().deserialize(text, error);
}

TEST(HRMJSONTest, ValuesMapToPlatformObjects) {
  const Value reply = parse(R"({"succ":"1","n":[1,2.5,-3,true,null]})");
  ASSERT_TRUE(reply.isDictionary());
  EXPECT_EQ(reply[Value(u"succ")], Value(u"1"));
  const Value& n = reply[Value(u"n")];
  ASSERT_EQ(n.count(), 5u);
  EXPECT_TRUE(n[0].isDouble());  // every number is a double
  EXPECT_EQ(n[0].doubleValue(), 1.0);
  EXPECT_EQ(n[1].doubleValue(), 2.5);
  EXPECT_EQ(n[2].doubleValue(), -3.0);
  EXPECT_TRUE(n[3].isBool() && n[3].boolValue());
  EXPECT_TRUE(n[4].isNull());

  struct Case {
    const char* text;
    Value want;
  };
  // Besides plain values these cases fix what the reader tolerates: a comma before a closing
  // bracket, text after a complete value, and a repeated key, where the last value wins.
  const Case cases[] = {
      {R"("\u00e9\n\t\"\/\\")", Value(u"\u00e9\n\t\"/\\")},
      {R"("caf\u00c3")", Value(u"caf\u00c3")},
      {"\"caf\xc3\xa9\"", Value(u"caf\u00e9")},
      {R"({"a":1,})", Value(platform::Dictionary{{Value(u"a"), Value(1.0)}})},
      {R"({"a":1,"a":2})", Value(platform::Dictionary{{Value(u"a"), Value(2.0)}})},
      {"[1,2,]", Value::array({Value(1.0), Value(2.0)})},
      {"  { }  ", Value(platform::Dictionary{})},
      {"[ ]", Value(platform::Array{})},
      {"1-2", Value(1.0)},
      {"5", Value(5.0)},
      {"5.0e1", Value(50.0)},
      {R"({"a":1} xyz)", Value(platform::Dictionary{{Value(u"a"), Value(1.0)}})},
      {"false", Value(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), c.want);
  }
}

TEST(HRMJSONTest, LoneSurrogateEscapesAreKeptAsCodeUnits) {
  // Two escapes that form a surrogate pair become one character, U+1F600, held in two code units.
  const Value pair = parse(R"("\ud83d\ude00")");
  EXPECT_EQ(pair.string(), String(u"\U0001F600"));
  const Value lone = parse(R"("a\ud800b")");
  // Half a pair is neither dropped nor replaced: "a", 0xD800 and "b" make three units.
  ASSERT_EQ(lone.string().size(), 3u);
  EXPECT_EQ(lone.string()[1], char16_t(0xD800));
}

TEST(HRMJSONTest, FailuresCarryTheirCodeAndMessage) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // Codes depend on where the scan stops. "[1 2]" and "[1" both give -9, as neither a comma nor a
  // closing bracket follows the element. A dictionary gives -5 in the same situation.
  const Case cases[] = {
      {"[1 2]", -9},     {"[1,,2]", -8},    {R"({"a" 1})", -3}, {R"({"a":1 "b":2})", -5},
      {"{a:1}", -2},     {R"({"a":})", -4}, {"[1", -9},         {R"("\u00zz")", -12},
      {R"("\q")", -13},  {R"("abc)", -15},  {"'a'", -11},       {"\"\xff\"", -16},
      {R"({"a":1)", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::Error error;
    EXPECT_FALSE(parse(c.text, &error));
    EXPECT_EQ(error.domain(), kHRMJSONScannerErrorDomain);
    EXPECT_EQ(error.code(), c.code);
  }
  platform::Error error;
  parse(R"("abc)", &error);
  EXPECT_EQ(error.localizedDescription(),
            u"Could not scan string constant. String not terminated.");
  parse("{a:1}", &error);
  EXPECT_EQ(error.localizedDescription(), u"Could not scan dictionary. Failed to scan a key.");

  // No value at all: absent, and no error of its own.
  for (const char* text : {"", "   ", "word", "tru", "nul"}) {
    // A fresh error for each text, so a code of 0 shows that this read left it untouched.
    platform::Error none;
    EXPECT_FALSE(parse(text, &none)) << text;
    EXPECT_EQ(none.code(), 0) << text;
  }
}

TEST(HRMJSONTest, AFailedScanRestoresThePosition) {
  HRMJSONScanner scanner;
  // The two leading spaces are skipped first, so both scans start at location 2.
  scanner.setData("  [1 2]");
  platform::Error error;
  Value value;
  scanner.skipWhitespace();
  EXPECT_FALSE(scanner.scanJSONArray(&value, &error));
  // The array scan had already passed "[1 " when it failed, yet the location is back at the
  // bracket.
  EXPECT_EQ(scanner.scanLocation(), 2u);
  // The restored position lets another kind of scan be tried at the same place. This one finds no
  // "{" and fails with -1.
  EXPECT_FALSE(scanner.scanJSONDictionary(&value, &error));
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(scanner.remainingString(), u"[1 2]");
}

TEST(HRMJSONTest, UTF16AndUTF32WithoutAMarkGiveTheSameValues) {
  const platform::String text = u"{\"t\":\"caf\u00e9\",\"n\":[1,2]}";
  std::string le, be, le32;
  for (char16_t c : text) {
    // Writes each unit low byte first, then high byte first: U+00E9 is E9 00 in one text and 00 E9
    // in the other. For UTF-32 two zero bytes follow, which is enough because no character here
    // needs a surrogate pair.
    le += char(c & 0xFF), le += char(c >> 8);
    be += char(c >> 8), be += char(c & 0xFF);
    le32 += char(c & 0xFF), le32 += char(c >> 8), le32 += '\0', le32 += '\0';
  }
  const Value want = parse("{\"t\":\"caf\xc3\xa9\",\"n\":[1,2]}");
  ASSERT_TRUE(want);
  EXPECT_EQ(parse(le), want);
  EXPECT_EQ(parse(be), want);
  EXPECT_EQ(parse(le32), want);
  EXPECT_FALSE(parse(le.substr(0, le.size() - 1)));  // an odd length does not decode
}

TEST(HRMJSONTest, DeepNestingFailsInsteadOfExhaustingTheStack) {
  // The brackets are never closed, but depth ends the read first: the code is -8, the one for a
  // missing array element, and not the -9 of an unclosed array. A hundred levels still read.
  const std::string deep(100000, '[');
  platform::Error error;
  EXPECT_FALSE(parse(deep, &error));
  EXPECT_EQ(error.code(), -8);
  std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse(fine));
}

TEST(HRMJSONTest, DeserializeAsDictionaryWantsAnObject) {
  platform::Error error;
  // "[1]" is valid JSON, but its outermost value is not an object, so it fails with the code of a
  // dictionary scan.
  EXPECT_FALSE(HRMJSONDeserializer::deserializer().deserializeAsDictionary("[1]", &error));
  EXPECT_EQ(error.code(), -1);
  EXPECT_TRUE(HRMJSONDeserializer::deserializer().deserializeAsDictionary(R"({"a":[]})"));
}

TEST(HRMJSONTest, TheSerializerEscapesAndWritesEachKind) {
  const HRMJSONSerializer writer = HRMJSONSerializer::serializer();
  platform::Dictionary dictionary;
  // The slash is escaped along with the quote, the backslash and the carriage return, while U+00E9
  // is written as it is.
  dictionary.set(Value(u"s"), Value(u"a/b\r\"\\\u00e9"));
  dictionary.set(Value(u"n"), Value::array({Value(1), Value(2.5), Value(true), Value(false),
                                            Value(platform::kNull)}));
  // Raw data is written as a string and so has to be valid UTF-8. The byte 0xFF at the end of this
  // test is not, and throws.
  dictionary.set(Value(u"d"), Value(platform::dataFromBytes("x\n")));
  EXPECT_EQ(writer.serializeObject(Value(dictionary)),
            u"{\"s\":\"a\\/b\\r\\\"\\\\\u00e9\",\"n\":[1,2.5,true,false,null],\"d\":\"x\\n\"}");
  // What it writes reads back.
  EXPECT_EQ(parse(platform::toUtf8(writer.serializeObject(Value(dictionary))))[Value(u"s")],
            dictionary.get(Value(u"s")));
  // An empty Value throws, unlike the explicit null in the array above, which is written as null.
  EXPECT_THROW(writer.serializeObject(Value()), platform::Exception);
  EXPECT_THROW(writer.serializeObject(Value(platform::dataFromBytes("\xff"))), platform::Exception);
}

TEST(HRMJSONTest, DataScannerOperations) {
  HRMDataScanner scanner;
  // One text is read from left to right, so each check depends on where the one before it left the
  // position.
  scanner.setData("abc  12.5e1x-1-2 tail");
  String text;
  EXPECT_TRUE(scanner.scanUTF8String("abc", &text));
  EXPECT_EQ(text, u"abc");
  // A character that does not match is not consumed, so the position stays at the spaces after
  // "abc".
  EXPECT_FALSE(scanner.scanCharacter('x'));
  scanner.skipWhitespace();
  Value number;
  // Reads "12.5e1", which is 125, and stops at the "x".
  EXPECT_TRUE(scanner.scanNumber(&number));
  EXPECT_EQ(number.doubleValue(), 125.0);
  EXPECT_EQ(scanner.scanCharacter(), 'x');
  EXPECT_TRUE(scanner.scanNumber(&number));
  EXPECT_EQ(number.doubleValue(), -1.0);  // "-1-2" reads its leading number
  // Just the space is left before "tail", so the number scan consumed the whole of "-1-2" although
  // its value is -1.
  EXPECT_TRUE(scanner.scanUpToString(u"tail", &text));
  EXPECT_EQ(text, u" ");
  // Text that is not found leaves the position alone, since the next scan still reads "tail".
  EXPECT_FALSE(scanner.scanUpToString(u"nothing"));
  EXPECT_TRUE(scanner.scanCharactersFromSet(HRMByteSet("atil"), &text));
  EXPECT_EQ(text, u"tail");
  EXPECT_TRUE(scanner.isAtEnd());
  // At the end both calls give 0 and do not fail, so a caller has to use isAtEnd() to tell the end
  // from a zero byte.
  EXPECT_EQ(scanner.scanCharacter(), 0);
  EXPECT_EQ(scanner.currentCharacter(), 0);
}

}  // namespace
}  // namespace ombrix
