// Page databases: scopes and their files, the server's SQL (108) and feature flags (109).
#include "tests/support/TestPrelude.h"

#include "web/OMXWebDatabaseManager.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "core/OMXDatabase.h"
#include "core/Utilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/web/WebFakes.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

class OMXWebDatabaseManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<OMXWebDatabaseManager> makeManager() {
    return std::make_unique<OMXWebDatabaseManager>(client_, [this] { return userId_; });
  }
  std::filesystem::path storage() const {
    return platform::documentsDirectory() / platform::toUtf8(platform::bundleIdentifier());
  }
  // Where the page databases' files are.
  std::filesystem::path pageDatabases() const { return storage() / "PageDatabases"; }
  bool stored(const String& name) const {
    return std::filesystem::exists(pageDatabases() / platform::toUtf8(name));
  }
  static Value update(const String& name, int scope, const String& sql, Value arguments) {
    return Value::array({Value(108), Value(name), Value(scope), Value(sql), arguments});
  }
  // Command 108, and its answer from the server's SQL helper.
  static void push(OMXWebDatabaseManager& manager, const Value& packet) {
    manager.serverPushedUpdate(packet);
    ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                       [&] { return manager.serverSql().waiting() == 0; }));
  }
  // A statement run by `helper` on `db`, its answer waited for on the loop (-2: none came).
  static int32_t updated(const std::shared_ptr<OMXDatabase>& db, const String& sql,
                         platform::sql::OutsideSqlProcess& helper) {
    std::optional<int32_t> changed;
    OMXOutsideDatabase(db, helper).update(sql, {}, [&](int32_t answer) { changed = answer; });
    EXPECT_TRUE(
        testsupport::pumpUntil(platform::RunLoop::current(), [&] { return changed.has_value(); }));
    return changed.value_or(-2);
  }
  static std::optional<String> queriedJSON(const std::shared_ptr<OMXDatabase>& db,
                                           const String& sql,
                                           platform::sql::OutsideSqlProcess& helper) {
    std::optional<std::optional<String>> json;
    OMXOutsideDatabase(db, helper).queryJSON(sql, {}, [&](std::optional<String> answer) {
      json = std::move(answer);
    });
    EXPECT_TRUE(
        testsupport::pumpUntil(platform::RunLoop::current(), [&] { return json.has_value(); }));
    return json.value_or(u"unanswered");
  }

  // The main loop on a manual clock, given back when the test ends.
  std::shared_ptr<platform::ManualClock> manualLoopClock() {
    auto clock = std::make_shared<platform::ManualClock>();
    platform::RunLoop::main().setClock(clock);
    loopClockSet_ = true;
    return clock;
  }
  void TearDown() override {
    if (loopClockSet_) platform::RunLoop::resetMainForTesting();
  }

  testsupport::SandboxHome home_;
  webtest::RecordingClient client_;
  int32_t userId_ = 77;
  bool loopClockSet_ = false;
};

