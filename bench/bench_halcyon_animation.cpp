// The animation engine's frame on Mesa's software rasteriser (llvmpipe) at 320x480: a frame
// of 100 textured shapes beside an empty frame (clear, draw, read back), one shape's texture
// build (mask and fill into the bitmap, then the texel copy) beside the graphics layer filling
// the same outline alone, and the first frame of a list of far-reaching shapes (one line of
// 5000 x 5000 points each, each placed once) with the process's peak memory after it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include "bench/BenchCommandLine.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/GraphicsContext.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

const bool kBenchSoftwareGL = [] {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

Value benchCommand(const char16_t* action,
                   std::initializer_list<std::pair<const char16_t*, double>> numbers) {
  Dictionary d{{Value(u"action"), Value(action)}};
  for (const auto& [key, value] : numbers) d.set(Value(key), Value(value));
  return Value(std::move(d));
}

// A rounded blob of quadratic curves, 40 points across, filled with a solid colour.
Value benchBlob() {
  Array path = {benchCommand(u"m", {{u"x", 20}, {u"y", 0}}),
                benchCommand(u"q", {{u"cpX", 20}, {u"cpY", 0}, {u"x", 20}, {u"y", 20}}),
                benchCommand(u"q", {{u"cpX", 0}, {u"cpY", 20}, {u"x", -20}, {u"y", 20}}),
                benchCommand(u"q", {{u"cpX", -20}, {u"cpY", 0}, {u"x", -20}, {u"y", -20}}),
                benchCommand(u"q", {{u"cpX", 0}, {u"cpY", -20}, {u"x", 20}, {u"y", -20}}),
                benchCommand(u"z", {})};
  Dictionary outline{{Value(u"path"), Value(std::move(path))},
                     {Value(u"fillId"), Value(u"#3A6B9C")}};
  Dictionary shape{{Value(u"paths"), Value(Array{Value(std::move(outline))})}};
  return Value(Dictionary{{Value(u"blob"), Value(std::move(shape))}});
}

struct Scene {
  explicit Scene(int shapes) {
    platform::RunLoop::setMainThisThread();
    view = ombrix::HCAnimationView::create(platform::Rect(0, 0, 320, 480));
    if (!view) return;
    view->setLibrariesWithProperties(Value(Dictionary{{Value(u"shapes"), benchBlob()}}));
    for (int i = 0; i < shapes; ++i) {
      const String key = u"s" + platform::fromUtf8(std::to_string(i));
      auto shape = view->shapeInstanceWithKey(key, u"blob", true);
      shape->setTransform(
          platform::AffineTransform::translation(float(i % 10) * 30, float(i / 10) * 45));
      shape->setOpacity(0.8f);
      view->root()->placeObj(shape, uint32_t(i + 1));
    }
    view->renderScene();  // builds the textures
  }
  std::shared_ptr<ombrix::HCAnimationView> view;
};

void BM_EmptyFrame(benchmark::State& state) {
  Scene scene(0);
  if (!scene.view) return state.SkipWithError("no GL ES 1 context");
  for (auto _ : state) scene.view->renderScene();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

void BM_FrameOf100TexturedShapes(benchmark::State& state) {
  Scene scene(100);
  if (!scene.view) return state.SkipWithError("no GL ES 1 context");
  for (auto _ : state) scene.view->renderScene();
}
BENCHMARK(BM_FrameOf100TexturedShapes)->Unit(benchmark::kMillisecond);

void BM_ShapeTextureBuild(benchmark::State& state) {
  Scene scene(0);
  if (!scene.view) return state.SkipWithError("no GL ES 1 context");
  ombrix::HCShape shape(u"blob", u"blob", scene.view.get());
  for (auto _ : state) benchmark::DoNotOptimize(shape.buildContents());
}
BENCHMARK(BM_ShapeTextureBuild)->Unit(benchmark::kMicrosecond);

void BM_CairoFillSamePathAlone(benchmark::State& state) {
  Scene scene(0);
  if (!scene.view) return state.SkipWithError("no GL ES 1 context");
  ombrix::HCShape shape(u"blob", u"blob", scene.view.get());
  auto bitmap = platform::BitmapContext::create(64, 64);
  for (auto _ : state) {
    bitmap->clearRect(platform::Rect(0, 0, 64, 64));
    bitmap->setFillColorRGBA(0.2f, 0.4f, 0.6f, 1);
    bitmap->beginPath();
    bitmap->addPath(shape.paths()[0]);
    bitmap->fillPath();
  }
}
BENCHMARK(BM_CairoFillSamePathAlone)->Unit(benchmark::kMicrosecond);

// Each shape one stroked line to (5000, 5000): its bounds ask for the largest texture.
Dictionary benchLongLines(int count) {
  Dictionary shapes;
  for (int i = 0; i < count; ++i) {
    Array path = {benchCommand(u"l", {{u"x", 5000}, {u"y", 5000}})};
    Dictionary outline{{Value(u"path"), Value(std::move(path))},
                       {Value(u"strokeId"), Value(u"#3A6B9C")},
                       {Value(u"strokeWidth"), Value(2.0)}};
    shapes.set(Value(u"line" + platform::fromUtf8(std::to_string(i))),
               Value(Dictionary{{Value(u"paths"), Value(Array{Value(std::move(outline))})}}));
  }
  return shapes;
}

void BM_FirstFrameOfLongLineShapes(benchmark::State& state) {
  const int count = int(state.range(0));
  platform::RunLoop::setMainThisThread();
  for (auto _ : state) {
    state.PauseTiming();
    auto view = ombrix::HCAnimationView::create(platform::Rect(0, 0, 320, 480));
    if (!view) return state.SkipWithError("no GL ES 1 context");
    Dictionary shapes = benchLongLines(count);
    shapes.set(Value(u"blob"), benchBlob()[Value(u"blob")]);
    view->setLibrariesWithProperties(
        Value(Dictionary{{Value(u"shapes"), Value(std::move(shapes))}}));
    // The renderer's own work of a first textured frame (its shaders) is not the shapes'.
    view->root()->placeObj(view->shapeInstanceWithKey(u"blob", u"blob", true), 0);
    view->renderScene();
    for (int i = 0; i < count; ++i) {
      const String key = u"line" + platform::fromUtf8(std::to_string(i));
      view->root()->placeObj(view->shapeInstanceWithKey(key, key, true), uint32_t(i + 1));
    }
    state.ResumeTiming();
    view->renderScene();
    state.counters["texture_MiB"] = double(view->textureBytes()) / (1024 * 1024);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024;
}
// One size per process run (--benchmark_filter) gives each its own peak.
BENCHMARK(BM_FirstFrameOfLongLineShapes)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
