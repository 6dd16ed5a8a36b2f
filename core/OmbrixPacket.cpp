/*
 * Builds a packet's array by appending in call order, so the command number must go in first.
 */
#include "core/OmbrixPacket.h"

#include <utility>

namespace ombrix {

OmbrixPacket::OmbrixPacket() : array_(platform::Array()) {}

OmbrixPacket::OmbrixPacket(int32_t cmd) : OmbrixPacket() {
  addInt(cmd);
}

void OmbrixPacket::addInt(int32_t value) {
  array_.mutableArray().emplace_back(value);
}

void OmbrixPacket::addObject(platform::Value object) {
  if (object.isAbsent()) object = platform::kNull;
  array_.mutableArray().push_back(std::move(object));
}

void OmbrixPacket::addObjects(std::initializer_list<platform::Value> objects) {
  for (const platform::Value& object : objects) {
    // Unlike in addObject, an absent value ends the list here: {a, absent, b} appends only a.
    if (object.isAbsent()) break;
    array_.mutableArray().push_back(object);
  }
}

}  // namespace ombrix
