/*
 * Builds, reads, compares, hashes and prints dynamically typed values, and implements the
 * insertion-ordered dictionary made of them. Numbers sit inside the value itself, while data,
 * strings and containers live in a counted node that copies share until one of them asks for
 * mutable access. A node made in an arena is settled there once and its count is then kept by the
 * arena, so a later change goes to a fresh heap copy. Equality and hashing have to agree across
 * number kinds, because dictionary lookup trusts a differing hash to mean a differing key. A
 * dictionary keeps its entries in a vector and adds a hash index over their positions only once a
 * scan would be too long.
 */
#include "platform/foundation/Value.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace platform {

namespace {
const Data kEmptyData;
const String kEmptyString;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
// Readers return a reference to this for a missing element or key, so the result can be used
// without a null check and outlives the container that was asked.
const Value kAbsent;

template <class T>
Value::Type typeOf();
template <>
Value::Type typeOf<Data>() {
  return Value::Type::Data;
}
template <>
Value::Type typeOf<String>() {
  return Value::Type::String;
}
template <>
Value::Type typeOf<Array>() {
  return Value::Type::Array;
}
template <>
Value::Type typeOf<Dictionary>() {
  return Value::Type::Dictionary;
}

// 2^63 is exactly a double, while INT64_MAX is not, so range tests are written as d < 2^63 rather
// than d <= INT64_MAX.
constexpr double kTwoTo63 = 9223372036854775808.0;

uint64_t mix(uint64_t h) {  // a 64-bit finalizer: every input bit moves every output bit
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

size_t hashInteger(int64_t i) {
  return static_cast<size_t>(mix(static_cast<uint64_t>(i)));
}

// Whether the double holds exactly the integer i.
bool sameIntegerAndDouble(int64_t i, double d) {
  // The range test comes before the cast because casting a double that int64_t cannot hold is
  // undefined. -2^63 is let in, 2^63 is not.
  if (!(d >= -kTwoTo63 && d < kTwoTo63)) return false;  // NaN too
  // Comparing as integers keeps i from being rounded: 2^53 + 1 would turn into the double 2^53 and
  // seem equal to it. The second test rejects fractions: 2.5 casts to 2, but 2.0 is not 2.5.
  return static_cast<int64_t>(d) == i && static_cast<double>(static_cast<int64_t>(d)) == d;
}

// Equal numbers hash alike, whatever their kinds: a value that is an integer hashes as
// that integer, else one that is a double as that double, else as its decimal fields.
size_t hashDouble(double d) {
  // Infinities and NaN fail the range test and go to the double hash. -0.0 passes and is cast to
  // 0, so both zeros hash alike, as they compare equal.
  if (d >= -kTwoTo63 && d < kTwoTo63 && d == std::trunc(d))
    return hashInteger(static_cast<int64_t>(d));
  return std::hash<double>()(d);
}

// The order of the attempts must match hashDouble: a decimal 3 has to hash as the integer 3, and a
// decimal 0.5 as the double 0.5, since operator== calls those pairs equal.
size_t hashDecimal(const Decimal& decimal) {
  if (const auto i = decimal.exactInt64()) return hashInteger(*i);
  if (const auto d = decimal.exactDouble()) return std::hash<double>()(*d);
  return decimal.hash();
}

// The result depends on which argument is the seed, so swapped elements give another hash. The
// added constant keeps two zero inputs from mixing to zero.
size_t combine(size_t seed, size_t h) {
  return static_cast<size_t>(mix(seed ^ (h + 0x9E3779B97F4A7C15ull)));
}
}  // namespace

const Value& absentValue() {
  return kAbsent;
}

// Nodes come from the value allocator, like the containers' blocks: within an arena
// scope, out of the arena.
template <class T>
Value::Node* Value::makeNode(T&& object) {
  using Allocator = ValueAllocator<NodeOf<T>>;
  // The new node starts with a count of 1 that belongs to the caller, which stores the pointer
  // without retaining it.
  Allocator allocator;
  NodeOf<T>* node = allocator.allocate(1);
  try {
    std::construct_at(node, std::move(object));
  } catch (...) {
    allocator.deallocate(node, 1);
    throw;
  }
  if (void* arena = ValueArena::arenaOf(node)) {
    try {
      settleInArena(node, arena);
    } catch (...) {  // no room to note a finalizer: the node was left as it was made
      std::destroy_at(node);
      allocator.deallocate(node, 1);
      throw;
    }
  }
  return node;
}

namespace {
// Ends the object without freeing the memory it stands in. It takes a void pointer so that one
// function type serves each kind of object.
template <class T>
void finalizeObject(void* object) {
  std::destroy_at(static_cast<T*>(object));
}

// Where a container's part stands with an arena: a block or node of its own (taken over
// from here on), or something from elsewhere that must be given back when it dies.
struct Settling {
  void* arena;
  size_t adopted = 0;
  bool foreign = false;

