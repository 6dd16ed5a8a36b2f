// What SQL from outside may reach and do on a guarded connection: other files, the owner's
// tables, transactions, locks, temporary trees, the program's length and printf's fields.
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

TEST(SqlDatabaseTest, AGuardedConnectionReachesNoOtherFileAndEndsWithinItsBudget) {
  testsupport::TempDir dir;
  auto db = Database::open(dir.path() / "own.db");
  ASSERT_TRUE(db);
  platform::sql::OutsideSqlLimits limits;
  limits.maxLength = 1000;
  limits.maxSteps = 1'000'000'000;
  db->guardOutsideSql(limits);
  ASSERT_TRUE(db->execute("create table t (x)"));
  const std::string elsewhere = (dir.path() / "elsewhere.db").string();
  const std::string hostile[] = {
      "attach database '" + elsewhere + "' as x",
      "attach '" + elsewhere + "' as x",
      "vacuum into '" + elsewhere + "'",
      "select load_extension('" + elsewhere + "')",
      "detach database main",
      "select zeroblob(400000000)",
      "select hex(randomblob(600))",
      "insert into t values (randomblob(5000))",
      "pragma writable_schema = 1; update sqlite_schema set sql = 'x'",
      // Functions outside the plain ones: the tokenizer's pointer out and in, the build's.
      "select hex(fts3_tokenizer('simple'))",
      "select fts3_tokenizer('simple', x'4141414141414141')",
      "select sqlite_compileoption_get(0)",
      "select sqlite_log(1, 'x')",
      // A column's default runs on insert, where the authorizer never looks.
      "create table d1 (x, y default (sqlite_compileoption_get(0))); insert into d1 (x) values (1)",
      "create table d2 (x, y default (sqlite_source_id())); insert into d2 (x) values (1)",
      // Virtual tables, made or read.
      "create virtual table v using fts3(x, tokenize=simple)",
      "create virtual table v using fts4(x)",
      "create virtual table v using fts5(x)",
      "create virtual table v using rtree(id, a, b)",
      "create virtual table v using dbstat",
      "select sql from sqlite_stmt",
      "select count(*) from sqlite_stmt",
      "select * from dbstat",
      "select count(*) from json_each('[1, 2]')",
      // The JSON functions, whose work their arguments' bytes do not bound (json_patch merges
      // key by key across the whole target; each path walks the document again), in every
      // form: called, as operators, as aggregates, from a column's default.
      "select json_patch('{\"a\": 1}', '{\"b\": 2}')",
      "select json_extract('{\"a\": 1}', '$.a', '$.b')",
      "select json_set('{}', '$.a', 1)",
      "select json_remove('[1, 2]', '$[0]')",
      "select json('[]'), json_valid('[]')",
      "select '{\"a\": 1}' -> '$.a'",
      "select '[5]' ->> 0",
      "select json_group_array(x) from t",
      "create table d3 (x, y default (json_array(1))); insert into d3 (x) values (1)",
  };
  for (const std::string& sql : hostile) {
    EXPECT_FALSE(db->execute(sql)) << sql;
    EXPECT_FALSE(db->errorMessage().empty()) << sql;
  }
  EXPECT_FALSE(std::filesystem::exists(elsewhere));
  EXPECT_TRUE(db->execute("insert into t values (randomblob(500))"));  // within the caps

  // A statement that never ends stops when its time is up: the clock moves as it runs.
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  ASSERT_EQ(sqlite3_create_function(
                db->handle(), "tick", 0, SQLITE_UTF8, clock.get(),
                [](sqlite3_context* context, int, sqlite3_value**) {
                  static_cast<platform::ManualClock*>(sqlite3_user_data(context))->advance(0.001);
                  sqlite3_result_int(context, 1);
                },
                nullptr, nullptr),
            SQLITE_OK);
  db->allowFunction("tick");
  const char* endless =
      "with recursive c(x) as (select 1 union all select x + 1 from c where tick()) "
      "select count(*) from c";
  {
    platform::sql::StatementBudget budget(*db);
    const double start = clock->monotonic();
    auto query = db->prepare(endless);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->step(), Statement::Step::Error);
    EXPECT_TRUE(budget.timedOut());
    EXPECT_EQ(db->errorMessage(), "the statement ran past its time budget");
    EXPECT_LT(clock->monotonic() - start, limits.seconds + 0.5);
  }
  platform::Clock::setShared(nullptr);
  // Outside a budget statements run untimed; an unguarded connection has no limits at all.
  auto plain = Database::openInMemory();
  EXPECT_EQ(plain->outsideSqlLimits(), nullptr);
  EXPECT_TRUE(plain->execute("select length(zeroblob(5000))"));

  // Without any clock moving, the engine-step budget ends it as well.
  limits.maxSteps = 100'000;
  auto counted = Database::openInMemory();
  counted->guardOutsideSql(limits);
  platform::sql::StatementBudget budget(*counted);
  EXPECT_FALSE(counted->execute(
      "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c"));
  EXPECT_TRUE(budget.timedOut());
}

