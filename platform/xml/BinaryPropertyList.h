#pragma once
// Binary property lists ("bplist00"), read into plain values with the XML reader's kinds
// (PropertyList.h): a date reads as a double of seconds since 1970, an identifier (UID) as its
// integer. Every offset and count is checked against the bytes; objects nest at most 512 deep,
// so a container that holds itself is refused. Anything malformed gives nothing.
// Threads: pure functions.
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace platform::xml {

bool isBinaryPropertyList(const Data& bytes);
std::optional<Value> readBinaryPropertyList(const Data& bytes);

}  // namespace platform::xml
