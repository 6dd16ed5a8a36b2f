// The mu-law voice codec: reference values, every sample through both tables, and the
// silence decision of a captured buffer.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "messaging/MuLaw.h"

namespace {

namespace mulaw = ombrix::mulaw;

TEST(MuLawTest, ReferenceValues) {
  struct Case {
    int16_t sample;
    uint8_t byte;
    int16_t decoded;
  };
  const Case cases[] = {
      {0, 0xFF, 0},           {-1, 0x7F, 0},          {1, 0xFF, 0},         {100, 0xF2, 104},
      {-100, 0x72, -104},     {1000, 0xCE, 988},      {32635, 0x80, 32124}, {32767, 0x80, 32124},
      {-32768, 0x00, -32124}, {-32636, 0x00, -32124}, {8031, 0xA0, 7932},   {-8031, 0x20, -7932},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(mulaw::encode(c.sample), c.byte);
    EXPECT_EQ(mulaw::decode(c.byte), c.decoded);
  }
}

// Every 16-bit sample comes back within half its step (the decoder answers the middle of the
// step), except clipped magnitudes, which come back as the loudest step.
TEST(MuLawTest, EverySampleRoundTripsThroughTheTables) {
  mulaw::init();
  std::vector<int16_t> all(65536);
  for (int32_t i = 0; i < 65536; ++i) {
    all[i] = static_cast<int16_t>(i - 32768);
  }
  std::vector<uint8_t> coded(all.size());
  std::vector<int16_t> back(all.size());
  mulaw::encodedata(coded.data(), all.data(), all.size());
  mulaw::decodedata(back.data(), coded.data(), coded.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const int32_t s = all[i];
    ASSERT_EQ(coded[i], mulaw::encode(all[i])) << s;
    ASSERT_EQ(back[i], mulaw::decode(coded[i])) << s;
    if (std::abs(s) > 32635) {
      ASSERT_EQ(back[i], s < 0 ? -32124 : 32124) << s;
      continue;
    }
    const int32_t exponent = ((~coded[i]) >> 4) & 7;
    ASSERT_LE(std::abs(back[i] - s), 4 << exponent) << s;
  }
}

TEST(MuLawTest, SilenceOfACapturedBuffer) {
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    int32_t silent;
  };
  const Case cases[] = {
      {"zeros", std::vector<int16_t>(1024, 0), 1},
      {"constant loud", std::vector<int16_t>(1024, 20000), 1},
      {"noise inside one high byte", {0, 255, 17, 200, 3, 128}, 1},
      {"negative constant", std::vector<int16_t>(8, -1), 1},
      // High bytes 0 and 1: average 0, squares sum 1 < n = 2, so still silent.
      {"one step apart", {0, 256}, 1},
      {"speech-like", {0, 12000, -12000, 6000, -3000, 0}, 0},
      {"one loud click", {0, 0, 0, 0, 0, 0, 0, 30000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.samples.size(), 0x55);
    EXPECT_EQ(mulaw::encodedata(out.data(), c.samples.data(), c.samples.size()), c.silent);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ(out[i], mulaw::encode(c.samples[i]));  // written even when silent
    }
  }
  uint8_t untouched = 0x55;
  const int16_t none = 0;
  EXPECT_EQ(mulaw::encodedata(&untouched, &none, 0), 0);
  EXPECT_EQ(untouched, 0x55);
}

}  // namespace
