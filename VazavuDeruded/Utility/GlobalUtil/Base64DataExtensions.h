#pragma once
// Base64 for byte data (RFC 4648 alphabet, "=" pad), as the offer SDK reads and writes it.
//
// Decoding is lenient: bytes outside the alphabet are skipped, decoding ends at the first
// "=", a trailing partial group without "=" yields nothing, and text that is not pure ASCII
// decodes to nothing at all.
// Threads: pure functions.
#include <cstdint>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

platform::Data dataWithBase64EncodedString(platform::StringView text);
// `lineLength` 0: one line. Otherwise "\n" after each line of at least that many characters
// (whole groups of four).
platform::String base64EncodingWithLineLength(const platform::Data& bytes, uint32_t lineLength);
inline platform::String base64Encoding(const platform::Data& bytes) {
  return base64EncodingWithLineLength(bytes, 0);
}

}  // namespace ombrix
