/*
 * Exercises the SQLite wrapper: opening, binding arguments, reading cursors, reusing statements,
 * transactions and waiting on a locked file. The fixture opens a database with one table, t, in
 * the sandbox home, and tests run their statements on it. Failures show up as a false, null or
 * empty result, and several tests also read the console for the logged text. Locks are held per
 * connection, so the busy test opens a second connection on the same file.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "KWTestSupport.h"
#include "KestrelWirelessLib/LDDatabase.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "tests/support/ConsoleCapture.h"

namespace {

using namespace ombrix;
using platform::String;
using platform::Value;

class LDDatabaseTest : public kwtest::KestrelTest {
 protected:
  void SetUp() override {
    KestrelTest::SetUp();
    db = LDDatabase_::databaseWithPath(platform::stringFromPath(home.path() / "ld.db"));
    ASSERT_TRUE(db->open());
    // Column v has no declared type, so SQLite keeps each value in the storage class it was bound
    // with. The mixed case of ad_ID matters to the cursor test.
    ASSERT_TRUE(db->executeUpdate(u"CREATE TABLE t (id TEXT PRIMARY KEY, ad_ID TEXT, v)", {}));
  }
  void TearDown() override {
    // The connection is destroyed first, while the clock and the rest of the base fixture are
    // still in place.
    db.reset();
    KestrelTest::TearDown();
  }
  std::unique_ptr<LDDatabase_> db;
};

// A failed open logs SQLite's own result code.
TEST_F(LDDatabaseTest, AFailedOpenLogsSqlitesResultCode) {
  ombrix::KWSetLogging(true);
  struct Case {
    std::filesystem::path path;
    std::string vfs;
    const char* logged;
  } cases[] = {
      {home.path() / "missing" / "ld.db", "", "error opening!: 14"},  // SQLITE_CANTOPEN
      {home.path() / "ld2.db", "no-such-vfs", "error opening!: 1"},   // SQLITE_ERROR
  };
  // SQLite creates a database file but not its parent folder, hence 14 for the first path; an
  // unregistered VFS name gives 1. Two different codes show that the logged number comes from the
  // failure itself.
  for (const Case& c : cases) {
    testsupport::ConsoleCapture console;
    auto failing = LDDatabase_::databaseWithPath(platform::stringFromPath(c.path));
    failing->setVfsName(c.vfs);
    EXPECT_FALSE(failing->open());
    const auto lines = console.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      // The code has to end the line. A plain substring search for "error opening!: 1" would also
      // accept "error opening!: 14".
      return l.ends_with(c.logged);
    })) << c.logged;
  }
  ombrix::KWSetLogging(false);
}

TEST_F(LDDatabaseTest, DuplicateKeyFailsWithTheConstraintText) {
  EXPECT_TRUE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"a"), 1));
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"a"), 2));
  EXPECT_NE(kwtest::utf8(db->lastErrorMessage()).find("UNIQUE constraint failed"),
            std::string::npos)
      << kwtest::utf8(db->lastErrorMessage());
  EXPECT_TRUE(db->hadError());
  // The same with statements kept for reuse.
  db->setShouldCacheStatements(true);
  EXPECT_TRUE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"b"), 1));
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"b"), 1));
  // Binding new values to a kept statement needs it to be reset, so this insert would fail if the
  // duplicate before it had left the statement as it stood.
  EXPECT_TRUE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"c"), 1));
  // The failed run counts too: b, b again and c make 3. The two inserts of a ran before caching
  // was switched on and are not included.
  EXPECT_EQ(db->cachedStatementForQuery(u"INSERT INTO t (id, v) VALUES (?, ?)")->useCount(), 3);
}

// A failing step logs SQLite's primary result code (a unique key: 19), not the extended one
// the connection reports (2067), from an update and from a cursor alike.
TEST_F(LDDatabaseTest, AFailingStepLogsThePrimaryResultCode) {
  ASSERT_TRUE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"a"), 1));
  KWSetLogging(true);
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"a"), 2));
  // An INSERT with RETURNING can be run through a cursor. Preparing it succeeds, so executeQuery
  // still hands out a result set, and the duplicate key comes to light only at the first next.
  std::unique_ptr<LDResultSet_> rs =
      db->executeQuery(u"INSERT INTO t (id) VALUES ('a') RETURNING id", {});
  ASSERT_TRUE(rs);
  EXPECT_FALSE(rs->next());
  KWSetLogging(false);
  EXPECT_TRUE(console.contains(
      "Error calling sqlite3_step (19: UNIQUE constraint failed: t.id) SQLITE_ERROR"));
  EXPECT_TRUE(
      console.contains("Error calling sqlite3_step (19: UNIQUE constraint failed: t.id) rs"));
  // The extended code is 8 * 256 + 19 = 2067, with the primary code in its low byte; the full
  // number may not appear in the captured output.
  EXPECT_FALSE(console.contains("2067"));
}

TEST_F(LDDatabaseTest, ArgumentsBindByKind) {
  const platform::Data blob = {0, 1, 2};
  struct Case {
    Value value;
    const char* storedAs;
  } cases[] = {{Value(), "null"},
               {Value(platform::Null()), "null"},
               {Value(true), "integer"},
               {Value(int32_t{7}), "integer"},
               {Value(int64_t{1} << 40), "integer"},
               {Value(1.5f), "real"},
               {Value(2.5), "real"},
               {Value(u"text"), "text"},
               {Value(blob), "blob"},
               {Value::array({Value(1)}), "text"}};
  // The id column is the primary key, so each case gets a key of its own, k0 to k9.
  int row = 0;
  for (const Case& c : cases) {
    const String id = platform::format(u"k%d", row++);
    ASSERT_TRUE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", id, c.value));
    const Value args[] = {Value(id)};
    // Asking SQLite for typeof(v) tests the binding itself, free of any conversion made while
    // reading. It shows, for example, that true is stored as an integer and an array as text.
    EXPECT_EQ(db->stringForQuery(u"SELECT typeof(v) FROM t WHERE id = ?", args).value_or(u"?"),
              platform::fromUtf8(c.storedAs))
        << c.value.description().size() << " " << c.storedAs;
  }
  // The bytes were copied at binding: the blob reads back whole after the source is gone.
  {
    platform::Data temporary = {9, 8, 7, 6};
    ASSERT_TRUE(
        db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"blob"), temporary));
    temporary.assign(4, 0);
  }
  const Value blobKey[] = {Value(u"blob")};
  EXPECT_EQ(db->dataForQuery(u"SELECT v FROM t WHERE id = ?", blobKey),
            (platform::Data{9, 8, 7, 6}));
}

TEST_F(LDDatabaseTest, TooFewArgumentsFailWithALogLine) {
  testsupport::ConsoleCapture console;
  // SQLite treats an unbound parameter as NULL, so running this would store a row with an empty v.
  // The call is refused instead: the count stays 0, and the early return leaves the database free
  // for the next call.
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id, v) VALUES (?, ?)", String(u"a")));
  EXPECT_TRUE(console.contains("Statement needs 2 arguments, 1 given"));
  EXPECT_FALSE(db->inUse());
  EXPECT_EQ(db->intForQuery(u"SELECT count(*) FROM t", {}), 0);
}

TEST_F(LDDatabaseTest, CursorReadsColumnsByNameAndIndex) {
  // The stored number is 2^32 + 1 = 4294967297. Its low 32 bits are 1, which is what longForColumn
  // returns, while the text form further down keeps the whole number.
  ASSERT_TRUE(db->executeUpdate(u"INSERT INTO t (id, ad_ID, v) VALUES (?, ?, ?)", String(u"a"),
                                String(u"ad-1"), (int64_t{1} << 32) + 1));
  testsupport::ConsoleCapture console;
  std::unique_ptr<LDResultSet_> rs = db->executeQuery(u"SELECT * FROM t", {});
  ASSERT_TRUE(rs);
  ASSERT_TRUE(rs->next());
  // Column lookup ignores case, so AD_ID finds ad_ID. A name that is not found reads as nullopt
  // for text and as 0 for an integer, so an integer caller cannot tell it from a stored 0.
  EXPECT_EQ(rs->stringForColumn(u"AD_ID"), String(u"ad-1"));
  EXPECT_EQ(rs->longForColumn(u"v"), 1);  // the device's long keeps the low 32 bits
  EXPECT_EQ(rs->stringForColumn(u"Missing"), std::nullopt);
  EXPECT_EQ(rs->intForColumn(u"missing"), 0);
  EXPECT_TRUE(console.contains("Warning: I could not find the column named 'missing'."));
  std::vector<std::pair<std::string, std::string>> set;
  // The callback gets the columns of the current row in table order, with their names in the
  // declared case. It has to run before the following next, which moves past the only row and
  // closes the cursor.
  rs->kvcMagic([&](const String& name, const String& text) {
    set.emplace_back(kwtest::utf8(name), kwtest::utf8(text));
  });
  EXPECT_EQ(set, (std::vector<std::pair<std::string, std::string>>{
                     {"id", "a"}, {"ad_ID", "ad-1"}, {"v", "4294967297"}}));
  EXPECT_FALSE(rs->next());
  EXPECT_FALSE(rs->statement());  // closed at the end

  // A query without rows gives 0 or nullopt, the same results as a missing column.
  EXPECT_EQ(db->intForQuery(u"SELECT v FROM t WHERE id = 'none'", {}), 0);
  EXPECT_EQ(db->stringForQuery(u"SELECT id FROM t WHERE id = 'none'", {}), std::nullopt);
}

TEST_F(LDDatabaseTest, InUseRefusesAndTexts) {
  KWSetLogging(true);
  testsupport::ConsoleCapture console;
  // Setting the flag by hand imitates a statement still in progress: queries and updates must
  // refuse until it is cleared, and the refusal is logged.
  db->setInUse(true);
  EXPECT_FALSE(db->executeQuery(u"SELECT 1", {}));
  EXPECT_FALSE(db->executeUpdate(u"DELETE FROM t", {}));
  EXPECT_EQ(db->lastInsertRowId(), 0);
  EXPECT_TRUE(console.contains("is currently in use."));
  db->setInUse(false);

  db->setLogsErrors(true);
  EXPECT_FALSE(db->executeQuery(u"SELECT * FROM nowhere", {}));
  EXPECT_TRUE(console.contains("DB Error: 1 \"no such table: nowhere\""));
  EXPECT_TRUE(console.contains("DB Query: SELECT * FROM nowhere"));
  KWSetLogging(false);

  // This database is never opened, so it has no connection to report on and the path need not
  // exist.
  LDDatabase_ closed(u"/nonexistent/x.db");
  EXPECT_FALSE(closed.goodConnection());
  EXPECT_TRUE(db->goodConnection());
  EXPECT_FALSE(db->rekey(u"k"));
  EXPECT_FALSE(LDDatabase_::sqliteLibVersion().empty());
}

TEST_F(LDDatabaseTest, FailedCommitKeepsTheTransactionOpen) {
  // A deferred foreign key violation fails at COMMIT.
  ASSERT_TRUE(db->executeUpdate(u"PRAGMA foreign_keys = ON", {}));
  ASSERT_TRUE(db->executeUpdate(u"CREATE TABLE p (id INTEGER PRIMARY KEY)", {}));
  ASSERT_TRUE(db->executeUpdate(
      u"CREATE TABLE c (pid INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)", {}));
  ASSERT_TRUE(db->beginTransaction());
  EXPECT_TRUE(db->inTransaction());
  // An open transaction also counts as in use, yet the updates inside it are accepted, unlike
  // after setInUse(true).
  EXPECT_TRUE(db->inUse());
  ASSERT_TRUE(db->executeUpdate(u"INSERT INTO c (pid) VALUES (?)", 42));
  // SQLite keeps the transaction, and with it the lock, when a COMMIT fails on a deferred key. If
  // inTransaction turned false here, the caller would not know that a rollback is still needed.
  EXPECT_FALSE(db->commit());
  EXPECT_TRUE(db->inTransaction());
  EXPECT_TRUE(db->rollback());
  EXPECT_FALSE(db->inTransaction());
}

// A clock on which each short sleep of the busy loop takes a quarter of a second.
class CoarseClock final : public platform::Clock {
 public:
  double now() const override { return t_; }
  double monotonic() const override { return t_; }
  // The requested length is ignored: four sleeps make one second, so the give-up limit is reached
  // without real waiting.
  void sleepFor(double) override { t_ += 0.25; }
  bool isManual() const override { return true; }

 private:
  std::atomic<double> t_{1000};
};

TEST_F(LDDatabaseTest, BusyDatabaseGivesUpInsteadOfLoopingForEver) {
  auto coarse = std::make_shared<CoarseClock>();
  // This replaces the manual clock from SetUp; the base TearDown removes it again.
  platform::Clock::setShared(coarse);
  std::unique_ptr<LDDatabase_> other =
      LDDatabase_::databaseWithPath(platform::stringFromPath(home.path() / "ld.db"));
  ASSERT_TRUE(other->open());
  ASSERT_TRUE(other->beginTransaction());  // exclusive: every other writer is busy
  const double before = coarse->monotonic();
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id) VALUES ('x')", {}));
  // The two bounds together say that the wait lasts the full limit but ends less than a second
  // after it, which leaves room for the quarter-second steps.
  EXPECT_GE(coarse->monotonic() - before, LDDatabase_::kBusyGiveUpSeconds);
  EXPECT_LT(coarse->monotonic() - before, LDDatabase_::kBusyGiveUpSeconds + 1);
  db->setBusyRetryTimeout(3);
  EXPECT_FALSE(db->executeUpdate(u"INSERT INTO t (id) VALUES ('y')", {}));
  EXPECT_TRUE(other->rollback());
  // Once the other connection has let go, db can write again, so the attempts that gave up left no
  // flag or unfinished statement behind.
  EXPECT_TRUE(db->executeUpdate(u"INSERT INTO t (id) VALUES ('z')", {}));
}

}  // namespace
