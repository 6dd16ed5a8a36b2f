#pragma once
// What the calibration benchmarks share: a row's processor time judged against the time its
// charge allows, and the rows of a probe registered one a size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace calibration {

// A run shorter than this is all overhead; its ratio says nothing.
inline constexpr double kShortestJudged = 0.001;

// The run's processor time beside what its charge allows, and their ratio; a run over twice
// its charge is marked "FAULT".
inline void judge(benchmark::State& state, double cpu, double allowed) {
  const double ratio = allowed > 0 ? cpu / allowed : 0;
  state.counters["cpu_ms"] = cpu * 1e3;
  state.counters["charged_ms"] = allowed * 1e3;
  state.counters["ratio"] = ratio;
  if (cpu >= kShortestJudged && ratio > 2) state.SetLabel("FAULT");
}

// One row a size, "name/size", each run once and timed in milliseconds.
inline void registerSizes(const std::string& name, const std::vector<int64_t>& sizes,
                          const std::function<void(benchmark::State&, int64_t)>& run) {
  for (const int64_t size : sizes)
    benchmark::RegisterBenchmark((name + "/" + std::to_string(size)).c_str(),
                                 [run, size](benchmark::State& state) { run(state, size); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
}

// The rows of every probe (each with a `name` and its `sizes`), run by `run`; the probes
// outlive the benchmarks.
template <class Probe>
void registerProbes(const std::vector<Probe>& probes,
                    void (*run)(benchmark::State&, const Probe&, int64_t)) {
  for (const Probe& probe : probes)
    registerSizes(probe.name, probe.sizes, [&probe, run](benchmark::State& state, int64_t size) {
      run(state, probe, size);
    });
}

}  // namespace calibration