TEST_F(OMXWebDatabaseManagerTest, ServerUpdatesByScope) {
  auto manager = makeManager();
  const String create = u"create table t (x)";
  struct Case {
    int scope;
    const char* file;  // the file made, or null for memory / nothing
    bool applied;
  } cases[] = {
      {1, nullptr, false},     {2, nullptr, false},     {3, nullptr, true},
      {4, "4.77.%@.db", true}, {5, "5.77.%@.db", true}, {6, "6.%@.db", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    push(*manager, update(u"shop", c.scope, create, Value(platform::kNull)));
    std::shared_ptr<OMXDatabase> db = manager->findDatabase(u"shop", c.scope);
    EXPECT_EQ(db != nullptr, c.applied);
    if (db) {
      EXPECT_EQ(db->countForTable(u"t"), 0);
      EXPECT_EQ(db->scope(), c.scope);
      EXPECT_EQ(db->dbId(), u"shop");
    }
    if (c.file) {
      EXPECT_TRUE(stored(platform::format(c.file, newMD5String(u"shop"))));
    }
  }
  // Arguments are bound.
  push(*manager, update(u"shop", 5, u"insert into t values (?)", Value::array({Value(u"v")})));
  EXPECT_EQ(manager->findDatabase(u"shop", 5)->countForTable(u"t"), 1);
}

TEST_F(OMXWebDatabaseManagerTest, PageDatabasesAreBoundedInSizeAndNumberAndClosedWhenUnused) {
  auto manager = makeManager();
  testsupport::ConsoleCapture console;
  // One database grows to its budget and no further, in its file or its temporary tables.
  std::shared_ptr<OMXDatabase> big = manager->openDatabase(u"big", Scope_device);
  ASSERT_TRUE(big);
  ASSERT_TRUE(big->update(u"create table t (x)", {}));
  ASSERT_TRUE(big->update(u"create temp table scratch (x)", {}));
  const String grow = u"insert into t values (zeroblob(500000))";
  int written = 0;
  while (written < 20 && big->update(grow, {})) ++written;
  EXPECT_LT(written, 5);
  EXPECT_FALSE(big->update(u"insert into scratch select x from t", {}) &&
               big->update(u"insert into scratch select x from t", {}) &&
               big->update(u"insert into scratch select x from t", {}));
  EXPECT_FALSE(big->update(u"pragma max_page_count = 100000", {}));
  EXPECT_LE(
      std::filesystem::file_size(storage() / platform::toUtf8(manager->fileNameFor(u"big", 6))),
      OMXWebDatabaseManager::kMaxDatabaseBytes + 64 * 1024);
  big.reset();

  // Files: no more than the budget's number; one already there opens again.
  std::vector<std::weak_ptr<OMXDatabase>> opened;
  for (size_t i = 1; i < OMXWebDatabaseManager::kMaxDatabaseFiles; ++i) {
    std::shared_ptr<OMXDatabase> db =
        manager->openDatabase(platform::format("db%zu", i), i % 2 ? Scope_user : Scope_device);
    ASSERT_TRUE(db) << i;
    opened.push_back(db);
  }
  EXPECT_FALSE(manager->openDatabase(u"one too many", Scope_user));
  EXPECT_FALSE(manager->openDatabase(u"one too many", Scope_session));
  // The ones used longest ago were closed; the newest and the session's own stay open.
  size_t open = 0;
  for (const auto& db : opened) open += db.expired() ? 0 : 1;
  EXPECT_LE(open, OMXWebDatabaseManager::kMaxOpenFiles);
  EXPECT_TRUE(opened.front().expired());
  EXPECT_FALSE(opened.back().expired());
  EXPECT_TRUE(manager->openDatabase(u"db1", Scope_user));
  EXPECT_TRUE(manager->openDatabase(u"big", Scope_device));
  EXPECT_EQ(manager->openDatabase(u"big", Scope_device)->countForTable(u"t"), written);

  // Connection databases live in memory: a number of them, each within the same budget.
  for (size_t i = 0; i < OMXWebDatabaseManager::kMaxConnectionDatabases; ++i)
    ASSERT_TRUE(manager->openDatabase(platform::format("c%zu", i), Scope_connection)) << i;
  EXPECT_FALSE(manager->openDatabase(u"one too many", Scope_connection));
}

// What a page database's file grows by is the disk of the source whose statement grew it, the
// server's SQL or a page's SQL and saves: a write past what the source has left fails as full
// (logged once), and what the file was charged is given back when it goes.
TEST_F(OMXWebDatabaseManagerTest, AFilesGrowthIsItsWritersDiskUntilTheFileGoes) {
  auto manager = makeManager();
  const String row = String(100'000, u'r');
  struct Writer {
    const char* what;
    platform::OutsideSource& source;
    // Writes about 100 kB into the database "d" of scope 5; whether it was written.
    std::function<bool(OMXWebDatabaseManager&, int)> write;
  };
  const Writer writers[] = {
      {"the server's SQL", platform::OutsideSource::server(),
       [&](OMXWebDatabaseManager& m, int) {
         const int before = m.openDatabase(u"d", Scope_user)->countForTable(u"t");
         push(m, update(u"d", Scope_user, u"insert into t values (?)", Value::array({Value(row)})));
         return m.openDatabase(u"d", Scope_user)->countForTable(u"t") > before;
       }},
      {"a page's SQL", platform::OutsideSource::pages(),
       [&](OMXWebDatabaseManager& m, int) {
         return m.openDatabase(u"d", Scope_user)
             ->update(u"insert into t values (?)", platform::Array{Value(row)},
                      &*platform::OutsideSource::pages());
       }},
      {"a page's saved value", platform::OutsideSource::pages(),
       [&](OMXWebDatabaseManager& m, int i) {
         return m.openDatabase(u"d", Scope_user)
             ->kvSave(platform::format("k%d", i), row, -1, &*platform::OutsideSource::pages());
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    platform::OutsideSource::resetAllForTesting();
    platform::AllowanceLimits limits;
    limits.diskBytes = 300 * 1024;
    const std::shared_ptr<platform::SourceAllowance> source = writer.source.renewForTesting(limits);
    ASSERT_TRUE(manager->openDatabase(u"d", Scope_user)->update(u"create table t (x)", {}));
    const std::filesystem::path file =
        storage() / platform::toUtf8(manager->fileNameFor(u"d", Scope_user));
    const uint64_t start = std::filesystem::file_size(file);

    testsupport::ConsoleCapture console;
    int written = 0;
    for (int i = 0; i < 10; ++i) written += writer.write(*manager, i) ? 1 : 0;
    EXPECT_GE(written, 2);
    EXPECT_LT(written, 4);  // far below the file's own 2 MiB
    EXPECT_TRUE(console.contains(writer.source.name() + ": "));
    EXPECT_EQ(source->diskUsed(), std::filesystem::file_size(file) - start);
    EXPECT_LE(source->diskUsed(), limits.diskBytes);

    manager->releaseAllDBs();
    EXPECT_TRUE(OMXDatabase::deleteDatabaseWithFile(manager->fileNameFor(u"d", Scope_user)));
    EXPECT_EQ(source->diskUsed(), 0u);
  }
  platform::OutsideSource::resetAllForTesting();
}

TEST_F(OMXWebDatabaseManagerTest, BadServerUpdatesLogAndChangeNothing) {
  auto manager = makeManager();
  push(*manager, update(u"d", 5, u"create table t (x)", Value(platform::kNull)));
  testsupport::ConsoleCapture console;
  const Value bad[] = {
      update(u"d", 5, u"insert into nowhere values (1)", Value(platform::kNull)),
      update(u"d", 5, u"insert into t values (?)", Value::array({Value(platform::Data{1})})),
      Value::array({Value(108), Value(5), Value(5), Value(u"drop table t")}),
      Value::array({Value(108)}),
      update(u"d", 7, u"create table u (x)", Value(platform::kNull)),
  };
  for (const Value& packet : bad) push(*manager, packet);
  EXPECT_EQ(manager->findDatabase(u"d", 5)->countForTable(u"t"), 0);
  EXPECT_TRUE(console.contains("unknown db scope 7"));
  EXPECT_FALSE(manager->openDatabase(u"d", 7));
  EXPECT_FALSE(manager->openDatabase(u"d", 0));
  // No file for the refused scope.
  for (const auto& entry : std::filesystem::directory_iterator(pageDatabases()))
    EXPECT_NE(entry.path().filename().string().rfind("7.", 0), 0u);
}

// Name and statement are text and the scope a number; the arguments may be left out or null,
// and anything else there is as malformed as the rest.
TEST_F(OMXWebDatabaseManagerTest, ServerUpdatesCheckTheKindOfEachElement) {
  auto manager = makeManager();
  push(*manager, update(u"d", 5, u"create table t (x)", Value(platform::kNull)));
  const String insert = u"insert into t values (1)";
  const Value null(platform::kNull);
  struct Case {
    Value packet;
    bool applied;
  };
  const Case cases[] = {
      {Value::array({Value(108), Value(u"d"), Value(5), Value(insert)}), true},
      {update(u"d", 5, insert, null), true},
      {Value::array({Value(108), Value(u"d"), Value(5.0), Value(insert)}), true},
      {update(u"d", 5, insert, Value(u"x")), false},
      {Value::array({Value(108), Value(u"d"), Value(u"5"), Value(insert)}), false},
      {Value::array({Value(108), Value(u"d"), Value(5), Value(9)}), false},
      {Value::array({Value(108), Value(u"d"), null, Value(insert)}), false},
  };
  int32_t rows = 0;
  for (const Case& c : cases) {
    const std::string what = platform::toUtf8(platform::format(u"%@", c.packet));
    testsupport::ConsoleCapture console;
    push(*manager, c.packet);
    rows += c.applied;
    EXPECT_EQ(manager->findDatabase(u"d", 5)->countForTable(u"t"), rows) << what;
    EXPECT_EQ(console.contains("malformed db update"), !c.applied) << what;
  }
}

TEST_F(OMXWebDatabaseManagerTest, RegisteringKeepsTheFirstAndRefusesWhatHasNoName) {
  auto manager = makeManager();
  const std::shared_ptr<OMXDatabase> first = manager->createDatabase(u"pad", Scope_connection);
  ASSERT_TRUE(first);
  EXPECT_EQ(manager->findDatabase(u"pad", Scope_connection), first);
  testsupport::ConsoleCapture console;
  // A second database under the same name: the first stays registered.
  EXPECT_NE(manager->createDatabase(u"pad", Scope_connection), first);
  EXPECT_TRUE(console.contains("key already exists pad"));
  EXPECT_EQ(manager->findDatabase(u"pad", Scope_connection), first);
  // Nothing to file: no database, or one without a name.
  manager->addDatabase(nullptr);
  EXPECT_TRUE(console.contains("db or db name is nil, (null), (null)"));
  std::shared_ptr<OMXDatabase> unnamed = OMXDatabase::createWithMemory();
  unnamed->setScope(Scope_connection);
  manager->addDatabase(unnamed);
  EXPECT_TRUE(console.contains("db or db name is nil, <OMXDatabase: 0x"));
  EXPECT_FALSE(manager->findDatabase(u"", Scope_connection));
}

TEST_F(OMXWebDatabaseManagerTest, SessionFilesAreGoneAtTheNextStartUserFilesStay) {
  {
    auto manager = makeManager();
    manager->sessionDB()->kvSave(u"k", String(u"v"));
    manager->openDatabase(u"mine", Scope_user)->kvSave(u"k", String(u"v"));
  }
  auto manager = makeManager();
  EXPECT_EQ(manager->sessionDB()->newKV(u"k"), std::nullopt);
  EXPECT_EQ(manager->openDatabase(u"mine", Scope_user)->newKV(u"k"), String(u"v"));
}

TEST_F(OMXWebDatabaseManagerTest, ConnectionScopeIsEmptyAfterAConnectionLoss) {
  auto manager = makeManager();
  manager->connectionDB()->kvSave(u"k", String(u"v"));
  EXPECT_EQ(manager->connectionDB()->newKV(u"k"), String(u"v"));
  client_.loseConnection();
  client_.resumeConnection();
  EXPECT_EQ(manager->connectionDB()->newKV(u"k"), std::nullopt);
}

TEST_F(OMXWebDatabaseManagerTest, UserDatabasesAreDroppedWhenTheUserChanges) {
  auto manager = makeManager();
  manager->openDatabase(u"mine", Scope_user)->kvSave(u"k", String(u"first user"));
  userId_ = 78;
  std::shared_ptr<OMXDatabase> db = manager->openDatabase(u"mine", Scope_user);
  EXPECT_EQ(db->newKV(u"k"), std::nullopt);
  EXPECT_EQ(platform::pathFromString(db->dbFilename()).filename().string(),
            platform::toUtf8(platform::format("5.78.%@.db", newMD5String(u"mine"))));
}

TEST_F(OMXWebDatabaseManagerTest, FeatureVisibilityAsksOnceAndKeepsTheAnswer) {
  auto manager = makeManager();
  EXPECT_EQ(manager->featureVisible(u"chat"), 0);
  ASSERT_EQ(client_.sent().size(), 1u);
  EXPECT_EQ(client_.sent()[0], Value::array({Value(109), Value(u"chat")}));
  manager->updateFeatureVisible(Value::array(
      {Value(109), Value::array({Value(u"chat"), Value(3), Value(u"ads"), Value(0)})}));
  client_.clearSent();
  EXPECT_EQ(manager->featureVisible(u"chat"), 3);
  EXPECT_EQ(manager->featureVisible(u"ads"), 0);
  EXPECT_TRUE(client_.sent().empty());
  // A malformed reply changes nothing and does not crash.
  manager->updateFeatureVisible(Value::array({Value(109), Value(u"chat")}));
  manager->updateFeatureVisible(Value::array({Value(109), Value::array({Value(1), Value(u"x")})}));
  EXPECT_EQ(manager->featureVisible(u"chat"), 3);
  // The server's malformed pairs, however many, are told in one short line.
  platform::Array pairs;
  for (int i = 0; i < 2000; ++i) {
    pairs.push_back(Value(i));
    pairs.push_back(Value(u"not a number"));
  }
  testsupport::ConsoleCapture console;
  manager->updateFeatureVisible(Value::array({Value(109), Value(std::move(pairs))}));
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_NE(console.lines()[0].find("2000 of 2000 pairs skipped"), std::string::npos);
  EXPECT_LT(console.lines()[0].size(), 300u);
}

// The server's commands are applied whole and in order however many wait: a burst of 200
// inserts (108) and a reply of 100 flags (109, saved in one statement), past the server's share
// of its helper's queue. While the share is held the server's commands should wait
// (serverSqlFull: the connection stops reading), told when there is room again.
TEST_F(OMXWebDatabaseManagerTest, TheServersCommandsAreKeptWholeInOrderPastTheQueuesShare) {
  struct Fresh {
    ~Fresh() { platform::OutsideSource::resetAllForTesting(); }
  } fresh;
  platform::AllowanceLimits small;
  small.memoryBytes = 64 * 1024;  // a share of 16 KiB: a few dozen statements
  small.timeShare = 1;
  small.burstSeconds = 60;
  platform::OutsideSource::server().renewForTesting(small);
  auto manager = makeManager();
  push(*manager, update(u"b", Scope_user, u"create table t (i integer)", Value()));
  testsupport::ConsoleCapture console;
  for (int i = 0; i < 200; ++i)
    manager->serverPushedUpdate(
        update(u"b", Scope_user, u"insert into t values (?)", Value::array({Value(i)})));
  platform::Array pairs;
  for (int i = 0; i < 100; ++i) {
    pairs.push_back(Value(platform::format("f%d", i)));
    pairs.push_back(Value(i));
  }
  manager->updateFeatureVisible(Value::array({Value(109), Value(std::move(pairs))}));
  EXPECT_TRUE(manager->serverSqlFull());
  bool room = false;
  manager->whenServerSqlHasRoom([&] { room = true; });
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                     [&] { return manager->serverSql().waiting() == 0 && room; }));
  EXPECT_FALSE(manager->serverSqlFull());
  String expected;
  for (int i = 0; i < 200; ++i) expected += platform::format(i ? ",%d" : "%d", i);
  const auto db = manager->openDatabase(u"b", Scope_user);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->newQueryResult(u"select group_concat(i) from (select i from t order by rowid)", {}),
            (platform::Array{Value(platform::Array{Value(expected)})}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(manager->featureVisible(platform::format("f%d", i)), i);
  EXPECT_TRUE(client_.sent().empty());  // none missing: the server is not asked
  EXPECT_TRUE(console.lines().empty()) << console.lines().front();
}

// A database in memory is the server's SQL's as a file is: a chain of expressions, each
// naming the one before twice (1.2 kB asking some 2^24 copies at prepare), runs in the
// server's helper, never on the main thread, and the client's memory stays as it was.
TEST_F(OMXWebDatabaseManagerTest, ADatabaseInMemoryRunsTheServersSqlInItsHelper) {
  const auto clock = manualLoopClock();
  auto manager = makeManager();
  push(*manager, update(u"c", Scope_connection, u"create table t (x)", Value()));
  std::string chain = "with c0(x) as (select 1)";
  for (int i = 1; i < 24; ++i)
    chain += ", c" + std::to_string(i) + "(x) as (select x from c" + std::to_string(i - 1) +
             " union all select x from c" + std::to_string(i - 1) + ")";
  chain += " insert into t select count(*) from c23";
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  testsupport::ConsoleCapture console;
  manager->serverPushedUpdate(update(u"c", Scope_connection, platform::fromUtf8(chain), Value()));
  // Handed to the helper, not run here.
  EXPECT_EQ(manager->serverSql().waiting(), 1u);
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(),
                                     [&] { return manager->serverSql().callUnderWay(); }));
  // Whether its heap's limit or its time ends it first, it is answered as failed.
  clock->advance(1);
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(),
                                     [&] { return manager->serverSql().waiting() == 0; }));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB";
  EXPECT_TRUE(console.contains("failed to run db update"));
  std::shared_ptr<OMXDatabase> db = manager->findDatabase(u"c", Scope_connection);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->countForTable(u"t"), 0);
  // The next statement is answered, on the same database.
  push(*manager, update(u"c", Scope_connection, u"insert into t values (1)", Value()));
  EXPECT_EQ(db->countForTable(u"t"), 1);
}

