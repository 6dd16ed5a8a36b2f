#pragma once
// What OMXDatabase's two halves (OMXDatabase.cpp, the client's own statements, and
// OMXDatabaseOutside.cpp, the statements its sources' helpers run) share. Not for other callers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix::omx_database {

// The file's size in bytes; 0 when it cannot be read.
uint64_t fileBytes(const platform::String& path);
// Books what `source`'s statement grew the file by, given back when the file goes.
void bookFileGrowth(const platform::String& path, platform::SourceAllowance& source,
                    uint64_t grown);
// An argument of a kind no statement binds, as a log line names it.
platform::String loggedArgumentKind(const platform::Value& argument);
// A REAL column as an integer: cut toward zero, saturating at the 64-bit limits.
int64_t outsideInteger(double real);
// The UTF-8 text's characters escaped as the JSON writer escapes them, a piece at a time from
// the start, until at least `most` bytes are written or the text ends; the bytes written.
size_t appendEscapedUtf8Pieces(platform::String& json, std::string_view text, size_t most);

}  // namespace ombrix::omx_database