TEST(SqlDatabaseTest, OutsideSqlSetsNothingAndPlantsNothingInTheOwnersTables) {
  testsupport::TempDir dir;
  auto db = Database::open(dir.path() / "own.db");
  ASSERT_TRUE(db);
  db->guardOutsideSql({}, {"own"});
  ASSERT_TRUE(db->execute("create table own (x); create table theirs (x)"));
  const int64_t heapLimit = sqlite3_hard_heap_limit64(-1);
  const int64_t softLimit = sqlite3_soft_heap_limit64(-1);
  const char* refused[] = {
      // Settings of the whole process, or of the connection the owner relies on.
      "pragma hard_heap_limit = 100000",
      "pragma soft_heap_limit = 1",
      "pragma temp_store_directory = '/tmp'",
      "select * from pragma_hard_heap_limit(100000)",
      "pragma cache_size = 1",
      "pragma journal_mode = off",
      "pragma main.user_version = 7",
      "pragma writable_schema = 1",
      "pragma busy_timeout = 0",
      // Code that would run inside the owner's statements.
      "create view v as select 1",
      "create temp view v as select 1",
      "create trigger t after insert on theirs begin select 1; end",
      "create temp trigger t after insert on theirs begin select 1; end",
      // The owner's tables, whatever the spelling.
      "drop table own",
      "drop table if exists main.OWN",
      "alter table own rename to mine",
      "alter table own add column y",
      "create index i on own (x)",
      "create index i on own (length(printf('%.*c', 1000, 'x')))",
      "create temp table own (x)",
      "create table temp.Own (x)",
  };
  for (const char* sql : refused) {
    EXPECT_FALSE(db->execute(sql)) << sql;
    EXPECT_FALSE(db->errorMessage().empty()) << sql;
  }
  EXPECT_EQ(sqlite3_hard_heap_limit64(-1), heapLimit);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), softLimit);
  EXPECT_EQ(firstText(*db, "pragma user_version"), "0");
  EXPECT_EQ(firstText(*db, "select group_concat(type || ' ' || name, ',') from sqlite_schema"),
            "table own,table theirs");
  const char* allowed[] = {
      "pragma table_info(own)",
      "pragma index_list('own')",
      "select * from pragma_table_info('own')",
      "pragma page_count",
      "select count(*), max(x), group_concat(x), row_number() over () from own",
      ("select date('now'), upper('x'), printf('%d', 1), sqrt(4), coalesce(null, 1), "
       "x like 'a%' from own"),
      "create index j on theirs (x)",
      "alter table theirs add column y",
      "create temp table scratch (x)",
      "drop table theirs",
  };
  for (const char* sql : allowed)
    EXPECT_TRUE(db->execute(sql)) << sql << ": " << db->errorMessage();

  // Views and triggers a file already holds (written before it was guarded) go when it is.
  auto plain = Database::open(dir.path() / "planted.db");
  ASSERT_TRUE(plain);
  ASSERT_TRUE(
      plain->execute("create table own (x); create view \"odd\"\"view\" as select 1; "
                     "create trigger t before insert on own begin select 1; end"));
  plain.reset();
  auto reopened = Database::open(dir.path() / "planted.db");
  reopened->guardOutsideSql({}, {"own"});
  EXPECT_EQ(firstText(*reopened, "select group_concat(type || ' ' || name) from sqlite_schema"),
            "table own");
}

