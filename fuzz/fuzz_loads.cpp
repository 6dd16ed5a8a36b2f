// Decodes arbitrary bytes; whatever decodes must encode and decode back to itself.
#include <cstdlib>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "fuzz/FuzzSetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsetup::quietConsoleOnce();
  const platform::Value v = ombrix::loads(data, size);
  if (v.isAbsent()) return 0;
  const platform::Data again = ombrix::dumps(v);
  if (again.empty() || !(ombrix::loads(again) == v)) std::abort();
  return 0;
}
