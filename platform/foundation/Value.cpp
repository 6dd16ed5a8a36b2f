#include "platform/foundation/Value.h"

#include <cmath>
#include <cstdio>

namespace platform {

namespace {
const Data kEmptyData;
const String kEmptyString;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Value kAbsent;

template <class T>
Value::Type typeOf();
template <>
Value::Type typeOf<Data>() { return Value::Type::Data; }
template <>
Value::Type typeOf<String>() { return Value::Type::String; }
template <>
Value::Type typeOf<Array>() { return Value::Type::Array; }
template <>
Value::Type typeOf<Dictionary>() { return Value::Type::Dictionary; }

template <class T>
const T& emptyOf();
template <>
const Data& emptyOf<Data>() { return kEmptyData; }
template <>
const String& emptyOf<String>() { return kEmptyString; }
template <>
const Array& emptyOf<Array>() { return kEmptyArray; }
template <>
const Dictionary& emptyOf<Dictionary>() { return kEmptyDictionary; }

// An integral double hashes like the integer it equals, so equal numbers hash alike.
size_t hashNumber(double d) {
  if (d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return std::hash<int64_t>()(static_cast<int64_t>(d));
  return std::hash<double>()(d);
}
}  // namespace

const Value& absentValue() { return kAbsent; }

Value::Value(platform::Data data) : type_(Type::Data), obj_(std::make_shared<platform::Data>(std::move(data))) {}
Value::Value(platform::String text)
    : type_(Type::String), obj_(std::make_shared<platform::String>(std::move(text))) {}
Value::Value(platform::Array array)
    : type_(Type::Array), obj_(std::make_shared<platform::Array>(std::move(array))) {}
Value::Value(platform::Dictionary dict)
    : type_(Type::Dictionary), obj_(std::make_shared<platform::Dictionary>(std::move(dict))) {}

Value Value::array(std::initializer_list<Value> items) { return Value(platform::Array(items)); }

template <class T>
const T& Value::get() const {
  if (type_ != typeOf<T>()) return emptyOf<T>();
  return *static_cast<const T*>(obj_.get());
}

template <class T>
T& Value::getMutable() {
  if (type_ != typeOf<T>()) {  // becomes an empty value of the asked kind
    type_ = typeOf<T>();
    obj_ = std::make_shared<T>();
  } else if (obj_.use_count() > 1) {
    obj_ = std::make_shared<T>(*static_cast<const T*>(obj_.get()));
  }
  return *static_cast<T*>(obj_.get());
}

const platform::Data& Value::data() const { return get<platform::Data>(); }
const platform::String& Value::string() const { return get<platform::String>(); }
const platform::Array& Value::arrayValue() const { return get<platform::Array>(); }
const platform::Dictionary& Value::dictionary() const { return get<platform::Dictionary>(); }
platform::Data& Value::mutableData() { return getMutable<platform::Data>(); }
platform::String& Value::mutableString() { return getMutable<platform::String>(); }
platform::Array& Value::mutableArray() { return getMutable<platform::Array>(); }
platform::Dictionary& Value::mutableDictionary() { return getMutable<platform::Dictionary>(); }

int64_t Value::longLongValue() const {
  switch (type_) {
    case Type::Bool:
    case Type::Integer:
      return u_.i;
    case Type::Double: {
      const double d = u_.d;
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  if (type_ == Type::Double) return u_.d;
  return static_cast<double>(longLongValue());
}

size_t Value::count() const {
  if (type_ == Type::Array) return arrayValue().size();
  if (type_ == Type::Dictionary) return dictionary().size();
  return 0;
}

const Value& Value::operator[](size_t index) const {
  const auto& a = arrayValue();
  return index < a.size() ? a[index] : kAbsent;
}

const Value& Value::operator[](const Value& key) const { return dictionary().get(key); }

bool operator==(const Value& a, const Value& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.type_ == Value::Type::Double || b.type_ == Value::Type::Double) return a.doubleValue() == b.doubleValue();
    return a.u_.i == b.u_.i;
  }
  if (a.type_ != b.type_) return false;
  if (a.obj_ == b.obj_) return true;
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
      return true;  // absent, null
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
      return std::hash<int64_t>()(u_.i);
    case Type::Double:
      return hashNumber(u_.d);
    case Type::Data:
      return std::hash<std::string_view>()(bytesOf(data()));
    case Type::String:
      return std::hash<platform::StringView>()(string());
    case Type::Array:
      return 0x9e3779b9u + arrayValue().size();
    case Type::Dictionary:
      return 0x7f4a7c15u + dictionary().size();
  }
  return 0;
}

namespace {

bool needsQuotes(const String& s) {
  if (s.empty()) return true;
  for (char16_t c : s) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'.' || c == u'$' || c == u'/' || c == u':';
    if (!plain) return true;
  }
  return false;
}

void describe(const Value& v, String& out, int indent, bool nested) {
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
      std::snprintf(buf, sizeof buf, "%.16g", v.doubleValue());
      out += fromAscii(buf);
      break;
    }
    case Value::Type::Data: {
      static const char hex[] = "0123456789abcdef";
      out += u'<';
      const Data& d = v.data();
      for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += u' ';
        out += static_cast<char16_t>(hex[d[i] >> 4]);
        out += static_cast<char16_t>(hex[d[i] & 15]);
      }
      out += u'>';
      break;
    }
    case Value::Type::String:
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

void Dictionary::reserve(size_t n) { entries_.reserve(n); }

size_t Dictionary::find(const Value& key) const {
  if (index_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].first == key) return i;
    return npos;
  }
  auto [lo, hi] = index_.equal_range(key.hash());
  for (auto it = lo; it != hi; ++it)
    if (entries_[it->second].first == key) return it->second;
  return npos;
}

bool Dictionary::set(Value key, Value value) {
  if (key.isAbsent() || value.isAbsent()) return false;
  const size_t at = find(key);
  if (at != npos) {
    entries_[at].second = std::move(value);
    return true;
  }
  const size_t h = key.hash();
  entries_.emplace_back(std::move(key), std::move(value));
  if (!index_.empty()) {
    index_.emplace(h, static_cast<uint32_t>(entries_.size() - 1));
  } else if (entries_.size() > kIndexThreshold) {
    rebuildIndex();
  }
  return true;
}

const Value& Dictionary::get(const Value& key) const {
  const size_t at = find(key);
  return at == npos ? kAbsent : entries_[at].second;
}

bool Dictionary::remove(const Value& key) {
  const size_t at = find(key);
  if (at == npos) return false;
  entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(at));
  rebuildIndex();
  return true;
}

void Dictionary::clear() {
  entries_.clear();
  index_.clear();
}

void Dictionary::rebuildIndex() {
  index_.clear();
  if (entries_.size() <= kIndexThreshold) return;
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first.hash(), static_cast<uint32_t>(i));
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [key, value] : a) {
    const Value& other = b.get(key);
    if (other.isAbsent() || !(other == value)) return false;
  }
  return true;
}

}  // namespace platform