// The page databases have a folder of their own: what an earlier client kept in the storage
// folder moves there at the first start, journals and content with it, and the pages' and the
// server's helpers reach that folder and the run's databases in memory, not the client's other
// files beside them.
TEST_F(OMXWebDatabaseManagerTest, PageDatabasesMoveIntoAFolderOfTheirOwnWhichIsAllTheHelpersReach) {
  const auto oldPlace = [&](const String& name, int scope) {
    return platform::format(scope == Scope_device ? "%d.%@.db" : "%d.77.%@.db", scope,
                            newMD5String(name));
  };
  {
    auto kept = OMXDatabase::createWithFile(oldPlace(u"kept", Scope_user));
    ASSERT_TRUE(kept && kept->kvSave(u"k", String(u"an earlier run's")));
    auto session = OMXDatabase::createWithFile(oldPlace(u"s", Scope_session));
    ASSERT_TRUE(session && session->kvSave(u"k", String(u"this session's")));
    auto outside = OMXDatabase::createWithFile(u"outside.db");
    ASSERT_TRUE(outside && outside->kvSave(u"k", String(u"the client's own")));
  }
  const std::string journaled = platform::toUtf8(oldPlace(u"journaled", Scope_device));
  const std::string both = platform::toUtf8(oldPlace(u"both", Scope_device));
  for (const std::string& file : {journaled, journaled + "-journal", both})
    std::ofstream(storage() / file) << "old " << file;
  std::filesystem::create_directories(pageDatabases());
  std::ofstream(pageDatabases() / both) << "new";

  testsupport::ConsoleCapture console;
  auto manager = makeManager();
  // Moved, content and journal; the session's gone as every start's; nothing overwritten.
  for (const std::string& file : {journaled, journaled + "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(storage() / file)) << file;
    std::ifstream moved(pageDatabases() / file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "old " + file);
  }
  EXPECT_FALSE(stored(oldPlace(u"s", Scope_session)));
  EXPECT_FALSE(
      std::filesystem::exists(storage() / platform::toUtf8(oldPlace(u"s", Scope_session))));
  EXPECT_TRUE(std::filesystem::exists(storage() / both));
  std::ifstream taken(pageDatabases() / both);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(taken), {}), "new");
  EXPECT_TRUE(console.contains("stays in the storage folder: its name is taken"));
  EXPECT_TRUE(std::filesystem::exists(storage() / "outside.db"));

  // The moved database opens where it now is, and reads and writes through the pages' helper.
  std::shared_ptr<OMXDatabase> db = manager->openDatabase(u"kept", Scope_user);
  ASSERT_TRUE(db);
  EXPECT_EQ(platform::pathFromString(db->dbFilename()).parent_path(), pageDatabases());
  EXPECT_EQ(queriedJSON(db, u"select value from kv where key = 'k'", manager->pagesSql()),
            String(u"[[\"an earlier run's\"]]"));
  EXPECT_EQ(updated(db, u"create table p (x)", manager->pagesSql()), 0);
  EXPECT_EQ(updated(db, u"insert into p values (1)", manager->pagesSql()), 1);
  EXPECT_EQ(db->countForTable(u"p"), 1);
  // So does one in memory, in the run's folder.
  std::shared_ptr<OMXDatabase> memory = manager->connectionDB();
  ASSERT_TRUE(memory);
  EXPECT_EQ(updated(memory, u"create table t (x)", manager->pagesSql()), 0);

  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) < 1)
    GTEST_SKIP() << "the kernel has no file sandbox (Landlock)";
  // A file of the storage folder itself is out of both helpers' reach.
  auto outside = OMXDatabase::createWithFile(u"outside.db");
  ASSERT_TRUE(outside);
  std::shared_ptr<OMXDatabase> outsideShared = std::move(outside);
  EXPECT_FALSE(queriedJSON(outsideShared, u"select value from kv", manager->pagesSql()));
  EXPECT_FALSE(queriedJSON(outsideShared, u"select value from kv", manager->serverSql()));
  EXPECT_EQ(outsideShared->newKV(u"k"), String(u"the client's own"));
}

