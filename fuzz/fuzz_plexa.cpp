// Feeds arbitrary bytes to the Plexa SDK's readers of outside text: the percent-decoding of
// clicked ad links and the messenger's reading of the data service's reply. Nothing may crash;
// a decoded link re-encodes to text that decodes back to it.
#include <cstdlib>
#include <span>
#include <string_view>

#include "analytics/Plexa/PlexaMessenger.h"
#include "analytics/Plexa/PlexaStrings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::String text = platform::fromUtf8(bytes);
  if (const auto decoded = ombrix::PXCreateURLDecodedString(text)) {
    const auto again = ombrix::PXCreateURLDecodedString(ombrix::PXCreateURLEncodedString(*decoded));
    if (!again || *again != *decoded) std::abort();
  }
  ombrix::PlexaMessenger::replyAcknowledges(std::span<const uint8_t>(data, size));
  ombrix::plexaIntValue(text);
  return 0;
}
