#pragma once
// The Halcyon SDK's Base64 coder: the standard alphabet with "=" padding and no line breaks.
// Decoding drops the padding and skips every character outside the alphabet (non-ASCII
// ones too), so the decoded length is the standard one for the characters that count.
// Threads: pure functions.
#include <string_view>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"

namespace ombrix {

class Base64 {
 public:
  // Of the text's UTF-8 bytes.
  static platform::String base64StringWithString(platform::StringView text);
  // The decoded bytes read as UTF-8, up to the first zero byte.
  static platform::String stringWithBase64String(platform::StringView base64);
  static platform::String base64StringWithData(const platform::Data& bytes);
  static platform::Data dataWithBase64String(platform::StringView base64);
  // The same for Base64 text given as bytes.
  static platform::String stringWithBase64Data(const platform::Data& base64);
  static platform::Data dataWithBase64Data(const platform::Data& base64);
};

}  // namespace ombrix
