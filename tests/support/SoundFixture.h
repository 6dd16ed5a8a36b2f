#pragma once
// Generated sounds for the audio tests: a 16-bit mono WAVE file of a tone.
#include <cmath>
#include <cstdint>
#include <string>

namespace soundfixture {

// `seconds` of a 440 Hz tone at `rate`; with `truncateTo` set, the file stops after that
// many bytes of sample data while its header still states the whole length.
inline std::string wav(double seconds, int rate = 8000, int64_t truncateTo = -1) {
  const auto frames = static_cast<uint32_t>(seconds * rate);
  const uint32_t dataBytes = frames * 2;
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  u32(36 + dataBytes);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate) * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    if (truncateTo >= 0 && static_cast<int64_t>(i) * 2 >= truncateTo) break;
    u16(static_cast<uint16_t>(
        static_cast<int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate))));
  }
  return out;
}

}  // namespace soundfixture
