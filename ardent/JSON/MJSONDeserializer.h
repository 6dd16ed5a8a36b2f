#pragma once
// Turns JSON bytes into plain values: objects to dictionaries, arrays to arrays, strings to
// text, numbers to doubles, true and false to booleans, null to the null object. Bytes after
// the value are not looked at.
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline constexpr const char16_t* kMJSONDeserializerErrorDomain = u"MJSONDeserializerErrorDomain";

// What a deserializer must offer.
class MDeserializerProtocol {
 public:
  virtual ~MDeserializerProtocol() = default;
  virtual platform::Value deserializeAsDictionary(const platform::Data& data,
                                                  platform::Error* error) = 0;
};

class MJSONDeserializer : public MDeserializerProtocol {
 public:
  static MJSONDeserializer deserializer() { return {}; }

  // A dictionary that must start at the first byte (no white space skipped); absent with the
  // scanner's error otherwise. Empty data fails with the deserializer's domain and code -1.
  platform::Value deserializeAsDictionary(const platform::Data& data,
                                          platform::Error* error) override;
  // Any value, after leading white space; absent for a byte that begins no value.
  platform::Value deserialize(const platform::Data& data, platform::Error* error);
};

// The dictionary category's reader: deserialize() of a new deserializer.
platform::Value dictionaryWithJSONData(const platform::Data& data, platform::Error* error);

}  // namespace ombrix
