// Outside SQL on a guarded connection (the page databases' and the server's limits): how long
// a statement of one wide row of made values runs before its budget stops it, and the most
// memory the engine held meanwhile (peakMiB); beside it, what the guard costs an ordinary
// query whose every row calls the guarded functions.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/sql/Database.h"

namespace {

using platform::sql::Database;

// `prefix` and `columns` copies of `term`; a term ending in "+ " takes the column's number, so
// that no two values are alike.
std::string wideRow(const std::string& prefix, const std::string& term, int columns) {
  std::string sql = prefix;
  for (int i = 0; i < columns; ++i) {
    sql += (i > 0 ? ", " : " ") + term;
    if (term.ends_with("+ ")) sql += std::to_string(i) + "))";
  }
  return sql;
}

void runStopped(benchmark::State& state, const std::string& sql) {
  auto db = Database::openInMemory();
  db->guardOutsideSql();
  int64_t peak = 0;
  for (auto _ : state) {
    sqlite3_memory_highwater(1);
    const int64_t before = sqlite3_memory_used();
    if (db->execute(sql)) state.SkipWithError("the statement was not stopped");
    peak = std::max<int64_t>(peak, sqlite3_memory_highwater(0) - before);
  }
  state.counters["peakMiB"] = static_cast<double>(peak) / (1024 * 1024);
}

void BM_WideRandomblob64(benchmark::State& state) {
  runStopped(state, wideRow("select", "randomblob(8000000)", 64));
}
BENCHMARK(BM_WideRandomblob64)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WideRandomblob200(benchmark::State& state) {
  runStopped(state, wideRow("select", "randomblob(8000000)", 200));
}
BENCHMARK(BM_WideRandomblob200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WideHexZeroblob200(benchmark::State& state) {
  runStopped(state, wideRow("select", "hex(zeroblob(4000000 + ", 200));
}
BENCHMARK(BM_WideHexZeroblob200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreateTempTableWide(benchmark::State& state) {
  runStopped(state, wideRow("create temp table w as select", "randomblob(8000000)", 200));
}
BENCHMARK(BM_CreateTempTableWide)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LengthOfOneBigValue400(benchmark::State& state) {
  auto db = Database::openInMemory();
  db->execute("create table big (x); insert into big values (hex(randomblob(4000000)))");
  db->guardOutsideSql();
  const std::string sql = wideRow("select", "length(x)", 400) + " from big";
  for (auto _ : state)
    if (db->execute(sql)) state.SkipWithError("the statement was not stopped");
}
BENCHMARK(BM_LengthOfOneBigValue400)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10 000 rows, each calling three guarded functions: arg 1 guarded, 0 a bare connection.
void BM_OrdinaryQuery(benchmark::State& state) {
  auto db = Database::openInMemory();
  db->execute(
      "create table t (x); with recursive c(i) as (select 1 union all select i + 1 from c "
      "where i < 10000) insert into t select 'item ' || i from c");
  if (state.range(0)) db->guardOutsideSql();
  for (auto _ : state) {
    auto query = db->prepare("select upper(x), length(x), substr(x, 2, 3) from t");
    int rows = 0;
    while (query->step() == platform::sql::Statement::Step::Row) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_OrdinaryQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
