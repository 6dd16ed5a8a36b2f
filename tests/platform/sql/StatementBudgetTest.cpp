// The budget of a guarded connection's statements: time, steps and memory, its source's
// allowance, and the size of a query's answer.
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

TEST(SqlDatabaseTest, EveryStatementOfAGuardedConnectionRunsUnderABudget) {
  platform::sql::OutsideSqlLimits limits;
  // Bytes made cost steps too (1 per 16): the growing statement below makes about 4 MB
  // before it holds 1 MiB.
  limits.maxSteps = 1'000'000;
  limits.maxLength = 8 * 1024 * 1024;
  limits.maxStatementMemory = 1024 * 1024;
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  db->guardOutsideSql(limits);
  // No budget made by the caller: each step and each executed text has one of its own.
  const char* endless =
      "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";
  auto query = db->prepare(endless);
  ASSERT_TRUE(query);
  EXPECT_EQ(query->step(), Statement::Step::Error);
  EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
  EXPECT_FALSE(db->execute(endless));
  EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
  // A statement whose every value is within the length cap but whose whole is not.
  auto growing = db->prepare(
      "with recursive c(x) as (select 1 union all select x + 1 from c where x < 4000) "
      "select length(group_concat(hex(randomblob(1000)))) from c");
  ASSERT_TRUE(growing);
  EXPECT_EQ(growing->step(), Statement::Step::Error);
  EXPECT_EQ(db->errorMessage(), "the statement ran past its memory budget");
  // The next statement starts afresh.
  EXPECT_EQ(firstText(*db, "select 1 + 1"), "2");
}

// A statement stops at its budget whatever its shape: one row of many made values has no
// engine jump (where the progress handler looks), so the bytes are charged as they are
// allocated and every call that makes or reads a value looks at the budget first.
TEST(SqlDatabaseTest, AStatementOfAnyShapeStopsAtItsBudget) {
  // The engine's allocator was wrapped before its first use in this process.
  ASSERT_TRUE(Database::allocationsMetered());
  auto clock = std::make_shared<platform::ManualClock>();  // the steps end the slow ones
  platform::Clock::setShared(clock);
  platform::sql::OutsideSqlLimits limits;
  // The shapes of the real attacks, scaled down: values of up to 1 MiB, 6 MiB a statement,
  // 30 ms of steps (a few such values made and read).
  limits.maxSteps = 3'000'000;
  limits.maxLength = 1024 * 1024;
  limits.maxStatementMemory = 6 * 1024 * 1024;
  testsupport::TempDir dir;
  auto db = Database::open(dir.path() / "own.db");
  ASSERT_TRUE(db);
  // The owner's own value, written before the connection is guarded: one text of 1 MB.
  ASSERT_TRUE(
      db->execute("create table big (x); insert into big values (hex(randomblob(500000)))"));
  db->guardOutsideSql(limits, {"big"});
  // Which of the two budgets a statement meets first depends on whether the engine copies a
  // value or reads it in place; either way it ends as a failed statement does.
  const std::string hostile[] = {
      "select " + repeated("randomblob(1000000)", 64),
      "select " + repeated("randomblob(1000000)", 200),
      "select " + repeated("hex(zeroblob(500000))", 200),
      "select " + repeated("zeroblob(1000000)", 200),
      "select " + repeated("quote(zeroblob(400000))", 64),
      "select " + repeated("replace(hex(zeroblob(250000)), '0', 'ab')", 64),
      "select " + repeated("printf('%65536c', 'x') || hex(randomblob(400000))", 64),
      "select " + repeated("substr(x, 2)", 64) + " from big",
      "select " + repeated("x || 'y'", 64) + " from big",
      "select " + repeated("upper(x)", 64) + " from big",
      "create temp table w as select " + repeated("randomblob(1000000)", 64),
      "create temp table w as select " + repeated("hex(zeroblob(500000))", 200),
      "insert into big select max(" + repeated("randomblob(1000000)", 64) + ")",
      // Calls that read the whole of a large value and make little.
      "select " + repeated("length(x)", 400) + " from big",
      "select " + repeated("instr(x, 'zz')", 400) + " from big",
      "select " + repeated("x like '%zz%'", 400) + " from big",
      "select x like '%' || hex(zeroblob(500)) || 'z' from big",
  };
  for (const std::string& sql : hostile) {
    EXPECT_FALSE(db->execute(sql)) << sql.substr(0, 80);
    EXPECT_THAT(db->errorMessage(), testing::AnyOf("the statement ran past its memory budget",
                                                   "the statement ran past its time budget"))
        << sql.substr(0, 80);
    // The next statement has its whole budget again.
    EXPECT_EQ(firstText(*db, "select length(x) from big"), "1000000") << sql.substr(0, 80);
  }
  EXPECT_EQ(firstText(*db, "select count(*) from big"), "1");
  EXPECT_LT(clock->monotonic(), 1.0);  // nothing above waited on the clock
  // Comparisons of a value held in a register make nothing and pass no jump: each is charged
  // the bytes it compares before it compares, and the length of the program bounds how many
  // one statement holds (a longer one is not compiled at all).
  const std::string compared = "with t(v) as materialized (select x from big) select ";
  EXPECT_FALSE(db->execute(compared + repeated("(v = v) + (v = v) + (v = v)", 1000) + " from t"));
  EXPECT_TRUE(db->execute(compared + repeated("v = v", 10) + " from t")) << db->errorMessage();
  EXPECT_FALSE(db->execute(compared + repeated("v = v", 100) + " from t"));
  EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");

  // Within the budget they answer as the engine's own functions do.
  const std::pair<const char*, const char*> answers[] = {
      {"select instr('aéb€c', 'b€'), instr('abc', ''), instr('abc', 'd'), instr(null, 'a')",
       "3|1|0|"},
      {"select instr(x'00010203', x'0203'), instr('1.5', 5), instr(x'414243', 'C')", "3|3|3"},
      {"select instr(b, 'C'), typeof(b), instr(b, b) from (select x'414243' as b)", "3|blob|1"},
      {"select instr(zeroblob(1000000), zeroblob(500000) || x'01')", "0"},
      {"select instr(zeroblob(1000000) || x'01', zeroblob(500000) || x'01')", "500001"},
      {"select 'a_c' like 'A!_C' escape '!', glob('a*', 'abc'), substr('héllo', 2, 3), "
       "trim('  x '), upper('ab'), length('é'), hex(zeroblob(2)), quote(x'ff'), char(72, 105)",
       "1|1|éll|x|AB|1|0000|X'FF'|Hi"},
      {"select nullif(1, 1), nullif(2, 1), unicode('é'), soundex('Robert'), typeof(randomblob(4))",
       "|2|233|R163|blob"},
      {"select length(hex(randomblob(500000))), length(zeroblob(1000000))", "1000000|1000000"},
  };
  for (const auto& [sql, expected] : answers) {
    auto query = db->prepare(sql);
    ASSERT_TRUE(query) << sql << ": " << db->errorMessage();
    ASSERT_EQ(query->step(), Statement::Step::Row) << sql << ": " << db->errorMessage();
    std::string row;
    for (int c = 0; c < query->columnCount(); ++c) row += (c > 0 ? "|" : "") + query->columnUtf8(c);
    EXPECT_EQ(row, expected) << sql;
  }
  // An index on an expression over a guarded function is still one the engine accepts.
  EXPECT_TRUE(
      db->execute("create table t (x); create index t_upper on t (upper(x), length(x)); "
                  "insert into t values ('a')"))
      << db->errorMessage();
  platform::Clock::setShared(nullptr);
}

