/*
 * Converts voice samples between 16-bit linear and mu-law bytes. The single-sample functions do
 * the arithmetic and also fill the lookup tables; the buffer functions then only index those
 * tables. Encoding a buffer also judges whether it is silent.
 */
#include "messaging/MuLaw.h"

#include <array>

namespace ombrix::mulaw {

namespace {

constexpr int32_t kMuLawBias = 132;
constexpr int32_t kMuLawClip = 32635;

struct MuLawTables {
  std::array<uint8_t, 65536> encode{};
  std::array<int16_t, 256> decode{};
  MuLawTables() {
    for (uint32_t i = 0; i < encode.size(); ++i) {
      // The namespace is spelled out because the member array of the same name hides the function.
      // Samples are indexed by their unsigned bits, so -1 sits at 65535.
      encode[i] = mulaw::encode(static_cast<int16_t>(static_cast<uint16_t>(i)));
    }
    for (uint32_t b = 0; b < decode.size(); ++b) {
      decode[b] = mulaw::decode(static_cast<uint8_t>(b));
    }
  }
};

// Built on first use; a function-local static is initialised exactly once across threads.
const MuLawTables& muLawTables() {
  static const MuLawTables tables;
  return tables;
}

}  // namespace

uint8_t encode(int16_t sample) {
  int32_t magnitude = sample;
  const int32_t sign = magnitude < 0 ? 1 : 0;
  if (sign != 0) {
    magnitude = -magnitude;
  }
  // The bias guarantees a set bit at position 7 or above, and the clip keeps the sum within 15
  // bits. Sample 1000 becomes 1132, whose top bit is 10: exponent 3, mantissa 1, byte 0xCE.
  // decode() turns that into ((8 + 132) << 3) - 132 = 988.
  magnitude = magnitude > kMuLawClip ? 32767 : magnitude + kMuLawBias;
  int32_t exponent = 7;
  for (int32_t mask = 0x4000; exponent > 0 && (magnitude & mask) == 0; mask >>= 1) {
    --exponent;
  }
  const int32_t mantissa = (magnitude >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~((sign << 7) | (exponent << 4) | mantissa));
}

int16_t decode(uint8_t byte) {
  const int32_t u = static_cast<uint8_t>(~byte);
  const int32_t mantissa = u & 0x0F;
  const int32_t exponent = (u >> 4) & 7;
  const int32_t magnitude = (((mantissa << 3) + kMuLawBias) << exponent) - kMuLawBias;
  return static_cast<int16_t>((byte & 0x80) != 0 ? magnitude : -magnitude);
}

void init() {
  (void)muLawTables();
}

int32_t encodedata(uint8_t* dst, const int16_t* src, size_t n) {
  if (n == 0) {
    return 0;
  }
  const auto& table = muLawTables().encode;
  int64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    dst[i] = table[static_cast<uint16_t>(src[i])];
    sum += src[i] >> 8;  // the high byte as a signed 8-bit number
  }
  const auto count = static_cast<int64_t>(n);
  const int64_t average = sum / count;
  int64_t deviation = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t d = (src[i] >> 8) - average;
    deviation += d * d;
  }
  // Integer division makes any variance below 1 count as silence: high bytes split between 0 and
  // -1 give 1, while an even split between 0 and 2 gives 0.
  return deviation / count <= 0 ? 1 : 0;
}

void decodedata(int16_t* dst, const uint8_t* src, size_t n) {
  const auto& table = muLawTables().decode;
  for (size_t i = 0; i < n; ++i) {
    dst[i] = table[src[i]];
  }
}

}  // namespace ombrix::mulaw
