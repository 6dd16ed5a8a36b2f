// Shadows on a phone-sized context: a rounded rectangle with a blurred shadow on 320 x 480
// points, at scale 1 and 2, and the same shape without a shadow for comparison.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include "platform/gfx/GraphicsContext.h"

using namespace platform;

namespace {

void addRoundedRect(GraphicsContext& c, const Rect& r, float radius) {
  c.beginPath();
  c.moveToPoint(r.minX(), r.minY() + radius);
  c.addArcToPoint(r.minX(), r.minY(), r.minX() + radius, r.minY(), radius);
  c.addArcToPoint(r.maxX(), r.minY(), r.maxX(), r.minY() + radius, radius);
  c.addArcToPoint(r.maxX(), r.maxY(), r.maxX() - radius, r.maxY(), radius);
  c.addArcToPoint(r.minX(), r.maxY(), r.minX(), r.maxY() - radius, radius);
  c.closePath();
}

// Arguments: scale, whether a shadow is set.
void BM_RoundedRectShadow(benchmark::State& state) {
  const float scale = float(state.range(0));
  auto context = BitmapContext::create(Size{320, 480}, scale);
  if (state.range(1)) context->setShadow(Size{0, 3}, 4, Color::grey(0, 0.5f));
  context->setFillColor(Color::white());
  for (auto _ : state) {
    addRoundedRect(*context, Rect(20, 40, 280, 120), 10);
    context->fillPath();
  }
  benchmark::DoNotOptimize(context->pixelAt(160, 100));
}
BENCHMARK(BM_RoundedRectShadow)
    ->ArgNames({"scale", "shadow"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0});

}  // namespace

OMBRIX_BENCHMARK_MAIN()
