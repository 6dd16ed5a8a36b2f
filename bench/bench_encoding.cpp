// Encode + decode of the values the client moves most: small chat packets, large byte
// data and long arrays.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <cstring>

#include "core/NetworkingSupport/TaggedEncoding.h"

using namespace platform;

// The packet is built once before the loop, so the timed part is one dumps and one loads.
static void BM_SmallPacketRoundTrip(benchmark::State& state) {
  const Value packet = Value::array({6, -1, 12345, u"hello"});
  for (auto _ : state) {
    Value back = ombrix::loads(ombrix::dumps(packet));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_SmallPacketRoundTrip);

static void BM_LargeDataRoundTrip(benchmark::State& state) {
  const Value data(Data(1 << 20, 0x5A));
  for (auto _ : state) {
    Value back = ombrix::loads(ombrix::dumps(data));
    benchmark::DoNotOptimize(back);
  }
  // The megabyte counts once per round trip, although it is both encoded and decoded.
  // BM_LargeDataMemcpyTwice counts its two copies the same way, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_LargeDataRoundTrip);

// The yardstick for the one above: two plain copies of the same megabyte.
static void BM_LargeDataMemcpyTwice(benchmark::State& state) {
  const Data src(1 << 20, 0x5A);
  for (auto _ : state) {
    // Both buffers are created inside the loop, so their allocation is timed along with the
    // copies. The second copy reads from the first, which makes the result depend on both.
    Data a(src.size()), b(src.size());
    std::memcpy(a.data(), src.data(), src.size());
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_LargeDataMemcpyTwice);

static void BM_IntArrayRoundTrip(benchmark::State& state) {
  Array items;
  // The values step by 37 from -5000 up to 9999 * 37 - 5000 = 364963, so both signs and several
  // magnitudes are encoded.
  for (int i = 0; i < 10000; ++i) items.emplace_back(i * 37 - 5000);
  const Value array(std::move(items));
  for (auto _ : state) {
    Value back = ombrix::loads(ombrix::dumps(array));
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_IntArrayRoundTrip);

OMBRIX_BENCHMARK_MAIN()