// A database in memory lives as memory would: dropped with its scope (the connection's when
// the connection is lost), held by whoever holds it until it lets go, and nothing of it left
// by an earlier run that was killed.
TEST_F(OMXWebDatabaseManagerTest, DatabasesInMemoryLeaveNothingBehind) {
  const std::filesystem::path left = storage() / ".memory" / "run.left";
  std::filesystem::create_directories(left);
  { std::ofstream(left / "1.db") << "an earlier run's"; }
  auto manager = makeManager();
  EXPECT_FALSE(std::filesystem::exists(left));

  std::shared_ptr<OMXDatabase> held = manager->connectionDB();
  ASSERT_TRUE(held && held->inMemory());
  const std::filesystem::path file = platform::pathFromString(held->dbFilename());
  push(*manager, update(kDefaultConnectiondbId, Scope_connection, u"create table t (x)", Value()));
  held->kvSave(u"k", String(u"v"));
  client_.loseConnection();
  // Still held here: its file stays, and what it holds.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(held->newKV(u"k"), String(u"v"));
  held.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(manager->connectionDB()->newKV(u"k"), std::nullopt);
  EXPECT_EQ(manager->connectionDB()->countForTable(u"t"), -1);
}

// A statement from outside may be a megabyte, and fail on every call: the log quotes it short.
TEST_F(OMXWebDatabaseManagerTest, AFailingOutsideStatementIsQuotedShortInTheLog) {
  auto manager = makeManager();
  const String sql = u"select " + String(100000, u'x');
  testsupport::ConsoleCapture console;
  push(*manager, update(kDefaultSessiondbId, Scope_session, sql, Value()));
  EXPECT_FALSE(manager->openDatabase(u"page", Scope_user)->newQueryResultJSON(sql, {}));
  ASSERT_GE(console.lines().size(), 2u);
  for (const std::string& line : console.lines()) {
    EXPECT_LT(line.size(), 300u) << line.substr(0, 100);
    EXPECT_NE(line.find("(100007 characters)"), std::string::npos) << line.substr(0, 100);
  }
}