// A transaction or savepoint that SQL text left open would take in the owner's later writes
// and lose them at the close; the owner's own go through begin/commit/rollback.
TEST(SqlDatabaseTest, OutsideSqlOpensAndEndsNoTransaction) {
  testsupport::TempDir dir;
  auto db = Database::open(dir.path() / "own.db");
  ASSERT_TRUE(db);
  db->guardOutsideSql({}, {"kv"});
  ASSERT_TRUE(db->execute("create table kv (k, v)"));
  for (const char* sql : {"begin", "begin immediate", "begin exclusive", "savepoint s",
                          "insert into kv values (1, 1); begin"}) {
    EXPECT_FALSE(db->execute(sql)) << sql;
    EXPECT_FALSE(db->inTransaction()) << sql;
  }
  {
    Transaction owners(*db);
    ASSERT_TRUE(owners.isOpen()) << db->errorMessage();
    ASSERT_TRUE(db->execute("insert into kv values (2, 2)"));
    for (const char* sql : {"commit", "end", "rollback", "release s", "rollback to s"}) {
      EXPECT_FALSE(db->execute(sql)) << sql;
      EXPECT_TRUE(db->inTransaction()) << sql;
    }
    EXPECT_TRUE(owners.commit()) << db->errorMessage();
  }
  // What the owner wrote is in the file for any other handle.
  auto other = Database::open(dir.path() / "own.db");
  EXPECT_EQ(firstText(*other, "select group_concat(k) from kv"), "1,2");
}

// The main thread runs outside SQL: all its statements together wait about two frames for
// another handle's lock, and the allowance comes back with time.
TEST(SqlDatabaseTest, AGuardedConnectionWaitsForOthersLocksWithinOneAllowance) {
  testsupport::TempDir dir;
  auto holder = Database::open(dir.path() / "shared.db");
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->execute("create table t (x); begin immediate"));
  auto clock = std::make_shared<platform::ManualClock>();
  platform::Clock::setShared(clock);
  auto db = Database::open(dir.path() / "shared.db");
  ASSERT_TRUE(db);
  platform::sql::OutsideSqlLimits limits;
  db->guardOutsideSql(limits);
  const double start = clock->monotonic();
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(db->execute("insert into t values (1)"));
    EXPECT_EQ(db->errorCode() & 0xff, SQLITE_BUSY) << db->errorMessage();
  }
  const double waited = clock->monotonic() - start;
  EXPECT_GT(waited, limits.busySeconds / 2);
  EXPECT_LT(waited, limits.busySeconds * 1.5);
  // A second later the allowance is back: one more wait, as long as the first.
  clock->advance(1);
  const double later = clock->monotonic();
  EXPECT_FALSE(db->execute("insert into t values (1)"));
  EXPECT_NEAR(clock->monotonic() - later, waited, limits.busySeconds / 2);
  // Once the lock is free, the statement runs.
  ASSERT_TRUE(holder->execute("commit"));
  EXPECT_TRUE(db->execute("insert into t values (1)")) << db->errorMessage();
  platform::Clock::setShared(nullptr);
}

// GROUP BY, DISTINCT and ORDER BY build temporary trees: a guarded connection keeps them in
// memory, under the statement's meter, and writes nothing for them.
TEST(SqlDatabaseTest, OutsideSqlsTemporaryTreesStayInMemoryUnderItsMeter) {
  // The limits' own time holds off the main thread only, and an earlier test in this process
  // may have made this thread the main one.
  platform::RunLoop::resetMainForTesting();
  FaultInjectingVfs vfs("ombrix-temporary");
  ASSERT_TRUE(vfs.isRegistered());
  testsupport::TempDir dir;
  platform::sql::OutsideSqlLimits limits;
  limits.maxStatementMemory = 32 * 1024 * 1024;
  // Where the trees are kept is the point here, not how fast a sanitizer's build sorts them.
  limits.seconds = 120;
  auto db =
      Database::open(dir.path() / "own.db", Database::kReadWrite | Database::kCreate, vfs.name());
  ASSERT_TRUE(db);
  db->guardOutsideSql(limits);
  const std::string rows = [](int n) {
    return "with recursive c(i) as (select 1 union all select i + 1 from c where i < " +
           std::to_string(n) + ") ";
  }(60000);
  const std::string sorts[] = {
      rows + "select count(*) from (select distinct randomblob(100) from c)",
      rows + "select count(*) from (select randomblob(100) as b from c group by b)",
      rows + "select max(b) from (select randomblob(100) as b from c order by b)",
  };
  for (const std::string& sql : sorts) {
    vfs.failNthWrite(INT64_MAX);  // counts
    EXPECT_TRUE(db->execute(sql)) << sql << ": " << db->errorMessage();
    EXPECT_EQ(vfs.writesSeen(), 0) << sql;
  }
  // Past the meter, the tree stops the statement as any other memory does.
  limits.maxStatementMemory = 2 * 1024 * 1024;
  auto small = Database::openInMemory();
  small->guardOutsideSql(limits);
  EXPECT_FALSE(small->execute(sorts[0]));
  EXPECT_EQ(small->errorMessage(), "the statement ran past its memory budget");
  vfs.failNthWrite(0);
  db.reset();
}