  void block(const void* p) {
    if (p == nullptr) return;
    if (ValueArena::arenaOf(p) == arena)
      ++adopted;
    else
      foreign = true;
  }
};
}  // namespace

template <class T>
void Value::settleInArena(NodeOf<T>* node, void* arena) {
  T& object = node->object;
  Settling settling{arena};
  if constexpr (std::is_same_v<T, platform::String>) {
    // A short string's data() points into the node itself; counting that as a block would let go
    // of one more block than the arena handed out.
    if (object.capacity() > platform::String().capacity())  // characters in a block of their own
      settling.block(object.data());
  } else if constexpr (std::is_same_v<T, platform::Data>) {
    settling.foreign = object.capacity() > 0;  // a heap block
  } else {
    // An arena array with its own block, two strings made in the same arena and an integer gives
    // adopted = 3 and foreign = false, so no finalizer is needed. One heap string among the
    // elements sets foreign, and the whole array is then destroyed by the finalizer.
    const auto part = [&](const Value& v) {
      if (!v.holdsObject()) return;
      // A node carved from the arena is the arena's (makeNode settles each one).
      if (ValueArena::arenaOf(v.u_.node) == arena)
        ++settling.adopted;
      else
        settling.foreign = true;
    };
    if constexpr (std::is_same_v<T, platform::Array>) {
      if (object.capacity() > 0) settling.block(object.data());
      for (const Value& v : object) part(v);
    } else {
      if (object.entries_.capacity() > 0) settling.block(object.entries_.data());
      if (object.index_.capacity() > 0) settling.block(object.index_.data());
      for (const auto& [key, value] : object.entries_) {
        part(key);
        part(value);
      }
    }
  }
  // Anything not the arena's is given back by a finalizer (which lets the arena's own parts
  // go too: by then that counts for nothing). Noting it may fail, so it comes first.
  if (settling.foreign) ValueArena::addFinalizer(arena, &object, finalizeObject<T>);
  // The arena's parts now belong to the node, and the node to the arena; the value being
  // made is its one holder, counted as the node's block was.
  if (settling.adopted > 0) ValueArena::letGo(arena, settling.adopted);
  // From here on retain() and releaseLast() see the marker and count at the arena instead. A
  // relaxed store is enough, as no other thread has been given the node yet.
  node->refs.store(kArenaHeld, std::memory_order_relaxed);
}

namespace {
// T has to be the full NodeOf type: Node has no virtual destructor, so destroying through the base
// would leave the object inside alive.
template <class T>
void destroyNodeOf(void* node) noexcept {
  using Allocator = ValueAllocator<T>;
  std::destroy_at(static_cast<T*>(node));
  Allocator().deallocate(static_cast<T*>(node), 1);
}
}  // namespace

void Value::destroyNode() noexcept {
  switch (type_) {
    case Type::Data:
      destroyNodeOf<NodeOf<platform::Data>>(u_.node);
      break;
    case Type::String:
      destroyNodeOf<NodeOf<platform::String>>(u_.node);
      break;
    case Type::Array:
      destroyNodeOf<NodeOf<platform::Array>>(u_.node);
      break;
    case Type::Dictionary:
      destroyNodeOf<NodeOf<platform::Dictionary>>(u_.node);
      break;
    default:
      break;
  }
}

Value& Value::assignOverObject(Value&& other) noexcept {
  if (this == &other) return *this;
  Value taken(std::move(other));  // first: other may be a part of this value
  release();
  type_ = Type::Absent;
  // construct_at runs no destructor for what was here before, which is why the old node's count
  // had to be dropped first.
  std::construct_at(this, std::move(taken));
  return *this;
}

// Setting type_ before the node exists does no harm: if makeNode throws, the constructor has not
// finished and ~Value does not run.
Value::Value(platform::Data data) : type_(Type::Data) {
  u_.node = makeNode(std::move(data));
}
Value::Value(platform::String text) : type_(Type::String) {
  u_.node = makeNode(std::move(text));
}
Value::Value(platform::Array array) : type_(Type::Array) {
  u_.node = makeNode(std::move(array));
}
Value::Value(platform::Dictionary dict) : type_(Type::Dictionary) {
  u_.node = makeNode(std::move(dict));
}

// Joins the halves that the constructor from a Decimal split, low half in bits[0].
Decimal Value::decimal() const {
  Decimal d;
  d.mantissa_ = (Decimal::Mantissa{u_.bits[1]} << 64) | u_.bits[0];
  d.exponent_ = exponent_;
  d.negative_ = negative_;
  return d;
}

// The items of an initializer list are const, so they are copied; for strings and containers that
// means one more count on the shared node.
Value Value::array(std::initializer_list<Value> items) {
  return Value(platform::Array(items));
}

template <class T>
T& Value::getMutable() {
  // What is about to change lives on the heap: an arena's nodes never change.
  if (type_ != typeOf<T>()) {  // becomes an empty value of the asked kind
    // The pause has to last until the assignment is done, so that both the empty object and its
    // node are made on the heap.
    const ValueArena::Pause onTheHeap;
    *this = Value(T());
  } else if (u_.node->refs.load(std::memory_order_acquire) > 1) {  // shared, or an arena's
    const ValueArena::Pause onTheHeap;
    // The copy is made before the old count is dropped, so a failed allocation leaves the value
    // unchanged. Only this level is copied: the elements of a container still share their nodes.
    Node* copy = makeNode(T(object<T>()));
    release();
    u_.node = copy;
  }
  // The node now has this value as its one holder. Don't keep the reference across a copy of the
  // value: the copy shares the node, and a write through the old reference would show in both.
  return static_cast<NodeOf<T>*>(u_.node)->object;
}

namespace detail {
const Data& emptyData() {
  return kEmptyData;
}
const String& emptyString() {
  return kEmptyString;
}
const Array& emptyArray() {
  return kEmptyArray;
}
const Dictionary& emptyDictionary() {
  return kEmptyDictionary;
}
}  // namespace detail

// As with the other mutable readers, a value of another kind loses its content: asking the integer
// 5 for its data leaves it holding empty data.
platform::Data& Value::mutableData() {
  return getMutable<platform::Data>();
}
platform::String& Value::mutableString() {
  return getMutable<platform::String>();
}
platform::Array& Value::mutableArray() {
  return getMutable<platform::Array>();
}
platform::Dictionary& Value::mutableDictionary() {
  return getMutable<platform::Dictionary>();
}

int64_t Value::longLongValue() const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer:
      return u_.i;
    case Type::Double: {
      const double d = u_.d;
      // NaN compares false with both limits below and would reach the cast, which is undefined for
      // it.
      if (std::isnan(d)) return 0;
      // The literal rounds to 2^63, the first double too large for int64_t. Beyond the limits the
      // result is clamped; between them the cast cuts the fraction, so -2.7 gives -2.
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    case Type::Decimal:
      return decimal().toInt64();
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  if (type_ == Type::Double) return u_.d;
  if (type_ == Type::Decimal) return decimal().toDouble();
  // An integer beyond 2^53 may be rounded here, so comparisons between integers and doubles do not
  // go through this.
  return static_cast<double>(longLongValue());
}

bool Value::boolValue() const {
  // Tested as a double, because 0.4 would be cut to 0 and read as false. NaN differs from zero and
  // reads as true.
  if (type_ == Type::Double) return u_.d != 0.0;
  if (type_ == Type::Decimal) return !decimal().isZero();
  return longLongValue() != 0;
}

Decimal Value::decimalValue() const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer:
      return Decimal::fromInteger(u_.i);
    case Type::Double: {
      // The longest shortest-form text of a double, such as -1.7976931348623157e+308, has 24
      // characters, so 32 are enough. to_chars writes no terminator, hence the length taken from
      // end.
      char text[32];
      const auto end =
          std::to_chars(text, text + sizeof text, u_.d, std::chars_format::scientific).ptr;
      // 0.1 is written as 1e-01 and becomes the decimal 0.1, not the longer exact value of the
      // double. Text that cannot be parsed as a decimal gives zero.
      return Decimal::fromString(std::string_view(text, static_cast<size_t>(end - text)))
          .value_or(Decimal());
    }
    case Type::Decimal:
      return decimal();
    default:
      return Decimal();
  }
}

