// One captured or played buffer (1024 samples) through the mu-law tables; the goal is 2 us
// either way.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <cstdint>
#include <vector>

#include "messaging/MuLaw.h"

static void BM_MuLawEncodeBuffer(benchmark::State& state) {
  // Called before the timed loop, so its cost stays out of the result.
  ombrix::mulaw::init();
  std::vector<int16_t> pcm(1024);
  // The product passes 16 bits, so samples take both signs: i = 4 gives 31676, i = 5 gives 39595,
  // stored as -25941.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 7919) & 0xFFFF);
  std::vector<uint8_t> out(pcm.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ombrix::mulaw::encodedata(out.data(), pcm.data(), pcm.size()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MuLawEncodeBuffer);

static void BM_MuLawDecodeBuffer(benchmark::State& state) {
  ombrix::mulaw::init();
  std::vector<uint8_t> in(1024);
  // 31 is odd, so every 256 indices visit each byte value once, and the buffer holds each four
  // times.
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 31);
  std::vector<int16_t> out(in.size());
  for (auto _ : state) {
    ombrix::mulaw::decodedata(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MuLawDecodeBuffer);

OMBRIX_BENCHMARK_MAIN()
