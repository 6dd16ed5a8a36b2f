// A row icon from the service's Base64 text to the picture the row shows (PNG decoding,
// 80 x 80 scaling, rounded corners), beside decoding alone (Base64 and PNG), for a 100 x 100
// icon. Goal: the whole way within twice the decoding and under 1 ms an icon.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <cstdint>

#include "VazavuDeruded/Utility/GlobalUtil/Base64DataExtensions.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/gfx/Image.h"

namespace {

// A 100 x 100 icon with some texture, as Base64 text.
const platform::String& iconText() {
  static const platform::String text = [] {
    std::vector<uint8_t> rgba(100 * 100 * 4);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        uint8_t* p = &rgba[size_t(y * 100 + x) * 4];
        p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 2), p[2] = uint8_t((x * y) & 0xFF), p[3] = 255;
      }
    const auto image = platform::Image::fromRGBA(100, 100, rgba.data());
    return ombrix::base64EncodingWithLineLength(*image->pngData(), 76);
  }();
  return text;
}

void BM_IconDecodeOnly(benchmark::State& state) {
  const platform::String& text = iconText();
  for (auto _ : state) {
    const auto image = platform::Image::decode(ombrix::RUVUtil::dataWithBase64EncodedString(text));
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_IconDecodeOnly)->Unit(benchmark::kMicrosecond);

void BM_IconToRoundedPicture(benchmark::State& state) {
  const platform::String& text = iconText();
  for (auto _ : state) {
    const auto image = platform::Image::decode(ombrix::RUVUtil::dataWithBase64EncodedString(text));
    const auto scaled = ombrix::RUVUtil::scaleToSize({80, 80}, image);
    const auto rounded = ombrix::RUVUtil::makeRoundCornerImage(scaled, 10, 10);
    benchmark::DoNotOptimize(rounded);
  }
}
BENCHMARK(BM_IconToRoundedPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