size_t Value::count() const {
  if (type_ == Type::Array) return arrayValue().size();
  if (type_ == Type::Dictionary) return dictionary().size();
  return 0;
}

const Value& Value::operator[](size_t index) const {
  const auto& a = arrayValue();
  // Any other kind reads as an empty array, so each index is out of range for it. A reference to
  // an element is good only until the array changes.
  return index < a.size() ? a[index] : kAbsent;
}

const Value& Value::operator[](const Value& key) const {
  // Another kind reads as an empty dictionary, so a chain such as v[a][b] needs no check between
  // the steps; a missing link gives absent at the end.
  return dictionary().get(key);
}

namespace {

bool numbersEqual(const Value& a, const Value& b) {
  using Type = Value::Type;
  const Type ta = a.type(), tb = b.type();
  if (ta == Type::Decimal || tb == Type::Decimal) {
    // When both are decimals, mine is a and other is b.
    const Value& other = ta == Type::Decimal ? b : a;
    const Decimal mine = (ta == Type::Decimal ? a : b).decimalValue();
    if (other.isDecimal()) return mine == other.decimalValue();
    if (other.isDouble()) {
      // Uses the double's exact value and not its shortest text, unlike decimalValue(). The double
      // nearest to 0.1 is not exactly 0.1, so it differs from the decimal 0.1.
      const auto exact = Decimal::exactly(other.doubleValue());
      return exact && *exact == mine;
    }
    return mine == Decimal::fromInteger(other.longLongValue());
  }
  if (ta == Type::Double && tb == Type::Double) return a.doubleValue() == b.doubleValue();
  if (ta == Type::Double) return sameIntegerAndDouble(b.longLongValue(), a.doubleValue());
  if (tb == Type::Double) return sameIntegerAndDouble(a.longLongValue(), b.doubleValue());
  return a.longLongValue() == b.longLongValue();
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // Numbers are handled before the kinds are compared, since 1 and 1.0 are equal but differ in
  // type_.
  if (a.isNumber() && b.isNumber()) return numbersEqual(a, b);
  if (a.type_ != b.type_) return false;
  if (!a.holdsObject()) return true;  // absent, null
  // Saves a deep comparison for copies. It also makes an array that contains NaN equal to its own
  // copies, though not to one built separately from the same numbers.
  if (a.u_.node == b.u_.node) return true;
  switch (a.type_) {
    case Value::Type::Data:
      return a.data() == b.data();
    case Value::Type::String:
      return a.string() == b.string();
    case Value::Type::Array:
      return a.arrayValue() == b.arrayValue();
    case Value::Type::Dictionary:
      return a.dictionary() == b.dictionary();
    default:
      return true;
  }
}

size_t Value::hash() const {
  switch (type_) {
    case Type::Absent:
      return 0;
    case Type::Null:
      return 1;
    case Type::Bool:
    case Type::Integer:
      return hashInteger(u_.i);
    case Type::Double:
      return hashDouble(u_.d);
    case Type::Decimal:
      return hashDecimal(decimal());
    case Type::Data:
      return std::hash<std::string_view>()(bytesOf(data()));
    case Type::String:
      return std::hash<platform::StringView>()(string());
    case Type::Array: {
      // Starting from the size and combining in order makes both the length and the position of
      // the elements count.
      size_t h = 0x9E3779B9u + arrayValue().size();
      for (const Value& element : arrayValue()) h = combine(h, element.hash());
      return h;
    }
    case Type::Dictionary: {
      // Dictionaries are equal whatever their order, so their entries hash in any order.
      size_t sum = 0;
      // Addition makes the order of entries irrelevant, while combine() still ties each key to its
      // own value: {a: b} and {b: a} are hashed from different pairs.
      for (const auto& [key, value] : dictionary()) sum += combine(key.hash(), value.hash());
      return combine(0x7F4A7C15u + dictionary().size(), sum);
    }
  }
  return 0;
}

namespace {

// Names such as a.b/c stay bare; the empty string, a-b and text with a space or a non-ASCII
// character are quoted.
bool needsQuotes(const String& s) {
  if (s.empty()) return true;
  for (char16_t c : s) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                       (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c == u'$' ||
                       c == u'/' || c == u':';
    if (!plain) return true;
  }
  return false;
}

void describe(const Value& v, String& out, int indent, bool nested) {
  // The caller has already placed the cursor, so pad is used for the inner lines and the closing
  // bracket, never for the opening one. An array inside an array closes after 4 spaces.
  const String pad(indent * 4, u' ');
  switch (v.type()) {
    case Value::Type::Absent:
      out += u"(null)";
      break;
    case Value::Type::Null:
      out += u"<null>";
      break;
    case Value::Type::Bool:
    case Value::Type::Integer:
      out += fromAscii(std::to_string(v.longLongValue()));
      break;
    case Value::Type::Double: {
      char buf[40];
      // Sixteen digits hide the usual rounding noise: 0.1 + 0.2 prints as 0.3. So the text does
      // not always read back as the same double.
      std::snprintf(buf, sizeof buf, "%.16g", v.doubleValue());
      out += fromAscii(buf);
      break;
    }
    case Value::Type::Decimal:
      out += fromAscii(v.decimalValue().toString());
      break;
    case Value::Type::Data: {
      static const char hex[] = "0123456789abcdef";
      out += u'<';
      const Data& d = v.data();
      for (size_t i = 0; i < d.size(); ++i) {
        // A space goes before each fourth byte except the first: the bytes 1 to 5 give <01020304
        // 05>.
        if (i > 0 && i % 4 == 0) out += u' ';
        out += static_cast<char16_t>(hex[d[i] >> 4]);
        out += static_cast<char16_t>(hex[d[i] & 15]);
      }
      out += u'>';
      break;
    }
    case Value::Type::String:
      // A string described by itself is printed raw; quoting and escaping apply only inside a
      // container.
      if (nested && needsQuotes(v.string())) {
        out += u'"';
        for (char16_t c : v.string()) {
          if (c == u'"' || c == u'\\') out += u'\\';
          if (c == u'\n') {
            out += u"\\n";
            continue;
          }
          out += c;
        }
        out += u'"';
      } else {
        out += v.string();
      }
      break;
    case Value::Type::Array: {
      out += u"(\n";
      const Array& a = v.arrayValue();
      for (size_t i = 0; i < a.size(); ++i) {
        out += pad + u"    ";
        describe(a[i], out, indent + 1, true);
        // Commas only separate array elements, whereas each dictionary entry ends with its own
        // semicolon.
        if (i + 1 < a.size()) out += u',';
        out += u'\n';
      }
      out += pad + u")";
      break;
    }
    case Value::Type::Dictionary: {
      out += u"{\n";
      for (const auto& [key, value] : v.dictionary()) {
        out += pad + u"    ";
        describe(key, out, indent + 1, true);
        out += u" = ";
        describe(value, out, indent + 1, true);
        out += u";\n";
      }
      out += pad + u"}";
      break;
    }
  }
}

}  // namespace

String Value::description() const {
  String out;
  describe(*this, out, 0, false);
  return out;
}

// ---- Dictionary ----

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const auto& e : entries) set(e.first, e.second);
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
  std::vector<uint32_t> hashes(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) hashes[i] = keyHash(entries[i].first);
  return fromEntries(std::move(entries), hashes.data());
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries, const uint32_t* hashes) {
  return fromEntries(entries.data(), entries.size(), hashes);
}

