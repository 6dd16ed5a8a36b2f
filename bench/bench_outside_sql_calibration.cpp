// The cost table measured: every function outside SQL may call, every comparison and every
// sort form, on the input family that makes it work hardest, at three sizes. Each run prints
// the CPU time it took beside the time its charge allows (a step is 10 ns) and their ratio;
// a run over twice its charge is marked "FAULT". The statements run whole: the budget's time
// and steps are set out of reach, so what is measured is the work, not where it was stopped.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchCommandLine.h"
#include "bench/CalibrationRows.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlGuard.h"

namespace {

using platform::sql::Database;
using platform::sql::Statement;

constexpr double kSecondsPerStep = 1e-8;

std::string repeated(const std::string& term, int n, const char* separator = ", ") {
  std::string joined;
  for (int i = 0; i < n; ++i) joined += (i > 0 ? separator : "") + term;
  return joined;
}

// One probe: the owner's rows for a size (written before the connection is guarded, in
// tables the outside SQL may read), the statement, and its bound values.
struct Probe {
  std::string name;
  std::vector<int64_t> sizes;
  std::function<std::string(int64_t)> setup;
  std::function<std::string(int64_t)> sql;
  std::function<void(Statement&, int64_t)> bind;
};

platform::sql::OutsideSqlLimits calibrationLimits() {
  platform::sql::OutsideSqlLimits limits;
  limits.seconds = 1e6;
  limits.maxSteps = UINT64_MAX / 2;
  return limits;
}

void runProbe(benchmark::State& state, const Probe& probe, int64_t size) {
  if (!platform::sql::AllocationMeter::installed()) {
    state.SkipWithError("the allocation meter is not installed");
    return;
  }
  auto db = Database::openInMemory();
  if (probe.setup && !db->execute(probe.setup(size))) {
    state.SkipWithError(("setup: " + db->errorMessage()).c_str());
    return;
  }
  db->guardOutsideSql(calibrationLimits(), {"t"});
  const std::string sql = probe.sql(size);
  double cpu = 0;
  uint64_t steps = 0;
  std::string failure;
  for (auto _ : state) {
    // The values are bound before the clock starts: binding is the caller's work.
    std::unique_ptr<Statement> statement;
    if (probe.bind) {
      statement = db->prepare(sql);
      if (!statement) {
        failure = db->errorMessage();
        break;
      }
      probe.bind(*statement, size);
    }
    platform::sql::StatementBudget budget(*db);
    const double start = platform::threadCpuSeconds();
    if (statement) {
      Statement::Step step;
      while ((step = statement->step()) == Statement::Step::Row) {
      }
      if (step == Statement::Step::Error) failure = db->errorMessage();
    } else if (!db->execute(sql)) {  // every statement of the text, rows stepped through
      failure = db->errorMessage();
    }
    cpu = platform::threadCpuSeconds() - start;
    steps = budget.steps();
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.substr(0, 80).c_str());
    return;
  }
  const double allowed = static_cast<double>(steps) * kSecondsPerStep;
  calibration::judge(state, cpu, allowed);
}

// A text of `bytes` digits: read through as a number, compared to its end by another of them.
std::string digits(int64_t bytes) {
  return std::string(static_cast<size_t>(bytes), '1');
}

void bindDigits(Statement& statement, int64_t size) {
  const std::string value = digits(size);
  for (int i = 1; i <= statement.parameterCount(); ++i) statement.bindText(i, value);
}

void bindBlobs(Statement& statement, int64_t size) {
  const platform::Data value(static_cast<size_t>(size), 0x31);
  for (int i = 1; i <= statement.parameterCount(); ++i) statement.bindData(i, value);
}

// The owner's table t of `rows` keys of `bytes` bytes that share all but their last six
// (the sorter compares each pair to the end of the prefix), in an order far from sorted.
std::function<std::string(int64_t)> sharedPrefixKeys(int64_t bytes, bool blob = false) {
  return [bytes, blob](int64_t rows) {
    const std::string key = "printf('%." + std::to_string(bytes - 6) +
                            "c%06d', 'a', (i * 7919) % " + std::to_string(rows) + ")";
    return "create table t (k); with recursive c(i) as (select 1 union all select i + 1 from c "
           "where i < " +
           std::to_string(rows) + ") insert into t select " +
           (blob ? "cast(" + key + " as blob)" : key) + " from c";
  };
}

