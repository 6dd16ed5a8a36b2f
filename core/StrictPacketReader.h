#pragma once
// Strict reading of an incoming packet (an array whose element 0 is the command number): each
// element is asked for with the kind it must have, and an element that is missing or of
// another kind raises PacketFormatError. A command handler reads the whole packet inside
// handlePacketStrictly(), which catches that one error, logs it and ends the command, so a
// malformed packet never gets half handled.
//
// The lenient readers (ArrayCategories, DictionaryCategories) stay where a command reads
// defaults for missing elements on purpose.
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

class StrictPacketReader {
 public:
  // Raises when the packet is not an array.
  explicit StrictPacketReader(const platform::Value& packet);

  int32_t count() const { return static_cast<int32_t>(array_->size()); }
  // True when the element exists and is not the null object.
  bool has(int32_t index) const;

  // Integers: an integer (or boolean) number; a double is the wrong kind. intAt also raises
  // for a value outside the 32-bit range.
  int32_t intAt(int32_t index) const;
  int64_t longLongAt(int32_t index) const;
  // Any number.
  double doubleAt(int32_t index) const;
  // A boolean or an integer number.
  bool boolAt(int32_t index) const;
  const platform::String& stringAt(int32_t index) const;
  const platform::Data& dataAt(int32_t index) const;
  const platform::Array& arrayAt(int32_t index) const;
  const platform::Dictionary& dictionaryAt(int32_t index) const;
  // Any value but the null object.
  const platform::Value& objectAt(int32_t index) const;

  // Optional elements: absent when the element is missing or the null object; present but of
  // another kind still raises.
  std::optional<int32_t> optionalIntAt(int32_t index) const;
  std::optional<platform::String> optionalStringAt(int32_t index) const;

 private:
  const platform::Value& element(int32_t index) const;
  [[noreturn]] void wrongKind(int32_t index, const char16_t* expected) const;

  platform::Value packet_;  // keeps the array alive (values share their storage)
  const platform::Array* array_;
};

// Runs `body(reader)` over the packet. A PacketFormatError ends it: logged at WARN with the
// handler's name, and false is returned. Other exceptions pass through.
template <class Body>
bool handlePacketStrictly(const char16_t* handler, const platform::Value& packet, Body&& body) {
  try {
    const StrictPacketReader reader(packet);
    body(reader);
    return true;
  } catch (const PacketFormatError& e) {
    OMX_LOG_WARN("%@: malformed packet %@: %@", platform::String(handler), packet, e.reason());
    return false;
  }
}

}  // namespace ombrix
