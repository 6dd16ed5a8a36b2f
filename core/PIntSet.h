#pragma once
// A set of distinct unsigned 32-bit integers, iterated in ascending order.
#include <cstdint>
#include <set>

namespace ombrix {

class PIntSet {
 public:
  PIntSet() = default;

  int32_t count() const { return static_cast<int32_t>(values_.size()); }
  bool containsValue(uint32_t value) const { return values_.contains(value); }
  // No effect when the value is already present.
  void addValue(uint32_t value) { values_.insert(value); }
  // True when the value was present.
  bool removeValue(uint32_t value) { return values_.erase(value) > 0; }

  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::set<uint32_t> values_;
};

}  // namespace ombrix
