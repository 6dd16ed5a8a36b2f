#pragma once
// The platform's plain objects: absent (nil), the null object, numbers, byte data,
// strings, arrays and dictionaries. Values have value semantics; containers and
// byte data are shared copy-on-write, so copying a packet is cheap and handing one
// to another thread is safe.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <sys/single_threaded.h>

#include "platform/foundation/Data.h"
#include "platform/foundation/Decimal.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ValueArena.h"

namespace platform {

class Value;
class Dictionary;
using Array = std::vector<Value, ValueAllocator<Value>>;

// Marker for the null object, distinct from absent.
struct Null {
  bool operator==(const Null&) const = default;
};
inline constexpr Null kNull{};

class Value {
 public:
  enum class Type : uint8_t {
    Absent,
    Null,
    Bool,
    Integer,
    Double,
    Decimal,
    Data,
    String,
    Array,
    Dictionary
  };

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
  Value(const platform::Decimal& decimal)
      : type_(Type::Decimal), negative_(decimal.negative_), exponent_(decimal.exponent_) {
    u_.bits[0] = static_cast<uint64_t>(decimal.mantissa_);
    u_.bits[1] = static_cast<uint64_t>(decimal.mantissa_ >> 64);
  }
  Value(platform::Data data);
  Value(platform::String text);
  Value(const char16_t* text) : Value(platform::String(text)) {}
  Value(platform::Array array);
  Value(platform::Dictionary dict);
  Value(const char*) = delete;  // say fromUtf8() or u"..." explicitly

  Value(const Value& other) : Value(other, Copied{}) {
    if (holdsObject()) retain(u_.node);
  }
  // The moved-from value is left absent.
  Value(Value&& other) noexcept : Value(other, Copied{}) { other.type_ = Type::Absent; }
  // Assignment takes its source first, so a value may be assigned a part of itself.
  Value& operator=(const Value& other) {
    Value copy(other);
    return *this = std::move(copy);
  }
  Value& operator=(Value&& other) noexcept {
    // Over a value that holds nothing to release (as when a parser fills in a fresh
    // one), a move is the move constructor's work.
    if (holdsObject() || this == &other) return assignOverObject(std::move(other));
    std::construct_at(this, std::move(other));
    return *this;
  }
  ~Value() {
    if (holdsObject() && releaseLast(u_.node)) destroyNode();
  }

  static Value array(std::initializer_list<Value> items);

