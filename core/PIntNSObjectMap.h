#pragma once
// A map from signed 32-bit keys to shared objects, iterated in ascending key order. The map
// keeps each object alive while it is stored; objects compare by identity.
//
// PIntObjectMap<T> holds std::shared_ptr<T>: the routing table keeps its receivers this way,
// the theme its fonts and images. PIntNSObjectMap<> is the one for plain values, whose
// intForKey reads the stored number.
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/foundation/Value.h"

namespace ombrix {

template <class T>
class PIntObjectMap {
 public:
  using Storage = std::map<int32_t, std::shared_ptr<T>>;

  PIntObjectMap() = default;

  int32_t count() const { return static_cast<int32_t>(objects_.size()); }
  bool containsKey(int32_t key) const { return objects_.contains(key); }

  // nullptr when the key is absent.
  std::shared_ptr<T> objectForKey(int32_t key) const {
    auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : it->second;
  }

  // The stored object's integer value; 0 when the key is absent.
  int32_t intForKey(int32_t key) const requires requires(const T& t) {
    { t.intValue() } -> std::convertible_to<int32_t>;
  }
  {
    auto it = objects_.find(key);
    return it == objects_.end() ? 0 : static_cast<int32_t>(it->second->intValue());
  }

  // Inserts or replaces (the replaced object is let go); true when the key existed. The map
  // never holds absent: a null object changes nothing and answers false.
  bool setObject(std::shared_ptr<T> object, int32_t forKey) {
    if (!object) return false;
    auto [it, inserted] = objects_.insert_or_assign(forKey, std::move(object));
    return !inserted;
  }

  // True when the key existed.
  bool removeObjectForKey(int32_t key) {
    // Take the object out before it is released, so that a destructor that reaches back into
    // this map sees it already gone.
    std::shared_ptr<T> released;
    auto it = objects_.find(key);
    if (it == objects_.end()) return false;
    released = std::move(it->second);
    objects_.erase(it);
    return true;
  }

  // Removes every entry holding this very object; true when any was removed.
  bool removeObjectForValue(const T* object) {
    if (!object) return false;
    Storage released;
    for (auto it = objects_.begin(); it != objects_.end();) {
      if (it->second.get() == object) {
        released.insert(objects_.extract(it++));
      } else {
        ++it;
      }
    }
    return !released.empty();
  }
  bool removeObjectForValue(const std::shared_ptr<T>& object) {
    return removeObjectForValue(object.get());
  }

  void removeAllObjects() {
    Storage released;
    released.swap(objects_);
  }

  auto begin() const { return objects_.begin(); }
  auto end() const { return objects_.end(); }

 private:
  Storage objects_;
};

template <class T = platform::Value>
using PIntNSObjectMap = PIntObjectMap<T>;

}  // namespace ombrix
