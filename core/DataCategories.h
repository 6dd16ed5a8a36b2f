#pragma once
// Base64 and zlib/gzip compression of byte data (groups Base64 and Compression).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

// Standard Base64 (RFC 4648 alphabet, "=" padding), no line breaks.
platform::String newBase64String(const platform::Data& data);
// With lineLength above 0, a "\n" follows each run of 4-character groups that reaches
// lineLength characters or more, the last group included.
platform::String newBase64StringWithLineLength(const platform::Data& data, int32_t lineLength);

// Strict Base64 decoding: the standard alphabet, the last group padded with "="; line breaks and
// other ASCII whitespace between characters are skipped. Absent for anything else (a foreign
// character, a lone trailing character, padding in the wrong place, non-zero padding bits).
std::optional<platform::Data> base64Decode(platform::StringView text);

// The most that inflation produces by default. Compressed data comes from the server and
// from files; a small stream must not be able to make the client allocate without bound.
inline constexpr size_t kMaxInflatedSize = size_t{64} << 20;

// Each of the four answers empty data for empty data. Inflation answers absent unless the
// data is a complete, valid stream whose content fits in maxOutput bytes; bytes after the
// end of the stream are ignored.
std::optional<platform::Data> newZlibInflate(const platform::Data& data,
                                             size_t maxOutput = kMaxInflatedSize);
std::optional<platform::Data> newZlibDeflate(const platform::Data& data);
// Takes a gzip or a zlib stream, told apart by its header.
std::optional<platform::Data> newGZipInflate(const platform::Data& data,
                                             size_t maxOutput = kMaxInflatedSize);
// A gzip stream at the default level, window 15, memory level 8.
std::optional<platform::Data> newGZipDeflate(const platform::Data& data);

}  // namespace ombrix