  Type type() const { return type_; }
  bool isAbsent() const { return type_ == Type::Absent; }
  explicit operator bool() const { return type_ != Type::Absent; }
  bool isNull() const { return type_ == Type::Null; }
  bool isNumber() const { return type_ >= Type::Bool && type_ <= Type::Decimal; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isInteger() const { return type_ == Type::Integer; }
  bool isDouble() const { return type_ == Type::Double; }
  bool isDecimal() const { return type_ == Type::Decimal; }
  bool isData() const { return type_ == Type::Data; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isDictionary() const { return type_ == Type::Dictionary; }

  // Number readers as the device's: a fraction is cut toward zero, YES is 1, anything
  // that is not a number reads as 0. intValue() keeps 32-bit truncation. A decimal is
  // converted on each call (longLongValue exactly, doubleValue to the nearest double).
  int64_t longLongValue() const;
  int32_t intValue() const { return static_cast<int32_t>(static_cast<uint32_t>(longLongValue())); }
  double doubleValue() const;
  bool boolValue() const;
  // A decimal as it is, an integer or boolean exactly, a double through its shortest
  // text (0.1 gives 0.1); zero for anything else.
  platform::Decimal decimalValue() const;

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

  // Deep equality; numbers compare by their exact value across kinds (true == 1 == 1.0,
  // and a decimal 0.5 equals the double 0.5 but the decimal 0.1 not the double nearest
  // to it). Equal values hash alike; arrays and dictionaries hash by their content.
  friend bool operator==(const Value& a, const Value& b);
  size_t hash() const;

  // The device's description: what "%@" prints.
  platform::String description() const;

 private:
  // The shared part of a value that holds data, a string or a container: a count of the
  // values that hold it, and the object.
  struct Node {
    std::atomic<uint32_t> refs{1};
  };
  template <class T>
  struct NodeOf : Node {
    template <class... Args>
    explicit NodeOf(Args&&... args) : object(std::forward<Args>(args)...) {}
    T object;
  };
  struct Copied {};
  // Takes other's fields as they are (the node not counted again). Word by word, and the
  // second word only for a decimal: a value just built was written so, and one wider
  // read would have to wait until those writes are done.
  Value(const Value& other, Copied)
      : type_(other.type_), negative_(other.negative_), exponent_(other.exponent_) {
    std::memcpy(static_cast<void*>(&u_.bits[0]), static_cast<const void*>(&other.u_), 8);
    if (type_ == Type::Decimal) u_.bits[1] = other.u_.bits[1];
  }
  // A node made in an arena is counted by its arena, not by itself (ValueArena.h).
  static constexpr uint32_t kArenaHeld = 0xFFFFFFFF;
  // While the process has one thread no other can count at the same time (as the
  // standard library's shared pointers do); a node held once is never counted down.
  static void retain(Node* node) {
    const uint32_t refs = node->refs.load(std::memory_order_relaxed);
    if (refs == kArenaHeld) return ValueArena::hold(ValueArena::arenaOf(node));
    if (__libc_single_threaded)
      node->refs.store(refs + 1, std::memory_order_relaxed);
    else
      node->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Whether the caller held the last count.
  static bool releaseLast(Node* node) {
    const uint32_t refs = node->refs.load(std::memory_order_acquire);
    if (refs == 1) return true;
    if (refs == kArenaHeld) {
      ValueArena::letGo(ValueArena::arenaOf(node));
      return false;
    }
    if (__libc_single_threaded) {
      node->refs.store(refs - 1, std::memory_order_relaxed);
      return false;
    }
    return node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
  }
  void destroyNode() noexcept;  // the last count of the node was dropped
  template <class T>
  static Node* makeNode(T&& object);
  // A node just made in an arena: the arena takes over what it holds from there.
  template <class T>
  static void settleInArena(NodeOf<T>* node, void* arena);
  template <class T>
  const T& object() const {  // type_ must be T's
    return static_cast<const NodeOf<T>*>(u_.node)->object;
  }
  template <class T>
  T& getMutable();
  bool holdsObject() const { return type_ >= Type::Data; }
  void release() {
    if (holdsObject() && releaseLast(u_.node)) destroyNode();
  }
  platform::Decimal decimal() const;  // type_ must be Decimal
  Value& assignOverObject(Value&& other) noexcept;

  Type type_ = Type::Absent;
  bool negative_ = false;  // a decimal's sign …
  int16_t exponent_ = 0;   // … and power of ten
  union Storage {
    Storage() : bits{0, 0} {}
    ~Storage() {}
    int64_t i;
    double d;
    uint64_t bits[2];  // a decimal's mantissa, low half first
    Node* node;        // Data, String, Array or Dictionary, by type_
  } u_;
};

// Insertion-ordered dictionary keyed by values (integers or strings in practice).
// A small one is scanned; a large one is looked up by hash, so it builds in linear time.
class Dictionary {
  friend class Value;

 public:
  using Entry = std::pair<Value, Value>;
  using Entries = std::vector<Entry, ValueAllocator<Entry>>;

  Dictionary() = default;
  Dictionary(std::initializer_list<Entry> entries);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Sets or replaces; an absent key or value is refused (returns false), like the
  // device's containers.
  bool set(Value key, Value value);
  const Value& get(const Value& key) const;  // absent when missing
  // The entry under the key, or null; its key is the one stored (shares its text).
  const Entry* entryFor(const Value& key) const;
  bool contains(const Value& key) const { return !get(key).isAbsent(); }
  bool remove(const Value& key);
  void clear();
  void reserve(size_t n);
  // Takes a list of entries at once, as set() would one after the other: a later entry
  // replaces an earlier one with the same key (in the earlier one's place), and entries
  // with an absent key or value are dropped.
  static Dictionary fromEntries(std::vector<Entry> entries);
  // The same with each key's keyHash() already known (hashes[i] for entries[i]), as a
  // parser has it from reading the key: no key is hashed again.
  static Dictionary fromEntries(std::vector<Entry> entries, const uint32_t* hashes);
  // The same moving count entries out of first (each left absent).
  static Dictionary fromEntries(Entry* first, size_t count, const uint32_t* hashes);
  // The hash a dictionary files a key under.
  static uint32_t keyHash(const Value& key);

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const Entries& entries() const { return entries_; }

  friend bool operator==(const Dictionary& a, const Dictionary& b);

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kIndexThreshold = 16;
  size_t find(const Value& key, uint32_t hash) const;
  void indexEntry(uint32_t hash, uint32_t position);
  void rebuildIndex();

  Entries entries_;
  // Open addressing over the entries, once the dictionary outgrows a linear scan: each
  // slot holds a key's 32-bit hash (high half) and its position + 1 (low half), 0 when
  // empty. At most half the slots are used.
  std::vector<uint64_t, ValueAllocator<uint64_t>> index_;
};

// Shared empty/absent instances returned by readers.
const Value& absentValue();

namespace detail {
const Data& emptyData();
const String& emptyString();
const Array& emptyArray();
const Dictionary& emptyDictionary();
}  // namespace detail

// The typed readers are inline: parsers, writers and every packet handler call them.
inline const platform::Data& Value::data() const {
  return type_ == Type::Data ? object<platform::Data>() : detail::emptyData();
}
inline const platform::String& Value::string() const {
  return type_ == Type::String ? object<platform::String>() : detail::emptyString();
}
inline const platform::Array& Value::arrayValue() const {
  return type_ == Type::Array ? object<platform::Array>() : detail::emptyArray();
}
inline const platform::Dictionary& Value::dictionary() const {
  return type_ == Type::Dictionary ? object<platform::Dictionary>() : detail::emptyDictionary();
}

}  // namespace platform

template <>
struct std::hash<platform::Value> {
  size_t operator()(const platform::Value& v) const { return v.hash(); }
};
