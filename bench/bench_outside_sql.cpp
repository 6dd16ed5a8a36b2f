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

// The searches whose work is the product of their arguments, at the length cap: each is
// charged that product before it runs and refused at once (trim by a set of 100,001
// characters took a minute at 200 kB; replace of 3.2 MB by a 1.6 MB pattern 102 s).
void runAtTheCaps(benchmark::State& state, const std::string& call) {
  auto db = Database::openInMemory();
  db->execute(
      "create table big as select replace(hex(zeroblob(4194000)), '0', 'a') as letters, "
      "replace(hex(zeroblob(2097000)), '0', 'a') || 'b' as needle, (with recursive c(i) as "
      "(select 1 union all select i + 1 from c where i < 100000) select group_concat(char(255 + "
      "i), '') || 'a' from c) as chars, replace(hex(zeroblob(4194000)), '0', '1') as digits");
  db->guardOutsideSql({}, {"big"});
  for (auto _ : state)
    if (db->execute("select " + call + " from big")) state.SkipWithError("not refused");
}

void BM_TrimBySetAtTheCaps(benchmark::State& state) {
  runAtTheCaps(state, "length(trim(letters, chars))");
}
BENCHMARK(BM_TrimBySetAtTheCaps)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReplaceNearMatchAtTheCaps(benchmark::State& state) {
  runAtTheCaps(state, "length(replace(letters, needle, ''))");
}
BENCHMARK(BM_ReplaceNearMatchAtTheCaps)->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest run without a jump, where the budget is looked at: a program at the length cap
// of comparisons (or numeric readings) of one value at the length cap held in a register.
// Nothing stops it midway; its time is the straight run's worst case.
void runStraight(benchmark::State& state, const std::string& value, const std::string& term) {
  auto db = Database::openInMemory();
  db->guardOutsideSql();
  const int cap = platform::sql::OutsideSqlLimits{}.maxProgramLength;
  // The most terms that still compile, four to a column (a column's sum is shallow).
  const std::string column = "(" + term + ") + (" + term + ") + (" + term + ") + (" + term + ")";
  int terms = cap;
  std::string sql;
  for (; terms > 0; terms -= 4) {
    sql = "with t(v) as materialized (select " + value + ") select ";
    for (int i = 0; i < terms / 4; ++i) sql += (i ? ", " : "") + column;
    sql += " from t";
    if (db->prepare(sql)) break;
  }
  for (auto _ : state) db->execute(sql);
  state.counters["terms"] = terms;
}

void BM_StraightRunOfCompares(benchmark::State& state) {
  runStraight(state, "hex(zeroblob(4194000))", "v = v");
}
BENCHMARK(BM_StraightRunOfCompares)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StraightRunOfNumbers(benchmark::State& state) {
  runStraight(state, "replace(hex(zeroblob(4194000)), '0', '1')", "v + 0");
}
BENCHMARK(BM_StraightRunOfNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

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
