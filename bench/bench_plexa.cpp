// The Plexa SDK on the caller's thread: one logged event (the record, its JSON and the insert
// into the WAL queue), and the batch text of 50 queued rows as the sync thread reads it.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include "bench/BenchCommandLine.h"

#include <filesystem>
#include <string>

#include "analytics/Plexa/Plexa.h"
#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaDatabase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"

namespace {

using ombrix::PlexaController;
using ombrix::PlexaDatabase;

// A fresh sandbox per benchmark, offline so that nothing is sent.
struct PlexaSandbox {
  std::filesystem::path path;
  PlexaSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-plexa-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("OMBRIX_HOME", path.c_str(), 1);
    platform::setReachabilityQuery(
        [](const platform::String&) { return std::optional<uint32_t>(0); });
    platform::RunLoop::setMainThisThread();
    PlexaController::resetForTesting();
  }
  ~PlexaSandbox() {
    PlexaController::resetForTesting();
    std::filesystem::remove_all(path);
  }
};

void BM_LogEventWithLevel(benchmark::State& state) {
  PlexaSandbox sandbox;
  PlexaController::initInstanceWithApplicationId(u"bench-app", 1, false, false);
  for (auto _ : state)
    ombrix::Plexa::logEventWithLevel(5, u"Lobby", u"room_entered", u"room 12, 4 players", false);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogEventWithLevel)->Unit(benchmark::kMicrosecond);

void BM_SelectMessageOf50Rows(benchmark::State& state) {
  PlexaSandbox sandbox;
  auto controller = PlexaController::initInstanceWithApplicationId(u"bench-app", 1, false, false);
  for (int i = 0; i < 60; ++i)
    ombrix::Plexa::logEventWithLevel(5, u"Lobby", u"room_entered", u"room 12, 4 players", false);
  auto store = PlexaDatabase::getInstance();
  size_t bytes = 0;
  for (auto _ : state) {
    const auto batch = store->selectMessage();
    bytes += batch->messageJson.size() * 2;
    benchmark::DoNotOptimize(batch);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SelectMessageOf50Rows)->Unit(benchmark::kMicrosecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
