// The functions SQL from outside may call, and its sorts and comparisons: each charged before
// it runs, each answering as the engine's own.
#include "tests/support/TestPrelude.h"

#include "platform/sql/Database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "tests/platform/sql/SqlTestHelpers.h"
#include "tests/support/TempDir.h"

namespace {

using namespace sqltest;

// Every function outside SQL may call, each form of it, at its worst at the caps: it ends as
// done or as its budget's own verdict has it, before it would have run long. No clock moves
// here, so a call that was not charged before it ran would run its whole course (trim() of a
// 200 kB text by a set of 100,001 characters took a minute; at the caps, hours). Aggregate and
// window forms, and min()/max() of many arguments, run over rows of a value at the cap that is
// bound once and read in place, on a connection of fewer steps: each step or comparison is
// charged before it runs, so those that read the value at every step are stopped within a few
// (sum() of such a value over 64 rows ran 1 s charged next to nothing).
TEST(SqlDatabaseTest, EveryAllowedFunctionAtItsWorstEndsWithinItsBudget) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  const platform::sql::OutsideSqlLimits limits;
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  // Values at the length cap, one to a table (a row is capped too): digits (read through as
  // a number), one letter repeated (what the searches meet worst), a pattern that almost
  // matches it, and a trim set of many characters whose last is that letter, with a text of
  // 200 kB to trim.
  const std::string half = std::to_string(limits.maxLength / 2 - 16);
  const std::string made[] = {
      "create table digits as select replace(hex(zeroblob(" + half + ")), '0', '1') as v",
      "create table letters as select replace(hex(zeroblob(" + half + ")), '0', 'a') as v",
      "create table needle as select substr(v, 1, length(v) / 2) || 'b' as v from letters",
      "create table chars as with recursive c(i) as (select 1 union all select i + 1 from c "
      "where i < 100000) select group_concat(char(255 + i), '') || 'a' as v from c",
      "create table trimmed as select substr(v, 1, 200000) as v from letters",
      "create table pattern as select '%' || replace(hex(zeroblob(" +
          std::to_string(limits.maxLikePatternLength / 4 - 1) + ")), '00', 'a%') || 'b' as v",
  };
  for (const std::string& sql : made) ASSERT_TRUE(db->execute(sql)) << db->errorMessage();
  db->guardOutsideSql(limits);
  platform::sql::OutsideSqlLimits fewerSteps;
  fewerSteps.maxSteps = 4'000'000;  // the value made, and a few reads of it
  auto stepped = Database::openInMemory();
  ASSERT_TRUE(stepped);
  ASSERT_TRUE(stepped->execute(
      "create table rows as with recursive c(i) as (select 1 union all select i + 1 from c "
      "where i < 64) select i from c"));
  stepped->guardOutsideSql(fewerSteps);
  // Digits at the cap, bound once and read in place at every row (an argument of the page's
  // or the server's call).
  const std::string atCap = "?1";
  const std::string digits(static_cast<size_t>(limits.maxLength) - 32, '1');
  ASSERT_EQ(firstText(*db, "select length(letters.v) = " + std::to_string(limits.maxLength - 32) +
                               " and length(chars.v) = 100001 from letters, chars"),
            "1")
      << db->errorMessage();
  auto plain = Database::openInMemory();
  std::multimap<std::string, std::pair<std::string, int>> forms;  // name: type, arguments
  auto list = plain->prepare(std::string_view(
      "select name, type, narg from pragma_function_list where builtin order by name, narg"));
  while (list->step() == Statement::Step::Row)
    forms.emplace(list->columnUtf8(0),
                  std::make_pair(list->columnUtf8(1), static_cast<int>(list->columnInt64(2))));
  const std::string format = "'" + repeated("%65536c", 200) + "'";
  int calls = 0;
  for (const platform::sql::FunctionCost& function : platform::sql::outsideFunctionCosts()) {
    const std::string name = function.name;
    ASSERT_TRUE(forms.count(name)) << name;  // every name in the table is the engine's
    for (auto [at, end] = forms.equal_range(name); at != end; ++at) {
      const auto& [type, arguments] = at->second;
      using enum platform::sql::CallCost;
      const bool overRows = type != "s" || function.cost == kCompares;
      std::vector<std::string> given;
      for (int i = 0; i < (arguments < 0 ? 3 : arguments); ++i)
        given.push_back(overRows ? atCap : "digits.v");
      if (function.cost == kCompares && type == "s") given.assign(16, atCap);
      switch (function.cost) {
        case kTextTimesSet:
          if (!given.empty()) given[0] = "letters.v";
          if (given.size() > 1) given = {"trimmed.v", "chars.v"};
          break;
        case kTextTimesFind:
          given = {"letters.v", "needle.v", "letters.v"};
          break;
        case kTextTimesPattern:
          given[0] = "pattern.v";
          given[1] = "letters.v";
          if (given.size() > 2) given[2] = "'!'";
          break;
        case kLinearSearch:
          given = {"letters.v", "needle.v"};
          break;
        case kFormat:
          given = {format, "'x'"};
          break;
        case kMadeBytes:
          given = {std::to_string(limits.maxLength)};
          break;
        default:
          break;
      }
      std::string call = name + "(";
      for (size_t i = 0; i < given.size(); ++i) call += (i ? ", " : "") + given[i];
      call += ")";
      if (name == "likelihood") call = "likelihood(digits.v, 0.5)";  // the engine's own rule
      if (name.starts_with("current_")) call = name;                 // a keyword, not a call
      // A window function that is also an aggregate runs as both: its steps over the rows
      // read in place, and its frame's (which keeps its own copies).
      std::vector<std::string> forms = {type == "w" ? call + " over ()" : call};
      if (type == "w" && overRows) forms.push_back(call);
      Database& target = overRows ? *stepped : *db;
      for (const std::string& form : forms) {
        const std::string sql =
            "select " + form +
            (overRows ? " from rows" : " from digits, letters, needle, chars, trimmed, pattern");
        SCOPED_TRACE(sql.substr(0, 120));
        platform::sql::StatementBudget budget(target);
        auto query = target.prepare(sql);
        if (!query && form == call && type == "w") continue;  // a window function only
        ASSERT_TRUE(query) << target.errorMessage();
        if (overRows && query->parameterCount() > 0) {
          ASSERT_TRUE(query->bindText(1, digits));
        }
        Statement::Step step;
        while ((step = query->step()) == Statement::Step::Row) {
        }
        ++calls;
        // The searches whose work is a product of their arguments are refused before they
        // run.
        if (function.cost == kTextTimesSet && given.size() > 1) {
          EXPECT_TRUE(budget.timedOut());
        }
        if (function.cost == kTextTimesFind || function.cost == kTextTimesPattern) {
          EXPECT_TRUE(budget.timedOut());
        }
        // Those that read the whole value at every step or comparison.
        if (overRows && (function.cost == kStepReads || function.cost == kCompares)) {
          EXPECT_TRUE(budget.timedOut());
        }
        if (budget.timedOut()) {
          EXPECT_EQ(step, Statement::Step::Error);
          EXPECT_THAT(target.errorMessage(),
                      testing::AnyOf("the statement ran past its memory budget",
                                     "the statement ran past its time budget"));
        }
      }
    }
  }
  EXPECT_GT(calls, 0);
  platform::Clock::setShared(nullptr);
}

