/*
 * Pins down the bytes that dumps writes and how loads reads them back. A value is one tag byte,
 * then a little-endian number, or a count followed by its elements or raw bytes. The tests compare
 * encodings with literal hex first and then use round trips for shapes too large to spell out.
 * Failure is reported by result, not by exception: loads gives an absent value and dumps gives
 * empty data, with the reason on the console.
 */
#include "tests/support/TestPrelude.h"

#include "core/NetworkingSupport/TaggedEncoding.h"

#include <gtest/gtest.h>

#include "tests/core/AllocationProbe.h"
#include "tests/support/ConsoleCapture.h"

using namespace platform;
using ombrix::dumps;
using ombrix::loads;

namespace {

// Reads two digits at a time and skips spaces: "8B 00" yields 0x8B from index 0, steps over the
// space, then yields 0x00. A single digit left at the end is dropped, because the loop needs a
// full pair.
Data hex(std::string_view text) {
  Data out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Equality here proves only that both directions agree; a mistake made the same way in each would
// cancel out, so the layout itself is checked against hex.
Value roundTrip(const Value& v) {
  return loads(dumps(v));
}

}  // namespace

TEST(TaggedEncodingTest, ThePacketExample) {
  // 04 03 is an array of three. 0 and 4 fit a signed byte (tag 01), but 139 is above 127 and takes
  // two bytes under tag 02, low byte first: 8B 00.
  const Value packet = Value::array({0, 4, 139});
  EXPECT_EQ(dumps(packet), hex("04 03 01 00 01 04 02 8B 00"));
  EXPECT_EQ(loads(hex("04 03 01 00 01 04 02 8B 00")), packet);
}

// Tags 01, 02, 03 and 0C carry signed integers of 1, 2, 4 and 8 bytes. The rows sit on both sides
// of each limit: 127 stays in one byte while 128 needs two.
TEST(TaggedEncodingTest, EveryNumberTakesTheSmallestTag) {
  struct Case {
    Value value;
    const char* bytes;
  } cases[] = {
      {0, "01 00"},
      {127, "01 7F"},
      {-128, "01 80"},
      {128, "02 80 00"},
      {-32768, "02 00 80"},
      {32767, "02 FF 7F"},
      {32768, "03 00 80 00 00"},
      {-32769, "03 FF 7F FF FF"},
      {int64_t{2147483647}, "03 FF FF FF 7F"},
      {int64_t{-2147483648LL}, "03 00 00 00 80"},
      {int64_t{2147483648LL}, "0C 00 00 00 80 00 00 00 00"},
      {int64_t{0x100000001LL}, "0C 01 00 00 00 01 00 00 00"},  // small low half, still 64-bit
      {true, "01 01"},
      {false, "01 00"},
      {2.9, "01 02"},  // fraction cut toward zero
      {-2.9, "01 FE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumps(c.value), hex(c.bytes)) << toUtf8(c.value.description());
    // Compared as integers because the type is not kept: true comes back as 1 and 2.9 as 2.
    EXPECT_EQ(loads(hex(c.bytes)).longLongValue(), c.value.longLongValue());
  }
}

TEST(TaggedEncodingTest, ContainerAndDataSizeBoundaries) {
  // Empty arrays, dictionaries and data use a one-byte count, while text has a two-byte count even
  // when empty.
  EXPECT_EQ(dumps(Value(Array{})), hex("04 00"));
  EXPECT_EQ(dumps(Value(String())), hex("0A 00 00"));
  EXPECT_EQ(dumps(Value(Dictionary{})), hex("0D 00"));
  EXPECT_EQ(dumps(Value(Data{})), hex("06 00"));

  struct Case {
    size_t n;
    uint8_t arrayTag, dataTag, dictTag;
  } cases[] = {{255, 4, 6, 13}, {256, 5, 7, 14}, {65535, 5, 7, 14}, {65536, 0, 8, 0}};
  // Up to 255 the one-byte count is used, up to 65535 the two-byte one. Only data has a wider
  // form, tag 08, so the zeros in the 65536 row are never compared.
  for (const auto& c : cases) {
    const Value data(Data(c.n, 0xAB));
    const Data encoded = dumps(data);
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(encoded[0], c.dataTag) << c.n;
    EXPECT_EQ(roundTrip(data), data);
    if (c.n > 65535) continue;
    Array items(c.n, Value(1));
    Dictionary dict;
    // Distinct integer keys make the dictionary hold exactly n entries.
    for (size_t i = 0; i < c.n; ++i) dict.set(static_cast<int>(i), u"v");
    EXPECT_EQ(dumps(Value(items))[0], c.arrayTag) << c.n;
    EXPECT_EQ(dumps(Value(dict))[0], c.dictTag) << c.n;
    EXPECT_EQ(roundTrip(Value(items)), Value(items));
  }
}

TEST(TaggedEncodingTest, NullAtTopLevelIsAbsentButKeptInsideContainers) {
  // A lone null tag and empty input both read as absent, so a caller cannot tell them apart.
  EXPECT_TRUE(loads(hex("00")).isAbsent());
  EXPECT_TRUE(loads(Data{}).isAbsent());
  const Value withNull = loads(hex("04 02 01 01 00"));
  ASSERT_EQ(withNull.count(), 2u);
  EXPECT_TRUE(withNull[1].isNull());
  // A dictionary value may be null; a null key has no place and its entry is skipped.
  const Value dict = loads(hex("0D 02 01 01 00 00 01 02"));
  // Both claimed entries are read: key 1 with null, then a null key with 2. The second is dropped
  // after its value is consumed, which leaves one.
  ASSERT_EQ(dict.count(), 1u);
  EXPECT_TRUE(dict[Value(1)].isNull());
  // An absent element is written as a null, so it keeps its place and the count stays three.
  EXPECT_EQ(dumps(Value::array({1, kNull, Value()})), hex("04 03 01 01 00 00"));
}

TEST(TaggedEncodingTest, TextAndLargeContainersRoundTrip) {
  String big(40000, u'x');
  // Mixes in units whose high byte is not zero, which shows a swapped or lost byte that plain
  // ASCII could hide.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char16_t>(0x4E00 + i % 1000);
  // Unpaired surrogates are not valid UTF-16, yet each code unit has to come back unchanged.
  const String odd{char16_t(0xD800), u'a', char16_t(0xDFFF), char16_t(0xFFFF), char16_t(0x8000)};
  Dictionary many;
  // Integer and text keys alternate, and 40000 entries exceed 32767, so a count read as signed
  // would turn negative.
  for (int i = 0; i < 40000; ++i) many.set(i % 2 ? Value(i) : Value(format("k%d", i)), i);
  const Value cases[] = {
      Value(u"中文 текст ελληνικά"), Value(big), Value(odd), Value(many),
      Value::array({u"a", Value(Data{1, 2}), Value(Dictionary{{u"x", Value::array({})}})})};
  for (const auto& v : cases) EXPECT_EQ(roundTrip(v), v);
  EXPECT_EQ(dumps(Value(big))[1], 0x40);  // 40000 = 0x9C40, little-endian unsigned
  EXPECT_EQ(dumps(Value(big))[2], 0x9C);
}

// Tags 09 and 0B hold untagged elements after a two-byte count: four-byte integers, or strings
// each with its own two-byte length. dumps writes arrays with a tag on every element, so round
// trips do not reach these.
TEST(TaggedEncodingTest, ReadOnlyTagsDecode) {
  EXPECT_EQ(loads(hex("09 02 00 01 00 00 00 FF FF FF FF")), Value::array({1, -1}));
  EXPECT_EQ(loads(hex("0B 02 00 01 00 61 00 00 00")), Value::array({u"a", u""}));
}

TEST(TaggedEncodingTest, BadInputYieldsAbsentWithAConsoleLine) {
  struct Case {
    const char* name;
    Data bytes;
    const char* line;
  } cases[] = {
      {"unknown tag", hex("0F"), "Error: Unknown Type"},
      {"unknown tag inside array", hex("04 02 01 01 2A"), "Error: Unknown Type"},
      {"truncated int", hex("03 01 02"), "Error: Truncated data"},
      {"count larger than data", hex("05 FF FF 01 01"), "Error: Truncated data"},
      {"data length larger than data", hex("08 FF FF FF FF 00"), "Error: Truncated data"},
      {"string cut mid-unit", hex("0A 02 00 61 00 62"), "Error: Truncated data"},
      {"int array too short", hex("09 03 00 01 00 00 00"), "Error: Truncated data"},
      {"string array too short", hex("0B 02 00 01 00 61 00"), "Error: Truncated data"},
      {"dictionary missing value", hex("0D 01 01 01"), "Error: Truncated data"},
  };
  for (const auto& c : cases) {
    // A new capture for each case keeps an earlier case's line from satisfying this one.
    testsupport::ConsoleCapture console;
    EXPECT_TRUE(loads(c.bytes).isAbsent()) << c.name;
    EXPECT_TRUE(console.contains(c.line)) << c.name;
  }
}

TEST(TaggedEncodingTest, NestingIsBounded) {
  // Builds one array inside another at two bytes a level; depth 2 gives 04 01 04 00.
  auto nested = [](int depth) {
    Data bytes(static_cast<size_t>(depth) * 2, 0);
    for (int i = 0; i < depth; ++i) bytes[2 * i] = 4, bytes[2 * i + 1] = 1;
    bytes.back() = 0;  // innermost array is empty
    return bytes;
  };
  // The limit is inclusive and counts the empty innermost array as a level.
  EXPECT_FALSE(loads(nested(ombrix::kMaxEncodingDepth)).isAbsent());
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(loads(nested(ombrix::kMaxEncodingDepth + 1)).isAbsent());
  EXPECT_TRUE(loads(nested(100000)).isAbsent());  // no stack exhaustion
  EXPECT_TRUE(console.contains("Error: Nesting too deep"));
}

TEST(TaggedEncodingTest, ValuesTheFormatCannotHoldAreRefusedWhole) {
  testsupport::ConsoleCapture console;
  const Value tooLong(String(65536, u'a'));
  const Value tooMany(Array(65536, Value(0)));
  Value deep = Value(Array{});
  // Starting from one array and wrapping kMaxEncodingDepth + 1 times gives two levels more than
  // the limit.
  for (int i = 0; i < ombrix::kMaxEncodingDepth + 1; ++i) deep = Value(Array{deep});
  // The third value hides the oversized text behind a valid 1; the whole result must still be
  // empty, not cut short.
  for (const Value& v : {tooLong, tooMany, Value::array({1, tooLong}), deep})
    EXPECT_TRUE(dumps(v).empty());
  EXPECT_TRUE(console.contains("Error: can't dump 65536 entries, at most 65535 fit"));
  // Asked for the reason, the encoder hands it over instead of printing it, for a caller
  // that logs it at its level; a value it writes leaves no reason.
  const size_t printed = console.lines().size();
  String why;
  EXPECT_TRUE(ombrix::dumps(Value::array({6, tooLong}), why).empty());
  EXPECT_EQ(why, u"can't dump 65536 entries, at most 65535 fit");
  // why still holds the previous reason here, so this call also shows that success clears it.
  EXPECT_FALSE(ombrix::dumps(Value(1), why).empty());
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(console.lines().size(), printed);

  // dumpo leaves nothing of a refused value in the stream
  Data out{0xEE};
  ombrix::OutputStream stream(out);
  // 1 and 2 come before the oversized array, so whatever was written for them must be taken back,
  // while the 0xEE already there stays.
  EXPECT_FALSE(ombrix::dumpo(stream, Value::array({1, 2, tooMany})));
  EXPECT_EQ(out, Data{0xEE});
}

TEST(TaggedEncodingTest, TrailingBytesAreIgnored) {
  EXPECT_EQ(loads(hex("01 05 FF FF")), Value(5));
}

// The fraction is cut toward zero first, and the tag is then chosen from the integer left.
TEST(TaggedEncodingTest, DecimalsTravelAsTheirIntegerPart) {
  struct Case {
    const char* decimal;
    const char* bytes;
  } cases[] = {
      {"2.9", "01 02"},
      {"-2.9", "01 FE"},
      {"128", "02 80 00"},
      {"12345678901234567.9", "0C 87 4B 6B 5D 54 DC 2B 00"},  // exact, where a double is not
      {"1e30", "0C FF FF FF FF FF FF FF 7F"},                 // saturated, as doubles are
      {"-1e30", "0C 00 00 00 00 00 00 00 80"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced directly, so every row must be text that fromString
    // accepts.
    const Value v(*Decimal::fromString(c.decimal));
    EXPECT_EQ(dumps(v), hex(c.bytes)) << c.decimal;
  }
}

TEST(TaggedEncodingTest, ForgedCountsReserveNoMoreThanTheInputHolds) {
  if (!testsupport::AllocationProbe::kAvailable) GTEST_SKIP() << "no allocation probe here";
  // Every level claims 65535 entries; each used to reserve room for all the bytes left,
  // some 400 MB from these 64 KB. One budget for the whole decode bounds it by the input.
  Data bytes;
  for (int level = 0; level < ombrix::kMaxEncodingDepth; ++level) {
    const Data header = level % 2 ? hex("0E FF FF 01 00") : hex("05 FF FF");  // dictionary: key 0
    bytes.insert(bytes.end(), header.begin(), header.end());
  }
  // The padding reads as nulls, but after the headers fewer than 65535 bytes remain, so the
  // innermost count cannot be met.
  bytes.resize(64 * 1024, 0x00);
  testsupport::ConsoleCapture console;
  testsupport::AllocationProbe probe;
  EXPECT_TRUE(loads(bytes).isAbsent());
  // The bound is 100 times 65536 bytes, about 6.5 MB.
  EXPECT_LT(probe.bytes(), 100 * bytes.size());
  EXPECT_TRUE(console.contains("Error: Truncated data"));
}

TEST(TaggedEncodingTest, AllocationFailureYieldsAbsentNeverAnException) {
  if (!testsupport::AllocationProbe::kAvailable) GTEST_SKIP() << "no allocation probe here";
  Dictionary dict;
  for (int i = 0; i < 20; ++i)
    dict.set(i % 2 ? Value(i) : Value(Value::array({i, u"key"})), String(40, u'v'));
  const Value packet =
      Value::array({1, Value(dict), Value(Data(300, 7)), u"short", String(500, u'x')});
  const Data bytes = dumps(packet);
  // Fails the first allocation, then the second, and so on, until a decode finishes with no
  // failure; that run must give the whole packet and ends the loop.
  for (size_t failAt = 1;; ++failAt) {
    SCOPED_TRACE(failAt);
    testsupport::ConsoleCapture console;
    Value decoded;
    bool failed = false;
    {
      // The probe lives only in this block, because the checks below allocate too; its verdict is
      // copied out before it goes.
      testsupport::AllocationProbe probe(failAt);
      EXPECT_NO_THROW(decoded = loads(bytes));
      failed = probe.failed();
    }
    if (!failed) {
      EXPECT_EQ(decoded, packet);
      break;
    }
    EXPECT_TRUE(decoded.isAbsent());
    EXPECT_TRUE(console.contains("Error: Out of memory"));
  }
}

TEST(TaggedEncodingTest, DictionariesKeyedByContainersRoundTrip) {
  Dictionary byArrays;
  // Quotient and remainder make every key distinct: 12345 becomes {123, 45}.
  for (int i = 0; i < 20000; ++i) byArrays.set(Value::array({i / 100, i % 100}), i);
  EXPECT_EQ(roundTrip(Value(byArrays)), Value(byArrays));
}
