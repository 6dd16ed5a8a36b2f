// Feeds arbitrary bytes to the frame reader as a socket would, in pieces whose size the
// first input byte chooses, and decodes every payload as the connection does.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "core/NetworkingSupport/FrameReader.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "fuzz/FuzzSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsetup::quietConsoleOnce();
  if (size == 0) return 0;
  const size_t chunk = size_t(data[0]) + 1;
  ++data;
  --size;

  ombrix::FrameReader reader;
  size_t fed = 0;
  while (fed < size) {
    const size_t n = std::min(chunk, size - fed);
    reader.append(data + fed, n);
    fed += n;
    std::span<const uint8_t> payload;
    for (;;) {
      const auto result = reader.next(payload);
      if (result == ombrix::FrameReader::Result::TooLong) return 0;  // the connection closes
      if (result == ombrix::FrameReader::Result::NeedMore) break;
      if (payload.empty() || payload.size() > ombrix::FrameReader::kMaxFrameLength) std::abort();
      const platform::Value value = ombrix::loads(payload.data(), payload.size());
      (void)value;
    }
    reader.compact();
    if (reader.unparsedBytes() > fed) std::abort();
  }
  return 0;
}
