#pragma once
// An array of objects that it does not keep alive: observer and delegate lists. Members compare
// by identity, duplicates are allowed (callers check first), and a member must remove itself
// before it is destroyed, typically from its destructor.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/ArrayCategories.h"  // kNSNotFound

namespace ombrix {

template <class T>
class PWeakReferenceArray {
 public:
  PWeakReferenceArray() = default;

  int32_t count() const { return static_cast<int32_t>(refs_.size()); }
  // nullptr out of range.
  T* objectAtIndex(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return refs_[static_cast<size_t>(index)];
  }
  // Appends without keeping the object alive; a null object is ignored.
  void addObject(T* object) {
    if (object) refs_.push_back(object);
  }
  // First index of this very object, or kNSNotFound.
  int32_t indexOfRef(const T* object) const {
    auto it = std::find(refs_.begin(), refs_.end(), object);
    return it == refs_.end() ? kNSNotFound : static_cast<int32_t>(it - refs_.begin());
  }
  bool containsObject(const T* object) const { return indexOfRef(object) != kNSNotFound; }
  // Removes the first occurrence; true when found.
  bool removeObject(const T* object) {
    auto it = std::find(refs_.begin(), refs_.end(), object);
    if (it == refs_.end()) return false;
    refs_.erase(it);
    return true;
  }

  // A copy of the members, for walking the list while members add or remove themselves.
  std::vector<T*> snapshot() const { return refs_; }
  auto begin() const { return refs_.begin(); }
  auto end() const { return refs_.end(); }

 private:
  std::vector<T*> refs_;
};

}  // namespace ombrix
