// Parses arbitrary bytes as JSON. Whatever parses must write (compact, and indented with
// sorted keys) and parse back to an equal value, and the text entry point must agree with
// the byte entry point.
#include <cstdlib>
#include <string_view>

#include "core/SJJSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ombrix::SJJSON json;
  platform::Error error;
  const platform::Value value = json.fragmentWithUTF8(bytes, &error);
  if (value.isAbsent()) {
    if (error.code() < 1 || error.code() > 12) std::abort();
    return 0;
  }
  if (!(json.fragmentWithString(platform::fromUtf8(bytes)) == value)) std::abort();

  const std::optional<std::string> compact = json.utf8WithFragment(value);
  if (!compact || !(json.fragmentWithUTF8(*compact) == value)) std::abort();
  // Written text is stable: writing what was read back gives the same text.
  if (json.utf8WithFragment(json.fragmentWithUTF8(*compact)) != compact) std::abort();

  json.setHumanReadable(true);
  json.setSortKeys(true);
  const std::optional<platform::String> pretty = json.stringWithFragment(value);
  if (!pretty || !(json.fragmentWithString(*pretty) == value)) std::abort();
  return 0;
}