// Each hashes[i] must be keyHash() of that entry's key. A wrong one lets a repeated key through as
// new, or files it where a later lookup will not find it.
Dictionary Dictionary::fromEntries(Entry* entries, size_t count, const uint32_t* hashes) {
  Dictionary dict;
  const bool complete = std::all_of(entries, entries + count, [](const Entry& e) {
    return !e.first.isAbsent() && !e.second.isAbsent();
  });
  if (complete && count <= kIndexThreshold) {
    // A handful of keys: a repeated one is looked for only where a filter of the hashes'
    // top bits (two words, six bits each, kept in registers) has seen both before, by hash
    // first.
    const auto sameKey = [&](size_t i, size_t j) {
      // Equal keys have equal hashes, so a difference settles it without touching the keys.
      if (hashes[i] != hashes[j]) return false;
      const Value& a = entries[i].first;
      const Value& b = entries[j].first;
      if (a.isString() && b.isString()) {  // the usual keys, often one shared string
        const String& x = a.string();
        const String& y = b.string();
        return &x == &y || x == y;
      }
      return a == b;
    };
    uint64_t seenHigh = 0;
    uint64_t seenLow = 0;
    bool repeated = false;
    for (size_t i = 0; i < count && !repeated; ++i) {
      // The hash 0x04100000 sets bit 1 in both words: its top six bits are 1 and the next six are
      // 1. A real repeat finds both its bits set and cannot be missed; a chance match only costs
      // the comparisons below.
      const uint64_t high = uint64_t{1} << (hashes[i] >> 26);
      const uint64_t low = uint64_t{1} << ((hashes[i] >> 20) & 63);
      if ((seenHigh & high) && (seenLow & low))
        for (size_t j = 0; j < i && !repeated; ++j) repeated = sameKey(i, j);
      seenHigh |= high;
      seenLow |= low;
    }
    if (!repeated) {
      // No index is built, since find() scans a dictionary of this size.
      dict.entries_.assign(std::make_move_iterator(entries),
                           std::make_move_iterator(entries + count));
      return dict;
    }
  }
  if (!complete || count <= kIndexThreshold) {
    // Reached with an absent part or a repeated key, both of which set() handles. Its parameters
    // are taken by value, so the entry is left absent even when set() refuses it.
    for (size_t i = 0; i < count; ++i)
      dict.set(std::move(entries[i].first), std::move(entries[i].second));
    return dict;
  }
  // Indexed from the start; a repeated key's value goes to the earlier entry.
  dict.entries_.reserve(count);
  // 17 entries give bit_ceil(34) = 64 slots. A power of two lets the mask stand in for a modulo,
  // and with at least half the slots empty each probe ends.
  dict.index_.assign(std::bit_ceil(count * 2), 0);
  const size_t mask = dict.index_.size() - 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t hash = hashes[i];
    size_t slot = hash & mask;
    size_t earlier = npos;
    for (; dict.index_[slot] != 0; slot = (slot + 1) & mask) {
      const uint64_t entry = dict.index_[slot];
      const size_t position = static_cast<uint32_t>(entry) - 1;
      if (static_cast<uint32_t>(entry >> 32) == hash &&
          dict.entries_[position].first == entries[i].first) {
        earlier = position;
        break;
      }
    }
    if (earlier != npos) {
      // For a = 1, b = 2, a = 3 the result is a = 3, b = 2: the first place and key stay, the last
      // value wins.
      dict.entries_[earlier].second = std::move(entries[i].second);
      entries[i].first = Value();  // every entry is left absent
      continue;
    }
    // Read before the push, size() is the new entry's position. The + 1 keeps a used slot from
    // being 0 even when the hash and position are both 0.
    dict.index_[slot] = (uint64_t{hash} << 32) | (dict.entries_.size() + 1);
    dict.entries_.push_back(std::move(entries[i]));
  }
  return dict;
}