// A transaction the server's or a page's SQL opened would take in the client's own writes
// and lose them when the database closes; none opens, and the writes reach the file.
TEST_F(OMXWebDatabaseManagerTest, OutsideSqlLeavesNoTransactionToHoldTheClientsWrites) {
  auto manager = makeManager();
  push(*manager, update(kDefaultSessiondbId, Scope_session, u"begin", Value(platform::kNull)));
  manager->updateFeatureVisible(
      Value::array({Value(109), Value::array({Value(u"chat"), Value(3)})}));
  std::shared_ptr<OMXDatabase> page = manager->openDatabase(u"page", Scope_user);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->update(u"savepoint s", {}));
  EXPECT_TRUE(page->kvSave(u"k", String(u"v")));
  page.reset();
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                     [&] { return manager->serverSql().waiting() == 0; }));
  manager->releaseAllDBs();
  const auto stored = [&](const String& name, const char* key) -> std::string {
    auto db = platform::sql::Database::open(storage() / platform::toUtf8(name));
    auto query =
        db ? db->prepare("select value from kv where key = '" + std::string(key) + "'") : nullptr;
    return query && query->step() == platform::sql::Statement::Step::Row ? query->columnUtf8(0)
                                                                         : "(none)";
  };
  EXPECT_EQ(stored(manager->fileNameFor(kDefaultSessiondbId, Scope_session), "k_visible_chat"),
            "3");
  EXPECT_EQ(stored(manager->fileNameFor(u"page", Scope_user), "k"), "v");
}

}  // namespace
// The server's flags are saved in the server's helper, behind its statements: a save made while
// the helper runs an endless statement returns at once, is read back at once, lands once the
// helper is ended and made again, and the server's next statement sees it.
TEST_F(OMXWebDatabaseManagerTest, AFlagSavedWhileTheServersHelperIsBusyLandsInOrder) {
  const auto clock = manualLoopClock();
  auto manager = makeManager();
  push(*manager, update(kDefaultSessiondbId, Scope_session, u"create table t (x)", Value()));
  manager->serverPushedUpdate(
      update(kDefaultSessiondbId, Scope_session,
             u"with recursive c(x) as (select 1 union all select x + 1 from c) "
             u"insert into t select x from c",
             Value()));
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(),
                                     [&] { return manager->serverSql().callUnderWay(); }));
  const size_t starts = manager->serverSql().starts();
  manager->updateFeatureVisible(
      Value::array({Value(109), Value::array({Value(u"chat"), Value(3)})}));
  // Queued, not run: the helper is still on the endless statement.
  EXPECT_EQ(manager->serverSql().waiting(), 2u);
  EXPECT_EQ(manager->featureVisible(u"chat"), 3);
  EXPECT_TRUE(client_.sent().empty());  // read from the queued save, not asked again
  manager->serverPushedUpdate(
      update(kDefaultSessiondbId, Scope_session,
             u"update kv set value = value + 1 where key = 'k_visible_chat'", Value()));
  clock->advance(1);
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(), [&] {
    // The new helper's start and the statements are charged to the server's time, which this
    // clock gives back only as it moves (a sanitizer build's helper can overdraw it).
    if (manager->serverSql().waitsForItsSource())
      clock->advance(platform::OutsideSource::server()->secondsUntilRun());
    return manager->serverSql().waiting() == 0;
  }));
  EXPECT_GT(manager->serverSql().starts(), starts);
  EXPECT_EQ(manager->featureVisible(u"chat"), 4);
  std::shared_ptr<OMXDatabase> db = manager->sessionDB();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->countForTable(u"t"), 0);
}

}  // namespace ombrix
