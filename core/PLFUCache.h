#pragma once
// A least-frequently-used cache with integer keys (the avatar head images). The map owns the
// entries; the heap orders the same entries by use count, least used at the root, so that the
// entry to evict is found at once.
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/PIntNSObjectMap.h"

namespace ombrix {

template <class T>
class PCacheEntry {
 public:
  PCacheEntry(std::shared_ptr<T> value, int32_t key) : value(std::move(value)), key(key) {}

  std::shared_ptr<T> value;
  int32_t key;
  int32_t count = 1;     // uses: 1 for the insertion, plus one per hit
  size_t heapIndex = 0;  // where the entry sits in the cache's heap
};

template <class T>
class PLFUCache {
 public:
  using Entry = PCacheEntry<T>;

  // A capacity of 0 or less keeps nothing.
  explicit PLFUCache(int32_t capacity) : capacity_(capacity) {}

  int32_t capacity() const { return capacity_; }
  int32_t count() const { return static_cast<int32_t>(heap_.size()); }

  // Stores the value under the key with a use count of 1, replacing an entry already there.
  // When the cache is full, the least used of the entries already held gives way first, so the
  // value just stored is always kept. A null value is not stored.
  void put(std::shared_ptr<T> value, int32_t key) {
    if (!value || capacity_ <= 0) return;
    remove(key);
    if (static_cast<int64_t>(heap_.size()) >= capacity_) evictRoot();
    auto entry = std::make_shared<Entry>(std::move(value), key);
    map_.setObject(entry, key);
    entry->heapIndex = heap_.size();
    heap_.push_back(entry.get());
    siftUp(entry->heapIndex);
  }

  // The value under the key, counting the use; nullptr when absent.
  std::shared_ptr<T> find(int32_t key) {
    std::shared_ptr<Entry> entry = map_.objectForKey(key);
    if (!entry) return nullptr;
    if (entry->count < std::numeric_limits<int32_t>::max()) ++entry->count;
    // A grown count can only move the entry down; every other entry already satisfies the
    // heap order, so sifting it down restores exactly what a rebuild of the array would.
    siftDown(entry->heapIndex);
    return entry->value;
  }

  // Replaces the value of an existing entry without touching its count; nothing when absent.
  void updateValueForKey(int32_t key, std::shared_ptr<T> value) {
    if (!value) return;
    if (std::shared_ptr<Entry> entry = map_.objectForKey(key)) entry->value = std::move(value);
  }

  // Nothing when the key is absent.
  void remove(int32_t key) {
    std::shared_ptr<Entry> entry = map_.objectForKey(key);
    if (!entry) return;
    heap_.erase(heap_.begin() + static_cast<std::ptrdiff_t>(entry->heapIndex));
    rebuildHeap();
    map_.removeObjectForKey(key);
  }

  void removeAllObjects() {
    heap_.clear();
    map_.removeAllObjects();
  }

  // Whether the key is held, without counting a use.
  bool containsKey(int32_t key) const { return map_.containsKey(key); }
  // The use count of the key's entry without counting a use; 0 when absent.
  int32_t useCountForKey(int32_t key) const {
    std::shared_ptr<Entry> entry = map_.objectForKey(key);
    return entry ? entry->count : 0;
  }

  // Checks the cache's own bookkeeping: heap order, heap and map holding the same entries, each
  // entry knowing its heap slot, and no more entries than the capacity.
  bool isConsistent() const {
    if (heap_.size() != static_cast<size_t>(map_.count())) return false;
    if (capacity_ > 0 ? static_cast<int64_t>(heap_.size()) > capacity_ : !heap_.empty())
      return false;
    for (size_t i = 0; i < heap_.size(); ++i) {
      const Entry* e = heap_[i];
      if (e->heapIndex != i || map_.objectForKey(e->key).get() != e) return false;
      if (i > 0 && heap_[(i - 1) / 2]->count > e->count) return false;
    }
    return true;
  }

 private:
  void place(size_t i, Entry* e) {
    heap_[i] = e;
    e->heapIndex = i;
  }

  void siftUp(size_t i) {
    Entry* e = heap_[i];
    while (i > 0) {
      size_t parent = (i - 1) / 2;
      if (heap_[parent]->count <= e->count) break;
      place(i, heap_[parent]);
      i = parent;
    }
    place(i, e);
  }

  void siftDown(size_t i) {
    const size_t n = heap_.size();
    Entry* e = heap_[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && heap_[child + 1]->count < heap_[child]->count) ++child;
      if (heap_[child]->count >= e->count) break;
      place(i, heap_[child]);
      i = child;
    }
    place(i, e);
  }

  void rebuildHeap() {
    for (size_t i = 0; i < heap_.size(); ++i) heap_[i]->heapIndex = i;
    for (size_t i = heap_.size() / 2; i-- > 0;) siftDown(i);
  }

  void evictRoot() {
    if (heap_.empty()) return;
    Entry* root = heap_.front();
    Entry* last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
      place(0, last);
      siftDown(0);
    }
    map_.removeObjectForKey(root->key);
  }

  std::vector<Entry*> heap_;  // not owning: the map owns the entries
  PIntObjectMap<Entry> map_;
  int32_t capacity_;
};

}  // namespace ombrix
