// Numbers across kinds, decimals, hashing that agrees with equality, and the storage of
// values (copies, moves, assignment from a part of itself, values built in an arena).
#include "tests/support/TestPrelude.h"

#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include "platform/foundation/Format.h"

#include <cmath>
#include <set>
#include <string>
#include <thread>

using namespace platform;

namespace {

Value decimal(std::string_view text) {
  const auto d = Decimal::fromString(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d ? Value(*d) : Value();
}

}  // namespace

TEST(ValueTest, EqualNumbersHashAlikeWhateverTheirKindsAndTheDictionarySize) {
  struct Case {
    const char* name;
    Value a, b;
    bool equal;
  };
  const Case cases[] = {
      {"bool and integer", true, 1, true},
      {"integer and double", 7, 7.0, true},
      {"zeros", 0, -0.0, true},
      {"2^53 both ways", int64_t{1} << 53, 9007199254740992.0, true},
      // Integral doubles past 9.2e18 hashed as doubles while the integer hashed as one.
      {"near 2^63", int64_t{9210000000000000000}, 9.21e18, true},
      {"decimal and integer", decimal("1.0"), 1, true},
      {"decimal and double", decimal("0.5"), 0.5, true},
      {"decimal past 64 bits and double", decimal("9223372036854775808"), 9223372036854775808.0,
       true},
      {"decimal zeros", decimal("-0.0"), 0, true},
      {"decimals", decimal("1.50"), decimal("15e-1"), true},
      // Rounding to a double is no equality: these were equal, or would be.
      {"2^53 + 1 and 2^53", (int64_t{1} << 53) + 1, 9007199254740992.0, false},
      {"decimal 0.1 and the double nearest it", decimal("0.1"), 0.1, false},
      {"exact decimal and its double", decimal("10000000000000000999"), 1e19, false},
      {"decimal and integer off by one", decimal("9007199254740993"), int64_t{9007199254740992},
       false},
      {"NaN", NAN, NAN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    if (!c.equal) continue;
    EXPECT_EQ(c.a.hash(), c.b.hash());
    // One key whether the dictionary scans or hashes.
    for (const int size : {1, 8, 9, 16, 17, 100}) {
      Dictionary d;
      for (int i = 1; i < size; ++i) d.set(format(u"k%d", i), i);
      d.set(c.a, u"first");
      d.set(c.b, u"second");
      EXPECT_EQ(d.size(), static_cast<size_t>(size)) << size;
      EXPECT_EQ(d.get(c.a), Value(u"second")) << size;
    }
  }
}

TEST(ValueTest, ContainerKeysHashByContent) {
  // Keys of one kind and size used to share one hash, so such dictionaries built in
  // quadratic time; now nearly every key has its own.
  std::set<size_t> hashes;
  Dictionary d;
  for (int i = 0; i < 2000; ++i) {
    const Value key =
        i % 2 ? Value::array({i, u"x"}) : Value(Dictionary{{u"id", i}, {u"n", i % 7}});
    hashes.insert(key.hash());
    d.set(key, i);
  }
  EXPECT_GE(hashes.size(), 1990u);
  EXPECT_EQ(d.size(), 2000u);
  EXPECT_EQ(d.get(Value::array({1999, u"x"})), Value(1999));
  EXPECT_EQ(d.get(Value(Dictionary{{u"n", 1998 % 7}, {u"id", 1998}})), Value(1998));

  // Dictionaries equal in another order hash alike; nested numbers hash by value.
  const Value ab(Dictionary{{u"a", 1}, {u"b", Value::array({2.0, true})}});
  const Value ba(Dictionary{{u"b", Value::array({2, 1})}, {u"a", 1.0}});
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(ab.hash(), ba.hash());
}

TEST(ValueTest, DictionaryFromEntriesKeepsTheFirstPlaceAndTheLastValue) {
  // Whole entries (as a parser gives them), a repeated key at each place, small to indexed.
  for (const int n : {2, 8, 9, 16, 17, 40}) {
    for (int repeated = 0; repeated < n; ++repeated) {
      SCOPED_TRACE(testing::Message() << n << " repeating " << repeated);
      std::vector<Dictionary::Entry> entries;
      std::vector<uint32_t> hashes;
      for (int i = 0; i < n; ++i) entries.emplace_back(format(u"key %d", i), i);
      entries.emplace_back(format(u"key %d", repeated), u"again");
      for (const auto& entry : entries) hashes.push_back(Dictionary::keyHash(entry.first));
      const Dictionary d = Dictionary::fromEntries(entries, hashes.data());
      ASSERT_EQ(d.size(), static_cast<size_t>(n));
      EXPECT_EQ(d.entries()[repeated].second, Value(u"again"));
      for (int i = 0; i < n; ++i)
        EXPECT_EQ(d.get(format(u"key %d", i)), i == repeated ? Value(u"again") : Value(i));
      EXPECT_TRUE(d.get(u"key").isAbsent());
    }
  }
  for (const int n : {3, 8, 9, 16, 17, 50}) {
    SCOPED_TRACE(n);
    std::vector<Dictionary::Entry> entries;
    for (int i = 0; i < n; ++i) entries.emplace_back(format(u"k%d", i), i);
    entries.emplace_back(u"k1", u"again");
    entries.emplace_back(Value(), 1);  // dropped, as set() refuses it
    entries.emplace_back(2.0, Value());
    entries.emplace_back(2, u"two");
    const Dictionary d = Dictionary::fromEntries(entries);
    ASSERT_EQ(d.size(), static_cast<size_t>(n) + 1);
    EXPECT_EQ(d.entries()[1].first, Value(u"k1"));
    EXPECT_EQ(d.entries()[1].second, Value(u"again"));
    EXPECT_EQ(d.get(2.0), Value(u"two"));
    Dictionary bySet;
    for (const auto& [key, value] : entries) bySet.set(key, value);
    EXPECT_EQ(d.entries(), bySet.entries());
  }
}

// entryFor finds the stored entry (its key shares the stored text), small or indexed.
TEST(ValueTest, EntryForGivesTheStoredKey) {
  for (const int n : {3, 50}) {
    SCOPED_TRACE(n);
    Dictionary d;
    for (int i = 0; i < n; ++i) d.set(format(u"k%d", i), i);
    const Dictionary::Entry* entry = d.entryFor(Value(u"k2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &d.entries()[2]);
    EXPECT_EQ(entry->second, Value(2));
    EXPECT_EQ(d.entryFor(Value(u"missing")), nullptr);
    EXPECT_EQ(d.entryFor(Value()), nullptr);
  }
}

TEST(ValueTest, DecimalsKeepTheirDigits) {
  struct Case {
    const char* text;
    const char* plain;  // nullptr: refused
  };
  EXPECT_EQ(Decimal::fromString("1e350")->toString(),
            "1" + std::string(350, '0'));  // the largest power
  const Case cases[] = {
      {"0", "0"},
      {"-0.000", "0"},
      {"10000000000000000999", "10000000000000000999"},
      {"0.1", "0.1"},
      {"-12.3400", "-12.34"},
      {"1.5e3", "1500"},
      {"15E-5", "0.00015"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
      {"1e351", nullptr},
      {"-0.1e352", nullptr},
      {"1e-351", "0"},
      {"1e-9999999999999999999999", "0"},
      {"", nullptr},
      {"-", nullptr},
      {"+1", nullptr},
      {"01", nullptr},
      {"1.", nullptr},
      {"1e", nullptr},
      {"1x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = Decimal::fromString(c.text);
    if (c.plain == nullptr) {
      EXPECT_FALSE(d.has_value());
    } else {
      ASSERT_TRUE(d.has_value());
      EXPECT_EQ(d->toString(), c.plain);
    }
  }

  // Doubles that 38 digits hold exactly, and ones they do not.
  EXPECT_EQ(Decimal::exactly(0.5)->toString(), "0.5");
  EXPECT_EQ(Decimal::exactly(-1024.0)->toString(), "-1024");
  EXPECT_EQ(Decimal::exactly(std::ldexp(5.0, 100))->toString(), "6338253001141147007483516026880");
  EXPECT_FALSE(Decimal::exactly(0.1).has_value());
  EXPECT_FALSE(Decimal::exactly(1e300).has_value());
  EXPECT_FALSE(Decimal::exactly(INFINITY).has_value());

  // Explicit conversions.
  EXPECT_EQ(Decimal::fromString("-9223372036854775808")->exactInt64(), INT64_MIN);
  EXPECT_FALSE(Decimal::fromString("9223372036854775808")->exactInt64().has_value());
  EXPECT_EQ(Decimal::fromString("9223372036854775808")->toInt64(), INT64_MAX);
  EXPECT_EQ(Decimal::fromString("-1e40")->toInt64(), INT64_MIN);
  EXPECT_EQ(Decimal::fromString("-7.99")->toInt64(), -7);
  EXPECT_EQ(Decimal::fromString("1e-300")->toInt64(), 0);
  EXPECT_EQ(Decimal::fromString("1e350")->toDouble(), HUGE_VAL);
  EXPECT_EQ(Decimal::fromString("-1e-340")->toDouble(), 0.0);
  EXPECT_EQ(Decimal::fromString("0.1")->toDouble(), 0.1);
  EXPECT_EQ(Decimal::fromString("123456789012345678901234567890e-40")->toDouble(),
            1.2345678901234568e-11);

  const Value v = decimal("-2.75");
  EXPECT_TRUE(v.isNumber());
  EXPECT_TRUE(v.isDecimal());
  EXPECT_EQ(v.longLongValue(), -2);
  EXPECT_EQ(v.doubleValue(), -2.75);
  EXPECT_TRUE(v.boolValue());
  EXPECT_FALSE(decimal("0.0").boolValue());
  EXPECT_EQ(v.description(), u"-2.75");
  EXPECT_EQ(Value(0.25).decimalValue().toString(), "0.25");
  EXPECT_EQ(Value(0.1).decimalValue().toString(), "0.1");  // the double's shortest text
}

TEST(ValueTest, AssignmentTakesItsSourceFirst) {
  // Assigning a value a part of itself must not free the part before it is taken.
  Value v = Value::array({Value::array({u"inner", 1}), 2});
  v = v[0];
  EXPECT_EQ(v, Value::array({u"inner", 1}));
  Value w = Value::array({Value(Dictionary{{u"deep", u"x"}})});
  w = std::move(w.mutableArray()[0]);
  EXPECT_EQ(w, Value(Dictionary{{u"deep", u"x"}}));
  Value self = Value::array({1});
  const Value& alias = self;
  self = alias;
  EXPECT_EQ(self, Value::array({1}));

  // A moved-from value is absent, and every kind survives copies and moves.
  for (const Value& original :
       {Value(), Value(kNull), Value(true), Value(-5), Value(2.5), decimal("1e-300"),
        Value(Data{1, 2}), Value(u"text"), Value::array({1}), Value(Dictionary{{1, 2}})}) {
    Value copy = original;
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.isAbsent());
    EXPECT_EQ(moved.type(), original.type());
    EXPECT_EQ(moved, original);
    copy = moved;
    moved = Value(u"other");
    EXPECT_EQ(copy, original);
  }
}

TEST(ValueTest, ValuesBuiltInAnArenaOutliveItChangeAndDieOnAnyThread) {
  // Enough containers and strings for several chunks, the first one small.
  Value doc;
  Value kept;
  {
    const ValueArena::Scope arena(16);
    Array rows;
    for (int i = 0; i < 2000; ++i) {
      Dictionary row{{u"id", i}, {u"name", String(u"row number ") + fromAscii(std::to_string(i))}};
      for (int k = 0; k < 10; ++k) row.set(k, Value::array({k, i}));  // indexed past eight keys
      rows.push_back(Value(std::move(row)));
    }
    doc = Value(std::move(rows));
    kept = doc[1999];
    Value dropped = doc[3];  // given back while the arena is open
  }
  EXPECT_EQ(doc.count(), 2000u);
  EXPECT_EQ(kept[Value(u"name")], Value(u"row number 1999"));
  EXPECT_EQ(kept[Value(7)], Value::array({7, 1999}));

  // A copy changes on its own; so does the document itself (its arena's nodes never change:
  // a change copies first).
  Value changed = kept;
  changed.mutableDictionary().set(u"extra", true);
  EXPECT_FALSE(kept.dictionary().contains(u"extra"));
  Value& first = doc.mutableArray()[0];
  for (int i = 0; i < 100; ++i) first.mutableDictionary().set(100 + i, i);
  EXPECT_EQ(first.count(), 112u);
  doc.mutableArray().resize(10);

  // The last holders let go on other threads; what remains still reads.
  std::thread([doc = std::move(doc)]() mutable { doc = Value(); }).join();
  std::thread([changed = std::move(changed)] {}).join();
  EXPECT_EQ(kept[Value(u"id")], Value(1999));
  kept = Value();
}

// What an arena's containers hold from elsewhere (a heap value, another arena's, a string's
// characters) is given back when the arena goes, once: the sanitizers see a leak or a
// second release.
TEST(ValueTest, AnArenaGivesBackWhatItsNodesHoldFromElsewhere) {
  const String longText = u"long enough to keep its characters on the heap";
  Value onTheHeap = Value(String(u"heap: ") + longText);
  Value fromAnotherArena;
  {
    const ValueArena::Scope other(16);
    fromAnotherArena = Value::array({Value(String(u"other: ") + longText)});
  }
  Value doc;
  {
    const ValueArena::Scope arena(16);
    Value inner;
    {
      const ValueArena::Scope nested(16);  // a scope within the scope is an arena of its own
      inner = Value(String(u"nested: ") + longText);
    }
    Array items{onTheHeap, fromAnotherArena, inner, Value(String(u"here: ") + longText)};
    Dictionary byName{{u"items", Value(std::move(items))}, {u"heap", onTheHeap}};
    doc = Value(std::move(byName));
  }
  onTheHeap = fromAnotherArena = Value();  // the document holds the only counts now
  const Value items = doc[Value(u"items")];
  EXPECT_EQ(items[1][0], Value(String(u"other: ") + longText));
  EXPECT_EQ(items[2], Value(String(u"nested: ") + longText));
  EXPECT_EQ(doc[Value(u"heap")], Value(String(u"heap: ") + longText));
  std::thread([doc = std::move(doc)] {}).join();
  EXPECT_EQ(items[3], Value(String(u"here: ") + longText));  // the array keeps the arena
}
