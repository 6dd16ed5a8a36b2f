// Decodes arbitrary text as Base64. What decodes must be the canonical encoding of its bytes
// (give or take whitespace) and must survive encoding with line breaks.
#include <cstdlib>

#include "core/DataCategories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<platform::Data> decoded = ombrix::base64Decode(text);
  if (!decoded) return 0;

  platform::String compact;
  for (char16_t c : text)
    if (c != u'\n' && c != u'\r' && c != u' ' && c != u'\t' && c != u'\f' && c != u'\v')
      compact.push_back(c);
  if (ombrix::newBase64String(*decoded) != compact) std::abort();
  const int32_t lineLength = size > 0 ? data[0] % 80 : 0;
  if (ombrix::base64Decode(ombrix::newBase64StringWithLineLength(*decoded, lineLength)) != decoded)
    std::abort();
  return 0;
}
