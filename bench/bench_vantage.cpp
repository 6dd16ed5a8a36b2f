// The Vantage SDK's costs on the caller's thread: logging an event or an error (the write
// behind leaves it), the current-session file's bytes per event, and encoding a report of
// 10 sessions of 1 000 events each. Runs on a temporary sandbox.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "analytics/Vantage/VantageAPI.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"

namespace {

struct Sandbox {
  Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantage-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    ::setenv("OMBRIX_HOME", path.c_str(), 1);
  }
  ~Sandbox() {
    ombrix::VantageAPI::resetForTesting();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

void BM_LogEvent(benchmark::State& state) {
  Sandbox sandbox;
  ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
  const platform::Value parameters = platform::Dictionary{{u"level", 3}};
  for (auto _ : state) {
    ombrix::VantageAPI::logEvent(u"level_done", parameters);
  }
  ombrix::VantageSession::flushForTesting();
  state.SetItemsProcessed(state.iterations());
}
// One session's worth: the log holds 1 000 events.
BENCHMARK(BM_LogEvent)->Iterations(1000);

// The same, call by call: the mean hides the tail that a caller on the main thread feels
// (a wait for the writer's snapshot, a reallocation or a fresh page under the lock).
void BM_LogEventCallTimes(benchmark::State& state) {
  Sandbox sandbox;
  const platform::Value parameters = platform::Dictionary{{u"level", 3}};
  std::vector<double> micros;
  for (auto _ : state) {
    ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
    for (size_t i = 0; i < ombrix::VantageSession::MAX_EVENT_LOG_COUNT; ++i) {
      const auto start = std::chrono::steady_clock::now();
      ombrix::VantageAPI::logEvent(u"level_done", parameters);
      micros.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    ombrix::VantageSession::flushForTesting();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_LogEventCallTimes)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LogError(benchmark::State& state) {
  Sandbox sandbox;
  ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
  for (auto _ : state) {
    ombrix::VantageAPI::logError(u"ERROR-LOG", u"a log line of ordinary length",
                                 static_cast<const platform::Exception*>(nullptr));
  }
  ombrix::VantageSession::flushForTesting();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogError);

// Bytes of the current-session file per logged event (counter), after 1 000 events.
void BM_CurrentFileBytesPerEvent(benchmark::State& state) {
  Sandbox sandbox;
  double bytesPerEvent = 0;
  for (auto _ : state) {
    auto session = ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
    session->saveToDisk();
    const auto empty = platform::readFileContents(ombrix::VantageSession::currentSessionFilePath());
    for (int i = 0; i < 1000; ++i) {
      session->recordEvent(u"level_done", platform::Dictionary{{u"level", i}});
    }
    session->saveToDisk();
    ombrix::VantageSession::flushForTesting();
    const auto full = platform::readFileContents(ombrix::VantageSession::currentSessionFilePath());
    bytesPerEvent = static_cast<double>(full->size() - empty->size()) / 1000;
  }
  state.counters["bytes_per_event"] = bytesPerEvent;
}
BENCHMARK(BM_CurrentFileBytesPerEvent)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EncodeTenSessionsOfAThousandEvents(benchmark::State& state) {
  Sandbox sandbox;
  std::vector<std::shared_ptr<ombrix::VantageSession>> sessions;
  for (int s = 0; s < 10; ++s) {
    auto session = ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
    for (int i = 0; i < 1000; ++i) {
      session->recordEvent(platform::format("event%d", i % 50),
                           platform::Dictionary{{u"level", i}, {u"mode", u"arcade"}});
    }
    session->endSession();
    sessions.push_back(session);
  }
  ombrix::VantageSession::createActiveVantageSession(u"BENCHKEY");
  for (auto _ : state) {
    benchmark::DoNotOptimize(ombrix::VantageSession::dataForSessions(sessions));
  }
}
BENCHMARK(BM_EncodeTenSessionsOfAThousandEvents)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
