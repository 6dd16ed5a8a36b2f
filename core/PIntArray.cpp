#include "core/PIntArray.h"

#include <algorithm>
#include <functional>

namespace ombrix {

uint32_t PIntArray::valueAtIndex(int32_t index) const {
  if (index < 0 || index >= count()) return kNSNotFound;
  return values_[static_cast<size_t>(index)];
}

int32_t PIntArray::indexOfValue(uint32_t value) const {
  auto it = std::find(values_.begin(), values_.end(), value);
  if (it == values_.end()) return kNSNotFound;
  return static_cast<int32_t>(it - values_.begin());
}

bool PIntArray::removeValue(uint32_t value) {
  auto it = std::find(values_.begin(), values_.end(), value);
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

uint32_t PIntArray::removeValueAtIndex(int32_t index) {
  if (index < 0 || index >= count()) return kNSNotFound;
  auto it = values_.begin() + index;
  uint32_t value = *it;
  values_.erase(it);
  return value;
}

void PIntArray::sort(bool ascending) {
  // Ascending compares the values as unsigned, descending as signed 32-bit integers, as the
  // device's two comparators did: 0x80000000 is large one way and negative the other.
  if (ascending) {
    std::stable_sort(values_.begin(), values_.end());
  } else {
    std::stable_sort(values_.begin(), values_.end(), [](uint32_t a, uint32_t b) {
      return static_cast<int32_t>(a) > static_cast<int32_t>(b);
    });
  }
}

}  // namespace ombrix
