// A rich Ardent ad of 500 elements (labels, plain views, gradients, a paging view) and 100
// animations, built from its parsed markup on the main thread, beside deserializing the same
// bytes. Goals: a build within 5 ms, and at most 3 times the deserializing.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <string>

#include "ardent/ArdentFlexAd.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "platform/foundation/RunLoop.h"

namespace {

// The kinds alternate by i % 3, which gives 167 labels, 167 "P" entries and 166 "bg" entries, all
// side by side in one "v" array.
std::string markupText() {
  std::string v;
  int animations = 0;
  for (int i = 0; i < 500; ++i) {
    if (i) v += ",";
    // x wraps after 299, so a frame 20 wide ends at 319 at most, inside the 320 of "ta".
    const std::string frame = "[" + std::to_string(i % 300) + ",0,20,20]";
    std::string anim;
    // Multiples of 5 from 0 to 495 make exactly 100 animated elements, each with an opacity and a
    // transform entry; 5 and 3 share no factor, so they fall on all three kinds.
    if (animations < 100 && i % 5 == 0) {
      ++animations;
      anim =
          R"(,"a":[{"t":"B","kp":"opacity","vt":"F","fv":0,"tv":1,"d":0.5,"tf":"io"},)"
          R"({"t":"K","kp":"transform","vt":"AT","vs":[[1,0,0,1,0,0],[2,0,0,2,0,0]],"kt":[0,1]}])"
          R"(,"ag":{"rc":2})";
    }
    switch (i % 3) {
      case 0:
        v += R"({"t":"l","x":"Label )" + std::to_string(i) + R"(","f":)" + frame +
             R"(,"fs":12,"fco":[1,1,1,1],"ut":"l)" + std::to_string(i) + "\"" + anim + "}";
        break;
      case 1:
        v += R"({"t":"P","f":)" + frame + R"(,"bgc":[0.5,0.5,0.5,1])" + anim + "}";
        break;
      default:
        v += R"({"t":"bg","f":)" + frame + R"(,"ia":0.3,"bc":[0,0,1,1])" + anim + "}";
    }
  }
  return R"({"ta":[0,0,320,48],"itid":0.5,"v":[)" + v + "]}";
}

const std::string& markup() {
  static const std::string text = markupText();
  return text;
}

// Both callbacks are empty, so a failed load shows up only through the subview count checked in
// BM_BuildFlexAd.
struct Quiet : ombrix::ArdentFlexAdDelegate {
  void flexAdDidLoad(ombrix::ArdentFlexAd&) override {}
  void flexAdDidFailLoadWithError(ombrix::ArdentFlexAd&, const platform::Error&) override {}
};

void BM_DeserializeMarkup(benchmark::State& state) {
  const platform::Data bytes = platform::dataFromBytes(markup());
  for (auto _ : state) {
    platform::Value v = ombrix::MJSONDeserializer().deserialize(bytes, nullptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DeserializeMarkup)->Unit(benchmark::kMillisecond);

void BM_BuildFlexAd(benchmark::State& state) {
  platform::RunLoop::setMainThisThread();
  // Parsed once ahead of the loop: the time covers the ad's construction, start and destruction,
  // not the reading of the markup.
  const platform::Value parsed =
      ombrix::MJSONDeserializer().deserialize(platform::dataFromBytes(markup()), nullptr);
  Quiet quiet;
  for (auto _ : state) {
    ombrix::ArdentFlexAd ad(parsed.dictionary(), &quiet, nullptr, {0, 0, 320, 48});
    ad.start();
    // 500 is the loop bound in markupText(); change the two together.
    if (ad.containerView()->subviews().size() != 500) state.SkipWithError("not built");
    benchmark::DoNotOptimize(ad.containerView());
  }
}
BENCHMARK(BM_BuildFlexAd)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
