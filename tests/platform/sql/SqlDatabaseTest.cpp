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
#include "tests/support/TempDir.h"

namespace {

using platform::Data;
using platform::String;
using platform::Value;
using platform::sql::Database;
using platform::sql::FaultInjectingVfs;
using platform::sql::Statement;
using platform::sql::Transaction;
using Column = Statement::ColumnType;

TEST(SqlDatabaseTest, BindsAndReadsEveryKindWithBoundsChecked) {
  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->execute("create table t (i integer, d real, s text, b blob, n)"));
  auto insert = db->prepare("insert into t values (?1, ?2, :s, @b, $n)");
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->parameterCount(), 5);
  // Text outside the basic plane and an unpaired surrogate go through UTF-8 and back.
  const String text = String(u"caf\u00e9 \U0001F600 ") + char16_t(0xD800);
  EXPECT_TRUE(insert->bindInt64(1, INT64_MIN));
  EXPECT_TRUE(insert->bindDouble(2, 0.1));
  EXPECT_TRUE(insert->bind(":s", text));
  EXPECT_TRUE(insert->bind("@b", Data{}));  // an empty blob, not NULL
  EXPECT_TRUE(insert->bind("$n", nullptr));
  // Out of range or unknown: refused, nothing bound.
  EXPECT_FALSE(insert->bindInt64(0, 1));
  EXPECT_FALSE(insert->bindInt64(6, 1));
  EXPECT_FALSE(insert->bind(":missing", 1));
  EXPECT_EQ(insert->step(), Statement::Step::Done);
  EXPECT_EQ(db->changes(), 1);

  // Reused after reset with new bindings.
  EXPECT_TRUE(insert->reset());
  EXPECT_TRUE(insert->bindInt64(1, INT64_MAX));
  EXPECT_TRUE(insert->bindText(3, std::string_view("plain")));
  EXPECT_TRUE(insert->bindData(4, Data{0, 1, 255}));
  EXPECT_EQ(insert->step(), Statement::Step::Done);

  auto select = db->prepare(u"select i, d, s, b, n from t order by rowid");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step(), Statement::Step::Row);
  ASSERT_EQ(select->columnCount(), 5);
  EXPECT_EQ(select->columnName(2), "s");
  EXPECT_EQ(select->columnType(0), Column::Integer);
  EXPECT_EQ(select->columnInt64(0), INT64_MIN);
  EXPECT_EQ(select->columnType(1), Column::Float);
  EXPECT_EQ(select->columnDouble(1), 0.1);
  EXPECT_EQ(select->columnText(2), text);
  EXPECT_EQ(select->columnType(3), Column::Blob);
  EXPECT_EQ(select->columnData(3), Data{});
  EXPECT_EQ(select->columnType(4), Column::Null);
  EXPECT_TRUE(select->columnValue(4).isNull());
  // Columns out of range read as nothing.
  for (int bad : {-1, 5, 1000}) {
    EXPECT_EQ(select->columnType(bad), Column::Null);
    EXPECT_EQ(select->columnInt64(bad), 0);
    EXPECT_EQ(select->columnText(bad), u"");
    EXPECT_TRUE(select->columnData(bad).empty());
    EXPECT_TRUE(select->columnValue(bad).isAbsent());
    EXPECT_EQ(select->columnName(bad), "");
  }
  ASSERT_EQ(select->step(), Statement::Step::Row);
  EXPECT_EQ(select->columnValue(0), Value(INT64_MAX));
  EXPECT_EQ(select->columnValue(2), Value(u"plain"));
  EXPECT_EQ(select->columnValue(3), Value(Data{0, 1, 255}));
  EXPECT_EQ(select->step(), Statement::Step::Done);
  EXPECT_EQ(select->columnCount(), 0);  // no row: no columns to read
}

