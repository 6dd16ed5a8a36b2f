// The Ardent SDK's JSON library: scanning errors with their codes and restored positions, the
// forms it tolerates, the encodings it converts, and the serializer's text.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "ardent/JSON/MDataScanner.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "ardent/JSON/MJSONSerializer.h"
#include "ardent/JSON/MTextScanner.h"
#include "platform/foundation/Exception.h"

namespace {

using ombrix::MJSONDeserializer;
using ombrix::MJSONScanner;
using ombrix::MJSONSerializer;
using platform::Value;

platform::Data bytes(std::string_view text) {
  return platform::dataFromBytes(text);
}

// Each input goes straight to the dictionary reader on a fresh scanner. A failure must give the
// listed code, put the location back at the opening brace and leave the out value absent, so a
// caller can retry from the same place.
TEST(ArdentJSONTest, FailuresCarryTheirCodeAndGoBackToWhereTheContainerBegan) {
  struct Case {
    const char* json;
    int32_t code;
    size_t position;  // where the scanner stands afterwards
  };
  // The code tells how far the reader got. In {"a":1 "b":2} the value 1 is read and the missing
  // comma gives -5. In {"a":[1 2]} the fault lies inside the array, yet the dictionary reports its
  // own -4 for a value it could not read. The array's -9 shows only when the array is scanned by
  // itself, as in the next test.
  const Case cases[] = {
      {" {\"a\":1}", -1, 0},    // the dictionary reader skips no white space
      {"{1:2}", -2, 0},         // key not a string
      {"{\"a\" 1}", -3, 0},     // no colon
      {"{\"a\":\"x}", -4, 0},   // value string never ends
      {"{\"a\":word}", -5, 0},  // an unquoted word leaves the position on it
      {"{\"a\":1 \"b\":2}", -5, 0},
      {"{\"a\":'x'}", -4, 0},  // single quotes begin no string
      {"{\"a\":\"\\u12G4\"}", -4, 0},
      {"{\"a\":[1 2]}", -4, 0},
  };
  for (const Case& c : cases) {
    MJSONScanner scanner;
    scanner.setData(bytes(c.json));
    Value value;
    platform::Error error;
    EXPECT_FALSE(scanner.scanJSONDictionary(&value, &error)) << c.json;
    EXPECT_EQ(error.code(), c.code) << c.json;
    EXPECT_EQ(error.domain(), u"MJSONScannerErrorDomain");
    EXPECT_EQ(scanner.scanLocation(), c.position) << c.json;
    EXPECT_TRUE(value.isAbsent());
  }
}

// Here the general entry picks the reader from the first character, so the string and array
// readers' own codes reach the caller unwrapped.
TEST(ArdentJSONTest, StringAndArrayErrorsHaveTheirOwnMessages) {
  struct Case {
    const char* json;
    int32_t code;
    const char16_t* message;
  };
  const Case cases[] = {
      {"\"\\u00zz\"", -12,
       u"Could not scan string constant. Unicode character could not be decoded."},
      {"\"\\q\"", -13, u"Could not scan string constant. Unknown escape code."},
      {"\"abc", -15, nullptr},
      {"'abc'", -11, u"Could not scan string constant. String not started by a '\"' character."},
      {"[1,", -9, u"Could not scan array. Array not terminated by a ']' character."},
      {"[1 2]", -9, u"Could not scan array. Array not terminated by a ']' character."},
      {"[{]", -8, u"Could not scan array. Could not scan a value."},
  };
  for (const Case& c : cases) {
    MJSONScanner scanner;
    // Two spaces go in front and scanning starts at 2, so a failed scan must return to 2. With
    // inputs starting at 0, a scanner that simply reset itself to the beginning would pass
    // unnoticed.
    scanner.setData(bytes(std::string("  ") + c.json));
    scanner.setScanLocation(2);
    Value value;
    platform::Error error;
    EXPECT_FALSE(scanner.scanJSONObject(&value, &error)) << c.json;
    EXPECT_EQ(error.code(), c.code) << c.json;
    // A null message in the table means that only the code and the position are checked, as for
    // the unterminated string with -15.
    if (c.message) {
      EXPECT_EQ(error.localizedDescription(), c.message) << c.json;
    }
    EXPECT_EQ(scanner.scanLocation(), 2u) << c.json;
  }
  MJSONScanner scanner;
  scanner.setData(bytes("{}"));
  platform::Error error;
  // The array reader is called directly, since the general entry would take the brace for a
  // dictionary. The null out value shows that a caller may ask for the error alone.
  EXPECT_FALSE(scanner.scanJSONArray(nullptr, &error));
  EXPECT_EQ(error.code(), -7);
  EXPECT_EQ(error.localizedDescription(),
            u"Could not scan array. Array not started by a '{' character.");
}

TEST(ArdentJSONTest, ReadsValuesTrailingCommasEscapesAndNumbersAsTheDeviceDid) {
  MJSONDeserializer deserializer;
  Value value = deserializer.deserializeAsDictionary(
      bytes("{\"a\":[1,2,],\"s\":\"x\\/\\u00e9\\n\\\"\",\"t\":true,\"f\":false,\"n\":null,"
            "\"neg\":-,\"e\":1.5e3,\"w\":\"\\ud83d\\ude00\",}"),
      nullptr);
  ASSERT_TRUE(value.isDictionary());
  EXPECT_EQ(value[u"a"], Value::array({1.0, 2.0}));
  // Numbers come back as doubles even when written without a fraction, so code that asks for an
  // integer type must not rely on how the JSON spelled it.
  EXPECT_TRUE(value[u"a"][0].isDouble());
  EXPECT_EQ(value[u"s"].string(), u"x/\u00e9\n\"");
  EXPECT_TRUE(value[u"t"].isBool());
  EXPECT_EQ(value[u"t"], Value(true));
  EXPECT_EQ(value[u"f"], Value(false));
  EXPECT_TRUE(value[u"n"].isNull());
  EXPECT_EQ(value[u"neg"], Value(0.0));
  EXPECT_EQ(value[u"e"], Value(1500.0));
  EXPECT_EQ(value[u"w"].string(), u"\U0001F600");

  // 1e+5 reads as 1, the plus sign left unread.
  MJSONScanner scanner;
  scanner.setData(bytes("1e+5"));
  Value number;
  ASSERT_TRUE(scanner.scanJSONObject(&number, nullptr));
  EXPECT_EQ(number, Value(1.0));
  EXPECT_EQ(scanner.remainingString(), u"+5");

  // An unquoted word is a success without a value that does not move; in an array it is
  // left out.
  scanner.setData(bytes("word"));
  // The variable starts out holding 1, so finding it absent afterwards proves that the scan
  // cleared it and did not just leave it alone.
  number = Value(1);
  EXPECT_TRUE(scanner.scanJSONObject(&number, nullptr));
  EXPECT_TRUE(number.isAbsent());
  EXPECT_EQ(scanner.scanLocation(), 0u);
  EXPECT_EQ(deserializer.deserialize(bytes("[1,,2]"), nullptr), Value::array({1.0, 2.0}));
}

// The dictionary entry hands the data over as it is and fails with -1 on a leading space, while
// the general entry skips the space and reads the same dictionary.
TEST(ArdentJSONTest, TheTwoEntriesDifferOnLeadingWhiteSpaceAndEmptyDataFails) {
  MJSONDeserializer deserializer;
  platform::Error error;
  EXPECT_TRUE(deserializer.deserializeAsDictionary(bytes(" {\"a\":1}"), &error).isAbsent());
  EXPECT_EQ(error.code(), -1);
  EXPECT_EQ(deserializer.deserialize(bytes(" {\"a\":1}"), nullptr)[u"a"], Value(1.0));
  // The free function behaves like the general entry: it skips the tab and returns whatever value
  // it finds, here an array, in spite of its name.
  EXPECT_EQ(ombrix::dictionaryWithJSONData(bytes("\t[true]"), nullptr), Value::array({true}));

  // Empty data is refused by the deserializer itself. The scanner also has a -1, so only the error
  // domain tells empty input from input that does not begin with a brace.
  for (bool asDictionary : {true, false}) {
    // The error is cleared for each round, or the second entry could pass on what the first one
    // left behind.
    error = platform::Error();
    Value value = asDictionary ? deserializer.deserializeAsDictionary({}, &error)
                               : deserializer.deserialize({}, &error);
    EXPECT_TRUE(value.isAbsent());
    EXPECT_EQ(error.domain(), u"MJSONDeserializerErrorDomain");
    EXPECT_EQ(error.code(), -1);
  }
}

// No byte order mark is written and no encoding is passed, so the deserializer has to tell the
// encoding from the bytes themselves.
TEST(ArdentJSONTest, UtfSixteenAndThirtyTwoAreConvertedBeforeScanning) {
  const platform::String text = u"{\"k\":\"\u00e9\U0001F600\"}";
  platform::Data le, be, le32;
  for (char16_t unit : text) {
    le.push_back(unit & 0xFF), le.push_back(unit >> 8);
    be.push_back(unit >> 8), be.push_back(unit & 0xFF);
  }
  // The text is plain ASCII, so each character followed by three zero bytes is valid little-endian
  // UTF-32.
  for (char c : std::string("{\"k\":\"x\"}")) le32.insert(le32.end(), {uint8_t(c), 0, 0, 0});
  MJSONDeserializer deserializer;
  EXPECT_EQ(deserializer.deserializeAsDictionary(le, nullptr)[u"k"].string(), u"\u00e9\U0001F600");
  EXPECT_EQ(deserializer.deserializeAsDictionary(be, nullptr)[u"k"].string(), u"\u00e9\U0001F600");
  EXPECT_EQ(deserializer.deserializeAsDictionary(le32, nullptr)[u"k"].string(), u"x");
}

// An array 512 levels deep is read, and one more level fails with -8, the code for an array
// element that could not be scanned. Raising or lowering the cap means changing both sides of this
// boundary.
TEST(ArdentJSONTest, NestingIsCappedAndNothingIsReadPastTheEnd) {
  const std::string deep(512, '[');
  MJSONDeserializer deserializer;
  EXPECT_TRUE(deserializer.deserialize(bytes(deep + std::string(512, ']')), nullptr).isArray());
  platform::Error error;
  EXPECT_TRUE(
      deserializer.deserialize(bytes(deep + "[" + std::string(513, ']')), &error).isAbsent());
  EXPECT_EQ(error.code(), -8);
  error = platform::Error();
  // The same depth placed inside a dictionary, and left unclosed, surfaces as the dictionary's -4
  // for its value, because the outermost container names the error.
  EXPECT_TRUE(deserializer.deserializeAsDictionary(bytes("{\"a\":" + deep), &error).isAbsent());
  EXPECT_EQ(error.code(), -4);
  // Cut-off inputs end in a failure, never a read beyond the buffer (the sanitizers watch).
  const std::string whole = "{\"a\":[1,\"\\u00e9\",{\"b\":null}],\"c\":tru}";
  // The loop feeds every shorter prefix, from no bytes up to all but the last, so the input ends
  // once inside each kind of token: a key, a number, an escape, null and the unfinished true.
  for (size_t n = 0; n < whole.size(); ++n) {
    // Each prefix is copied into a buffer of its own. A read past n then leaves that buffer
    // instead of landing unnoticed on the rest of the longer text.
    platform::Data cut(whole.begin(), whole.begin() + static_cast<long>(n));
    EXPECT_TRUE(deserializer.deserializeAsDictionary(cut, nullptr).isAbsent()) << n;
  }
}

// The calls run on one scanner and each starts where the last one stopped, so their order matters:
// "ab", then 12.5e1 as 125, then the comment, leaving " tail".
TEST(ArdentJSONTest, DataScannerOperationsStopAtTheEndAndAtZeroBytes) {
  auto scanner = ombrix::MDataScanner::scannerWithData(bytes("ab12.5e1 /*c*/ tail"));
  platform::String text;
  EXPECT_TRUE(scanner->scanUTF8String("ab", &text));
  Value number;
  EXPECT_TRUE(scanner->scanNumber(&number));
  EXPECT_EQ(number, Value(125.0));
  scanner->skipWhitespace();
  EXPECT_TRUE(scanner->scanCStyleComment(&text));
  EXPECT_EQ(text, u"c");
  // A search that finds nothing must not move the location. The next search proves it by still
  // returning the text from the space onwards, " ta".
  EXPECT_FALSE(scanner->scanUpToString(u"zz", &text));
  EXPECT_TRUE(scanner->scanUpToString(u"il", &text));
  EXPECT_EQ(text, u" ta");
  EXPECT_TRUE(scanner->scanString(u"il", nullptr));
  EXPECT_TRUE(scanner->isAtEnd());
  EXPECT_EQ(scanner->currentCharacter(), platform::JsonByteScanner::kEnd);
  EXPECT_EQ(scanner->scanCharacter(), platform::JsonByteScanner::kEnd);
  // At the end even a request for a zero character fails, so the end cannot be mistaken for a zero
  // byte in the data.
  EXPECT_FALSE(scanner->scanCharacter('\0'));

  // The bytes xy are present, but behind a zero byte, and the search gives up there.
  scanner->setData(platform::Data{'a', 0, 'x', 'y'});
  EXPECT_FALSE(scanner->scanUpToString(u"xy", nullptr));
  scanner->setData(bytes("/* open"));
  // An unterminated comment is the one failure here that throws instead of returning false.
  EXPECT_THROW(scanner->scanCStyleComment(nullptr), platform::Exception);
  // The comment's text leaves out the line ending, but the scan consumes both \r and \n, so the
  // next read begins at "two".
  scanner->setData(bytes("// one\r\ntwo"));
  EXPECT_TRUE(scanner->scanCPlusPlusStyleComment(&text));
  EXPECT_EQ(text, u" one");
  EXPECT_EQ(scanner->remainingString(), u"two");
}

// The text scanner's character operations read at the location; its scans skip white space.
TEST(ArdentJSONTest, TextScannerCharactersCommentsAndBacktracking) {
  ombrix::MTextScanner scanner(u"ab /* c */ // line\r\n  tail");
  EXPECT_EQ(scanner.currentCharacter(), u'a');
  EXPECT_EQ(scanner.scanCharacter(), u'a');
  EXPECT_FALSE(scanner.scanCharacter(u'x'));
  EXPECT_TRUE(scanner.scanCharacter(u'b'));
  platform::String text;
  EXPECT_FALSE(scanner.scanCPlusPlusStyleComment(&text));
  EXPECT_TRUE(scanner.scanCStyleComment(&text));
  // The white space after the opening mark is dropped and that before the closing mark is kept.
  // The data scanner differs: it returned " one" with its leading space.
  EXPECT_EQ(text, u"c ");
  EXPECT_TRUE(scanner.scanCPlusPlusStyleComment(&text));
  EXPECT_EQ(text, u"line");
  EXPECT_EQ(scanner.remainingString(), u"  tail");
  // Two steps back cover exactly the \r\n that the line comment consumed.
  scanner.backtrack(2);
  EXPECT_EQ(scanner.remainingString(), u"\r\n  tail");
  try {
    // One step more than the location would land before the start of the text. The exception is
    // caught by hand so that its reason can be compared.
    scanner.backtrack(scanner.scanLocation() + 1);
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.reason(), u"Backtracked too far.");
  }
  // The length of the string is a valid location: it is the end, where reading gives kEnd.
  scanner.setScanLocation(scanner.string().size());
  EXPECT_EQ(scanner.currentCharacter(), ombrix::MTextScanner::kEnd);
  EXPECT_EQ(scanner.scanCharacter(), ombrix::MTextScanner::kEnd);

