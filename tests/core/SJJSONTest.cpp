/*
 * Drives the JSON reader and writer behind SJJSON through its public calls: UTF-16 text and UTF-8
 * bytes in, both forms out, with object calls for containers and fragment calls for bare values.
 * Failures are compared as flattened error chains, so codes, wording and nesting are all pinned.
 * Successes are compared as platform values, often after writing and parsing again. Many tests
 * reuse one instance over a long run of documents, so state left by one call would show in the
 * next. Settings for depth, key order and layout stay on the instance until set again, so the
 * order of setter calls inside a test matters.
 */
#include "tests/support/TestPrelude.h"

#include "core/SJJSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/Format.h"
#include "tests/core/AllocationProbe.h"

using namespace ombrix;
using platform::Array;
using platform::Dictionary;
using platform::Error;
using platform::String;
using platform::Value;

namespace {

using Chain = std::vector<std::pair<int32_t, std::string>>;

// The error and its underlying errors, outermost first.
Chain chainOf(const Error& error) {
  // Codes and descriptions are copied out as plain values, so two chains compare with == and print
  // readably when they differ. The walk starts at the error itself, so a chain has at least one
  // entry and callers may use back() on it without a check.
  Chain chain;
  for (const Error* e = &error; e != nullptr; e = e->underlyingError())
    chain.emplace_back(e->code(), platform::toUtf8(e->localizedDescription()));
  return chain;
}

// Repeats the opening and closing text around one inner piece: nested(2, "[", "1", "]") gives
// "[[1]]". An empty close leaves the containers unterminated, which suits tests where the depth
// must be refused before the end of input is reached.
std::string nested(int levels, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Keys are full Values rather than strings, so a test can build a dictionary that no JSON text
// could produce, such as one keyed by a number, and hand it to the writer.
Value dict(std::initializer_list<Dictionary::Entry> entries) {
  return Value(Dictionary(entries));
}

// Turns a failed write into a marker that differs from the expected JSON, so a comparison fails
// with a readable message instead of dereferencing an empty optional.
std::string utf8(const std::optional<String>& text) {
  return text ? platform::toUtf8(*text) : "<failed>";
}

}  // namespace

// Pins how each kind of bad text is reported. A container adds an entry of its own around an
// element that failed, so "[[01]]" yields two array entries and then the number error. When the
// container itself runs out of input, as in "[1,", there is a single entry.
TEST(SJJSONTest, ParseErrorsCarryCodeDescriptionAndCause) {
  struct Case {
    // A std::string rather than a C string, because two rows hold a NUL byte and state their
    // length: 5 for a quoted a, NUL, b and 4 for "[1]" with a NUL behind it.
    std::string text;
    // True sends the row through the fragment calls, which accept bare scalars, so a broken number
    // or string can be tested by itself. The rows 7 and "x" use false on purpose: they are valid
    // scalars, refused with code 4 only because no container surrounds them.
    bool fragment;
    Chain chain;
  };
  // Rows run by the code of their outermost error, apart from the last, which pairs an object
  // entry with the end-of-string error beneath it. Codes 1, 7 and 12 have tests of their own
  // further down.
  const std::vector<Case> cases = {
      {"+1", true, {{2, "Leading + disallowed in number"}}},
      {"01", true, {{2, "Leading 0 disallowed in number"}}},
      {"-", true, {{2, "No digits after initial minus"}}},
      {"-x", true, {{2, "No digits after initial minus"}}},
      {"1.", true, {{2, "No digits after decimal point"}}},
      {"1.e5", true, {{2, "No digits after decimal point"}}},
      {"1e", true, {{2, "No digits after exponent"}}},
      {"1E+", true, {{2, "No digits after exponent"}}},
      {"1e400", true, {{2, "Failed creating decimal instance"}}},
      {"-1" + std::string(400, '0'), true, {{2, "Failed creating decimal instance"}}},
      {"x", true, {{3, "Unrecognised leading character"}}},
      {"NaN", true, {{3, "Unrecognised leading character"}}},
      {"nul", true, {{3, "Expected 'null'"}}},
      {"nULL", true, {{3, "Expected 'null'"}}},
      {"tru", true, {{3, "Expected 'true'"}}},
      {"fals", true, {{3, "Expected 'false'"}}},
      {"{\"a\" 1}", false, {{3, "Expected ':' separating key and value"}}},
      {"{1:2}", false, {{3, "Object key string expected"}}},
      {"{\"a\\q\":2}",
       false,
       {{3, "Object key string expected"}, {8, "Illegal escape sequence '0x71'"}}},
      {"{\"name\":}",
       false,
       {{3, "Object value expected for key: name"}, {3, "Unrecognised leading character"}}},
      {"[1,,2]",
       false,
       {{3, "Expected value while parsing array"}, {3, "Unrecognised leading character"}}},
      {"[[01]]",
       false,
       {{3, "Expected value while parsing array"},
        {3, "Expected value while parsing array"},
        {2, "Leading 0 disallowed in number"}}},
      {"7", false, {{4, "Valid fragment, but not JSON"}}},
      {"\"x\"", false, {{4, "Valid fragment, but not JSON"}}},
      {"\"a\x01\"", true, {{5, "Unescaped control character '0x1'"}}},
      {"\"a\tb\"", true, {{5, "Unescaped control character '0x9'"}}},
      {std::string("\"a\0b\"", 5), true, {{5, "Unescaped control character '0x0'"}}},
      {"\"\\u12G4\"", true, {{6, "Broken unicode character"}, {6, "Missing hex digit in quad"}}},
      {"\"\\u12\"", true, {{6, "Broken unicode character"}, {6, "Missing hex digit in quad"}}},
      {"\"\\uDE00\"",
       true,
       {{6, "Broken unicode character"}, {6, "Invalid high character in surrogate pair"}}},
      {"\"\\uD83Dx\"",
       true,
       {{6, "Broken unicode character"}, {6, "Missing low character in surrogate pair"}}},
      {"\"\\uD83D\\n\"",
       true,
       {{6, "Broken unicode character"}, {6, "Missing low character in surrogate pair"}}},
      {"\"\\uD83D\\u00\"",
       true,
       {{6, "Broken unicode character"},
        {6, "Missing hex quad"},
        {6, "Missing hex digit in quad"}}},
      {"\"\\uD83D\\u0041\"",
       true,
       {{6, "Broken unicode character"}, {6, "Invalid low surrogate char"}}},
      {"\"\\uD83D\\uD83D\"",
       true,
       {{6, "Broken unicode character"}, {6, "Invalid low surrogate char"}}},
      {"\"\\x\"", true, {{8, "Illegal escape sequence '0x78'"}}},
      {"\"\\U0041\"", true, {{8, "Illegal escape sequence '0x55'"}}},
      {"[1,]", false, {{9, "Trailing comma disallowed in array"}}},
      {"[1 , \n]", false, {{9, "Trailing comma disallowed in array"}}},
      {"{\"a\":1,}", false, {{9, "Trailing comma disallowed in object"}}},
      {"[1] x", false, {{10, "Garbage after JSON"}}},
      {"1 2", true, {{10, "Garbage after JSON"}}},
      {std::string("[1]\0", 4), false, {{10, "Garbage after JSON"}}},
      {"", true, {{11, "Unexpected end of string"}}},
      {" \t\r\n", true, {{11, "Unexpected end of string"}}},
      {"\"abc", true, {{11, "Unexpected EOF while parsing string"}}},
      {"\"abc\\", true, {{11, "Unexpected EOF while parsing string"}}},
      {"\"\xC3\xA9", true, {{11, "Unexpected EOF while parsing string"}}},
      {"[", false, {{11, "End of input while parsing array"}}},
      {"[1", false, {{11, "End of input while parsing array"}}},
      {"[1,", false, {{11, "End of input while parsing array"}}},
      {"{", false, {{11, "End of input while parsing object"}}},
      {"{\"a\"", false, {{11, "End of input while parsing object"}}},
      {"{\"a\":1", false, {{11, "End of input while parsing object"}}},
      {"{\"a\":",
       false,
       {{3, "Object value expected for key: a"}, {11, "Unexpected end of string"}}},
  };
  // One instance serves all rows, so each parse also shows that the failure before it left nothing
  // behind that changes the next result.
  SJJSON json;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both entry points must fail alike: text and UTF-8 bytes.
    Error fromText, fromBytes;
    // The text form is decoded from the very bytes given to the UTF-8 call, so both readers see
    // the same document and one expected chain fits both.
    const String text = platform::fromUtf8(c.text);
    const Value a = c.fragment ? json.fragmentWithString(text, &fromText)
                               : json.objectWithString(text, &fromText);
    const Value b = c.fragment ? json.fragmentWithUTF8(c.text, &fromBytes)
                               : json.objectWithUTF8(c.text, &fromBytes);
    EXPECT_TRUE(a.isAbsent());
    EXPECT_TRUE(b.isAbsent());
    EXPECT_EQ(chainOf(fromText), c.chain);
    EXPECT_EQ(chainOf(fromBytes), c.chain);
    // The chain carries codes and descriptions only, so the domain needs its own check, made here
    // on the outermost error.
    EXPECT_EQ(fromText.domain(), String(kSJJSONErrorDomain));
  }
}