// The program cap holds at the figure written: a statement of that many engine instructions
// compiles, one more does not, and the refusal says so.
TEST(SqlDatabaseTest, AStatementCompilesToAtMostTheProgramLengthWritten) {
  const platform::sql::OutsideSqlLimits limits;
  auto plain = Database::openInMemory();
  auto db = Database::openInMemory();
  ASSERT_TRUE(plain && db);
  db->guardOutsideSql(limits);
  const auto statement = [](int terms) {
    std::string sql = "select case ?1";
    for (int i = 1; i <= terms; ++i) sql += " when " + std::to_string(i) + " then ?2";
    return sql + " end";
  };
  const auto length = [&](int terms) {
    auto explained = plain->prepare("explain " + statement(terms));
    int instructions = 0;
    while (explained && explained->step() == Statement::Step::Row) ++instructions;
    return instructions;
  };
  // The most terms whose program is within the cap.
  int low = 1, high = limits.maxProgramLength;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (length(middle) <= limits.maxProgramLength)
      low = middle;
    else
      high = middle - 1;
  }
  EXPECT_GE(length(low), limits.maxProgramLength - 4);  // the edge, within one term
  EXPECT_TRUE(db->prepare(statement(low))) << db->errorMessage();
  EXPECT_FALSE(db->prepare(statement(low + 1)));
  EXPECT_EQ(db->errorMessage(), "the statement compiles to more than " +
                                    std::to_string(limits.maxProgramLength) +
                                    " engine instructions");
  EXPECT_FALSE(db->execute(statement(low + 1)));
  EXPECT_EQ(db->errorMessage(), "the statement compiles to more than " +
                                    std::to_string(limits.maxProgramLength) +
                                    " engine instructions");
}

TEST(SqlDatabaseTest, PrintfFieldsAreCappedAndOtherwiseFormatAsTheEnginesOwn) {
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  db->guardOutsideSql();
  const std::pair<const char*, const char*> formatted[] = {
      {"select printf('%d-%s|%5.2f|%-3d|%*d|%.*s|%%|%q', 5, 'a', 3.14159, 7, 3, 9, 2, 'xyz', "
       "'it''s')",
       "5-a| 3.14|7  |  9|xy|%|it''s"},
      {"select format('%05d %x %c', 42, 255, 'z')", "00042 ff z"},
      {"select printf('%s and %z', 'text', null)", "text and "},
      {"select printf(null)", ""},
      {"select length(printf('%65536c', 'x'))", "65536"},
      // "n" takes no argument in SQL; "%" takes none either but may have a width.
      {"select printf('%n%d|%,d|%lld|%5%|%-3s|', 5, 1234567, 9, 'a')", "5|1,234,567|9|    %|a  |"},
      {"select printf('%lln%ll.*c', 300000, 'x')", ""},  // the engine stops at "ll."
  };
  for (const auto& [sql, expected] : formatted)
    EXPECT_EQ(firstText(*db, sql).value_or("(failed: " + db->errorMessage() + ")"), expected)
        << sql;
  const char* refused[] = {
      "select printf('%.*c', 2e9, 'x')",
      "select printf('%2000000000c', 'x')",
      "select format('%.2000000000f', 1.5)",
      "select printf('%*s', -2000000000, 'x')",
      "select printf('%!.99999999999999999999g', 1.5)",
      "select printf('%n%.*c', 300000, 5, 'x')",
      "select format('%n%n%n%*c', 300000, 'x')",
      "select printf('%65537%')",
      "select printf('%%%.*c', 300000, 'x')",
      // A column's DEFAULT and a generated column run it too.
      "create table d (x, y default (printf('%n%.*c', 300000, 5, 'x'))); "
      "insert into d (x) values (1); select y from d",
      "create table g (x, y as (printf('%n%.*c', 300000, 5, 'x'))); "
      "insert into g (x) values (1); select y from g",
  };
  for (const char* sql : refused) {
    EXPECT_FALSE(db->execute(sql)) << sql;
    EXPECT_EQ(db->errorMessage(), "a printf() field is wider than allowed") << sql;
  }
}

}  // namespace
