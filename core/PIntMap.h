#pragma once
// A map from signed 32-bit keys to signed 32-bit values, iterated in ascending key order.
#include <cstdint>
#include <map>

#include "core/ArrayCategories.h"  // kNSNotFound

namespace ombrix {

class PIntMap {
 public:
  PIntMap() = default;

  int32_t count() const { return static_cast<int32_t>(values_.size()); }
  bool containsKey(int32_t key) const { return values_.contains(key); }
  // kNSNotFound when the key is absent.
  int32_t valueForKey(int32_t key) const {
    auto it = values_.find(key);
    return it == values_.end() ? kNSNotFound : it->second;
  }
  // Inserts or replaces; true when the key existed.
  bool setIntValue(int32_t value, int32_t forKey) {
    auto [it, inserted] = values_.insert_or_assign(forKey, value);
    return !inserted;
  }
  // True when the key existed.
  bool removeValueForKey(int32_t key) { return values_.erase(key) > 0; }
  void removeAllValues() { values_.clear(); }

  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::map<int32_t, int32_t> values_;
};

}  // namespace ombrix
