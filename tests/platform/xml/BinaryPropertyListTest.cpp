// Binary property lists: every kind read, and malformed files (bad trailer, offsets past the
// objects, a container that holds itself) refused as a whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xml/BinaryPropertyList.h"

namespace {

using platform::Value;
using platform::xml::readBinaryPropertyList;

// Objects given as their encoded bytes (references one byte wide), top object 0.
platform::Data bplist(const std::vector<std::string>& objects, size_t top = 0) {
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const std::string& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  const size_t table = out.size();
  for (size_t offset : offsets) out += static_cast<char>(offset);
  std::string trailer(32, '\0');
  trailer[6] = 1;  // offset size
  trailer[7] = 1;  // reference size
  trailer[15] = static_cast<char>(objects.size());
  trailer[23] = static_cast<char>(top);
  trailer[31] = static_cast<char>(table);
  return platform::dataFromBytes(out + trailer);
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
      {"reference past the objects", bplist({bytes({0xA1, 9})})},
      {"string past its end", bplist({bytes({0x5F, 0x10, 0x7F, 'a'})})},
      {"non-string key", bplist({bytes({0xD1, 1, 1}), bytes({0x10, 0x01})})},
      {"not a list", platform::dataFromBytes("bplist00")},
  };
  for (const Case& c : cases) EXPECT_FALSE(readBinaryPropertyList(c.bytes)) << c.name;
}

}  // namespace
