// The text in which page script's values reach the client from the engine's web process:
// anything must be refused or read, and what is read must write back to text that reads the
// same.
#include <cstddef>
#include <cstdint>

#include "platform/webkit/ScriptValueText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto value = platform::valueFromScriptText(text);
  if (!value) return 0;
  const platform::String written = platform::scriptValueText(*value);
  const auto again = platform::valueFromScriptText(written);
  if (!again || platform::scriptValueText(*again) != written) __builtin_trap();
  return 0;
}
