// The HappyRewards SDK's JSON reader on a list page of 100 offers, as a loader thread reads it.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <string>

#include "offerwalls/HappyRewards/HRMJSON.h"

namespace {

std::string offerPage(int offers) {
  std::string page = "[";
  for (int i = 0; i < offers; ++i) {
    if (i) page += ",";
    page += R"({"offer_id":")" + std::to_string(1000 + i) +
            R"(","title":"Complete the survey number )" + std::to_string(i) +
            R"( and earn","body":"Answer a few questions about your favourite games and )"
            R"(collect the reward \u00e9 right away.\nNo purchase needed.","currency":)" +
            std::to_string(50 + i) +
            R"(,"image_url":"http:\/\/img.happyrewards.invalid\/offers\/)" + std::to_string(i) +
            R"(.png","fineprint":"New users only. One per device.","url":"http:\/\/)"
            R"(offers.happyrewards.invalid\/go?o=)" +
            std::to_string(i) +
            R"(&u=42","offer_provider":"P-7","is_iphone_formatted":"1","rating":4.5,)"
            R"("featured":true,"expires":null})";
  }
  return page + "]";
}

void BM_DeserializeOfferPage(benchmark::State& state) {
  const std::string page = offerPage(100);
  const ombrix::HRMJSONDeserializer reader = ombrix::HRMJSONDeserializer::deserializer();
  for (auto _ : state) {
    // Error and value are new in each pass, so freeing the parsed tree is timed along with
    // building it.
    platform::Error error;
    platform::Value value = reader.deserialize(page, &error);
    if (value.count() != 100) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(value);
  }
  // Every pass reads the same page, so bytes are passes times page size, multiplied in 64 bits.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_DeserializeOfferPage);

}  // namespace
OMBRIX_BENCHMARK_MAIN()
