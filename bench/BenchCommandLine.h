#pragma once
// Every benchmark answers its command line as the tree's other programs do: --help prints the
// usage, --version the client's version, both with status 0 before anything is measured; a
// flag that neither the program nor Google Benchmark takes is named in one line with status 2
// (Google Benchmark's own main runs every benchmark after such a line, or ends with status 1).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "platform/sql/AllocationMeter.h"

namespace benchcommandline {

// Answers --help and --version, hands the rest to Google Benchmark and refuses what it left:
// the exit status when the program is to end now. `ownUsage` lists the program's own flags,
// which it has taken out of argv before this call.
inline std::optional<int> initialize(int* argc, char** argv, const char* ownUsage = "") {
  // Before anything opens a database, as the client's main does.
  platform::sql::AllocationMeter::install();
  const std::string program = [&] {
    std::string path = *argc > 0 ? argv[0] : "bench";
    return path.substr(path.rfind('/') + 1);
  }();
  const std::string usage = "usage: " + program +
                            " [--benchmark_filter=REGEX] [--benchmark_repetitions=N] "
                            "[--benchmark_min_time=SECONDS] [--benchmark_format=console|json|csv] "
                            "[Google Benchmark's other --benchmark_ flags]" +
                            ownUsage + "\n";
  if (auto status = platform::commandline::startProgram(*argc, argv, program.c_str(), usage.c_str())
                        .exitStatus)
    return status;
  benchmark::Initialize(argc, argv);
  if (*argc > 1)
    return platform::commandline::refuse(program.c_str(),
                                         "unknown argument " + std::string(argv[1]));
  return std::nullopt;
}

}  // namespace benchcommandline

// In place of BENCHMARK_MAIN().
#define OMBRIX_BENCHMARK_MAIN()                                                                \
  int main(int argc, char** argv) {                                                            \
    if (std::optional<int> status = benchcommandline::initialize(&argc, argv)) return *status; \
    benchmark::RunSpecifiedBenchmarks();                                                       \
    benchmark::Shutdown();                                                                     \
    return 0;                                                                                  \
  }
