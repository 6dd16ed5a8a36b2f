/*
 * Reads the elements of one packet by index, with two paths for bad input. Lenient reads go
 * through objectAt, which turns an index outside the array into a shared absent value, so each
 * read only has to test the kind. Strict reads go through required, which throws for such an
 * index, and then hand a mismatch to wrongKind, which throws with both kinds named. The optional
 * and checked reads combine the two: a missing element is tolerated, a wrong kind is not.
 */
#include "core/PacketReader.h"

#include <limits>

#include "platform/foundation/Format.h"

namespace ombrix {

namespace {

// What a missing element reads as.
const platform::Value kElementMissing;

// Supplies the "found" half of the wrongKind message; no read decides anything by these names.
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

// Shared by the strict integer and boolean reads, so either kind of value satisfies both.
bool isIntegerKind(const platform::Value& v) {
  return v.isInteger() || v.isBool();
}

}  // namespace

PacketFormatError::PacketFormatError(platform::String reason)
    : platform::Exception(u"PacketFormatException", std::move(reason)) {}

PacketReader::PacketReader(const platform::Value& packet) : packet_(packet) {}

// An index outside the array comes back from objectAt as absent, so this needs no bounds check of
// its own.
bool PacketReader::has(int32_t index) const {
  return !objectAt(index).isAbsent() && !objectAt(index).isNull();
}

// The result is a reference, so the missing case needs an object that outlives the call; the
// file-level constant provides it.
const platform::Value& PacketReader::objectAt(int32_t index) const {
  if (index < 0 || index >= count()) return kElementMissing;
  return array()[static_cast<size_t>(index)];
}

int32_t PacketReader::intAt(int32_t index, int32_t missing) const {
  const platform::Value& element = objectAt(index);
  return element.isNumber() ? element.intValue() : missing;
}

platform::String PacketReader::stringAt(int32_t index) const {
  const platform::Value& element = objectAt(index);
  return element.isString() ? element.string() : platform::String();
}

const platform::Array& PacketReader::arrayAt(int32_t index) const {
  // A value of another kind answers the shared empty array.
  return objectAt(index).arrayValue();
}

const platform::Data* PacketReader::dataAt(int32_t index) const {
  const platform::Value& element = objectAt(index);
  return element.isData() ? &element.data() : nullptr;
}

const platform::Value& PacketReader::required(int32_t index) const {
  // With three elements, index 3 gives "element 3 is missing (the packet has 3)".
  if (index < 0 || index >= count())
    throw PacketFormatError(
        platform::format(u"element %d is missing (the packet has %d)", index, count()));
  return array()[static_cast<size_t>(index)];
}

// Never returns, which lets callers use the value straight after their kind test. The element is
// fetched again through required, so callers must have established that the index exists.
void PacketReader::wrongKind(int32_t index, const char16_t* expected) const {
  throw PacketFormatError(platform::format(u"element %d: expected %@, found %@", index,
                                           platform::String(expected),
                                           platform::String(kindName(required(index)))));
}

const platform::Value& PacketReader::requiredObject(int32_t index) const {
  const platform::Value& v = required(index);
  if (v.isNull()) wrongKind(index, u"value");
  return v;
}

int64_t PacketReader::requiredLongLong(int32_t index) const {
  const platform::Value& v = required(index);
  if (!isIntegerKind(v)) wrongKind(index, u"integer");
  return v.longLongValue();
}

// The value is taken at 64 bits first so that the range can be tested before narrowing: 2147483647
// passes, while 2147483648 raises instead of wrapping to a negative number.
int32_t PacketReader::requiredInt(int32_t index) const {
  const int64_t n = requiredLongLong(index);
  if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
    throw PacketFormatError(
        platform::format(u"element %d (%lld) is outside the 32-bit range", index, n));
  return static_cast<int32_t>(n);
}

double PacketReader::requiredDouble(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isNumber()) wrongKind(index, u"number");
  return v.doubleValue();
}

bool PacketReader::requiredBool(int32_t index) const {
  const platform::Value& v = required(index);
  if (!isIntegerKind(v)) wrongKind(index, u"boolean");
  return v.boolValue();
}

const platform::String& PacketReader::requiredString(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isString()) wrongKind(index, u"string");
  return v.string();
}

const platform::Data& PacketReader::requiredData(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isData()) wrongKind(index, u"data");
  return v.data();
}

const platform::Array& PacketReader::requiredArray(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isArray()) wrongKind(index, u"array");
  return v.arrayValue();
}

const platform::Dictionary& PacketReader::requiredDictionary(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isDictionary()) wrongKind(index, u"dictionary");
  return v.dictionary();
}

// The bounds test comes first because only a missing element may take the default. In a packet of
// two elements, index 2 gives `missing`, but a string at index 1 raises.
int32_t PacketReader::checkedIntAt(int32_t index, int32_t missing) const {
  if (index < 0 || index >= count()) return missing;
  const platform::Value& v = array()[static_cast<size_t>(index)];
  if (!v.isNumber()) wrongKind(index, u"number");
  return v.intValue();
}

// The nested reader counts from its own element 0, so errors it raises give positions within the
// record, not within the outer packet.
PacketReader PacketReader::requiredRecord(int32_t index) const {
  const platform::Value& v = required(index);
  if (!v.isArray()) wrongKind(index, u"array");
  return PacketReader(v);
}

// Once has() has ruled out missing and null, the strict read applies in full, including its 32-bit
// range check.
std::optional<int32_t> PacketReader::optionalInt(int32_t index) const {
  if (!has(index)) return std::nullopt;
  return requiredInt(index);
}

std::optional<platform::String> PacketReader::optionalString(int32_t index) const {
  if (!has(index)) return std::nullopt;
  return requiredString(index);
}

}  // namespace ombrix
