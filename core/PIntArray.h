#pragma once
// A growable array of unsigned 32-bit integers, kept without boxing.
#include <cstdint>
#include <vector>

#include "core/ArrayCategories.h"  // kNSNotFound

namespace ombrix {

class PIntArray {
 public:
  PIntArray() = default;

  int32_t count() const { return static_cast<int32_t>(values_.size()); }
  // kNSNotFound when the index is negative or at or past the end.
  uint32_t valueAtIndex(int32_t index) const;
  void addValue(uint32_t value) { values_.push_back(value); }
  bool containsValue(uint32_t value) const { return indexOfValue(value) != kNSNotFound; }
  // First index of the value, or kNSNotFound.
  int32_t indexOfValue(uint32_t value) const;
  // Removes the first occurrence; true when there was one.
  bool removeValue(uint32_t value);
  // Removes and returns the value; kNSNotFound when out of range.
  uint32_t removeValueAtIndex(int32_t index);
  // Ascending compares the values as unsigned, descending as signed.
  void sort(bool ascending);

  const std::vector<uint32_t>& values() const { return values_; }
  auto begin() const { return values_.begin(); }
  auto end() const { return values_.end(); }

 private:
  std::vector<uint32_t> values_;
};

}  // namespace ombrix