// Absent text is told apart from empty text: a null argument gives code 12, while "" in the table
// above gives code 11.
TEST(SJJSONTest, AbsentTextIsNoInput) {
  SJJSON json;
  Error error;
  EXPECT_TRUE(json.objectWithString(nullptr, &error).isAbsent());
  EXPECT_EQ(chainOf(error), (Chain{{12, "Input was 'nil'"}}));
  // Clears the code left by the object call; otherwise the check for 12 below could pass on the
  // old error.
  error = Error();
  EXPECT_TRUE(json.fragmentWithString(nullptr, &error).isAbsent());
  EXPECT_EQ(error.code(), 12);
  // Without an error location a failure still just returns absent.
  EXPECT_TRUE(json.objectWithString(u"[1,]").isAbsent());
}

// The writer's counterpart of the parse table. Only object members add an entry with their key;
// arrays add none. In the nested row the path runs through outer, an array and inner, and the
// chain names outer, inner and then the unsupported Data.
TEST(SJJSONTest, WriteErrorsCarryCodeDescriptionAndCause) {
  struct Case {
    const char* name;
    Value value;
    // The absent and nan rows use the fragment calls, so a bare value gets past the container
    // check, which would answer with code 4, and reaches the error for its own kind.
    bool fragment;
    Chain chain;
  };
  // A value kind with no JSON form, placed in an array, in a member and in a nested member to show
  // how the same cause is wrapped at each place.
  const Value data(platform::Data{1, 2});
  const std::vector<Case> cases = {
      {"number as object", Value(1), false, {{4, "Not valid type for JSON"}}},
      {"string as object", Value(u"s"), false, {{4, "Not valid type for JSON"}}},
      {"data", Value::array({data}), false, {{1, "JSON serialisation not supported for Data"}}},
      {"absent", Value(), true, {{1, "JSON serialisation not supported for (null)"}}},
      {"infinity",
       Value::array({std::numeric_limits<double>::infinity()}),
       false,
       {{1, "JSON serialisation not supported for Number"}}},
      {"nan", Value(std::nan("")), true, {{1, "JSON serialisation not supported for Number"}}},
      {"number key",
       dict({{Value(1), Value(u"one")}}),
       false,
       {{1, "JSON object key must be string"}}},
      {"bad member",
       dict({{Value(u"ok"), Value(1)}, {Value(u"blob"), data}}),
       false,
       {{1, "Unsupported value for key blob in object"},
        {1, "JSON serialisation not supported for Data"}}},
      {"bad nested member",
       dict({{Value(u"outer"), Value::array({dict({{Value(u"inner"), data}})})}}),
       false,
       {{1, "Unsupported value for key outer in object"},
        {1, "Unsupported value for key inner in object"},
        {1, "JSON serialisation not supported for Data"}}},
  };
  // The failures must be the same with key sorting on and off. In the bad member row, ok comes
  // before blob in the dictionary but after it when sorted, and the chain still names only blob.
  for (const bool sorted : {false, true}) {
    SJJSON json;
    json.setSortKeys(sorted);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Error error;
      const auto text = c.fragment ? json.stringWithFragment(c.value, &error)
                                   : json.stringWithObject(c.value, &error);
      EXPECT_FALSE(text.has_value());
      EXPECT_EQ(chainOf(error), c.chain);
      // A separate error object for the UTF-8 writer, so its check cannot pass on what the text
      // writer stored.
      Error utf8Error;
      const auto bytes = c.fragment ? json.utf8WithFragment(c.value, &utf8Error)
                                    : json.utf8WithObject(c.value, &utf8Error);
      EXPECT_FALSE(bytes.has_value());
      EXPECT_EQ(chainOf(utf8Error), c.chain);
    }
  }
}