std::vector<Probe> probes() {
  // The probes are listed before main runs, and listing them opens a database: the meter goes
  // in first, or no allocation would be charged.
  platform::sql::AllocationMeter::install();
  std::vector<Probe> all;
  const platform::sql::OutsideSqlLimits limits;
  const int64_t cap = limits.maxLength - 64;
  const std::vector<int64_t> valueSizes = {cap / 16, cap / 4, cap};
  auto plain = Database::openInMemory();
  // Every scalar of the cost table on values of digits; every aggregate and window form over
  // 64 rows of one such value, bound once and read in place.
  auto list = plain->prepare(std::string_view(
      "select name, type, narg from pragma_function_list where builtin order by name, narg"));
  std::vector<std::tuple<std::string, std::string, int>> forms;
  while (list->step() == Statement::Step::Row)
    forms.emplace_back(list->columnUtf8(0), list->columnUtf8(1),
                       static_cast<int>(list->columnInt64(2)));
  using enum platform::sql::CallCost;
  for (const platform::sql::FunctionCost& function : platform::sql::outsideFunctionCosts()) {
    const std::string name = function.name;
    for (const auto& [formName, type, arguments] : forms) {
      if (formName != name) continue;
      const int count = arguments < 0 ? 3 : arguments;
      std::string call = name + "(" + repeated("?1", count) + ")";
      // Over rows, the value is read at each of 64 steps; the window forms keep a copy each.
      std::vector<int64_t> sizes =
          type == "s" ? valueSizes : std::vector<int64_t>{cap / 256, cap / 64, cap / 16};
      switch (function.cost) {
        case kMadeBytes:
          call = name + "(?1 + " + std::to_string(cap) + " / ?2)";
          break;
        case kTextTimesPattern:
        case kTextTimesSet:
        case kTextTimesFind:
        case kFormat:
        case kLinearSearch:
          continue;  // their own families, below
        default:
          break;
      }
      if (name == "->" || name == "->>") call = "?1 " + name + " '$'";
      if (name == "likelihood") call = "likelihood(?1, 0.5)";
      if (name.starts_with("current_")) call = name;
      if (name == "count" && count == 0) call = "count(*)";
      const bool overRows = type != "s";
      const std::string sql = "select " + (type == "w" ? call + " over ()" : call);
      const std::string label =
          name + "/" + std::to_string(count) + (type == "s" ? "" : "/" + type);
      if (function.cost == kMadeBytes) {
        all.push_back({label,
                       {16, 4, 1},
                       nullptr,
                       [call](int64_t) { return "select length(" + call + ")"; },
                       [](Statement& s, int64_t n) {
                         s.bindInt64(1, 0);
                         s.bindInt64(2, n);
                       }});
        continue;
      }
      const auto rows = [](int64_t) {
        return std::string(
            "create table t (i); with recursive c(i) as (select 1 union all select i + 1 from c "
            "where i < 64) insert into t select i from c");
      };
      all.push_back({label, sizes, overRows ? std::function<std::string(int64_t)>(rows) : nullptr,
                     [sql, overRows](int64_t) { return sql + (overRows ? " from t" : ""); },
                     &bindDigits});
    }
  }
  // The searches whose work is a product: the pattern tried along the text, each character
  // looked for along a set, the pattern compared at every place, fields made whole.
  const auto letters = [](int64_t n) {
    return "replace(hex(zeroblob(" + std::to_string(n / 2) + ")), '0', 'a')";
  };
  all.push_back({"like/pattern x text",
                 {4000, 12000, 40000},
                 nullptr,
                 [letters](int64_t p) {
                   return "select " + letters(p * 50) + " like '%' || replace(hex(zeroblob(" +
                          std::to_string(p / 4) + ")), '00', 'a%') || 'b'";
                 },
                 nullptr});
  all.push_back({"trim/text x set",
                 {2000, 4000, 8000},
                 nullptr,
                 [letters](int64_t s) {
                   return "select length(trim(" + letters(s * 2) +
                          ", (with recursive c(i) as (select 1 union all select i + 1 from c "
                          "where i < " +
                          std::to_string(s) +
                          ") select group_concat(char(255 + i), '') || 'a' from c)))";
                 },
                 nullptr});
  all.push_back({"replace/near match",
                 {cap / 256, cap / 64, cap / 16},
                 nullptr,
                 [letters](int64_t n) {
                   return "select length(replace(" + letters(n) + ", " + letters(n / 2) +
                          " || 'b', ''))";
                 },
                 nullptr});
  all.push_back({"instr/near match",
                 {cap / 16, cap / 4, cap},
                 nullptr,
                 [letters](int64_t n) {
                   return "select instr(" + letters(n) + ", " + letters(n / 2) + " || 'b')";
                 },
                 nullptr});
  all.push_back({"printf/widest fields",
                 {8, 32, 120},
                 nullptr,
                 [](int64_t fields) {
                   return "select length(printf('" +
                          repeated("%65536c", static_cast<int>(fields), "") + "', 'x'))";
                 },
                 nullptr});
  // The reference: plain instructions (a counted loop), each charged one step.
  all.push_back({"instructions (reference)",
                 {100000, 400000, 1600000},
                 nullptr,
                 [](int64_t n) {
                   return "with recursive c(i) as (select 1 union all select i + 1 from c "
                          "where i < " +
                          std::to_string(n) + ") select count(*) from c";
                 },
                 nullptr});
  // Comparisons: the most a straight run of the program holds, of values held in
  // registers, bound (no collation of a column) or read from a column.
  const int terms = 600;
  const int columnTerms = 300;  // a column's value is read into a register first
  all.push_back({"= of bound texts (600 in a row)",
                 {cap / 16, cap / 4, cap},
                 nullptr,
                 [](int64_t) { return "select " + repeated("?1 = ?2", terms); },
                 &bindDigits});
  all.push_back({"= of bound blobs (600 in a row)",
                 {cap / 16, cap / 4, cap},
                 nullptr,
                 [](int64_t) { return "select " + repeated("?1 = ?2", terms); },
                 &bindBlobs});
  all.push_back({"< of materialized texts (300 in a row)",
                 {cap / 16, cap / 4, cap},
                 nullptr,
                 [](int64_t n) {
                   return "with t(a, b) as materialized (select replace(hex(zeroblob(" +
                          std::to_string(n / 2) + ")), '0', '1'), replace(hex(zeroblob(" +
                          std::to_string(n / 2) + ")), '0', '1')) select " +
                          repeated("a < b", columnTerms) + " from t";
                 },
                 nullptr});
  all.push_back({"= of columns (300 in a row)",
                 {cap / 16, cap / 4, cap},
                 [](int64_t n) {
                   return "create table t (a, b); insert into t values (replace(hex(zeroblob(" +
                          std::to_string(n / 2) + ")), '0', '1'), replace(hex(zeroblob(" +
                          std::to_string(n / 2) + ")), '0', '1'))";
                 },
                 [](int64_t) { return "select " + repeated("a = b", columnTerms) + " from t"; },
                 nullptr});
  all.push_back({"in list of bound texts",
                 {cap / 64, cap / 16, cap / 4},
                 nullptr,
                 [](int64_t) { return "select ?1 in (" + repeated("?2", 200) + ")"; },
                 &bindDigits});
  // Sort forms over the owner's rows of keys sharing long prefixes.
  all.push_back({"order by/8 kB texts",
                 {1500, 3000, 6000},
                 sharedPrefixKeys(8192),
                 [](int64_t) { return std::string("select k from t order by k"); },
                 nullptr});
  all.push_back({"order by/8 kB blobs",
                 {1500, 3000, 6000},
                 sharedPrefixKeys(8192, true),
                 [](int64_t) { return std::string("select k from t order by k"); },
                 nullptr});
  all.push_back({"order by desc/8 kB texts",
                 {1500, 3000, 6000},
                 sharedPrefixKeys(8192),
                 [](int64_t) { return std::string("select k from t order by k desc"); },
                 nullptr});
  all.push_back({"group by/1 kB texts",
                 {10000, 20000, 40000},
                 sharedPrefixKeys(1024),
                 [](int64_t) { return std::string("select count(*) from t group by k"); },
                 nullptr});
  all.push_back({"distinct/1 kB texts",
                 {10000, 20000, 40000},
                 sharedPrefixKeys(1024),
                 [](int64_t) { return std::string("select distinct k from t"); },
                 nullptr});
  all.push_back(
      {"partition by/1 kB texts",
       {10000, 20000, 40000},
       sharedPrefixKeys(1024),
       [](int64_t) { return std::string("select count(*) over (partition by k) from t"); },
       nullptr});
  all.push_back({"union/1 kB texts",
                 {10000, 20000, 40000},
                 sharedPrefixKeys(1024),
                 [](int64_t) { return std::string("select k from t union select k from t"); },
                 nullptr});
  all.push_back({"create index/1 kB texts",
                 {10000, 20000, 40000},
                 sharedPrefixKeys(1024),
                 [](int64_t) {
                   return std::string(
                       "create table u as select k from t; create index u_k on u (k)");
                 },
                 nullptr});
  all.push_back({"insert into primary key/1 kB texts",
                 {10000, 20000, 40000},
                 sharedPrefixKeys(1024),
                 [](int64_t) {
                   return std::string(
                       "create table u (k primary key); insert into u select k from t");
                 },
                 nullptr});
  return all;
}

const bool registered = [] {
  static const std::vector<Probe> all = probes();
  calibration::registerProbes(all, runProbe);
  return true;
}();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
