// What running outside SQL in its source's helper process costs, against running it in the
// client's own process, in the same run:
// - a page's one-row query, its round trip (the call written, the helper's answer read, its
//   JSON text), waited for as a page's call is (`InHelper`), and the same query here (`Here`);
// - 10,000 small statements of one source (the server's 108 inserts), answered in order on the
//   main loop, and the same run here one after another;
// - a helper's first start (to its first answer) and its start again after it was ended.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "bench/BenchCommandLine.h"
#include "core/OMXDatabase.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "tests/support/TempDir.h"

namespace {

using platform::RunLoop;
using platform::String;
using platform::Value;

// An allowance that never runs out: what is measured is the work, not the waiting.
std::shared_ptr<platform::SourceAllowance> unboundedSource() {
  platform::AllowanceLimits limits;
  limits.timeShare = 1e9;
  limits.burstSeconds = 0.1;  // before the guard's own 0.2 s: a call past it ends its helper
  limits.queueLength = 1'000'000;
  return std::make_shared<platform::SourceAllowance>("bench", limits);
}

// The files in memory where the machine has a folder there: each statement is its own
// transaction, and the figures are to be the statements', not the disk's syncs.
const bool kBenchFilesInMemory = [] {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) ::setenv("TMPDIR", "/dev/shm", 1);
  return true;
}();

struct HelperFixture {
  HelperFixture() {
    RunLoop::setMainThisThread();
    db = ombrix::OMXDatabase::createWithFile(u"bench.db");
    db->createTable(u"create table t (k integer primary key, v text)");
    db->update(u"insert into t values (1, 'one')", {});
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = unboundedSource();
    options.folders = {platform::pathFromString(ombrix::OMXDatabase::pathForFile(u""))};
    helper = std::make_unique<platform::sql::OutsideSqlProcess>(std::move(options));
  }
  testsupport::SandboxHome home;
  std::shared_ptr<ombrix::OMXDatabase> db;
  std::unique_ptr<platform::sql::OutsideSqlProcess> helper;

  // The page's query through the helper, its answer waited for on the loop.
  std::optional<String> queryJSON(const String& sql, const platform::Array& arguments) {
    std::optional<std::optional<String>> json;
    ombrix::OMXOutsideDatabase(db, *helper)
        .queryJSON(sql, arguments, [&](std::optional<String> answer) { json = std::move(answer); });
    while (!json) RunLoop::main().runFor(0.0001);
    return *json;
  }
};

const String kOneRow = u"select k, v from t where k = ?";

void BM_PageQueryRoundTripInHelper(benchmark::State& state) {
  HelperFixture f;
  const platform::Array arguments{Value(1)};
  if (!f.queryJSON(kOneRow, arguments)) return state.SkipWithError("no answer");
  for (auto _ : state) benchmark::DoNotOptimize(f.queryJSON(kOneRow, arguments));
}
BENCHMARK(BM_PageQueryRoundTripInHelper)->Unit(benchmark::kMicrosecond);

void BM_PageQueryRoundTripHere(benchmark::State& state) {
  HelperFixture f;
  const platform::Array arguments{Value(1)};
  auto source = unboundedSource();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.db->newQueryResultJSON(kOneRow, arguments, source.get()));
}
BENCHMARK(BM_PageQueryRoundTripHere)->Unit(benchmark::kMicrosecond);

constexpr int kSmallStatements = 10'000;
const String kInsert = u"insert into t (v) values (?)";

void BM_SmallStatementsInHelper(benchmark::State& state) {
  HelperFixture f;
  for (auto _ : state) {
    int answered = 0;
    for (int i = 0; i < kSmallStatements; ++i)
      ombrix::OMXOutsideDatabase(f.db, *f.helper).update(kInsert, {Value(i)}, [&](int32_t) {
        ++answered;
      });
    while (answered < kSmallStatements) RunLoop::main().runFor(0.01);
  }
  state.counters["statements"] = kSmallStatements;
}
BENCHMARK(BM_SmallStatementsInHelper)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SmallStatementsHere(benchmark::State& state) {
  HelperFixture f;
  auto source = unboundedSource();
  for (auto _ : state)
    for (int i = 0; i < kSmallStatements; ++i) f.db->update(kInsert, {Value(i)}, source.get());
  state.counters["statements"] = kSmallStatements;
}
BENCHMARK(BM_SmallStatementsHere)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Arg 0: the helper's first start, to its first answer; 1: its start again after the one before
// was ended at a statement's time.
void BM_HelperStart(benchmark::State& state) {
  HelperFixture f;
  const platform::Array none;
  if (state.range(0) == 1 && !f.queryJSON(u"select 1", none))
    return state.SkipWithError("no answer");
  for (auto _ : state) {
    state.PauseTiming();
    if (state.range(0) == 0) {
      f.helper.reset();
      platform::sql::OutsideSqlProcess::Options options;
      options.allowance = unboundedSource();
      options.folders = {platform::pathFromString(ombrix::OMXDatabase::pathForFile(u""))};
      f.helper = std::make_unique<platform::sql::OutsideSqlProcess>(std::move(options));
    } else {
      // Ended by a statement past its time.
      f.queryJSON(
          u"with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) "
          u"from c",
          none);
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.queryJSON(u"select 1", none));
  }
  state.counters["starts"] = static_cast<double>(f.helper->starts());
}
BENCHMARK(BM_HelperStart)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
