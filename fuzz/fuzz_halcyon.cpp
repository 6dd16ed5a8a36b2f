// Feeds arbitrary bytes to the Halcyon SDK's readers of outside text: the JSON parser, the
// Base64 decoder, the bridge's command splitter and scanner, and the script host's reading
// of page markup. Nothing may crash; Base64 of any bytes decodes back to them, and the
// command pieces joined again give the text they were cut from.
#include <cstdlib>
#include <string_view>

#include "halcyon/Base64.h"
#include "halcyon/JSON.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/scripthost/ScriptPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::String text = platform::fromUtf8(bytes);

  ombrix::SJJsonParser parser;
  const platform::Value value = parser.objectWithString(text, true);
  if (!value.isAbsent()) ombrix::JSON::stringWithObject(value);

  const platform::Data raw(data, data + size);
  if (ombrix::Base64::dataWithBase64String(ombrix::Base64::base64StringWithData(raw)) != raw)
    std::abort();
  ombrix::Base64::dataWithBase64String(text);
  ombrix::Base64::stringWithBase64Data(raw);

  const auto pieces = ombrix::JavascriptBridge::splitCommands(text);
  platform::String joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += u";\n";
    joined += pieces[i];
    ombrix::JavascriptBridge::scanCommand(pieces[i]);
  }
  if (joined != text) std::abort();

  platform::extractScriptPage(bytes);
  return 0;
}