// sum(), total() and avg() are charged by steps of our own, and texts are compared by the
// connection's own copies of the engine's collations: both answer as the engine's do, an
// error included, in every form (windows whose rows leave the frame too).
TEST(SqlDatabaseTest, GuardedAggregatesAndComparisonsAnswerAsTheEnginesOwn) {
  const char* setup =
      "create table t (k integer primary key, i, r, s, c collate nocase, p collate rtrim); "
      "insert into t (i, r, s, c, p) values (1, 1.5, '10', 'b', 'x  '), (null, null, 'a', "
      "'A', 'x'), (9223372036854775807, -2.25, '3.5', 'a', 'y '), (-3, 4, x'3132', 'B', ''), "
      "(2, 0.5, null, null, ' x'), ('7', '2e3', '-1', 'c', 'X')";
  auto plain = Database::openInMemory();
  auto guarded = Database::openInMemory();
  ASSERT_TRUE(plain && guarded);
  ASSERT_TRUE(plain->execute(setup));
  ASSERT_TRUE(guarded->execute(setup));
  guarded->guardOutsideSql();
  const char* queries[] = {
      "select sum(r), total(r), avg(r), sum(s), total(s), avg(s), sum(i + 0.0) from t",
      "select sum(i) from t",  // past the largest integer: an error
      "select sum(i) from t where k != 3",
      "select sum(x), total(x), avg(x) from (select 1 as x where 0)",
      "select sum(k) over w, total(r) over w, avg(s) over w, sum(i) over w from t "
      "window w as (order by k rows between 1 preceding and 1 following)",
      "select k, sum(k) over (order by k groups between current row and unbounded following) "
      "from t",
      "select max(c), min(c), max(s), min(p), max(p), max(c, s), min('B' collate nocase, 'a'), "
      "max('x ' collate rtrim, 'x'), min('ab', 'aB'), max(x'00', 'z', 2) from t",
      "select c, count(*) from t group by c order by c",
      "select distinct p from t order by p",
      "select count(*) from t where c = 'A' or p = 'x' or s < 'b'",
      "select group_concat(c, '') over (order by c, k), max(s) over (order by k rows 1 preceding) "
      "from t order by k",
  };
  const auto answer = [](Database& db, const char* sql) {
    std::string rows;
    auto query = db.prepare(sql);
    if (!query) return "prepare: " + db.errorMessage();
    Statement::Step step;
    while ((step = query->step()) == Statement::Step::Row) {
      for (int c = 0; c < query->columnCount(); ++c)
        rows += (c > 0 ? "|" : "") + query->columnUtf8(c);
      rows += "\n";
    }
    return step == Statement::Step::Done ? rows : rows + "error: " + db.errorMessage();
  };
  for (const char* sql : queries) EXPECT_EQ(answer(*guarded, sql), answer(*plain, sql)) << sql;
}