// Walks the limit from the default, to a small configured value, to zero. The order matters
// because setMaxDepth changes the one instance shared by all the steps.
TEST(SJJSONTest, DepthLimit) {
  SJJSON json;
  EXPECT_EQ(json.maxDepth(), 512u);
  for (const auto& [open, inner, close] :
       {std::tuple{"[", "1", "]"}, std::tuple{"{\"k\":", "1", "}"}}) {
    SCOPED_TRACE(open);
    // Exactly 512 containers pass and 513 fail, so the limit is inclusive, and the scalar in the
    // middle does not count as a level.
    EXPECT_FALSE(json.objectWithUTF8(nested(512, open, inner, close)).isAbsent());
    Error error;
    EXPECT_TRUE(json.objectWithUTF8(nested(513, open, inner, close), &error).isAbsent());
    // The depth failure is the failure of the whole document, not wrapped once per level.
    EXPECT_EQ(chainOf(error), (Chain{{7, "Nested too deep"}}));
  }

  // Mixed nesting counts both kinds; a smaller limit applies as set.
  json.setMaxDepth(3);
  // Array, object, array makes three levels, right at the limit; the next text adds a fourth by
  // putting one more array around the 1.
  EXPECT_FALSE(json.objectWithString(u"[{\"a\":[1]}]").isAbsent());
  Error error;
  EXPECT_TRUE(json.objectWithString(u"[{\"a\":[[1]]}]", &error).isAbsent());
  EXPECT_EQ(error.code(), 7);

  // 0 means no configured limit; the stack guard still holds.
  json.setMaxDepth(0);
  // With no configured limit, kDepthCeiling takes its place and is inclusive in the same way: that
  // many arrays parse and one more fails.
  EXPECT_TRUE(json.objectWithUTF8(nested(SJJSON::kDepthCeiling, "[", "", "]")).isArray());
  EXPECT_TRUE(
      json.objectWithUTF8(nested(SJJSON::kDepthCeiling + 1, "[", "", "]"), &error).isAbsent());
  EXPECT_EQ(chainOf(error), (Chain{{7, "Nested too deep"}}));
  // The brackets are not closed, yet the result is code 7 and not the end-of-input code 11: the
  // depth check stops the descent long before the million bytes are used up.
  EXPECT_TRUE(json.objectWithUTF8(std::string(1'000'000, '['), &error).isAbsent());
  EXPECT_EQ(error.code(), 7);
}

TEST(SJJSONTest, WriterRefusesValuesDeeperThanTheStackGuard) {
  SJJSON json;
  Value deep = Value::array({1});
  // The value starts as one array and the loop wraps it kDepthCeiling - 1 times, so it ends
  // exactly at the ceiling. The dictionary put around it below is the one level too many.
  for (uint32_t i = 1; i < SJJSON::kDepthCeiling; ++i) deep = Value::array({deep});
  EXPECT_TRUE(json.utf8WithObject(deep).has_value());
  Error error;
  // The chain holds the depth error alone. Unlike an unsupported value, it gets no entry for the
  // key k it was found under.
  EXPECT_FALSE(json.utf8WithObject(dict({{Value(u"k"), deep}}), &error).has_value());
  EXPECT_EQ(chainOf(error), (Chain{{7, "Nested too deep"}}));
}

// Reader and writer draw the same line between containers and bare values, so a scalar parsed as a
// fragment is refused by stringWithObject and accepted by stringWithFragment.
TEST(SJJSONTest, ObjectEntryPointsTakeContainersFragmentEntryPointsAnyValue) {
  SJJSON json;
  for (const char* text : {"1", "-0.5", "\"s\"", "true", "false", "null", " 7 "}) {
    SCOPED_TRACE(text);
    Error error;
    EXPECT_TRUE(json.objectWithUTF8(text, &error).isAbsent());
    // Code 4 says the text was a valid value of the wrong shape, which sets it apart from a syntax
    // error. Spaces around the 7 make no difference.
    EXPECT_EQ(error.code(), 4);
    const Value fragment = json.fragmentWithUTF8(text);
    // This matters most for the text null: it must give the null object, because an absent value
    // is how a failed parse is reported.
    ASSERT_FALSE(fragment.isAbsent());
    EXPECT_FALSE(json.stringWithObject(fragment).has_value());
    EXPECT_TRUE(json.stringWithFragment(fragment).has_value());
  }
  for (const char* text : {"[]", " {} ", "[1]"}) {
    EXPECT_FALSE(json.objectWithUTF8(text).isAbsent()) << text;
    EXPECT_FALSE(json.fragmentWithUTF8(text).isAbsent()) << text;
  }
}