TEST(SqlDatabaseTest, FailuresAnswerCleanlyWithTheEnginesText) {
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(Database::open(dir.path() / "missing" / "x.db", Database::kReadWrite, {}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Database::open(dir.path() / "absent.db", Database::kReadOnly, {}, &error));
  EXPECT_FALSE(Database::open(dir.path() / "x.db", Database::kReadWrite | Database::kCreate,
                              "no-such-vfs", &error));

  auto db = Database::openInMemory();
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->prepare("select * from nowhere"));
  EXPECT_NE(db->errorMessage().find("nowhere"), std::string::npos);
  EXPECT_FALSE(db->prepare(""));  // nothing to run
  EXPECT_FALSE(db->execute("not sql"));
  ASSERT_TRUE(db->execute("create table t (k integer primary key)"));
  auto insert = db->prepare("insert into t values (1)");
  EXPECT_EQ(insert->step(), Statement::Step::Done);
  EXPECT_TRUE(insert->reset());
  EXPECT_EQ(insert->step(), Statement::Step::Error);  // the key exists
  EXPECT_EQ(db->errorCode() & 0xFF, SQLITE_CONSTRAINT);
}

TEST(SqlDatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto db = Database::openInMemory();
  ASSERT_TRUE(db->execute("create table t (k)"));
  {
    Transaction tx(*db);
    ASSERT_TRUE(tx.isOpen());
    EXPECT_TRUE(db->inTransaction());
    ASSERT_TRUE(db->execute("insert into t values (1)"));
  }
  EXPECT_FALSE(db->inTransaction());
  {
    Transaction tx(*db);
    ASSERT_TRUE(db->execute("insert into t values (2)"));
    EXPECT_TRUE(tx.commit());
  }
  auto count = db->prepare("select group_concat(k) from t");
  ASSERT_EQ(count->step(), Statement::Step::Row);
  EXPECT_EQ(count->columnUtf8(0), "2");
}

// Fails the 1st, 2nd, 3rd ... write, truncation or sync of a transaction that rewrites every
// row and adds as many. Each run must end in success or a clean I/O error, and the file must
// then hold either the whole old state or the whole new one.
TEST(SqlDatabaseTest, FaultLoopLeavesTheStoredDataWhole) {
  testsupport::TempDir dir;
  const auto pristine = dir.path() / "pristine.db";
  const auto work = dir.path() / "work.db";
  constexpr int kRows = 200;
  {
    auto db = Database::open(pristine);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("create table kv (k integer primary key, v text)"));
    Transaction tx(*db);
    auto insert = db->prepare("insert into kv values (?, ?)");
    for (int i = 0; i < kRows; ++i) {
      insert->reset();
      insert->bindInt64(1, i);
      insert->bindText(2, std::string_view("old"));
      ASSERT_EQ(insert->step(), Statement::Step::Done);
    }
    ASSERT_TRUE(tx.commit());
  }
  FaultInjectingVfs vfs;
  ASSERT_TRUE(vfs.isRegistered());

  int faultsFired = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 10000) << "the fault loop does not end";
    std::filesystem::remove(work.string() + "-journal");
    std::filesystem::copy_file(pristine, work, std::filesystem::copy_options::overwrite_existing);
    bool committed = false, fired = false;
    {
      auto db = Database::open(work, Database::kReadWrite, vfs.name());
      ASSERT_TRUE(db);
      // A small page cache makes the engine spill pages before the commit, too.
      ASSERT_TRUE(db->execute("pragma cache_size = 2"));
      vfs.failNthWrite(n);
      Transaction tx(*db);
      bool ok = tx.isOpen() && db->execute("update kv set v = 'new'");
      auto insert = ok ? db->prepare("insert into kv values (?, 'new')") : nullptr;
      for (int i = kRows; ok && i < 2 * kRows; ++i) {
        ok = insert->reset() && insert->bindInt64(1, i) && insert->step() == Statement::Step::Done;
      }
      insert.reset();
      committed = ok && tx.commit();
      if (!committed) {
        EXPECT_EQ(db->errorCode() & 0xFF, SQLITE_IOERR) << "run " << n;
      }
      fired = vfs.fired();
      vfs.failNthWrite(0);
    }
    if (!fired) {
      EXPECT_TRUE(committed) << "run " << n << " failed with no fault";
    }

    auto db = Database::open(work, Database::kReadWrite);  // rolls a hot journal back
    ASSERT_TRUE(db);
    auto check = db->prepare("pragma integrity_check");
    ASSERT_EQ(check->step(), Statement::Step::Row);
    EXPECT_EQ(check->columnUtf8(0), "ok") << "run " << n;
    auto state = db->prepare("select count(*), min(v), max(v) from kv");
    ASSERT_EQ(state->step(), Statement::Step::Row);
    const int64_t rows = state->columnInt64(0);
    const std::string lowest = state->columnUtf8(1), highest = state->columnUtf8(2);
    if (committed) {
      EXPECT_EQ(rows, 2 * kRows) << "run " << n;
      EXPECT_EQ(lowest, "new");
    } else {
      // A failed transaction leaves the old state, whole.
      EXPECT_EQ(rows, kRows) << "run " << n;
      EXPECT_EQ(highest, "old") << "run " << n;
    }
    EXPECT_EQ(lowest, highest) << "run " << n << ": a mix of old and new rows";
    if (!fired) break;
    ++faultsFired;
  }
  EXPECT_GT(faultsFired, 3);
}