// Each guarded connection's scalars answer as the engine's own functions of the same name, every
// form of each, and keep answering so on one connection after another guarded one has closed.
TEST(SqlDatabaseTest, GuardedScalarsAnswerAsTheEnginesOwnOnEachConnection) {
  auto plain = Database::openInMemory();
  auto first = Database::openInMemory();
  auto second = Database::openInMemory();
  ASSERT_TRUE(plain && first && second);
  first->guardOutsideSql();
  second->guardOutsideSql();
  const char* queries[] = {
      "select upper('aB'), lower('Ab'), length('h\xc3\xa9llo'), length(x'0102'), abs(-4), "
      "round(2.567), round(2.567, 2), sign(-3), nullif(1, 1), nullif(1, 2), soundex('Robert')",
      "select substr('abcdef', 2), substr('abcdef', 2, 3), substring('abcdef', -2), "
      "replace('banana', 'an', 'o'), trim('  a  '), trim('xxhixx', 'x'), ltrim('  a'), "
      "ltrim('aab', 'a'), rtrim('a  '), rtrim('a!!', '!')",
      "select hex('ab'), quote('it''s'), quote(x'0a'), unicode('\xc3\xa9'), char(72, 105), "
      "like('a%', 'abc'), like('a!%', 'a%', '!'), glob('a*', 'abc'), length(zeroblob(5)), "
      "length(randomblob(3))",
      "select date('2001-02-03', '+1 day'), time('12:34:56'), datetime(0, 'unixepoch'), "
      "julianday('2000-01-01'), strftime('%Y-%j', '2020-03-01'), unixepoch('1970-01-02')",
      "select sqrt(16), pow(2, 10), power(3, 2), ceil(1.2), ceiling(-1.2), floor(1.8), "
      "trunc(-1.8), log(100), log(2, 8), ln(1), log10(1000), log2(8), exp(0), mod(7, 3), "
      "degrees(pi()), radians(180), cos(0), sin(0), tan(0), acos(1), asin(0), atan(0), "
      "atan2(0, 1), cosh(0), sinh(0), tanh(0), acosh(1), asinh(0), atanh(0)",
  };
  const auto answer = [](Database& db, const char* sql) {
    auto query = db.prepare(sql);
    if (!query) return "prepare: " + db.errorMessage();
    if (query->step() != Statement::Step::Row) return "step: " + db.errorMessage();
    std::string row;
    for (int c = 0; c < query->columnCount(); ++c) row += (c > 0 ? "|" : "") + query->columnUtf8(c);
    return row;
  };
  std::vector<std::string> expected;
  for (const char* sql : queries) {
    expected.push_back(answer(*plain, sql));
    EXPECT_THAT(expected.back(), testing::Not(testing::StartsWith("prepare:"))) << sql;
    EXPECT_EQ(answer(*first, sql), expected.back()) << sql;
  }
  first.reset();
  for (size_t i = 0; i < std::size(queries); ++i)
    EXPECT_EQ(answer(*second, queries[i]), expected[i]) << queries[i];
}

