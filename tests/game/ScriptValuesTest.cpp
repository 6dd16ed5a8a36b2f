/*
 * Checks the script machine's values and the pool that holds their objects: integer packing,
 * truth, ordering, conversion to and from host values, cycles, collection and the memory budget.
 * Values are small handles, and arrays, data and wrappers live in a pool that charges a budget.
 * Most tests build objects through a shared fixture, pass the handles to the free functions and
 * resolve them again through the pool. Objects stay alive until a collection is asked for with a
 * set of roots, so the collection test names what it wants to keep.
 */
#include "tests/support/TestPrelude.h"

#include "game/script/ScriptValues.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrix;

namespace {

// `budget` is declared before `pool` because the pool is built on it, and members are destroyed in
// reverse order, so the pool goes first. Objects made by the helpers are not rooted: a `freePool`
// that isn't given their handles frees them.
struct Pool {
  ScriptBudget budget;
  PObjectPool pool{budget};
  Pool() { budget.startCall(); }

  ScriptValue array(std::initializer_list<ScriptValue> items) {
    PArray* a = pool.newArray();
    a->elements.assign(items.begin(), items.end());
    return a->value();
  }
  ScriptValue data(std::string_view bytes) {
    PData* d = pool.newData();
    d->bytes.assign(bytes.begin(), bytes.end());
    return d->value();
  }
  ScriptValue wrapper(platform::Value v) {
    PNSObject* w = pool.newNSObject();
    w->obj = std::move(v);
    return w->value();
  }
};

}  // namespace

TEST(ScriptValueTest, IntegersWrapAt31Bits) {
  // An integer is stored shifted left by one with the low bit set, so 0 becomes 1 and -1 becomes
  // 0xFFFFFFFF. The top bit is lost: 2147483647 (0x7FFFFFFF) also packs to 0xFFFFFFFF and reads
  // back as -1.
  EXPECT_EQ(intOf(intValue(int64_t{kScriptIntMax} + 1)), kScriptIntMin);
  EXPECT_EQ(intValue(-1), 0xFFFFFFFFu);
  EXPECT_EQ(intOf(intValue(2147483647)), -1);
  EXPECT_EQ(intValue(0), 1u);
}

TEST(ScriptValueTest, TruthAndOrderTable) {
  Pool p;
  const ScriptValue null = kNullValue;
  struct Truth {
    ScriptValue v;
    bool truth;
  };
  // Empty arrays and empty data are false, but a wrapped empty dictionary is true. Among wrappers,
  // a host null is false while an absent host value is true.
  const Truth truths[] = {
      {intValue(0), false},
      {intValue(-3), true},
      {null, false},
      {p.array({}), false},
      {p.array({intValue(0)}), true},
      {p.data(""), false},
      {p.data("x"), true},
      {p.wrapper(platform::kNull), false},
      {p.wrapper(platform::Value{}), true},
      {p.wrapper(platform::Dictionary{}), true},
  };
  for (const Truth& t : truths) EXPECT_EQ(checkTrue(p.pool, t.v) != 0, t.truth) << t.v;

  struct Order {
    ScriptValue a, b;
    int sign;
  };
  // Arrays and data compare item by item before length: "b" sorts after "abc", and [1, 2] sorts
  // before [1, 2, 0] because it is a prefix. Across kinds, null sorts below integers, and integers
  // below data.
  const Order orders[] = {
      {p.array({intValue(1), intValue(2)}), p.array({intValue(1), intValue(2), intValue(0)}), -1},
      {p.data("ab"), p.data("abc"), -1},
      {p.data("b"), p.data("abc"), 1},
      {null, intValue(5), -1},
      {intValue(5), null, 1},
      {null, null, 0},
      {intValue(kScriptIntMin), intValue(kScriptIntMax), -1},
      {p.array({p.data("a")}), p.array({p.data("a")}), 0},
      {intValue(3), p.data("a"), -1},
  };
  for (const Order& o : orders) {
    const int c = cmp(p.pool, o.a, o.b);
    // Only the sign of `cmp` is part of the contract, so the result is reduced to -1, 0 or 1.
    EXPECT_EQ((c > 0) - (c < 0), o.sign) << o.a << " vs " << o.b;
  }
}

TEST(ScriptValueTest, CmpLesserIsAStrictOrderOverMixedKinds) {
  Pool p;
  std::vector<ScriptValue> values = {
      p.data("b"),
      intValue(3),
      p.wrapper(platform::Dictionary{}),
      kNullValue,
      p.array({}),
      p.data("a"),
      intValue(-1),
      p.array({intValue(1)}),
      p.wrapper(platform::Dictionary{}),
      p.data(""),
  };
  // `std::sort` has undefined behaviour unless the comparison is a strict weak order, so mixed
  // kinds need one consistent ranking.
  std::sort(values.begin(), values.end(),
            [&](ScriptValue a, ScriptValue b) { return cmpLesser(p.pool, a, b); });
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    EXPECT_FALSE(cmpLesser(p.pool, values[i + 1], values[i]));
    // The two wrapped empty dictionaries must differ as well, so separate wrappers with equal
    // contents don't compare as equal.
    EXPECT_NE(cmp(p.pool, values[i], values[i + 1]), 0);  // all distinct
  }
  EXPECT_EQ(values.front(), kNullValue);
}

