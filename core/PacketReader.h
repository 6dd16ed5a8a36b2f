#pragma once
// How a command handler reads an incoming packet (an array whose element 0 is the command
// number), or an array of the same shape that travels with one (a record inside a packet, a
// script's request). Each element is read one of two ways:
//
// - leniently, as the handler acts on an element that is missing or of another kind: a
//   number reads as the given default (0 unless said otherwise), a text empty, an array
//   empty, data as none and anything else absent;
// - strictly (the required... reads): an element that is missing or of another kind raises
//   PacketFormatError. A handler that reads strictly runs inside handlePacketStrictly() (or
//   a guard of its own that catches that error), which logs it and ends the command, so a
//   handler reads its required elements before it acts on any and a malformed packet never
//   gets half handled.
//
// Anything but an array reads as an empty one. The elements answered by reference live in
// the packet's storage: they last as long as the packet or the reader does.
#include <cstdint>
#include <optional>

#include "core/Tracer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The one error of strict packet reading. Its name is "PacketFormatException".
class PacketFormatError : public platform::Exception {
 public:
  explicit PacketFormatError(platform::String reason);
};

class PacketReader {
 public:
  explicit PacketReader(const platform::Value& packet);

  int32_t count() const { return static_cast<int32_t>(array().size()); }
  // True when the element exists and is not the null object.
  bool has(int32_t index) const;

  // Lenient reads.
  // The element as it is: absent when missing (the null object stays null).
  const platform::Value& objectAt(int32_t index) const;
  // A number's intValue (32-bit truncation); the default when missing or not a number (a
  // text holding digits too).
  int32_t intAt(int32_t index, int32_t missing = 0) const;
  // The text; empty when missing or not text.
  platform::String stringAt(int32_t index) const;
  // The array; empty when missing or not an array.
  const platform::Array& arrayAt(int32_t index) const;
  // The bytes; nullptr when missing or not data.
  const platform::Data* dataAt(int32_t index) const;
  // A nested array, read the same way (empty when missing or not an array).
  PacketReader recordAt(int32_t index) const { return PacketReader(objectAt(index)); }

  // Strict reads.
  // The element, which must be there (the null object counts).
  const platform::Value& required(int32_t index) const;
  // Any value but the null object.
  const platform::Value& requiredObject(int32_t index) const;
  // Integers: an integer (or boolean) number; a double is the wrong kind. requiredInt also
  // raises for a value outside the 32-bit range.
  int32_t requiredInt(int32_t index) const;
  int64_t requiredLongLong(int32_t index) const;
  // Any number.
  double requiredDouble(int32_t index) const;
  // A boolean or an integer number.
  bool requiredBool(int32_t index) const;
  const platform::String& requiredString(int32_t index) const;
  const platform::Data& requiredData(int32_t index) const;
  const platform::Array& requiredArray(int32_t index) const;
  const platform::Dictionary& requiredDictionary(int32_t index) const;
  // Optional elements: none when the element is missing or the null object; present but of
  // another kind still raises.
  std::optional<int32_t> optionalInt(int32_t index) const;
  std::optional<platform::String> optionalString(int32_t index) const;
  // For commands whose integers may be left off the end: `missing` when the packet has no
  // such element; any number reads as intAt reads it (a double or a value beyond 32 bits
  // truncates); anything else there, the null object too, raises.
  int32_t checkedIntAt(int32_t index, int32_t missing) const;
  // A nested array that must be there, read the same way.
  PacketReader requiredRecord(int32_t index) const;

 private:
  const platform::Array& array() const { return packet_.arrayValue(); }
  [[noreturn]] void wrongKind(int32_t index, const char16_t* expected) const;

  platform::Value packet_;  // shares the packet's storage
};

// Runs `body(reader)` over the packet. A PacketFormatError ends it: logged at WARN with the
// handler's name, and false is returned. Other exceptions pass through.
template <class Body>
bool handlePacketStrictly(const char16_t* handler, const platform::Value& packet, Body&& body) {
  try {
    const PacketReader reader(packet);
    body(reader);
    return true;
  } catch (const PacketFormatError& e) {
    OMX_LOG_WARN("%@: malformed packet %@: %@", platform::String(handler), packet, e.reason());
    return false;
  }
}

}  // namespace ombrix