// The sorter compares the first key of each pair by memcmp, past the collations, and sorts
// the whole list in one instruction: every sort form is charged its worst case of comparing
// the keys (each key read at every level of the merge) before the sort runs.
TEST(SqlDatabaseTest, EverySortIsChargedItsComparisonsBeforeItRuns) {
  // The limits' own time holds off the main thread only, and an earlier test in this process
  // may have made this thread the main one.
  platform::RunLoop::resetMainForTesting();
  constexpr int kRows = 2000;
  constexpr int kKeyBytes = 4096;
  platform::sql::OutsideSqlLimits limits;
  limits.seconds = 1e6;  // the charge is looked at, not where the clock stops the statement
  limits.maxSteps = UINT64_MAX / 2;
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  // Keys that share all but their last six bytes, far from sorted.
  const std::string key = "printf('%." + std::to_string(kKeyBytes - 6) +
                          "c%06d', 'a', (i * 7919) % " + std::to_string(kRows) + ")";
  ASSERT_TRUE(
      db->execute("create table t (k); create table b (k); with recursive c(i) as "
                  "(select 1 union all select i + 1 from c where i < " +
                  std::to_string(kRows) + ") insert into t select " + key + " from c"));
  ASSERT_TRUE(db->execute("insert into b select cast(k as blob) from t"));
  db->guardOutsideSql(limits, {"t", "b"});
  // Each key read at each of log2(rows) levels, a step per 16 bytes.
  const uint64_t worstCompares = uint64_t{kRows} * 11 * kKeyBytes / 16;
  const std::string sorts[] = {
      "select k from t order by k",
      "select k from b order by k desc",
      "select count(*) from t group by k",
      "select count(*) over (partition by k) from b",
      "create table u as select k from t; create index u_k on u (k)",
  };
  for (const std::string& sql : sorts) {
    SCOPED_TRACE(sql);
    platform::sql::StatementBudget budget(*db);
    ASSERT_TRUE(db->execute(sql)) << db->errorMessage();
    EXPECT_GE(budget.steps(), worstCompares);
  }
  // A statement that sorts nothing pays its bytes once.
  platform::sql::StatementBudget budget(*db);
  ASSERT_TRUE(db->execute("select k from t")) << db->errorMessage();
  EXPECT_LT(budget.steps(), worstCompares / 4);
}

