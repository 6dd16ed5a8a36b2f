// Page-store updates from the server, from the 106 reply until the store is ready (the pages
// are saved a share each turn of the main loop):
// - 500 pages of 20 kB into the store, each round a new version (so every page is written
//   again);
// - pages of 1 byte: 16,383 (the most a reply's flat list of 65,535 entries holds on the wire),
//   100,000 and 500,000 (a packet made in memory), and 16 MiB in pages of 2 MiB, with the
//   longest turn of the main loop the update took ("longest_turn_ms") and the turns it took,
//   which is what a person sees: the screen stands still for the longest turn. The manager holds
//   the packet alone, as it does once the network thread has handed it over, so letting it go is
//   timed too.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/support/SilentClient.h"
#include "tests/support/TempDir.h"
#include "web/OMXWebPageManager.h"

namespace {

constexpr int kPages = 500;
constexpr size_t kPageBytes = 20 * 1024;

void BM_Update500Pages(benchmark::State& state) {
  platform::RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  testsupport::SilentClient client;
  ombrix::OMXWebPageManager manager(client, {});
  platform::Array records;
  for (int i = 0; i < kPages; ++i) {
    records.push_back(platform::Value(platform::fromUtf8("static_page" + std::to_string(i))));
    records.push_back(platform::Value(0));
    records.push_back(platform::Value(1));
    records.push_back(platform::Value(platform::Data(kPageBytes, 'p')));
  }
  const platform::Value pages(std::move(records));
  int version = 1;
  for (auto _ : state) {
    manager.sendUpdateRequest();
    manager.updatePagesFromResponse(
        platform::Value::array({platform::Value(106), platform::Value(++version), pages}));
    while (manager.updateStatus() != ombrix::kPageUpdateReady) platform::RunLoop::main().runFor(0);
  }
  if (manager.pageDb()->version() != version) state.SkipWithError("the update did not land");
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageBytes));
}
BENCHMARK(BM_Update500Pages)->Unit(benchmark::kMillisecond);

// [106, version, [name, 0, version, `pageBytes` bytes, ...]].
platform::Value pagesReply(int64_t pages, size_t pageBytes, int version) {
  platform::Array records;
  records.reserve(static_cast<size_t>(pages) * 4);
  for (int64_t i = 0; i < pages; ++i) {
    records.push_back(platform::Value(platform::fromUtf8("static_page" + std::to_string(i))));
    records.push_back(platform::Value(0));
    records.push_back(platform::Value(version));
    records.push_back(platform::Value(platform::Data(pageBytes, 't')));
  }
  return platform::Value::array(
      {platform::Value(106), platform::Value(version), platform::Value(std::move(records))});
}

// Updates of `pages` pages of `pageBytes` each, with the longest turn of the main loop they
// took (the commit's answer is waited for in turns of the loop, as the main loop would).
void updateTurns(benchmark::State& state, int64_t pages, size_t pageBytes) {
  platform::RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  testsupport::SilentClient client;
  ombrix::OMXWebPageManager manager(client, {});
  using Clock = std::chrono::steady_clock;
  double longest = 0;
  int64_t turns = 0;
  int version = 1;
  for (auto _ : state) {
    state.PauseTiming();
    platform::Value packet = pagesReply(pages, pageBytes, ++version);
    manager.sendUpdateRequest();
    state.ResumeTiming();
    auto start = Clock::now();
    manager.updatePagesFromResponse(packet);
    packet = platform::Value();
    for (;;) {
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
      ++turns;
      if (manager.updateStatus() == ombrix::kPageUpdateReady) break;
      start = Clock::now();
      platform::RunLoop::main().runFor(0);
    }
  }
  if (manager.pageDb()->version() != version) state.SkipWithError("the update did not land");
  state.counters["longest_turn_ms"] = longest * 1000;
  state.counters["turns"] =
      benchmark::Counter(static_cast<double>(turns), benchmark::Counter::kAvgIterations);
}

// Pages of 1 byte: 16,383 (the most a reply's flat list of 65,535 entries holds on the wire),
// 100,000 and 500,000 (a packet made in memory).
void BM_UpdateTinyPages(benchmark::State& state) {
  updateTurns(state, state.range(0), 1);
}
BENCHMARK(BM_UpdateTinyPages)
    ->Arg(16'383)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// 16 MiB in pages of 2 MiB: what is left past the save's bounds is the commit's write and sync.
void BM_UpdateLargePages(benchmark::State& state) {
  updateTurns(state, 8, 2 * 1024 * 1024);
}
BENCHMARK(BM_UpdateLargePages)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
