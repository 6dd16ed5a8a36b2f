/*
 * Gives each call its own scanner over the caller's bytes and reports failure as an absent value,
 * with the reason in `error`.
 */
#include "ardent/JSON/MJSONDeserializer.h"

#include "ardent/JSON/MDataScanner.h"

namespace ombrix {

namespace {

// True means the data was empty and the caller must stop; `error` may be null.
bool refuseEmpty(const platform::Data& data, platform::Error* error) {
  if (!data.empty()) return false;
  if (error) *error = platform::Error(kMJSONDeserializerErrorDomain, -1, u"");
  return true;
}

}  // namespace

platform::Value MJSONDeserializer::deserializeAsDictionary(const platform::Data& data,
                                                           platform::Error* error) {
  if (refuseEmpty(data, error)) return {};
  MJSONScanner scanner;
  scanner.setDataInPlace(data);
  platform::Value value;
  // Anything the scanner had put in `value` before failing is dropped here.
  if (!scanner.scanJSONDictionary(&value, error)) return {};
  return value;
}

platform::Value MJSONDeserializer::deserialize(const platform::Data& data, platform::Error* error) {
  if (refuseEmpty(data, error)) return {};
  MJSONScanner scanner;
  scanner.setDataInPlace(data);
  platform::Value value;
  if (!scanner.scanJSONObject(&value, error)) return {};
  return value;
}

platform::Value dictionaryWithJSONData(const platform::Data& data, platform::Error* error) {
  return MJSONDeserializer::deserializer().deserialize(data, error);
}

}  // namespace ombrix