  // Comments that do not end raise the SDK's texts.
  struct Case {
    const char16_t* text;
    const char16_t* reason;
  };
  // Three ways to lack an end have three reasons: nothing follows the opening mark, a second
  // opening mark comes before any closing one, or text runs on to the end of the input.
  for (const Case& c : {Case{u"/*", u"Started to scan a C style comment but it wasn't terminated."},
                        Case{u"/* a /* b */", u"C style comments should not be nested."},
                        Case{u"/* open", u"C style comment did not end correctly."}}) {
    ombrix::MTextScanner comment(c.text);
    try {
      comment.scanCStyleComment(nullptr);
      ADD_FAILURE() << platform::toUtf8(c.text);
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.reason(), c.reason) << platform::toUtf8(c.text);
    }
  }
}

TEST(ArdentJSONTest, SerializerEscapesAndWritesNumbersAndRoundTrips) {
  MJSONSerializer serializer;
  const Value number(7);
  // The expected text lists the keys in the order they are put in here. Value(true) and Value(1)
  // sit side by side because they must stay apart, as true and 1.
  platform::Dictionary dictionary{{Value(u"s"), Value(u"a/b\"c\\\n\t\u0001")},
                                  {Value(u"list"), Value::array({number, number})},
                                  {Value(u"yes"), Value(true)},
                                  {Value(u"one"), Value(1)},
                                  {Value(u"half"), Value(0.5)},
                                  {Value(u"nil"), Value(platform::kNull)},
                                  {Value(u"data"), Value(platform::dataFromBytes("hi"))}};
  const platform::String json = serializer.serializeDictionary(dictionary);
  // The slash, quote, backslash, newline and tab are escaped, while U+0001 is written as it is.
  // The data value is written as the string its UTF-8 bytes spell.
  EXPECT_EQ(json,
            u"{\"s\":\"a\\/b\\\"c\\\\\\n\\t\u0001\",\"list\":[7,7],\"yes\":true,\"one\":1,"
            u"\"half\":0.5,\"nil\":null,\"data\":\"hi\"}");
  // Reading the text back checks that the deserializer accepts what the serializer writes,
  // including the raw U+0001 inside the string.
  Value back = MJSONDeserializer().deserializeAsDictionary(
      platform::dataFromBytes(platform::toUtf8(json)), nullptr);
  EXPECT_EQ(back[u"s"], dictionary.get(Value(u"s")));
  EXPECT_EQ(back[u"half"], Value(0.5));

  // Two values have no JSON form and throw: an absent value, which is not the same as null, and
  // data that is not valid UTF-8, such as the single byte FF.
  EXPECT_THROW(serializer.serializeObject(Value()), platform::Exception);
  EXPECT_THROW(serializer.serializeObject(Value(platform::Data{0xFF})), platform::Exception);
}

}  // namespace
