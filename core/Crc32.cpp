// The checksums of Utilities.h, in a unit of their own: the game machine's bitmap fonts use them
// without linking the rest of the utilities (which reach the localized strings and the bundle).
#include <zlib.h>

#include "core/Utilities.h"

namespace ombrix {

std::array<uint8_t, 4> crc32(const uint8_t* bytes, size_t length) {
  uLong crc = ::crc32_z(0L, Z_NULL, 0);
  if (bytes != nullptr && length > 0) crc = ::crc32_z(crc, bytes, length);
  return {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

std::array<uint8_t, 4> crc32(const platform::Data& data) {
  return crc32(data.data(), data.size());
}

}  // namespace ombrix