void Dictionary::reserve(size_t n) {
  entries_.reserve(n);
}

uint32_t Dictionary::keyHash(const Value& key) {
  const uint64_t h = mix(key.hash());
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Without an index the hash is not looked at, so callers then pass 0 and skip hashing the key.
size_t Dictionary::find(const Value& key, uint32_t hash) const {
  if (index_.empty()) {
    if (key.isString()) {  // the usual keys: only a string of the same length can match
      const String& text = key.string();
      for (size_t i = 0; i < entries_.size(); ++i) {
        const Value& k = entries_[i].first;
        if (k.isString() && k.string().size() == text.size() &&
            (&k.string() == &text || k.string() == text))
          return i;
      }
      return npos;
    }
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }
  const size_t mask = index_.size() - 1;
  // Probing runs on from the hash's slot and wraps at the end. It stops at the first empty slot,
  // so the index must never be full and a slot must not simply be zeroed to remove an entry.
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = index_[slot];
    if (entry == 0) return npos;
    const auto position = static_cast<uint32_t>(entry) - 1;
    if (static_cast<uint32_t>(entry >> 32) == hash && entries_[position].first == key)
      return position;
  }
}

// Does not look for the key, so the caller must know it is not filed yet, and a slot must be free.
void Dictionary::indexEntry(uint32_t hash, uint32_t position) {
  const size_t mask = index_.size() - 1;
  size_t slot = hash & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = (uint64_t{hash} << 32) | (position + 1);
}

