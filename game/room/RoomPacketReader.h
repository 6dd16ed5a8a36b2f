#pragma once
// How the game room reads a server packet or a script's request array: element by element,
// each with the default the room acts on when the element is missing or of another kind (a
// number reads 0, a text empty, an array empty, anything else absent), so that a packet
// short of an optional element still does what it always did.
//
// An element the room cannot do without (one it would show, send or hand to the script as
// nothing) is read with required(), which raises the core's PacketFormatError. The command
// handler's guard logs that and drops the packet, so a handler reads its required elements
// before it acts on any.
//
// The elements answered by reference live in the packet's storage: they last as long as the
// packet or the reader does.
#include <cstdint>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class RoomPacketReader {
 public:
  // Anything but an array reads as an empty one.
  explicit RoomPacketReader(const platform::Value& packet);

  int32_t count() const { return static_cast<int32_t>(array().size()); }

  // The element as it is: absent when missing (the null object stays null).
  const platform::Value& objectAt(int32_t index) const;
  // A number's intValue (32-bit truncation); 0 when missing or not a number (text too).
  int32_t intAt(int32_t index) const { return objectAt(index).intValue(); }
  // The text; empty when missing or not text.
  platform::String stringAt(int32_t index) const;
  // The array; empty when missing or not an array.
  const platform::Array& arrayAt(int32_t index) const;
  // The bytes; nullptr when missing or not data.
  const platform::Data* dataAt(int32_t index) const;
  // A nested array, read the same way (empty when missing or not an array).
  RoomPacketReader recordAt(int32_t index) const { return RoomPacketReader(objectAt(index)); }

  // The element, which must be there (the null object counts); PacketFormatError when it is
  // missing.
  const platform::Value& required(int32_t index) const;

 private:
  const platform::Array& array() const { return packet_.arrayValue(); }

  platform::Value packet_;  // shares the packet's storage
};

}  // namespace ombrix