// The engine compares blobs, and texts of which neither operand is a column, by memcmp, past
// the collations, and a straight run of comparisons passes no jump where the budget is looked
// at: each comparison instruction of a program is charged its worst read (the length cap, or
// a constant operand's length) as a run of the program starts, and the time for a run stays
// reserved while it steps.
TEST(SqlDatabaseTest, EveryComparisonIsChargedItsWorstReadBeforeItRuns) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  platform::sql::OutsideSqlLimits limits;
  limits.seconds = 0.2;  // the most one call on the main thread may take
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("create table t (a, b); insert into t values ('x', x'01'), ('y', 2)"));
  db->guardOutsideSql(limits, {"t"});
  const auto cap = static_cast<uint64_t>(limits.maxLength);
  const uint64_t worst = platform::sql::comparisonCost(cap, cap);
  // The most comparisons of values up to the cap one such call holds (a step is 10 ns).
  const int most = static_cast<int>(limits.seconds / 1e-8 / static_cast<double>(worst));
  ASSERT_EQ(most, 38);
  // Each statement with ?1 and ?2 bound to short values: its steps, or nothing if it failed.
  const auto steps = [&](const std::string& sql, bool blobs) -> std::optional<uint64_t> {
    auto statement = db->prepare(sql);
    if (!statement) return std::nullopt;
    for (int i = 1; i <= 2 && i <= sqlite3_bind_parameter_count(statement->handle()); ++i) {
      if (blobs)
        statement->bindData(i, Data{1, 2, 3});
      else
        statement->bindText(i, std::string_view("abc"));
    }
    platform::sql::StatementBudget budget(*db);
    Statement::Step step;
    while ((step = statement->step()) == Statement::Step::Row) {
    }
    if (step == Statement::Step::Error) return std::nullopt;
    return budget.steps();
  };
  for (const bool blobs : {false, true}) {
    SCOPED_TRACE(blobs ? "blobs" : "texts");
    // Bound values (no collation), whatever their length, pay the cap's read each.
    const std::optional<uint64_t> fits = steps("select " + repeated("?1 = ?2", most), blobs);
    ASSERT_TRUE(fits) << db->errorMessage();
    EXPECT_GE(*fits, most * worst);
    for (const std::string& over : {"select " + repeated("?1 < ?2", most + 1),
                                    "select " + repeated("upper(?1) >= lower(?2)", 200),
                                    "select " + repeated("?1 <> ?2", 600)}) {
      EXPECT_FALSE(steps(over, blobs)) << over.substr(0, 40);
      EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
    }
    // Ordinary statements still run: a few comparisons, an IN list of bound values, a join, a
    // grouping, and comparisons with constants, which read no more than the constant.
    const std::string ordinary[] = {
        "select a from t where a = ?1 and b > ?2 or a between ?2 and ?1",
        "select ?1 in (" + repeated("?2", 200) + ")",
        "select count(*) from t t1 join t t2 on t1.a = t2.a and t1.b <= t2.b where t1.a <> ?1",
        "select count(*) from t group by a, b",
        "select (?1, ?2) = (?2, ?1), ?1 is ?2, iif(?1 = ?2, 1, 2)",
    };
    for (const std::string& sql : ordinary)
      EXPECT_TRUE(steps(sql, blobs)) << sql << ": " << db->errorMessage();
    std::string cases = "select case ?1";
    for (int i = 0; i < 500; ++i)
      cases += " when 'k" + std::to_string(i) + "' then " + std::to_string(i);
    const std::optional<uint64_t> constants = steps(cases + " end", blobs);
    ASSERT_TRUE(constants) << db->errorMessage();
    EXPECT_LT(*constants, worst);
  }
  // A program that yields rows keeps one run of its comparisons reserved: once the time left
  // is less, the next step is refused.
  auto rows = db->prepare(
      "with recursive c(i) as (select 1 union all select i + 1 from c where i < 10000) select " +
      repeated("?1 = ?2", 10) + " from c");
  ASSERT_TRUE(rows);
  rows->bindText(1, std::string_view("abc"));
  rows->bindText(2, std::string_view("abd"));
  platform::sql::StatementBudget budget(*db);
  ASSERT_EQ(rows->step(), Statement::Step::Row) << db->errorMessage();
  clock->advance(limits.seconds - 5 * static_cast<double>(worst) * 1e-8);
  EXPECT_EQ(rows->step(), Statement::Step::Error);
  EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
  platform::Clock::setShared(nullptr);
}

}  // namespace
