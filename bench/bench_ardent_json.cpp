// The Ardent SDK's JSON reader (deserialize:error:) beside the client core's SJJSON on the same
// documents: the JSON files of $OMBRIX_JSON_BENCH_DATA (default: the shared bench data folder).
// After the runs a table gives the Ardent reader's time over SJJSON's; the goal is at most 1.5.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ardent/JSON/MJSONDeserializer.h"
#include "bench/JsonBenchDocuments.h"
#include "core/SJJSON.h"

namespace {

using benchjson::Document;

void ardentParse(benchmark::State& state, const std::string& text) {
  const platform::Data bytes = platform::dataFromBytes(text);
  ombrix::MJSONDeserializer deserializer;
  for (auto _ : state) {
    platform::Value v = deserializer.deserialize(bytes, nullptr);
    if (v.isAbsent()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void sjjsonParse(benchmark::State& state, const std::string& text) {
  ombrix::SJJSON json;
  for (auto _ : state) {
    platform::Value v = json.objectWithUTF8(text);
    if (v.isAbsent()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Keeps each benchmark's CPU time per iteration for the table of ratios: the fastest of the
// repetitions when --benchmark_repetitions asks for several (on a busy machine the steadiest
// figure, as bench_json takes it); the aggregate rows (mean, median, ...) are no runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const double time = run.GetAdjustedCPUTime();
        const auto [it, added] = times_.emplace(run.run_name.str(), time);
        if (!added) it->second = std::min(it->second, time);
      }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nArdent CPU time / SJJSON CPU time (goal: at most 1.5)\n");
    for (const auto& [name, time] : times_) {
      if (name.rfind("Ardent/", 0) != 0) continue;
      const auto other = times_.find("SJJSON/" + name.substr(7));
      if (other != times_.end() && other->second > 0)
        std::printf("%-16s %6.2f\n", name.substr(7).c_str(), time / other->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = benchcommandline::initialize(&argc, argv)) return *status;
  static const std::vector<Document> documents = benchjson::loadJsonBenchDocuments();
  for (const Document& document : documents) {
    benchmark::RegisterBenchmark(
        ("Ardent/" + document.name).c_str(),
        [&document](benchmark::State& s) { ardentParse(s, document.text); });
    benchmark::RegisterBenchmark(
        ("SJJSON/" + document.name).c_str(),
        [&document](benchmark::State& s) { sjjsonParse(s, document.text); });
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
