/*
 * Checks a cache of fixed capacity that evicts by use count: a put starts an entry at 1 and each
 * successful find adds 1. The first tests build small caches whose counts can be followed by hand
 * and look at who survives an insertion. The last one runs seeded random operations on a cache and
 * on a plain map side by side, comparing them after every step. Where several entries tie for the
 * smallest count, the tests accept any of them as the one evicted.
 */
#include "tests/support/TestPrelude.h"

#include "core/PLFUCache.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace ombrix;

namespace {

using Cache = PLFUCache<std::string>;

std::shared_ptr<std::string> text(const std::string& s) {
  return std::make_shared<std::string>(s);
}

// Looks with containsKey rather than find, since a find would raise the use counts under test. The
// result keeps the order of the candidates.
std::vector<int32_t> heldKeys(const Cache& c, std::initializer_list<int32_t> candidates) {
  std::vector<int32_t> held;
  for (int32_t k : candidates)
    if (c.containsKey(k)) held.push_back(k);
  return held;
}

}  // namespace

TEST(PLFUCacheTest, FullCacheEvictsTheLeastUsedOlderEntry) {
  Cache c(2);
  c.put(text("a"), 1);
  c.put(text("b"), 2);
  c.put(text("c"), 3);  // no lookups: one of the older two goes, the new one stays
  EXPECT_EQ(c.count(), 2);
  EXPECT_TRUE(c.containsKey(3));
  EXPECT_TRUE(c.isConsistent());

  Cache d(2);
  d.put(text("a"), 1);
  d.put(text("b"), 2);
  EXPECT_EQ(*d.find(1), "a");
  EXPECT_EQ(*d.find(1), "a");
  // Key 1 stands at 3 here (the put and two finds) and key 2 at 1, so key 2 has to go.
  d.put(text("c"), 3);
  EXPECT_EQ(heldKeys(d, {1, 2, 3}), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(d.useCountForKey(1), 3);
  EXPECT_TRUE(d.isConsistent());
}

TEST(PLFUCacheTest, NewEntryIsKeptEvenWhenEveryOlderEntryWasUsedMore) {
  Cache c(3);
  for (int32_t k : {1, 2, 3}) {
    c.put(text(std::to_string(k)), k);
    c.find(k);
    c.find(k);
  }
  // The older entries all stand at 3 and the new one would start at 1. If the newcomer were
  // weighed with them it would be evicted at once, so the victim must be chosen before it joins.
  c.put(text("new"), 4);
  EXPECT_EQ(c.count(), 3);
  ASSERT_TRUE(c.containsKey(4));
  EXPECT_EQ(*c.find(4), "new");
  EXPECT_EQ(heldKeys(c, {1, 2, 3}).size(), 2u);
  EXPECT_TRUE(c.isConsistent());
}

TEST(PLFUCacheTest, AbsentKeysAndReplacement) {
  Cache c(2);
  EXPECT_EQ(c.find(7), nullptr);
  c.updateValueForKey(7, text("x"));  // missing: nothing
  c.remove(7);
  EXPECT_EQ(c.count(), 0);

  c.put(text("a"), 1);
  c.put(text("b"), 2);
  c.find(1);
  c.find(1);
  c.updateValueForKey(1, text("A"));
  EXPECT_EQ(c.useCountForKey(1), 3) << "an update keeps the count";
  // The count drops from 3 to 1 here, whereas updateValueForKey above left it alone. The cache is
  // full at this point, so key 2 surviving shows that no room was made.
  c.put(text("a2"), 1);  // replacing a key evicts nobody and starts its count again
  EXPECT_EQ(c.count(), 2);
  EXPECT_EQ(c.useCountForKey(1), 1);
  EXPECT_EQ(*c.find(1), "a2");
  EXPECT_EQ(*c.find(2), "b");
  c.put(nullptr, 2);  // absent is never stored
  EXPECT_EQ(*c.find(2), "b");

  c.remove(1);
  EXPECT_FALSE(c.containsKey(1));
  EXPECT_TRUE(c.isConsistent());
  c.removeAllObjects();
  EXPECT_EQ(c.count(), 0);
  EXPECT_EQ(c.capacity(), 2);

  // With no capacity a put stores nothing, and there is no older entry to evict either.
  Cache none(0);
  none.put(text("a"), 1);
  EXPECT_EQ(none.count(), 0);
  EXPECT_TRUE(none.isConsistent());
}

TEST(PLFUCacheTest, RandomOperationsAgainstAReferenceModel) {
  // The model keeps each key's use count. On eviction the cache may choose any entry whose count
  // is the smallest among the entries that were there before the insertion.
  for (uint32_t seed : {1u, 2u, 3u, 42u, 2024u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // The standard fixes the sequence mt19937 gives for a seed, so a failing seed and step can be
    // replayed.
    auto next = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
    // Capacities of 1 to 8 against 24 possible keys keep the cache full much of the time, so
    // evictions are frequent.
    const int32_t capacity = 1 + next(8);
    Cache cache(capacity);
    std::map<int32_t, std::pair<int32_t, std::string>> model;  // key -> (count, value)
    for (int step = 0; step < 4000; ++step) {
      const int32_t key = next(24);
      const std::string value = std::to_string(step);
      switch (next(10)) {
        case 0:
        case 1:
        case 2: {  // put
          // The key leaves the model before the snapshot, so a replacement is not taken for
          // growth: a full cache of 4 that already holds the key leaves 3 in the snapshot, and no
          // eviction is expected.
          model.erase(key);
          std::map<int32_t, std::pair<int32_t, std::string>> before = model;
          cache.put(text(value), key);
          if (static_cast<int32_t>(before.size()) >= capacity) {
            int32_t minCount = INT32_MAX;
            for (const auto& [k, e] : before) minCount = std::min(minCount, e.first);
            int evicted = 0;
            // The loop walks the snapshot because it erases the evicted key from the model as it
            // goes.
            for (const auto& [k, e] : before) {
              if (cache.containsKey(k)) continue;
              ++evicted;
              EXPECT_EQ(e.first, minCount) << "evicted key " << k << " at step " << step;
              model.erase(k);
            }
            EXPECT_EQ(evicted, 1) << "step " << step;
          }
          model[key] = {1, value};
          break;
        }
        case 3:
        case 4:
        case 5:
        case 6: {  // find
          auto found = cache.find(key);
          auto it = model.find(key);
          if (it == model.end()) {
            EXPECT_EQ(found, nullptr);
          } else {
            ASSERT_NE(found, nullptr) << "step " << step;
            EXPECT_EQ(*found, it->second.second);
            ++it->second.first;
          }
          break;
        }
        case 7:  // update
          cache.updateValueForKey(key, text(value));
          if (auto it = model.find(key); it != model.end()) it->second.second = value;
          break;
        case 8:  // remove
          cache.remove(key);
          model.erase(key);
          break;
        default:
          // A full clear comes about once in 500 steps, some 8 times per seed, which leaves the
          // cache time to fill up in between.
          if (next(50) == 0) {
            cache.removeAllObjects();
            model.clear();
          }
          break;
      }
      ASSERT_TRUE(cache.isConsistent()) << "step " << step;
      ASSERT_EQ(cache.count(), static_cast<int32_t>(model.size())) << "step " << step;
      // Reading a count is not a use: this runs for every key after each step, and the model adds
      // nothing for it.
      for (const auto& [k, e] : model) ASSERT_EQ(cache.useCountForKey(k), e.first) << k;
    }
  }
}
