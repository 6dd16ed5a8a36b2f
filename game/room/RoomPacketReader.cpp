/*
 * Looks elements up by index with a bounds check: the typed readers go through objectAt(), which
 * answers a miss with an absent value, while required() throws.
 */
#include "game/room/RoomPacketReader.h"

#include "core/StrictPacketReader.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {
// What a missing element reads as.
const platform::Value kRoomElementMissing;
}  // namespace

RoomPacketReader::RoomPacketReader(const platform::Value& packet) : packet_(packet) {}

// A reference is returned, so a miss answers the constant above and not a temporary. With three
// elements, -1 and 3 are misses and 2 is the last hit.
const platform::Value& RoomPacketReader::objectAt(int32_t index) const {
  if (index < 0 || index >= count()) return kRoomElementMissing;
  return array()[static_cast<size_t>(index)];
}

platform::String RoomPacketReader::stringAt(int32_t index) const {
  const platform::Value& element = objectAt(index);
  return element.isString() ? element.string() : platform::String();
}

const platform::Array& RoomPacketReader::arrayAt(int32_t index) const {
  // A value of another kind answers the shared empty array.
  return objectAt(index).arrayValue();
}

const platform::Data* RoomPacketReader::dataAt(int32_t index) const {
  const platform::Value& element = objectAt(index);
  return element.isData() ? &element.data() : nullptr;
}

// Only the position is checked, not the kind: a number passes where the caller expects text.
const platform::Value& RoomPacketReader::required(int32_t index) const {
  if (index < 0 || index >= count())
    throw PacketFormatError(
        platform::format(u"element %d is missing (the array has %d)", index, count()));
  return array()[static_cast<size_t>(index)];
}

}  // namespace ombrix
