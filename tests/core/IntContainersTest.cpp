/*
 * Checks what the integer and pointer containers answer when asked for something they do not hold,
 * how they order their content and whether they keep their objects alive. Each test builds its own
 * containers and works through them in sequence, so an expectation depends on the adds and removes
 * above it. Ownership is observed from outside, through weak pointers, use counts and destructors
 * that call back into the container. The test therefore has to give up its own references before
 * it can tell what the container still holds.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/PIntArray.h"
#include "core/PIntMap.h"
#include "core/PIntNSObjectMap.h"
#include "core/PIntSet.h"
#include "core/PPtrArray.h"
#include "core/PWeakReferenceArray.h"

using namespace ombrix;

namespace {
// Equal to INT32_MAX, so the same number serves as an absent uint32_t value and, after a cast, as
// an absent int32_t index. A stored 0x7FFFFFFF reads back exactly like a missing value.
constexpr uint32_t kNotFound = 0x7FFFFFFF;

// Has no equality operator and its id stays 0 in these tests, so two instances can be told apart
// only by address.
struct Thing {
  int id = 0;
};
}  // namespace

TEST(PIntArrayTest, AbsentResultsAreNSNotFound) {
  PIntArray a;
  EXPECT_EQ(a.valueAtIndex(0), kNotFound);
  EXPECT_EQ(a.removeValueAtIndex(0), kNotFound);
  for (uint32_t v : {5u, 0u, 0xFFFFFFFFu, 5u}) a.addValue(v);
  // The indexes past both ends include the int32_t extremes, where arithmetic on the index could
  // overflow. The stored 0xFFFFFFFF must come back as a value and not be taken for an absent one.
  const struct {
    int32_t index;
    uint32_t value;
  } reads[] = {{0, 5},         {1, 0},          {2, 0xFFFFFFFF},        {3, 5},
               {4, kNotFound}, {-1, kNotFound}, {INT32_MAX, kNotFound}, {INT32_MIN, kNotFound}};
  for (const auto& r : reads) EXPECT_EQ(a.valueAtIndex(r.index), r.value) << r.index;
  EXPECT_EQ(a.indexOfValue(5), 0);
  EXPECT_EQ(a.indexOfValue(0xFFFFFFFF), 2);
  EXPECT_EQ(a.indexOfValue(7), static_cast<int32_t>(kNotFound));
  EXPECT_FALSE(a.containsValue(7));
  // Index 4 equals the count, one past the last element. A refused removal must leave all four
  // values in place.
  EXPECT_EQ(a.removeValueAtIndex(4), kNotFound);
  EXPECT_EQ(a.removeValueAtIndex(-1), kNotFound);
  EXPECT_EQ(a.count(), 4);

  EXPECT_TRUE(a.removeValue(5));  // the first of the two
  EXPECT_EQ(a.values(), (std::vector<uint32_t>{0, 0xFFFFFFFF, 5}));
  EXPECT_FALSE(a.removeValue(9));
  // The array holds {0, 0xFFFFFFFF, 5} by now, so index 1 yields the large value and the rest
  // closes up.
  EXPECT_EQ(a.removeValueAtIndex(1), 0xFFFFFFFFu);
  EXPECT_EQ(a.values(), (std::vector<uint32_t>{0, 5}));
}

// The flag changes the comparison as well as the direction: true orders ascending as uint32_t,
// false orders descending as int32_t. One sort is therefore not the reverse of the other.
TEST(PIntArrayTest, SortAscendsUnsignedAndDescendsSigned) {
  PIntArray a;
  a.addValue(0x80000000);
  a.addValue(1);
  a.sort(true);
  EXPECT_EQ(a.values(), (std::vector<uint32_t>{1, 0x80000000}));
  a.sort(false);  // 0x80000000 is negative here
  EXPECT_EQ(a.values(), (std::vector<uint32_t>{1, 0x80000000}));

  PIntArray b;
  for (uint32_t v : {3u, 0xFFFFFFFFu, 0u, 0x7FFFFFFFu, 0x80000000u, 3u, 2u}) b.addValue(v);
  b.sort(true);
  EXPECT_EQ(b.values(), (std::vector<uint32_t>{0, 2, 3, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}));
  b.sort(false);
  // Read as signed, 0xFFFFFFFF is -1 and 0x80000000 is INT32_MIN, so both come after 0.
  EXPECT_EQ(b.values(), (std::vector<uint32_t>{0x7FFFFFFF, 3, 3, 2, 0, 0xFFFFFFFF, 0x80000000}));
}

TEST(PIntSetAndMapTest, AbsentResultsAndOrder) {
  PIntSet s;
  for (uint32_t v : {9u, 0x80000000u, 2u, 9u}) s.addValue(v);
  EXPECT_EQ(s.count(), 3);
  // Iteration ascends by unsigned value, which puts 0x80000000 last; the second 9 was not stored
  // again.
  EXPECT_EQ(std::vector<uint32_t>(s.begin(), s.end()), (std::vector<uint32_t>{2, 9, 0x80000000}));
  EXPECT_TRUE(s.removeValue(9));
  EXPECT_FALSE(s.removeValue(9));
  EXPECT_FALSE(s.containsValue(9));

  PIntMap m;
  EXPECT_EQ(m.valueForKey(1), static_cast<int32_t>(kNotFound));
  // The value comes first and the key second. The result tells whether the key already had a
  // value, so a first insertion gives false.
  EXPECT_FALSE(m.setIntValue(10, 1));
  EXPECT_FALSE(m.setIntValue(-5, -7));
  EXPECT_TRUE(m.setIntValue(11, 1));  // replaced
  EXPECT_EQ(m.valueForKey(1), 11);
  EXPECT_EQ(m.valueForKey(-7), -5);
  EXPECT_EQ(m.valueForKey(2), static_cast<int32_t>(kNotFound));
  EXPECT_EQ(m.begin()->first, -7);  // ascending by signed key
  EXPECT_TRUE(m.removeValueForKey(1));
  EXPECT_FALSE(m.removeValueForKey(1));
  EXPECT_FALSE(m.containsKey(1));
  m.removeAllValues();
  EXPECT_EQ(m.count(), 0);
}

TEST(PIntNSObjectMapTest, AbsentResultsAndIntValues) {
  PIntNSObjectMap<> m;
  EXPECT_EQ(m.objectForKey(3), nullptr);
  EXPECT_EQ(m.intForKey(3), 0);
  EXPECT_FALSE(m.removeObjectForKey(3));
  // 0x100000007 is 2^32 + 7, so its low 32 bits are 7.
  EXPECT_FALSE(m.setObject(std::make_shared<platform::Value>(int64_t{0x100000007}), 3));
  EXPECT_EQ(m.intForKey(3), 7);  // 32-bit truncation
  EXPECT_FALSE(m.setObject(nullptr, 4)) << "the map never holds absent";
  EXPECT_FALSE(m.containsKey(4));
  // A null object does not act as a removal either: key 3 keeps what it had.
  EXPECT_TRUE(m.setObject(nullptr, 3) == false && m.containsKey(3));
  // The full 64-bit value is still stored, so intForKey truncates only what it returns.
  EXPECT_EQ(*m.objectForKey(3), platform::Value(int64_t{0x100000007}));
}

TEST(PIntNSObjectMapTest, KeepsObjectsAliveWhileStoredAndComparesByIdentity) {
  PIntObjectMap<Thing> m;
  auto first = std::make_shared<Thing>();
  std::weak_ptr<Thing> watchFirst = first;
  // Moving the pointer in leaves the map as sole owner, so the weak pointer shows exactly when the
  // map lets go.
  EXPECT_FALSE(m.setObject(std::move(first), 1));
  EXPECT_FALSE(watchFirst.expired());
  EXPECT_TRUE(m.setObject(std::make_shared<Thing>(), 1));
  EXPECT_TRUE(watchFirst.expired()) << "a replaced object is let go";
  EXPECT_EQ(m.count(), 1);

  auto shared = std::make_shared<Thing>();
  auto lookalike = std::make_shared<Thing>();  // equal content, another object
  for (int32_t key : {5, -2, 9}) m.setObject(shared, key);
  m.setObject(lookalike, 6);
  // Three keys for shared, key 6 for the lookalike and key 1 from above make five.
  EXPECT_EQ(m.count(), 5);
  // Removal by value drops each entry that holds this very object, here 5, -2 and 9. Keys 1 and 6
  // remain although their objects have equal content.
  EXPECT_TRUE(m.removeObjectForValue(shared));
  EXPECT_EQ(m.count(), 2);
  EXPECT_FALSE(m.containsKey(5) || m.containsKey(-2) || m.containsKey(9));
  EXPECT_TRUE(m.containsKey(6));
  EXPECT_FALSE(m.removeObjectForValue(shared));
  // Only the local pointer is left, so none of the three removed entries kept a reference.
  EXPECT_EQ(shared.use_count(), 1);

  std::weak_ptr<Thing> watchLookalike = lookalike;
  // Without this reset the local pointer would keep the object alive after the map is emptied.
  lookalike.reset();
  m.removeAllObjects();
  EXPECT_TRUE(watchLookalike.expired());
  EXPECT_EQ(m.count(), 0);
}

TEST(PIntNSObjectMapTest, ReleasedObjectSeesItselfAlreadyRemoved) {
  // A receiver's destructor may reach back into the table that held it.
  struct Watcher {
    PIntObjectMap<Watcher>* map = nullptr;
    int32_t key = 0;
    bool* stillThere = nullptr;
    // Runs while the map is still inside its removal call, so the entry must be gone before the
    // last reference is dropped.
    ~Watcher() { *stillThere = map->containsKey(key); }
  };
  PIntObjectMap<Watcher> m;
  // Starts as true, so a false afterwards proves both that the destructor ran and that it no
  // longer found its key.
  bool stillThere = true;
  auto watcher = [&](int32_t key) {
    auto w = std::make_shared<Watcher>();
    w->map = &m;
    w->key = key;
    w->stillThere = &stillThere;
    return w;
  };
  m.setObject(watcher(4), 4);
  EXPECT_TRUE(m.removeObjectForKey(4));
  EXPECT_FALSE(stillThere);

  stillThere = true;
  m.setObject(watcher(8), 8);
  // Clearing the whole map has to keep the same order as removing one key: entries out first,
  // objects released after.
  m.removeAllObjects();
  EXPECT_FALSE(stillThere);
}

TEST(PPtrArrayTest, AbsentResultsAndOwnership) {
  PPtrArray<Thing> a;
  EXPECT_EQ(a.objectAtIndex(0), nullptr);
  auto x = std::make_shared<Thing>();
  auto y = std::make_shared<Thing>();
  a.addObject(x);
  a.addObject(y);
  a.addObject(x);
  a.addObject(nullptr);
  // Four adds give three elements: the repeated x counts again, the null is ignored.
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.objectAtIndex(2), x);
  EXPECT_EQ(a.objectAtIndex(3), nullptr);
  EXPECT_EQ(a.objectAtIndex(-1), nullptr);
  EXPECT_EQ(a.indexOfObject(y.get()), 1);
  Thing other;
  EXPECT_EQ(a.indexOfObject(&other), static_cast<int32_t>(kNotFound));
  EXPECT_FALSE(a.removeObject(&other));
  EXPECT_TRUE(a.removeObject(x.get()));  // the first occurrence
  // With the first x removed the array is {y, x}, so the remaining x sits at index 1.
  EXPECT_EQ(a.indexOfObject(x.get()), 1);

  std::weak_ptr<Thing> watchY = y;
  // From here the array holds the only reference to y, which clear must release.
  y.reset();
  EXPECT_FALSE(watchY.expired());
  a.clear();
  EXPECT_TRUE(watchY.expired());
  EXPECT_EQ(a.count(), 0);
}

TEST(PWeakReferenceArrayTest, AbsentResultsAndNoOwnership) {
  PWeakReferenceArray<Thing> a;
  EXPECT_EQ(a.objectAtIndex(0), nullptr);
  // Plain locals will do here because the array stores bare addresses and never deletes them.
  Thing x, y;
  a.addObject(&x);
  a.addObject(&y);
  a.addObject(&x);  // duplicates are the caller's business
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.objectAtIndex(1), &y);
  EXPECT_EQ(a.objectAtIndex(3), nullptr);
  EXPECT_EQ(a.objectAtIndex(-1), nullptr);
  Thing z;
  EXPECT_EQ(a.indexOfRef(&z), static_cast<int32_t>(kNotFound));
  EXPECT_FALSE(a.containsObject(&z));
  EXPECT_FALSE(a.removeObject(&z));
  EXPECT_TRUE(a.removeObject(&x));
  // Only the first of the two entries for x was removed, leaving {y, x}.
  EXPECT_EQ(a.indexOfRef(&x), 1);
  EXPECT_TRUE(a.containsObject(&x));

  // A member removes itself when it goes away; the list never kept it alive.
  struct Member {
    PWeakReferenceArray<Member>* list = nullptr;
    // Without this step the list would be left with a dangling pointer, since it does not notice
    // that a member died.
    ~Member() {
      if (list) list->removeObject(this);
    }
  };
  // Declared outside the block so that it outlives the member, whose destructor still calls into
  // it.
  PWeakReferenceArray<Member> members;
  {
    auto m = std::make_shared<Member>();
    m->list = &members;
    members.addObject(m.get());
    EXPECT_EQ(m.use_count(), 1);
  }
  EXPECT_EQ(members.count(), 0);
}
