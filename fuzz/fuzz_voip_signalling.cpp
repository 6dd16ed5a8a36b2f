// Reads command 10 from packets built out of arbitrary bytes: each byte adds one element of a
// kind it picks (integer, text, fraction, null, array). Reading must never crash, and a
// connect it accepts has a real port.
#include <cstdlib>

#include "fuzz/FuzzSetup.h"
#include "messaging/VoipSignal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsetup::quietConsoleOnce();
  platform::Array packet{10};
  for (size_t i = 0; i < size && i < 16; ++i) {
    const int32_t v = int8_t(data[i]) * 1031;
    switch (data[i] % 5) {
      case 0:
        packet.emplace_back(v);
        break;
      case 1:
        packet.emplace_back(platform::String(size_t(data[i] % 4), u'a'));
        break;
      case 2:
        packet.emplace_back(v + 0.5);
        break;
      case 3:
        packet.emplace_back(platform::Null{});
        break;
      default:
        packet.emplace_back(platform::Array{v});
        break;
    }
  }
  const auto signal = ombrix::parseVoipSignal(platform::Value(packet));
  if (signal && signal->operation == ombrix::kVoipConnect && signal->port == 0) std::abort();
  return 0;
}
