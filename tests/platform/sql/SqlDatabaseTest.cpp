// The SQLite handle: binding and reading values, failures, transactions, the disk's faults and
// locks met between handles.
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
