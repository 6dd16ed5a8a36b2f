// Feeds arbitrary bytes to the Ardent SDK's readers of outside text: both entries of its JSON
// deserializer (whose results are written back and read again), the reading of an ad answer,
// and the strings-file reader. Nothing may crash or read past the input, and the dictionary
// entry gives a dictionary or nothing.
#include <cstdlib>

#include "ardent/ArdentAd.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "ardent/JSON/MJSONSerializer.h"
#include "platform/foundation/Exception.h"
#include "platform/xml/OldStylePropertyList.h"

namespace {

void roundTrip(const platform::Value& value) {
  if (value.isAbsent()) return;
  platform::String text;
  try {
    text = ombrix::MJSONSerializer().serializeObject(value);
  } catch (const platform::Exception&) {
    return;
  }
  // Read back: numbers are written as the device writes them (an exponent with "+", which the
  // reader stops at), so only the reading itself is checked here.
  const platform::Data bytes = platform::dataFromBytes(platform::toUtf8(text));
  ombrix::MJSONDeserializer().deserialize(bytes, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data bytes(data, data + size);
  ombrix::MJSONDeserializer deserializer;
  platform::Error error;
  const platform::Value dictionary = deserializer.deserializeAsDictionary(bytes, &error);
  if (!dictionary.isAbsent() && !dictionary.isDictionary()) std::abort();
  roundTrip(dictionary);
  roundTrip(deserializer.deserialize(bytes, &error));
  ombrix::ArdentAdAnswer::read(dictionary);
  platform::xml::readAnyPropertyList(bytes);
  return 0;
}
