/*
 * Tests the helper functions over platform arrays and dictionaries: reading entries as integers,
 * hiding null and out-of-range elements, and adding or removing entries. Several helpers are
 * called both with the container itself and with a Value that wraps it, and the two forms must
 * answer alike.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "core/ArrayCategories.h"
#include "core/DictionaryCategories.h"

using namespace ombrix;
using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(ArrayCategoriesTest, IntValueReadsElementsAndAnswersNotFoundOutOfRange) {
  const Array packet{Value(7),
                     Value(true),
                     Value(-3.9),
                     Value(u"  42abc"),
                     Value(u"-99999999999"),
                     Value(int64_t{0x100000005}),
                     Value(platform::kNull),
                     Value(Array{})};
  // Index 2 drops the fraction toward zero, so -3.9 reads as -3. Text too large for 32 bits is
  // clamped to INT32_MIN, while the 64-bit number at index 5 keeps only its low half: 0x100000005
  // becomes 5.
  struct Case {
    int32_t index;
    int32_t expected;
  } cases[] = {
      {0, 7},
      {1, 1},
      {2, -3},
      {3, 42},  // text reads its leading integer
      {4, INT32_MIN},
      {5, 5},  // saturated text; 32-bit truncation
      {6, 0},
      {7, 0},  // neither a number nor text
      {-1, kNSNotFound},
      {8, kNSNotFound},
      {INT32_MIN, kNSNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intValue(packet, c.index), c.expected) << "index " << c.index;
    EXPECT_EQ(intValue(Value(packet), c.index), c.expected) << "index " << c.index;
  }
  // A value that is no array answers like an index out of range, not like an element that reads as
  // 0.
  EXPECT_EQ(intValue(Value(u"not an array"), 0), kNSNotFound);
}

TEST(ArrayCategoriesTest, NilableObjectAtIndexHidesNullAndRange) {
  const Array items{Value(u"a"), Value(platform::kNull), Value(0)};
  EXPECT_EQ(nilableObjectAtIndex(items, 0), Value(u"a"));
  EXPECT_TRUE(nilableObjectAtIndex(items, 1).isAbsent());
  // Zero is a real element and must come back; only null and a bad index turn into absent.
  EXPECT_EQ(nilableObjectAtIndex(items, 2), Value(0));
  EXPECT_TRUE(nilableObjectAtIndex(items, 3).isAbsent());
  EXPECT_TRUE(nilableObjectAtIndex(items, -1).isAbsent());
  EXPECT_TRUE(nilableObjectAtIndex(Value(items), 1).isAbsent());
}

TEST(ArrayCategoriesTest, AddersStoreNumbersAndNullForAbsent) {
  Array items;
  EXPECT_TRUE(isEmpty(items));
  addInt(items, -5);
  // An absent value takes a slot as null, so the text added after it still lands at index 2.
  addNilableObject(items, Value());
  addNilableObject(items, Value(u"x"));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].isInteger());
  EXPECT_EQ(intValue(items, 0), -5);
  EXPECT_TRUE(items[1].isNull());
  EXPECT_EQ(items[2], Value(u"x"));
  EXPECT_FALSE(isEmpty(items));
  EXPECT_FALSE(isEmpty(Value(items)));
}

TEST(DictionaryCategoriesTest, IntegerKeysAreNumberKeys) {
  Dictionary dict;
  setObject(dict, Value(u"seven"), 7);
  setInt(dict, 12, Value(u"count"));
  setObject(dict, Value(), 8);  // absent stores nothing

  EXPECT_EQ(objectForInt(dict, 7), Value(u"seven"));
  EXPECT_EQ(dict.get(Value(7)), Value(u"seven"));  // the same key a decoded packet carries
  EXPECT_TRUE(objectForInt(dict, 8).isAbsent());
  EXPECT_TRUE(containsKey(dict, Value(7)));
  EXPECT_FALSE(containsKey(dict, Value(8)));
  EXPECT_FALSE(containsKey(dict, Value()));
  EXPECT_EQ(intForKey(dict, u"count"), 12);
  // A missing key reads as 0, unlike a bad array index, so this call alone cannot tell it from a
  // stored zero.
  EXPECT_EQ(intForKey(dict, u"missing"), 0);
  EXPECT_EQ(intForKey(Value(dict), u"count"), 12);

  removeObjectForInt(dict, 7);
  EXPECT_FALSE(containsKey(dict, Value(7)));
  // Only "count" is left: 7 was just removed and 8 was never stored.
  EXPECT_EQ(dict.size(), 1u);
}