bool Dictionary::set(Value key, Value value) {
  // Because no absent value is ever stored, get() can use absent to mean that the key is missing.
  if (key.isAbsent() || value.isAbsent()) return false;
  // Only an indexed dictionary, or one about to be, needs the key's hash.
  const uint32_t hash = !index_.empty() || entries_.size() >= kIndexThreshold ? keyHash(key) : 0;
  const size_t at = find(key, hash);
  if (at != npos) {
    entries_[at].second = std::move(value);
    return true;
  }
  entries_.emplace_back(std::move(key), std::move(value));
  if (index_.empty()) {
    // The 17th entry is the one that brings the index into being, with all the keys hashed at that
    // point.
    if (entries_.size() > kIndexThreshold) rebuildIndex();
    return true;
  }
  if (entries_.size() * 2 > index_.size()) {
    // Twice the slots; the hashes kept in the old ones place every entry again.
    decltype(index_) old(index_.size() * 2, 0);
    // With 64 slots the 33rd entry leads here and the index grows to 128. The new entry is not in
    // the old slots, so it is filed separately after the loop.
    old.swap(index_);
    for (const uint64_t entry : old)
      if (entry != 0)
        indexEntry(static_cast<uint32_t>(entry >> 32), static_cast<uint32_t>(entry) - 1);
  }
  indexEntry(hash, static_cast<uint32_t>(entries_.size() - 1));
  return true;
}

