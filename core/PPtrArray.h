#pragma once
// An array that keeps its objects alive while they are stored; objects compare by identity.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/ArrayCategories.h"  // kNSNotFound

namespace ombrix {

template <class T>
class PPtrArray {
 public:
  PPtrArray() = default;

  int32_t count() const { return static_cast<int32_t>(objects_.size()); }
  // nullptr out of range.
  std::shared_ptr<T> objectAtIndex(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return objects_[static_cast<size_t>(index)];
  }
  // Appends; the array never holds absent, so a null object is ignored.
  void addObject(std::shared_ptr<T> object) {
    if (object) objects_.push_back(std::move(object));
  }
  // First index of this very object, or kNSNotFound.
  int32_t indexOfObject(const T* object) const {
    auto it = findObject(object);
    return it == objects_.end() ? kNSNotFound : static_cast<int32_t>(it - objects_.begin());
  }
  // Removes the first occurrence; true when found.
  bool removeObject(const T* object) {
    auto it = findObject(object);
    if (it == objects_.end()) return false;
    std::shared_ptr<T> released = std::move(*it);
    objects_.erase(it);
    return true;
  }
  void clear() {
    std::vector<std::shared_ptr<T>> released;
    released.swap(objects_);
  }

  auto begin() const { return objects_.begin(); }
  auto end() const { return objects_.end(); }

 private:
  auto findObject(const T* object) const {
    return std::find_if(objects_.begin(), objects_.end(),
                        [object](const std::shared_ptr<T>& p) { return p.get() == object; });
  }
  auto findObject(const T* object) {
    return std::find_if(objects_.begin(), objects_.end(),
                        [object](const std::shared_ptr<T>& p) { return p.get() == object; });
  }

  std::vector<std::shared_ptr<T>> objects_;
};

}  // namespace ombrix
