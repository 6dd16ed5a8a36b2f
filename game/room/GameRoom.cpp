/*
 * Builds rooms by value, either as a copy of another or from nine consecutive array elements.
 */
#include "game/room/GameRoom.h"

namespace ombrix {

// The mutex cannot be copied, so the copy gets its own and reads the name through name(), under
// the other's lock.
GameRoom::GameRoom(const GameRoom& other)
    : roomId(other.roomId),
      subSize(other.subSize),
      parentId(other.parentId),
      ischat(other.ischat),
      attribute(other.attribute),
      maxUser(other.maxUser),
      single(other.single),
      multiple(other.multiple),
      isSingleGame(other.isSingleGame),
      name_(other.name()) {}

GameRoom GameRoom::newFromArray(const platform::Value& array, size_t start) {
  GameRoom room;
  const auto at = [&](size_t i) -> const platform::Value& { return array[start + i]; };
  room.roomId = at(0).intValue();
  // Anything but a string leaves the name empty.
  if (at(1).isString()) room.setName(at(1).string());
  room.subSize = at(2).intValue();
  room.parentId = at(3).intValue();
  room.ischat = at(4).intValue();
  room.attribute = at(5).intValue();
  room.maxUser = at(6).intValue();
  room.single = at(7).intValue();
  room.multiple = at(8).intValue();
  return room;
}

}  // namespace ombrix
