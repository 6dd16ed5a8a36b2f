// Binary property lists: every kind read, and malformed files (bad trailer, offsets past the
// objects, a container that holds itself) refused as a whole.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xml/BinaryPropertyList.h"

namespace {

using platform::Value;
using platform::xml::readBinaryPropertyList;

// Objects given as their encoded bytes, top object `top`, offsets and references `width`
// bytes wide (two for longer files; `array16` writes a container's references then).
platform::Data bplist(const std::vector<std::string>& objects, size_t top = 0, int width = 1) {
  const auto bigEndian = [width](size_t value) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
      out += static_cast<char>(value >> shift);
    return out;
  };
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const size_t table = out.size();
  for (size_t offset : offsets) out += bigEndian(offset);
  std::string trailer(32, '\0');
  trailer[6] = static_cast<char>(width);  // offset size
  trailer[7] = static_cast<char>(width);  // reference size
  trailer.replace(16 - width, width, bigEndian(objects.size()));
  trailer.replace(24 - width, width, bigEndian(top));
  trailer.replace(32 - width, width, bigEndian(table));
  return platform::dataFromBytes(out + trailer);
}
std::string array16(std::initializer_list<size_t> refs) {
  std::string out(1, static_cast<char>(0xA0 | refs.size()));
  for (size_t r : refs) out += {static_cast<char>(r >> 8), static_cast<char>(r)};
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(BinaryPropertyListTest, ReadsEveryKind) {
  const platform::Data list = bplist({
      bytes({0xD6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),  // dict of six
      "\x51"
      "i",
      "\x52"
      "re",
      "\x51"
      "t",
      "\x51"
      "d",
      "\x51"
      "a",
      "\x51"
      "u",                                          // keys
      bytes({0x11, 0x01, 0x00}),                    // 256
      bytes({0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),  // 1.5
      bytes({0x09}),                                // true
      bytes({0x42, 0xCA, 0xFE}),                    // data
      bytes({0xA2, 13, 14}),                        // array of two
      bytes({0x62, 0x00, 0xE9, 0x00, 0x41}),        // "éA" (UTF-16)
      bytes({0x33, 0, 0, 0, 0, 0, 0, 0, 0}),        // 2001-01-01
      bytes({0x10, 0x07}),                          // 7
  });
  const std::optional<Value> read = readBinaryPropertyList(list);
  ASSERT_TRUE(read && read->isDictionary());
  EXPECT_EQ((*read)[u"i"], Value(256));
  EXPECT_EQ((*read)[u"re"], Value(1.5));
  EXPECT_EQ((*read)[u"t"], Value(true));
  EXPECT_EQ((*read)[u"d"], Value(platform::Data{0xCA, 0xFE}));
  EXPECT_EQ((*read)[u"a"], Value::array({Value(978307200.0), Value(7)}));
  EXPECT_EQ((*read)[u"u"], Value(u"\u00e9A"));
}

TEST(BinaryPropertyListTest, MalformedFilesGiveNothing) {
  const platform::Data good = bplist({bytes({0xA1, 1}), bytes({0x10, 0x05})});
  ASSERT_TRUE(readBinaryPropertyList(good));
  struct Case {
    const char* name;
    platform::Data bytes;
  };
  platform::Data truncated(good.begin(), good.end() - 1);
  platform::Data badOffset = good;
  badOffset[badOffset.size() - 32 - 1] = 0x7F;  // the second object's offset past the objects
  const Case cases[] = {
      {"truncated", truncated},
      {"offset outside", badOffset},
      {"holds itself", bplist({bytes({0xA1, 0})})},
      {"holds itself through another", bplist({bytes({0xA1, 1}), bytes({0xA2, 2, 0}), "\x08"})},
      {"reference past the objects", bplist({bytes({0xA1, 9})})},
      {"string past its end", bplist({bytes({0x5F, 0x10, 0x7F, 'a'})})},
      {"non-string key", bplist({bytes({0xD1, 1, 1}), bytes({0x10, 0x01})})},
      {"not a list", platform::dataFromBytes("bplist00")},
  };
  for (const Case& c : cases) EXPECT_FALSE(readBinaryPropertyList(c.bytes)) << c.name;

  // More objects than a list may hold (each entry of the table naming the same one), and the
  // most it may.
  auto many = [](size_t count) {
    std::string out = "bplist00\x09" + std::string(count, '\x08');
    std::string trailer(32, '\0');
    trailer[6] = trailer[7] = 1;
    for (int i = 0; i < 8; ++i) trailer[8 + i] = static_cast<char>(count >> (56 - 8 * i));
    trailer[31] = 9;  // the table
    return platform::dataFromBytes(out + trailer);
  };
  EXPECT_TRUE(readBinaryPropertyList(many(size_t{1} << 20)));
  EXPECT_FALSE(readBinaryPropertyList(many((size_t{1} << 20) + 1)));
}

// A container that several references share is read once and shared: a list whose every level
// names the next one twice reads at once, not once per path (2^levels).
TEST(BinaryPropertyListTest, SharedContainersAreReadOnceAndShared) {
  constexpr size_t kLevels = 24;
  std::vector<std::string> objects;
  for (size_t i = 0; i < kLevels; ++i)
    objects.push_back(bytes({0xA2, static_cast<int>(i + 1), static_cast<int>(i + 1)}));
  objects.push_back(bytes({0x10, 0x07}));
  const std::optional<Value> read = readBinaryPropertyList(bplist(objects));
  ASSERT_TRUE(read);
  const Value* level = &*read;
  for (size_t i = 0; i < kLevels; ++i) {
    ASSERT_EQ(level->count(), 2u) << i;
    if (i + 1 < kLevels) {
      EXPECT_EQ(&(*level)[0].arrayValue(), &(*level)[1].arrayValue()) << "a copy at " << i;
    }
    level = &(*level)[1];
  }
  EXPECT_EQ(*level, Value(7));
}

// Sharing does not lift the nesting cap: a chain read first near the top is still too deep
// where a long path reaches it again.
TEST(BinaryPropertyListTest, SharedObjectsKeepTheNestingCap) {
  // Object 0: [1, 2]; 1..300: a chain ending in 301 (an integer); 302..601: a second chain
  // whose last array names the first chain's head.
  auto build = [](size_t second) {
    std::vector<std::string> objects{array16({1, 302})};
    for (size_t i = 1; i <= 300; ++i) objects.push_back(array16({i + 1}));
    objects.push_back(bytes({0x10, 0x01}));
    for (size_t i = 0; i < second; ++i)
      objects.push_back(array16({i + 1 < second ? 303 + i : size_t{1}}));
    return bplist(objects, 0, 2);
  };
  EXPECT_TRUE(readBinaryPropertyList(build(100)));   // 1 + 100 + 301 levels
  EXPECT_FALSE(readBinaryPropertyList(build(300)));  // past 512
}

}  // namespace