TEST(SJJSONTest, ParsesIntoPlatformValues) {
  SJJSON json;
  // The text opens with a vertical tab and a form feed, which are skipped like the four whitespace
  // characters that JSON itself names. The member m mixes simple escapes, hex escapes in both
  // letter cases and a raw letter.
  const Value v = json.objectWithString(
      u"\v\f{ \"z\" : [ true , false , null ], \"a\": {\"n\": 1, \"n\": 2}, \"m\":"
      u"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u00E9\u00e9\\u0000\" }\r\n");
  ASSERT_TRUE(v.isDictionary());
  // Keys keep document order; a repeated key replaces the earlier value in place.
  const auto& entries = v.dictionary().entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first.string(), u"z");
  EXPECT_EQ(entries[1].first.string(), u"a");
  EXPECT_EQ(entries[2].first.string(), u"m");
  // The inner object wrote n as 1 and then as 2, so one entry is left and it holds 2.
  EXPECT_EQ(v[Value(u"a")], dict({{Value(u"n"), Value(2)}}));
  // Booleans stay booleans, null the null object.
  const Value& list = v[Value(u"z")];
  EXPECT_TRUE(list[0].isBool());
  EXPECT_TRUE(list[0].boolValue());
  EXPECT_TRUE(list[1].isBool());
  EXPECT_FALSE(list[1].boolValue());
  EXPECT_TRUE(list[2].isNull());
  // The two escaped spellings and the raw letter all read as the same é, and the escaped zero
  // becomes a real code unit at the end of the string instead of cutting it short.
  EXPECT_EQ(v[Value(u"m")].string(), String(u"\"\\/\b\f\n\r\t\u00e9\u00e9\u00e9") + u'\0');

  // A missing comma between elements or members is accepted.
  EXPECT_EQ(json.objectWithString(u"[1 2]"), Value::array({1, 2}));
  EXPECT_EQ(json.objectWithString(u"{\"a\":1 \"b\":2}"),
            dict({{Value(u"a"), Value(1)}, {Value(u"b"), Value(2)}}));
}

