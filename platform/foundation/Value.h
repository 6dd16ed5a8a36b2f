#pragma once
// The platform's plain objects: absent (nil), the null object, numbers, byte data,
// strings, arrays and dictionaries. Values have value semantics; containers and
// byte data are shared copy-on-write, so copying a packet is cheap and handing one
// to another thread is safe.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace platform {

class Value;
class Dictionary;
using Array = std::vector<Value>;

// Marker for the null object, distinct from absent.
struct Null {
  bool operator==(const Null&) const = default;
};
inline constexpr Null kNull{};

class Value {
 public:
  enum class Type : uint8_t { Absent, Null, Bool, Integer, Double, Data, String, Array, Dictionary };

  Value() = default;  // absent
  Value(Null) : type_(Type::Null) {}
  Value(bool b) : type_(Type::Bool) { u_.i = b ? 1 : 0; }
  Value(int i) : type_(Type::Integer) { u_.i = i; }
  Value(unsigned i) : type_(Type::Integer) { u_.i = i; }
  Value(long i) : type_(Type::Integer) { u_.i = i; }
  Value(long long i) : type_(Type::Integer) { u_.i = i; }
  Value(unsigned long i) : type_(Type::Integer) { u_.i = static_cast<int64_t>(i); }
  Value(unsigned long long i) : type_(Type::Integer) { u_.i = static_cast<int64_t>(i); }
  Value(double d) : type_(Type::Double) { u_.d = d; }
  Value(platform::Data data);
  Value(platform::String text);
  Value(const char16_t* text) : Value(platform::String(text)) {}
  Value(platform::Array array);
  Value(platform::Dictionary dict);
  Value(const char*) = delete;  // say fromUtf8() or u"..." explicitly

  static Value array(std::initializer_list<Value> items);

  Type type() const { return type_; }
  bool isAbsent() const { return type_ == Type::Absent; }
  explicit operator bool() const { return type_ != Type::Absent; }
  bool isNull() const { return type_ == Type::Null; }
  bool isNumber() const { return type_ == Type::Bool || type_ == Type::Integer || type_ == Type::Double; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isInteger() const { return type_ == Type::Integer; }
  bool isDouble() const { return type_ == Type::Double; }
  bool isData() const { return type_ == Type::Data; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isDictionary() const { return type_ == Type::Dictionary; }

  // Number readers as the device's: a fraction is cut toward zero, YES is 1, anything
  // that is not a number reads as 0. intValue() keeps 32-bit truncation.
  int64_t longLongValue() const;
  int32_t intValue() const { return static_cast<int32_t>(static_cast<uint32_t>(longLongValue())); }
  double doubleValue() const;
  bool boolValue() const { return type_ == Type::Double ? u_.d != 0.0 : longLongValue() != 0; }

  // Typed access; calling the wrong one returns a shared empty instance.
  const platform::Data& data() const;
  const platform::String& string() const;
  const platform::Array& arrayValue() const;
  const platform::Dictionary& dictionary() const;

  // Mutable access, copying first when the storage is shared. Must match the type.
  platform::Data& mutableData();
  platform::String& mutableString();
  platform::Array& mutableArray();
  platform::Dictionary& mutableDictionary();

  // Array and dictionary conveniences; out of range or wrong kind gives absent.
  size_t count() const;
  const Value& operator[](size_t index) const;
  const Value& operator[](const Value& key) const;

  // Deep equality; numbers compare by value across kinds (true == 1 == 1.0).
  friend bool operator==(const Value& a, const Value& b);
  size_t hash() const;

  // The device's description: what "%@" prints.
  platform::String description() const;

 private:
  template <class T>
  const T& get() const;
  template <class T>
  T& getMutable();

  Type type_ = Type::Absent;
  union {
    int64_t i;
    double d;
  } u_{0};
  std::shared_ptr<void> obj_;  // Data, String, Array or Dictionary, by type_
};

// Insertion-ordered dictionary keyed by values (integers or strings in practice).
// Lookup is hashed, so large dictionaries build in linear time.
class Dictionary {
 public:
  using Entry = std::pair<Value, Value>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Sets or replaces; an absent key or value is refused (returns false), like the
  // device's containers.
  bool set(Value key, Value value);
  const Value& get(const Value& key) const;  // absent when missing
  bool contains(const Value& key) const { return find(key) != npos; }
  bool remove(const Value& key);
  void clear();
  void reserve(size_t n);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kIndexThreshold = 8;
  size_t find(const Value& key) const;
  void rebuildIndex();

  std::vector<Entry> entries_;
  // hash of key → position; built once the dictionary outgrows a linear scan
  std::unordered_multimap<size_t, uint32_t> index_;
};

// Shared empty/absent instances returned by readers.
const Value& absentValue();

}  // namespace platform

template <>
struct std::hash<platform::Value> {
  size_t operator()(const platform::Value& v) const { return v.hash(); }
};
