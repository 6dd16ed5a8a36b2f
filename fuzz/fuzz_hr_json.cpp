// Feeds arbitrary bytes to the HappyRewards SDK's JSON reader, which reads every reply of its
// API server. Nothing may crash, and whatever it reads the writer can write (and the reader
// read again).
#include <cstdlib>
#include <string_view>

#include "offerwalls/HappyRewards/HRMJSON.h"
#include "platform/foundation/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ombrix::HRMJSONDeserializer reader = ombrix::HRMJSONDeserializer::deserializer();
  platform::Error error;
  const platform::Value value = reader.deserialize(bytes, &error);
  reader.deserializeAsDictionary(bytes);
  if (!value) return 0;
  try {
    const platform::String text = ombrix::HRMJSONSerializer::serializer().serializeObject(value);
    const std::string utf8 = platform::toUtf8(text);
    reader.deserialize(utf8);
  } catch (const platform::Exception&) {
    // Nothing the reader makes is unwritable.
    std::abort();
  }
  return 0;
}