TEST(SJJSONTest, RepeatedKeysMatchWhateverTheirSpelling) {
  // The same key plain and escaped, in small objects and in ones large enough for an index:
  // one entry, the last value, and every key found again by lookup.
  SJJSON json;
  // The sizes sit on both sides of 8 and 16, with 40 well beyond, so a change in how keys are
  // looked up as an object grows would show at one of them.
  for (const int n : {2, 8, 9, 16, 17, 40}) {
    SCOPED_TRACE(n);
    std::string text = "{\"key\":0";
    for (int i = 1; i < n; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"\\u006bey\":\"last\",\"k\\u0031\":\"one\"}";
    const Value v = json.objectWithUTF8(text);
    ASSERT_TRUE(v.isDictionary());
    EXPECT_EQ(v.count(), static_cast<size_t>(n));
    EXPECT_EQ(v[Value(u"key")], Value(u"last"));
    // The later, escaped spelling replaces the value but not the position, so key is still the
    // first entry.
    EXPECT_EQ(v.dictionary().entries()[0].first, Value(u"key"));
    if (n > 1) {
      EXPECT_EQ(v[Value(u"k1")], Value(u"one"));
    }
    for (int i = 2; i < n; ++i) EXPECT_EQ(v[Value(platform::format(u"k%d", i))], Value(i));
  }
}

TEST(SJJSONTest, OneInstanceReadsDocumentAfterDocumentWithNothingOfTheLastOneLeft) {
  // Keys and short strings are shared within a document only: after one that filled the
  // table past its room, a small one and another full one, each reads back exactly its own.
  SJJSON json;
  // Large and small documents alternate, and the prefix a comes back in rounds 2 and 4, so keys
  // already seen in an earlier document must pick up their new values.
  const std::pair<char, int> rounds[] = {{'a', 5000}, {'b', 3}, {'a', 20}, {'b', 5000}, {'a', 1}};
  for (int round = 0; round < static_cast<int>(std::size(rounds)); ++round) {
    const auto [prefix, count] = rounds[round];
    SCOPED_TRACE(round);
    const auto key = [prefix](int i) { return std::string(1, prefix) + std::to_string(i); };
    // Adding the round shifts the values: a0 is v0 in round 0, v2 in round 2 and v4 in round 4, so
    // a leftover entry would be noticed. The remainder by 7 keeps the values few, so strings
    // repeat often within one document.
    const auto value = [round](int i) { return "v" + std::to_string(i % 7 + round); };
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + key(i) + "\":\"" + value(i) + "\"";
    text += "}";
    const Value v = json.objectWithUTF8(text);
    ASSERT_TRUE(v.isDictionary());
    ASSERT_EQ(v.count(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(v[Value(platform::fromUtf8(key(i)))], Value(platform::fromUtf8(value(i)))) << i;
  }
}

TEST(SJJSONTest, NumbersBecomeIntegersOrExactDecimals) {
  struct Case {
    std::string text;
    // The kind follows the spelling, not the value: 1.0 and 1e2 are Decimal though they are whole
    // numbers. A plain run of digits is Integer only while it fits 64 bits, so
    // 9223372036854775808, one past the maximum, becomes Decimal.
    Value::Type type;
    double value;
    // Null skips the comparison of the written text; the value must still read back equal.
    const char* written;  // the plain decimal text written back
  };
  // In the rounding rows, a 39-digit fraction ending in 785 is a tie after 38 digits and stays at
  // 78, which is even, while 795 goes up from 79 to 80 and loses its trailing zero. The whole
  // number ending in 7851 is past the half, so it ends in 7900. Thirty-eight nines and a half
  // carry over into a one with 38 zeros.
  const Case cases[] = {
      {"0", Value::Type::Integer, 0, "0"},
      {"-0", Value::Type::Integer, 0, "0"},
      {"42", Value::Type::Integer, 42, "42"},
      {"-17", Value::Type::Integer, -17, "-17"},
      {"1.0", Value::Type::Decimal, 1.0, "1"},
      {"-2.5", Value::Type::Decimal, -2.5, "-2.5"},
      {"0.1", Value::Type::Decimal, 0.1, "0.1"},
      {"1e2", Value::Type::Decimal, 100, "100"},
      {"1E-2", Value::Type::Decimal, 0.01, "0.01"},
      {"2.5e+3", Value::Type::Decimal, 2500, "2500"},
      {"-1.5e-7", Value::Type::Decimal, -1.5e-7, "-0.00000015"},
      {"1.2300e1", Value::Type::Decimal, 12.3, "12.3"},
      {"9223372036854775808", Value::Type::Decimal, 9223372036854775808.0, "9223372036854775808"},
      {"10000000000000000999", Value::Type::Decimal, 1e19, "10000000000000000999"},
      {"123456789012345678901234567890", Value::Type::Decimal, 1.2345678901234568e29,
       "123456789012345678901234567890"},
      {"-65.613616999999977", Value::Type::Decimal, -65.613616999999977, "-65.613616999999977"},
      // Past 38 significant digits the mantissa is rounded, half to even.
      {"1234567890123456789012345678901234567851", Value::Type::Decimal, 1.2345678901234568e39,
       "1234567890123456789012345678901234567900"},
      {"0.123456789012345678901234567890123456785", Value::Type::Decimal, 0.12345678901234568,
       "0.12345678901234567890123456789012345678"},
      {"0.123456789012345678901234567890123456795", Value::Type::Decimal, 0.12345678901234568,
       "0.1234567890123456789012345678901234568"},
      {"99999999999999999999999999999999999999.5", Value::Type::Decimal, 1e38,
       "100000000000000000000000000000000000000"},
      // Exponents: the range of doubles and beyond it toward zero.
      {"1e-400", Value::Type::Decimal, 0, "0"},
      {"1.7976931348623157e308", Value::Type::Decimal, 1.7976931348623157e308, nullptr},
      {"4.9e-324", Value::Type::Decimal, 4.9406564584124654e-324, nullptr},
      {"1e350", Value::Type::Decimal, HUGE_VAL, nullptr},
      {"0." + std::string(1000, '0') + "5e1001", Value::Type::Decimal, 5, "5"},
  };
  SJJSON json;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Value v = json.fragmentWithUTF8(c.text);
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(v.doubleValue(), c.value);
    if (c.written) {
      EXPECT_EQ(json.utf8WithFragment(v), c.written);
    }
    // Runs for each row, including those without expected text. For 1e350 the double is infinite,
    // yet the value still writes and reads back equal, so what is kept is the decimal and not its
    // double.
    EXPECT_EQ(json.fragmentWithUTF8(*json.utf8WithFragment(v)), v);
  }
  // The 64-bit limits stay exact integers.
  EXPECT_EQ(json.fragmentWithUTF8("9223372036854775807").longLongValue(), INT64_MAX);
  // The magnitude of the minimum is one more than the maximum, so a reader that built the positive
  // number in a signed 64-bit integer before negating would overflow on it.
  EXPECT_EQ(json.fragmentWithUTF8("-9223372036854775808").longLongValue(), INT64_MIN);
  EXPECT_TRUE(json.fragmentWithUTF8("-9223372036854775808").isInteger());
  // The value is too small for a double and converts to zero, but the sign survives the
  // conversion.
  EXPECT_TRUE(std::signbit(json.fragmentWithUTF8("-1e-400").doubleValue()));
  // Conversions are explicit: an integer cut toward zero and saturated, the nearest double.
  EXPECT_EQ(json.fragmentWithUTF8("-12345678901234567.9").longLongValue(), -12345678901234567);
  EXPECT_EQ(json.fragmentWithUTF8("1e30").longLongValue(), INT64_MAX);
  EXPECT_EQ(json.fragmentWithUTF8("-1e30").longLongValue(), INT64_MIN);
  EXPECT_EQ(json.fragmentWithUTF8("0.99").intValue(), 0);
  EXPECT_EQ(json.fragmentWithUTF8("10000000000000000999").decimalValue().toString(),
            "10000000000000000999");
}

TEST(SJJSONTest, RunsOfDigitsReadExactlyWhateverTheirLengthAndPoint) {
  // Digits are taken several at a time: every length, every place of the point, and the
  // bytes that end a run.
  const std::string digits = "9081726354453627180";
  SJJSON json;
  // Takes each prefix of the 19 digits. They start with 9, so no prefix has a leading zero, which
  // would be refused. A point of 0 means no point at all: n = 3 gives 908, 9.08 and 90.8.
  for (size_t n = 1; n <= digits.size(); ++n) {
    for (size_t point = 0; point < n; ++point) {
      std::string text = digits.substr(0, n);
      if (point > 0) text.insert(point, ".");
      for (const char* tail : {"", "e-3", "E+2"}) {
        const std::string number = "-" + text + tail;
        SCOPED_TRACE(number);
        const Value v = json.objectWithUTF8("[" + number + ",0]");
        // Since missing commas are accepted, a number cut short could let its leftover digits pass
        // as another element. Exactly two elements means the whole number was taken and the 0
        // after it was read separately.
        ASSERT_EQ(v.count(), 2u);
        EXPECT_EQ(v[0].decimalValue(), *platform::Decimal::fromString(number));
      }
    }
  }
  // The slash and the colon are the ASCII neighbours of 0 and 9, so they catch a digit test that
  // is off by one at either end, here inside and at the end of a longer run.
  EXPECT_TRUE(json.objectWithUTF8("[1234567/9]").isAbsent());
  EXPECT_TRUE(json.objectWithUTF8("[1.2345678:]").isAbsent());
}

// Malformed bytes do not swallow their neighbours: in FF C3 ( E2 82 the bracket survives between
// two replacement characters on each side, so an unfinished sequence costs one character per byte.
TEST(SJJSONTest, SurrogatesAndUtf8) {
  SJJSON json;
  // An escaped pair is one character, two code units.
  EXPECT_EQ(json.fragmentWithUTF8("\"\\uD83D\\uDE00\"").string(), u"\U0001F600");
  EXPECT_EQ(json.fragmentWithUTF8("\"\\ud83d\\ude00\"").string(), u"\U0001F600");
  // Raw UTF-8 of every length.
  EXPECT_EQ(json.fragmentWithUTF8("\"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"").string(),
            u"a\u00e9\u20ac\U0001F600");
  // Bytes that are not UTF-8 read as U+FFFD each.
  EXPECT_EQ(json.fragmentWithUTF8("\"\xFF\xC3(\xE2\x82\"").string(), u"\uFFFD\uFFFD(\uFFFD\uFFFD");

  // A lone surrogate in the text itself is kept (it cannot be escaped in, but it can be in a
  // string value), and written back as it is.
  const String lone = String(u"[\"a") + char16_t(0xD800) + u"b" + char16_t(0xDC01) + u"\"]";
  const Value v = json.objectWithString(lone);
  ASSERT_TRUE(v.isArray());
  EXPECT_EQ(v[0].string(), String(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC01));
  // The compact writer adds no spaces, so the output can be compared with the input text unit for
  // unit.
  EXPECT_EQ(json.stringWithObject(v), lone);
  const auto bytes = json.utf8WithObject(v);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, platform::toUtf8(lone));
  // The UTF-8 form of a lone surrogate has to read back as that same surrogate and not as U+FFFD,
  // or the two strings would differ.
  EXPECT_EQ(json.objectWithUTF8(*bytes), v);
}

// Plain runs are scanned several bytes at a time: a byte that ends the run is found at
// every place in the run, in keys, short (shared) strings and long ones, and a whitespace
// run of any length is stepped over.
TEST(SJJSONTest, StringsEndTheirPlainRunAtEveryPlace) {
  SJJSON json;
  struct Case {
    std::string_view text;  // what sits in the JSON text
    std::u16string_view read;
  };
  // Four of the cases interrupt a plain run, by an escape or a two-byte character. 0x7F is the
  // highest ASCII byte and must pass through unchanged.
  const Case cases[] = {
      {"\\\"", u"\""}, {"\\\\", u"\\"}, {"\\n", u"\n"}, {"\xC3\xA9", u"\u00e9"}, {"\x7F", u"\x7F"}};
  for (const size_t length : {size_t{5}, size_t{40}}) {
    // The upper bound is inclusive, so the special piece stands before the first letter, between
    // any two and after the last. For length 5 that is six places.
    for (size_t at = 0; at <= length; ++at) {
      for (const Case& c : cases) {
        const std::string before(at, 'a'), after(length - at, 'b');
        const std::string text = before + std::string(c.text) + after;
        // The same text serves as key and value, so both ways of reading a string are checked by
        // one document.
        const Value v = json.objectWithUTF8("{\"" + text + "\":\"" + text + "\"}");
        ASSERT_TRUE(v.isDictionary()) << text;
        const String expected =
            platform::fromUtf8(before) + String(c.read) + platform::fromUtf8(after);
        ASSERT_EQ(v.dictionary().begin()->first.string(), expected) << text;
        ASSERT_EQ(v.dictionary().begin()->second.string(), expected) << text;
      }
      // An unescaped control character is refused wherever it stands.
      const std::string bad =
          "[\"" + std::string(at, 'a') + "\x1F" + std::string(length - at, 'b') + "\"]";
      Error error;
      EXPECT_TRUE(json.objectWithUTF8(bad, &error).isAbsent()) << at;
      // The array wraps the failure in an entry of its own, so the cause is the last link of the
      // chain, not the first.
      EXPECT_EQ(chainOf(error).back().first, kSJJSONErrorControlCharacter) << at;
      // Whitespace runs of every length, with a line break anywhere in them.
      std::string spaced = "[" + std::string(at, ' ') + "\n" + std::string(length - at, ' ') + "1" +
                           std::string(length, ' ') + "]";
      EXPECT_EQ(json.objectWithUTF8(spaced), Value::array({1})) << at;
    }
  }
}

TEST(SJJSONTest, WriterForms) {
  const Value doc = dict({
      {Value(u"name"), Value(u"Zo\u00e9 \U0001F600")},
      {Value(u"list"), Value::array({true, platform::kNull, u"say \"hi\""})},
      {Value(u"empty"), dict({})},
      {Value(u"none"), Value(Array{})},
      {Value(u"n"), Value::array({0, -7, 2.5, 1e20, 1.5e-7, -0.0, INT64_MIN})},
      {Value(u"esc"), Value(String(u"\\/\b\t\n\f\r\x01\x1f\x7f") + u'\0')},
  });
  SJJSON json;
  EXPECT_EQ(utf8(json.stringWithObject(Value::array({true, platform::kNull, u"\""}))),
            "[true,null,\"\\\"\"]");

  const std::string compact =
      "{\"name\":\"Zo\xC3\xA9 \xF0\x9F\x98\x80\",\"list\":[true,null,\"say "
      "\\\"hi\\\"\"],\"empty\":{},\"none\":[],"
      "\"n\":[0,-7,2.5,100000000000000000000,0.00000015,0,-9223372036854775808],"
      "\"esc\":\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\\u0000\"}";
  EXPECT_EQ(utf8(json.stringWithObject(doc)), compact);
  EXPECT_EQ(json.utf8WithObject(doc), compact);

  // From here on the output is indented by two spaces per level with " : " after keys, while empty
  // containers stay on one line. The setting holds until it is switched off near the end.
  json.setHumanReadable(true);
  const std::string human =
      "{\n"
      "  \"name\" : \"Zo\xC3\xA9 \xF0\x9F\x98\x80\",\n"
      "  \"list\" : [\n"
      "    true,\n"
      "    null,\n"
      "    \"say \\\"hi\\\"\"\n"
      "  ],\n"
      "  \"empty\" : {},\n"
      "  \"none\" : [],\n"
      "  \"n\" : [\n"
      "    0,\n"
      "    -7,\n"
      "    2.5,\n"
      "    100000000000000000000,\n"
      "    0.00000015,\n"
      "    0,\n"
      "    -9223372036854775808\n"
      "  ],\n"
      "  \"esc\" : \"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\\u0000\"\n"
      "}";
  EXPECT_EQ(utf8(json.stringWithObject(doc)), human);
  EXPECT_EQ(json.utf8WithObject(doc), human);
  EXPECT_EQ(utf8(json.stringWithFragment(Value(3))), "3");

  // Sorting applies at each level and goes by code unit, not by alphabet: B comes before a, and x
  // before y inside b. The input lists them in another order.
  json.setSortKeys(true);
  EXPECT_EQ(utf8(json.stringWithObject(
                dict({{Value(u"b"), dict({{Value(u"y"), Value(1)}, {Value(u"x"), Value(2)}})},
                      {Value(u"a"), Value(Array{})},
                      {Value(u"B"), Value(3)}}))),
            "{\n  \"B\" : 3,\n  \"a\" : [],\n  \"b\" : {\n    \"x\" : 2,\n    \"y\" : 1\n  }\n}");
  // Back to compact output with sorting still on. The é lands after z because U+00E9 is greater
  // than U+007A; a dictionary order would put it first.
  json.setHumanReadable(false);
  EXPECT_EQ(
      utf8(json.stringWithObject(dict({{Value(u"\u00e9"), Value(1)}, {Value(u"z"), Value(2)}}))),
      "{\"z\":2,\"\xC3\xA9\":1}");
}

TEST(SJJSONTest, DoublesWriteAsPlainDecimalsThatReadBackExactly) {
  SJJSON json;
  // Includes the smallest subnormal, the largest finite double and the smallest normal one, where
  // a conversion between decimal and binary is most easily off by one step.
  for (const double d : {0.1, -0.3, 1.0 / 3, 123456.789, 1e300, 5e-324, 1.7976931348623157e308,
                         -2.2250738585072014e-308, 4.35, 1e21, 9.2e18}) {
    SCOPED_TRACE(d);
    const auto text = json.utf8WithFragment(Value(d));
    ASSERT_TRUE(text.has_value());
    // No exponent is written even for 1e300 or 5e-324, so those come out as long runs of digits,
    // and the reader must still recover the exact double from them.
    EXPECT_EQ(text->find_first_of("eE"), std::string::npos) << *text;
    EXPECT_EQ(json.fragmentWithUTF8(*text).doubleValue(), d) << *text;
  }
}

TEST(SJJSONTest, ParseWriteParseIsStable) {
  const char* documents[] = {
      "[]",
      "{}",
      "[1,-2,3.25,-0.001,1e-5,6.02e23,1.5e300,4.9e-324]",
      "[9223372036854775807,-9223372036854775808,18446744073709551616]",
      "[true,false,null,\"\",\"x\"]",
      "{\"a\":{\"b\":{\"c\":[[[]],{}]}},\"d\":[{\"e\":1},{\"e\":2}]}",
      "{\"esc\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u001F\\u00ff\\uFFFF\\uD800\\uDC00\"}",
      "[\"\xE4\xB8\xAD\xE6\x96\x87\",\"\xF0\x9F\x8E\xAE\",\"caf\xC3\xA9\",\"\x7f\"]",
      "{\"dup\":1,\"other\":2,\"dup\":3}",
      "[1 2 3]",
      "  [ { \"k\" : [ 1 , { } , [ ] ] } ]  ",
      "{\"z\":1,\"y\":2,\"x\":3,\"w\":4,\"v\":5,\"u\":6,\"t\":7,\"s\":8,\"r\":9,\"q\":10}",
  };
  for (const char* doc : documents) {
    SCOPED_TRACE(doc);
    // Each document gets a new instance and is read before any setting changes, so the first value
    // does not depend on the layouts tried afterwards.
    SJJSON json;
    const Value first = json.objectWithUTF8(doc);
    ASSERT_FALSE(first.isAbsent());
    for (const bool human : {false, true}) {
      for (const bool sorted : {false, true}) {
        json.setHumanReadable(human);
        json.setSortKeys(sorted);
        const auto text = json.stringWithObject(first);
        ASSERT_TRUE(text.has_value());
        const Value second = json.objectWithString(*text);
        // Sorting may change the order of the keys in the text, as with the document that runs
        // from z to q, so this equality also relies on dictionaries comparing equal whatever their
        // order.
        EXPECT_EQ(second, first) << platform::toUtf8(*text);
        // Writing again gives the same text.
        EXPECT_EQ(json.stringWithObject(second), text);
      }
    }
  }
}

// Strings of every length up to past two blocks of eight, with one unit that is not plain
// ASCII (a quote, a control character, a non-ASCII one) at every place, write and read back.
TEST(SJJSONTest, StringsWriteWholeWhereverTheirFirstSpecialUnit) {
  SJJSON json;
  // The last unit has its high bit set and a zero low byte, so a plain-text check that looked only
  // at the low byte, or compared units as signed, would take it for something else.
  for (const char16_t special : {u'"', u'\n', u'\u00e9', u'\u8000'}) {
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        String text(length, u'a');
        text[at] = special;
        const Value doc = Value::array({Value(text)});
        const auto utf8 = json.utf8WithObject(doc);
        const auto utf16 = json.stringWithObject(doc);
        // Both results are dereferenced below, so a failed write has to stop the test here.
        ASSERT_TRUE(utf8 && utf16);
        EXPECT_EQ(json.objectWithUTF8(*utf8), doc) << *utf8;
        EXPECT_EQ(json.objectWithString(*utf16), doc) << *utf8;
      }
    }
  }
}

