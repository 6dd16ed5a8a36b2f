// Reads arbitrary bytes as an Orbis REST reply: a value or an error, never a crash.
#include <cstdlib>
#include <variant>

#include "core/orbis/OBSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  auto outcome = ombrix::parseXMLResponse(bytes);
  if (auto* value = std::get_if<platform::Value>(&outcome)) (void)value->description();
  return 0;
}