// A connection given its source's allowance spends it: a statement is given at most what the
// source may spend in one go, its time is charged, and while the source is overdrawn the
// next statement is refused without running until time brings the allowance back.
TEST(SqlDatabaseTest, AStatementSpendsItsSourcesAllowance) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  const platform::AllowanceLimits allowed;
  auto server = std::make_shared<platform::SourceAllowance>("server", allowed);
  auto pages = std::make_shared<platform::SourceAllowance>("pages", allowed);
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  db->guardOutsideSql();  // 3 s a statement, but for what its source may spend
  double tick = 0.0001;
  addTick(*db, *clock, "tick", &tick);
  db->setAllowance(server);
  const char* endless =
      "with recursive c(x) as (select 1 union all select x + 1 from c where tick()) "
      "select count(*) from c";
  double start = clock->monotonic();
  EXPECT_FALSE(db->execute(endless));
  EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
  EXPECT_NEAR(clock->monotonic() - start, allowed.burstSeconds, 0.02);
  EXPECT_LE(server->timeLeft(), 0);
  // Overdrawn: refused, and nothing of it runs.
  start = clock->monotonic();
  EXPECT_FALSE(db->execute("select tick()"));
  EXPECT_EQ(db->errorMessage(), "the statement's source is over its allowance");
  auto query = db->prepare(std::string_view("select tick()"));
  ASSERT_TRUE(query);
  EXPECT_EQ(query->step(), Statement::Step::Error);
  EXPECT_EQ(clock->monotonic(), start);
  // A second later the source has room again.
  clock->advance(1);
  EXPECT_EQ(firstText(*db, "select 1 + 1"), "2");
  // Run inside work already measured for the source (its turn), the statement is counted
  // once; a budget may name the source of its own statements.
  double left = server->timeLeft();
  {
    auto turn = server->measure();
    EXPECT_TRUE(db->execute("select " + repeated("tick()", 100))) << db->errorMessage();
  }
  EXPECT_NEAR(server->timeLeft(), left - 100 * tick, 1e-9);
  left = server->timeLeft();
  {
    platform::sql::StatementBudget budget(*db, pages.get());
    EXPECT_TRUE(db->execute("select " + repeated("tick()", 100))) << db->errorMessage();
  }
  EXPECT_NEAR(pages->timeLeft(), allowed.burstSeconds - 100 * tick, 1e-9);
  EXPECT_GE(server->timeLeft(), left);
  platform::Clock::setShared(nullptr);
}