// The reference points into the entries, so it holds only until the dictionary is next changed.
const Value& Dictionary::get(const Value& key) const {
  const size_t at = find(key, index_.empty() ? 0 : keyHash(key));
  return at == npos ? kAbsent : entries_[at].second;
}

const Dictionary::Entry* Dictionary::entryFor(const Value& key) const {
  const size_t at = find(key, index_.empty() ? 0 : keyHash(key));
  return at == npos ? nullptr : &entries_[at];
}

bool Dictionary::remove(const Value& key) {
  const size_t at = find(key, index_.empty() ? 0 : keyHash(key));
  if (at == npos) return false;
  entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(at));
  // Erasing moves each later entry down by one, which makes the positions in the index wrong.
  // Removal therefore takes linear time and, while more than 16 entries remain, hashes their keys
  // again.
  rebuildIndex();
  return true;
}

void Dictionary::clear() {
  entries_.clear();
  // Positions left in the index would point past the emptied entries.
  index_.clear();
}

void Dictionary::rebuildIndex() {
  // Cleared before the size test, so a dictionary that has shrunk to 16 entries goes back to
  // scanning.
  index_.clear();
  if (entries_.size() <= kIndexThreshold) return;
  index_.assign(std::bit_ceil(entries_.size() * 2), 0);
  for (size_t i = 0; i < entries_.size(); ++i)
    indexEntry(keyHash(entries_[i].first), static_cast<uint32_t>(i));
}

// Keys are unique within a dictionary, so with equal sizes it is enough to find each of a's
// entries in b; the order of insertion does not matter.
bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value& other = b.get(key);
    if (other.isAbsent() || !(other == value)) return false;
  }
  return true;
}

}  // namespace platform