// A string longer than the writer's pieces, with escapes, non-ASCII characters and a
// surrogate pair on both sides of every piece boundary, writes whole in both encodings.
TEST(SJJSONTest, LongStringsWriteWhole) {
  // One pattern is 8 code units, since the last symbol before z takes two, so 2,500 copies make
  // exactly 20,000. With the quote and line break escaped, a copy becomes 10 units as UTF-16 and
  // 15 bytes as UTF-8, so the two writers reach a given place in the string after different
  // amounts of output.
  const std::u16string pattern = u"a\"\u00e9\n\u4e2d\U0001F3AEz";
  std::u16string text;
  while (text.size() < 20'000) text += pattern;
  const Value doc = Value::array({Value(platform::String(text.begin(), text.end()))});
  SJJSON json;
  const auto utf16 = json.stringWithObject(doc);
  const auto utf8 = json.utf8WithObject(doc);
  ASSERT_TRUE(utf16.has_value());
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(json.objectWithString(*utf16), doc);
  EXPECT_EQ(json.objectWithUTF8(*utf8), doc);
  // Reading back could hide a difference in spelling, so the two outputs are also compared
  // directly as bytes.
  EXPECT_EQ(platform::toUtf8(*utf16), *utf8);
}

// Every JSON number is one decimal number: texts of the same value read back equal (and
// hash alike) whatever their spelling and whatever kind the reader keeps, and writing one
// and reading it again gives an equal value.
TEST(SJJSONTest, NumbersEqualAsDecimalsAreEqualValues) {
  // Most groups mix spellings that the reader keeps as Integer with ones it keeps as Decimal, such
  // as 1 and 1.0. The last one is beyond 64 bits in both spellings.
  const std::vector<std::vector<std::string>> groups = {
      {"1", "1.0", "10e-1", "1E0", "0.1e1"},
      {"0", "-0", "0e1", "0.0", "1E-999"},
      {"100", "1e2", "1E+2", "100.00"},
      {"1000000", "1E6", "1e+6"},
      {"-9223372036854775808", "-9.223372036854775808e18"},
      {"18446744073709551616", "1.8446744073709551616E19"},
  };
  SJJSON json;
  for (const auto& group : groups) {
    // The first spelling is the yardstick for the rest of its group, and it is compared with
    // itself as well.
    const Value first = json.fragmentWithUTF8(group[0]);
    ASSERT_TRUE(first.isNumber()) << group[0];
    for (const std::string& text : group) {
      SCOPED_TRACE(text);
      const Value parsed = json.fragmentWithUTF8(text);
      EXPECT_EQ(parsed, first);
      // Equal values must hash alike, or a table keyed by hash could hold 1 and 1.0 as two
      // separate entries.
      EXPECT_EQ(parsed.hash(), first.hash());
      const Value array = json.objectWithUTF8("[" + text + "]");
      const auto written = json.stringWithObject(array);
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(json.objectWithString(*written), array) << platform::toUtf8(*written);
      EXPECT_EQ(json.objectWithString(*written), Value::array({first}));
    }
  }
}

TEST(SJJSONTest, BadInputNeverCrashes) {
  // Small but varied: nested containers, a negative number with an exponent, all three literals,
  // an escaped surrogate pair and raw UTF-8, so cuts and changed bytes land in many different
  // states of the reader.
  const std::string rich =
      "{\"a\":[1,-2.5e-3,true,false,null,\"s\\u00e9\\uD83D\\uDE00\\n\"],\"b\":{\"c\":{}},\"d\":"
      "\"\xC3\xA9\"}";
  SJJSON json;
  // Every proper prefix fails cleanly with an error.
  for (size_t n = 0; n < rich.size(); ++n) {
    // A new error for each prefix, so the nonzero code must come from this very parse.
    Error error;
    EXPECT_TRUE(json.objectWithUTF8(std::string_view(rich).substr(0, n), &error).isAbsent()) << n;
    EXPECT_NE(error.code(), 0) << n;
  }
  // The full text does parse, which shows that the prefixes failed because they were cut and not
  // because of something in the document.
  EXPECT_TRUE(json.objectWithUTF8(rich).isDictionary());

  // Every single-byte corruption either parses or reports an error.
  for (size_t i = 0; i < rich.size(); ++i) {
    // The bytes are a NUL, characters with a meaning in JSON, an exponent letter, a UTF-8
    // continuation byte without its lead and a byte that UTF-8 does not use.
    for (const char b : {'\0', '"', '\\', '[', '}', ',', 'e', '\x80', '\xff'}) {
      std::string bad = rich;
      bad[i] = b;
      Error error;
      const Value v = json.objectWithUTF8(bad, &error);
      EXPECT_TRUE(!v.isAbsent() || error.code() != 0) << i;
    }
  }

  Error error;
  // An exponent too large for any 64-bit integer is an error when positive, but its negative twin
  // simply gives zero.
  EXPECT_TRUE(json.fragmentWithUTF8("1e99999999999999999999999999999", &error).isAbsent());
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(json.fragmentWithUTF8("1e-99999999999999999999999999999").doubleValue(), 0);
  // The 1 stands at decimal place 100,001, and the exponent moves it back by 100,000 places,
  // leaving 0.1. Judging the exponent by itself, before counting the zeros, would wrongly reject
  // the number or lose it.
  EXPECT_EQ(json.fragmentWithUTF8("0." + std::string(100000, '0') + "1e100000").doubleValue(), 0.1);
  EXPECT_TRUE(json.objectWithUTF8(nested(100000, "{\"a\":", "", ""), &error).isAbsent());
  EXPECT_EQ(error.code(), 7);
  EXPECT_TRUE(json.objectWithUTF8(nested(300, "[\"\\u", "", "]"), &error).isAbsent());
}

TEST(SJJSONTest, AllocationFailureFailsTheParseNeverThrows) {
  if (!testsupport::AllocationProbe::kAvailable) GTEST_SKIP() << "no allocation probe here";
  // Holds a number beyond 64 bits, escaped and long strings, repeated short strings, nested
  // containers and ten top-level members plus a repeated key, so that many different places in the
  // reader get to allocate.
  const std::string doc =
      "{\"a\":[1,-2.5e-3,12345678901234567890123,true,null,\"s\\u00e9\",[],{}],\"long\":\"" +
      std::string(100, 'x') +
      "\",\"b\":{\"c\":{\"d\":[\"en\",\"en\"]}},\"k1\":1,\"k2\":2,\"k3\":3,"
      "\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k1\":9}";
  // Parsed before any probe exists, as the reference for both the clean run and the recovery after
  // each failure.
  const Value expected = SJJSON().objectWithUTF8(doc);
  ASSERT_TRUE(expected.isDictionary());
  // Fails a later allocation on each pass. The loop has no bound of its own: it ends at the first
  // pass where the probe reports no failure, which means the whole parse got through.
  for (size_t failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    // A new instance per pass, so memory kept from an earlier parse cannot change which allocation
    // the probe hits.
    SJJSON json;
    Error error;
    Value parsed;
    bool failed = false;
    {
      testsupport::AllocationProbe probe(failAt);
      EXPECT_NO_THROW(parsed = json.objectWithUTF8(doc, &error));
      // Read while the probe still exists. It goes out of scope right after, so the comparisons
      // and the second parse below run without it.
      failed = probe.failed();
    }
    if (!failed) {
      EXPECT_EQ(parsed, expected);
      break;
    }
    EXPECT_TRUE(parsed.isAbsent());
    // The failure may strike deep inside nested containers, yet there is one entry only: like the
    // depth error, it is not wrapped level by level.
    EXPECT_EQ(chainOf(error), (Chain{{3, "Out of memory"}}));
    // The instance is whole afterwards.
    EXPECT_EQ(json.objectWithUTF8(doc), expected);
  }
}
