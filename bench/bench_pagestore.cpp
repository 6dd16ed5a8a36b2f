// A page-store update from the server: 500 pages of 20 kB into an empty store, each round a
// new version (so every page is written again), from the 106 reply until the store is ready
// (the pages are saved a share each turn of the main loop).
#include <benchmark/benchmark.h>

#include <string>

#include "fuzz/FuzzWebClient.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/support/TempDir.h"
#include "web/OMXWebPageManager.h"

namespace {

constexpr int kPages = 500;
constexpr size_t kPageBytes = 20 * 1024;

void BM_Update500Pages(benchmark::State& state) {
  platform::RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  fuzzweb::SilentClient client;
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

}  // namespace

BENCHMARK_MAIN();
