#pragma once
// Binary property lists ("bplist00"), read into plain values with the XML reader's kinds
// (PropertyList.h): a date reads as a double of seconds since 1970, an identifier (UID) as its
// integer. Every offset and count is checked against the bytes; a file holds at most 2^20
// objects, nested at most 512 deep, and a container that holds itself (at any remove) is
// refused. Each object is read once: a container that several references share is one value
// shared by all of them, not a copy per reference. Anything malformed gives nothing.
// Threads: pure functions.
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

namespace platform::xml {

bool isBinaryPropertyList(const Data& bytes);
std::optional<Value> readBinaryPropertyList(const Data& bytes);

}  // namespace platform::xml