// A statement is charged what it allocates itself: freeing what the connection held before
// it (here a block that the owner's function lets go) pays for none of its own.
TEST(SqlDatabaseTest, AStatementIsChargedOnlyItsOwnAllocations) {
  platform::sql::OutsideSqlLimits limits;
  limits.maxStatementMemory = 6 * 1024 * 1024;
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  db->guardOutsideSql(limits);
  void* held = sqlite3_malloc(8 * 1024 * 1024);
  ASSERT_TRUE(held);
  ASSERT_EQ(sqlite3_create_function(
                db->handle(), "release", 0, SQLITE_UTF8, &held,
                [](sqlite3_context* context, int, sqlite3_value**) {
                  void*& block = *static_cast<void**>(sqlite3_user_data(context));
                  sqlite3_free(block);
                  block = nullptr;
                  sqlite3_result_int(context, 1);
                },
                nullptr, nullptr),
            SQLITE_OK);
  db->allowFunction("release");
  EXPECT_FALSE(db->execute("select release(), " + repeated("randomblob(3000000)", 3)));
  EXPECT_EQ(held, nullptr);
  EXPECT_EQ(db->errorMessage(), "the statement ran past its memory budget");
  EXPECT_TRUE(db->execute("select " + repeated("randomblob(1500000)", 2))) << db->errorMessage();
  // What it makes costs more than what it reads: each byte is written, and a large value lands
  // on fresh pages, faulted in first (about 3 ns a byte, a quarter of a step).
  platform::sql::StatementBudget budget(*db);
  EXPECT_TRUE(db->execute("select length(randomblob(2000000))")) << db->errorMessage();
  EXPECT_GE(budget.bytesMade(), 2'000'000u);
  EXPECT_GE(budget.steps(), budget.bytesMade() / 4);
}

// An answer is counted in the bytes its JSON text takes, before each row is built: a NULL as
// "null", a control character as its escape.
TEST(SqlDatabaseTest, AnAnswerIsCountedInTheBytesOfItsJsonText) {
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  const std::pair<const char*, size_t> values[] = {
      {"select null", 4},     {"select -12345", 6},  {"select 1.5", 24},
      {"select 'a\"b\\'", 8}, {"select char(1)", 8}, {"select char(10, 9)", 6},
      {"select 'é€😀'", 11},   {"select x'ff41'", 6}, {"select ''", 2},
  };
  for (const auto& [sql, bytes] : values) {
    auto query = db->prepare(std::string_view(sql));
    ASSERT_TRUE(query && query->step() == Statement::Step::Row) << sql;
    EXPECT_EQ(platform::sql::AnswerMeter::jsonBytes(*query, 0), bytes) << sql;
  }
  // [[null,1],[null,1]] is 19 bytes: a cap of 18 takes the first row and cuts the second.
  platform::sql::AnswerMeter answer(10, 18);
  auto rows = db->prepare(std::string_view("select null, 1 from (values (1), (2))"));
  ASSERT_EQ(rows->step(), Statement::Step::Row);
  EXPECT_TRUE(answer.takeRow(*rows));
  EXPECT_EQ(answer.bytes(), 10u);
  ASSERT_EQ(rows->step(), Statement::Step::Row);
  EXPECT_FALSE(answer.takeRow(*rows));
  EXPECT_EQ(answer.bytes(), 10u);
  EXPECT_EQ(answer.rows(), 1u);
  platform::sql::AnswerMeter oneRow(1, 100);
  EXPECT_TRUE(oneRow.takeRow(*rows));
  EXPECT_FALSE(oneRow.takeRow(*rows));
}

// Building a row of the answer is the statement's time too, and one row may be 8 MiB: a row
// is not started where the time left cannot cover building it.
TEST(SqlDatabaseTest, ARowOfTheAnswerIsStartedOnlyWithinTheTimeItMayTake) {
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  platform::sql::OutsideSqlLimits limits;
  limits.seconds = 0.03;
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  db->guardOutsideSql(limits);
  auto query = db->prepare(std::string_view("select ?1 union all select 'short'"));
  ASSERT_TRUE(query);
  query->bindText(1, std::string(4'000'000, 'a'));  // bound: made before the budget starts
  platform::sql::StatementBudget budget(*db);
  platform::sql::AnswerMeter answer(limits.maxRows, limits.maxResultBytes);
  ASSERT_EQ(query->step(), Statement::Step::Row) << db->errorMessage();
  ASSERT_TRUE(answer.takeRow(*query));
  EXPECT_TRUE(budget.withinTime());
  EXPECT_FALSE(budget.withinTime(answer.rowSeconds()));  // 4 MB to write: past 0.03 s
  ASSERT_EQ(query->step(), Statement::Step::Row) << db->errorMessage();
  ASSERT_TRUE(answer.takeRow(*query));
  EXPECT_TRUE(budget.withinTime(answer.rowSeconds()));
  platform::Clock::setShared(nullptr);
}

}  // namespace
