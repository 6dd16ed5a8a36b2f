/*
 * Reads a packet element by element and turns each mismatch into a PacketFormatError whose text
 * names what was expected and what was found. The constructor accepts nothing but an array; after
 * that the strict getters fetch through element(), which checks the bounds, then test the kind and
 * only then convert. The optional getters ask has() first and hand a present element to the strict
 * getter, so both report a wrong kind in the same way. Getters that return references point into
 * the packet's storage and copy nothing.
 */
#include "core/StrictPacketReader.h"

#include <limits>

namespace ombrix {

namespace {

// Names the kind for error texts only. The return after the switch answers for a type value that
// no case lists.
const char16_t* kindName(const platform::Value& v) {
  switch (v.type()) {
    case platform::Value::Type::Absent:
      return u"nothing";
    case platform::Value::Type::Null:
      return u"null";
    case platform::Value::Type::Bool:
      return u"boolean";
    case platform::Value::Type::Integer:
      return u"integer";
    case platform::Value::Type::Double:
      return u"double";
    case platform::Value::Type::Decimal:
      return u"decimal";
    case platform::Value::Type::Data:
      return u"data";
    case platform::Value::Type::String:
      return u"string";
    case platform::Value::Type::Array:
      return u"array";
    case platform::Value::Type::Dictionary:
      return u"dictionary";
  }
  return u"unknown";
}

// Shared by longLongAt, and through it intAt, and by boolAt, so these accept the same two kinds
// and a flag may arrive as a number or as a boolean.
bool isIntegerKind(const platform::Value& v) {
  return v.isInteger() || v.isBool();
}

}  // namespace

PacketFormatError::PacketFormatError(platform::String reason)
    : platform::Exception(u"PacketFormatException", std::move(reason)) {}

StrictPacketReader::StrictPacketReader(const platform::Value& packet) : packet_(packet) {
  if (!packet_.isArray())
    throw PacketFormatError(
        platform::format(u"expected an array, found %@", platform::String(kindName(packet_))));
  // Taken from the member and not from the parameter, so the pointer does not depend on the
  // caller's object.
  array_ = &packet_.arrayValue();
}

const platform::Value& StrictPacketReader::element(int32_t index) const {
  // The sign is tested before the cast to size_t, which would turn -1 into a huge index. With
  // three elements, index 3 raises.
  if (index < 0 || index >= count())
    throw PacketFormatError(
        platform::format(u"element %d is missing (the packet has %d)", index, count()));
  return (*array_)[static_cast<size_t>(index)];
}

// Callers have already fetched the element, so the second element() call here passes its bounds
// check and serves just to name the kind found.
void StrictPacketReader::wrongKind(int32_t index, const char16_t* expected) const {
  throw PacketFormatError(platform::format(u"element %d: expected %@, found %@", index,
                                           platform::String(expected),
                                           platform::String(kindName(element(index)))));
}

// Never raises: a negative index or one past the end simply answers false.
bool StrictPacketReader::has(int32_t index) const {
  return index >= 0 && index < count() && !(*array_)[static_cast<size_t>(index)].isNull();
}

int64_t StrictPacketReader::longLongAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!isIntegerKind(v)) wrongKind(index, u"integer");
  return v.longLongValue();
}

int32_t StrictPacketReader::intAt(int32_t index) const {
  const int64_t n = longLongAt(index);
  // Compared in 64 bits before narrowing: 2147483647 passes, while 2147483648 raises instead of
  // wrapping to a negative number.
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw PacketFormatError(
        platform::format(u"element %d (%lld) is outside the 32-bit range", index, n));
  return static_cast<int32_t>(n);
}

double StrictPacketReader::doubleAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!v.isNumber()) wrongKind(index, u"number");
  return v.doubleValue();
}

bool StrictPacketReader::boolAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!isIntegerKind(v)) wrongKind(index, u"boolean");
  return v.boolValue();
}

const platform::String& StrictPacketReader::stringAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!v.isString()) wrongKind(index, u"string");
  return v.string();
}

const platform::Data& StrictPacketReader::dataAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!v.isData()) wrongKind(index, u"data");
  return v.data();
}

const platform::Array& StrictPacketReader::arrayAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!v.isArray()) wrongKind(index, u"array");
  return v.arrayValue();
}

const platform::Dictionary& StrictPacketReader::dictionaryAt(int32_t index) const {
  const platform::Value& v = element(index);
  if (!v.isDictionary()) wrongKind(index, u"dictionary");
  return v.dictionary();
}

const platform::Value& StrictPacketReader::objectAt(int32_t index) const {
  const platform::Value& v = element(index);
  // A missing element has already raised in element(), so null is the one case left to refuse.
  if (v.isNull()) wrongKind(index, u"value");
  return v;
}

std::optional<int32_t> StrictPacketReader::optionalIntAt(int32_t index) const {
  // In a packet of two elements whose second is null, indexes 1 and 2 both give nullopt. A present
  // integer outside the 32-bit range still raises, through intAt.
  if (!has(index)) return std::nullopt;
  return intAt(index);
}

std::optional<platform::String> StrictPacketReader::optionalStringAt(int32_t index) const {
  if (!has(index)) return std::nullopt;
  return stringAt(index);
}

}  // namespace ombrix