// A database at its own size cap answers "full" as a full disk does; only the disk's refusal
// is told to the application as a full disk.
TEST(SqlDatabaseTest, ADatabaseAtItsCapIsNoFullDisk) {
  testsupport::TempDir dir;
  int told = 0;
  platform::setDiskFullHandler([&told] { ++told; });
  {
    auto db = Database::open(dir.path() / "capped.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute("create table t (v blob)"));
    ASSERT_TRUE(db->execute("pragma max_page_count = 4"));
    EXPECT_FALSE(db->execute("insert into t values (zeroblob(100000))"));
    EXPECT_EQ(db->errorCode() & 0xFF, SQLITE_FULL);
    auto insert = db->prepare("insert into t values (zeroblob(100000))");
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->step(), Statement::Step::Error);
  }
  platform::setDiskFullHandler(nullptr);
  EXPECT_EQ(told, 0);
}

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

// The text of the first column of the first row, or absent when the query fails.
std::optional<std::string> firstText(Database& db, const std::string& sql) {
  auto query = db.prepare(sql);
  if (!query || query->step() != Statement::Step::Row) return std::nullopt;
  return query->columnUtf8(0);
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

// n copies of `term`, joined by commas.
std::string repeated(const std::string& term, int n) {
  std::string joined;
  for (int i = 0; i < n; ++i) joined += (i > 0 ? ", " : "") + term;
  return joined;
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

// A clock function for outside SQL: each call moves the shared ManualClock by `seconds`.
void addTick(Database& db, platform::ManualClock& clock, const char* name, double* seconds) {
  static platform::ManualClock* ticked = nullptr;
  ticked = &clock;
  ASSERT_EQ(sqlite3_create_function(
                db.handle(), name, 0, SQLITE_UTF8, seconds,
                [](sqlite3_context* context, int, sqlite3_value**) {
                  ticked->advance(*static_cast<double*>(sqlite3_user_data(context)));
                  sqlite3_result_int(context, 1);
                },
                nullptr, nullptr),
            SQLITE_OK);
  db.allowFunction(name);
}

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

TEST(SqlDatabaseTest, AWriterMeetingAnotherHandlesLockWaitsForIt) {
  testsupport::TempDir dir;
  auto writer = Database::open(dir.path() / "shared.db");
  auto reader = Database::open(dir.path() / "shared.db");
  ASSERT_TRUE(writer && reader);
  ASSERT_TRUE(writer->execute("create table t (x); insert into t values (1)"));
  EXPECT_EQ(firstText(*reader, "pragma busy_timeout"), std::to_string(Database::kBusyMilliseconds));
  // The reader holds its lock while the writer commits on another thread; the writer waits
  // until the read is done instead of failing as busy.
  auto read = reader->prepare(std::string_view("select x from t"));
  ASSERT_EQ(read->step(), Statement::Step::Row);
  bool written = false;
  std::thread writing([&] { written = writer->execute("insert into t values (2)"); });
  std::this_thread::yield();
  read->reset();
  writing.join();
  EXPECT_TRUE(written) << writer->errorMessage();
}

}  // namespace