TEST(ScriptValueTest, HostRoundTrips) {
  Pool p;
  const platform::Value in = platform::Value::array(
      {platform::Value(7), platform::Value(u"h\u00E9llo"), platform::Value(platform::kNull),
       platform::Value::array({platform::Value(platform::Data{1, 2})}),
       platform::Value(platform::Dictionary{{platform::Value(1), platform::Value(2)}})});
  const ScriptValue v = convertFromNS(in, p.pool);
  const PArray* a = p.pool.array(v);
  ASSERT_TRUE(a);
  // Five characters give six bytes because é takes two in UTF-8.
  EXPECT_EQ(p.pool.data(a->elements[1])->bytes.size(), 6u);  // strings become UTF-8 data
  EXPECT_TRUE(p.pool.nsObject(a->elements[4]));              // dictionaries are wrapped
  const platform::Value out = convertToNS(v, p.pool);
  EXPECT_EQ(out[1], platform::Value(platform::dataFromBytes("h\xC3\xA9llo")));  // data, not text
  EXPECT_EQ(out[4], in[4]);
  EXPECT_EQ(out[0], platform::Value(7));
  EXPECT_TRUE(out[2].isNull());
  // The machine's "no value" becomes an absent host value, which is distinct from the null checked
  // above.
  EXPECT_TRUE(convertToNS(kNoValue, p.pool).isAbsent());
}

TEST(ScriptValueTest, CyclesEndInAnErrorNotACrash) {
  Pool p;
  PArray* a = p.pool.newArray();
  a->elements.push_back(a->value());
  PArray* b = p.pool.newArray();
  b->elements.push_back(b->value());
  // An array holding itself equals itself, but two separate cycles offer neither a difference nor
  // an end to the walk, so comparing them must throw.
  EXPECT_EQ(cmp(p.pool, a->value(), a->value()), 0);
  EXPECT_THROW(cmp(p.pool, a->value(), b->value()), ScriptError);
  EXPECT_THROW(deepArrayCopy(a->value(), p.pool), ScriptError);
  EXPECT_THROW(convertToNS(a->value(), p.pool), ScriptError);
  // Deep, acyclic nesting is walked without recursion up to the bound.
  ScriptValue nested = intValue(1);
  // Wraps the integer in `kMaxScriptNesting - 1` arrays: 1, then [1], then [[1]], and so on.
  for (size_t i = 0; i < kMaxScriptNesting - 1; ++i) nested = p.array({nested});
  const ScriptValue copied = deepArrayCopy(nested, p.pool);
  // The copy has a handle of its own yet compares equal to the source.
  EXPECT_NE(copied, nested);
  EXPECT_EQ(cmp(p.pool, copied, nested), 0);
}

TEST(ScriptValueTest, CollectionKeepsWhatRootsReachAndFreesTheRest) {
  Pool p;
  PArray* kept = p.pool.newArray();
  kept->elements.push_back(kept->value());  // survives its own cycle
  PData* inner = p.pool.newData();
  kept->elements.push_back(inner->value());
  PArray* lost = p.pool.newArray();
  lost->elements.push_back(lost->value());
  auto hostObject = std::make_shared<int>(5);
  PNSObject* wrapper = p.pool.newNSObject();
  wrapper->hostObject = hostObject;
  const size_t before = p.budget.used();

  // Null and integer roots refer to no object and are passed over. `kept` and the data it holds
  // survive; `lost` goes although it refers to itself, so its pointer must not be used afterwards.
  p.pool.freePool({kNullValue, intValue(3), kept->value()});
  EXPECT_EQ(p.pool.liveCount(), 2u);
  EXPECT_EQ(hostObject.use_count(), 1);  // the wrapper let go of its object
  EXPECT_LT(p.budget.used(), before);
  EXPECT_EQ(p.pool.checkInvariants(), "");
  p.pool.freePool({});
  EXPECT_EQ(p.pool.liveCount(), 0u);
  // With no roots everything is freed, and a balance of zero shows that each charge was given
  // back.
  EXPECT_EQ(p.budget.used(), 0u);
}

TEST(ScriptValueTest, MemoryBeyondTheBudgetIsRefused) {
  ScriptBudget budget(ScriptLimits{1000, 4096});
  PObjectPool pool(budget);
  PArray* a = pool.newArray();
  EXPECT_THROW(a->elements.resize(2000), ScriptError);
  // The refused resize leaves the array as it was.
  EXPECT_TRUE(a->elements.empty());
  // The first `newData` below passes and the second throws; the pool must stay consistent after an
  // allocation that fails.
  budget.failNthCharge(2);
  pool.newData();
  EXPECT_THROW(pool.newData(), ScriptError);
  EXPECT_EQ(pool.checkInvariants(), "");
}
