#pragma once
// File helpers used at start-up.
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/String.h"

namespace ombrix {

class PUtils {
 public:
  // Content larger than this is refused (the shipped page store is a few hundred KiB).
  static constexpr size_t kMaxDecompressedBytes = 64 * 1024 * 1024;

  // Writes the gzip-decompressed content of the source file into the destination file
  // (created or replaced, and synced), 16384 bytes at a time. True only when the whole
  // content was copied; an unopenable file, a read error, a stream cut short or content
  // over the cap answers false, leaving the destination to the caller. A file that is not
  // gzip at all is copied as it is, as the library reads it. A write that fails is reported
  // (platform::noteWriteFailure), and its errno given in `writeError`. `head`, when given,
  // receives the content's first kHeadBytes bytes (all of it when shorter).
  //
  // `requiredHead`, when not empty, is how content must begin to be worth writing: content
  // that begins otherwise (and is not empty) answers false before the destination is made,
  // with `head` telling how it began. No destination is made either for a stream that fails
  // before its first bytes.
  static constexpr size_t kHeadBytes = 16;
  static bool decompressGZipFile(const platform::String& source, const platform::String& dest,
                                 int* writeError = nullptr, std::string* head = nullptr,
                                 std::string_view requiredHead = {});
  // Tests: the Nth write fails (0: none), with `error` as its errno.
  static void setWriteFaultForTesting(int n, int error = EIO);
};

}  // namespace ombrix
