#pragma once
// File helpers used at start-up.
#include "platform/foundation/String.h"

namespace ombrix {

class PUtils {
 public:
  // Writes the gzip-decompressed content of the source file into the destination file
  // (created or replaced), 16384 bytes at a time. True only when the whole content was
  // copied; an unopenable file, a read error or a stream cut short answers false. A file
  // that is not gzip at all is copied as it is, as the library reads it.
  static bool decompressGZipFile(const platform::String& source, const platform::String& dest);
};

}  // namespace ombrix
