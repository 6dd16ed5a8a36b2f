// Inflates arbitrary bytes as gzip or zlib (header detected) and as plain zlib. Whatever
// inflates must deflate and inflate back to itself; nothing may exceed the cap.
#include <cstdlib>

#include "core/DataCategories.h"

namespace {
// Small enough that the fuzzer stays fast; the cap logic is the same at any size.
constexpr size_t kCap = size_t{4} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data input(data, data + size);
  const std::optional<platform::Data> detected = ombrix::newGZipInflate(input, kCap);
  const std::optional<platform::Data> zlib = ombrix::newZlibInflate(input, kCap);
  // A stream the zlib reader takes is a zlib stream, which the detecting reader takes too.
  if (zlib && detected != zlib) std::abort();
  for (const auto* inflated : {&detected, &zlib}) {
    if (!*inflated) continue;
    if ((*inflated)->size() > kCap) std::abort();
    if (ombrix::newGZipInflate(*ombrix::newGZipDeflate(**inflated)) != **inflated) std::abort();
  }
  return 0;
}
