// The Halcyon store in a sandbox's documents folder, and the Base64 coder it keeps scripts in.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "halcyon/Base64.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCResources.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;
namespace fs = std::filesystem;

class HalcyonStoreTest : public ::testing::Test {
 protected:
  // Halcyon's allowance is the process's: each test starts with its whole time.
  HalcyonStoreTest() { platform::OutsideSource::resetAllForTesting(); }
  fs::path documents() const { return platform::documentsDirectory(); }
  void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    platform::writeFileAtomically(path, platform::Data{'x'});
  }
  // Writes into the store's file through a connection of its own, as an earlier run or
  // another program could have left it.
  static void writeBesideTheStore(const char* sql) {
    auto other = platform::sql::Database::open(HCDatabase::path());
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->execute(sql));
  }
  testsupport::SandboxHome home;
};

TEST_F(HalcyonStoreTest, AFreshStoreHasItsTablesAndVersionAndKeepsThemAcrossARestart) {
  {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->stringForRecordID(u"version", u"settings"), Value(u"2.3.1"));
    EXPECT_EQ(store->sqlExecute(u"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (platform::Array{Value::array({u"javascript"}), Value::array({u"settings"})}));
    store->setRecord(u"clientVersion", u"settings", u"1.0");
    store->setRecord(u"clientVersion", u"settings", u"1.1");
    store->setRecord(u"sessionStart", u"settings", int64_t{1700000000123});
    store->setRecord(u"blob", u"settings", platform::Data{0, 1, 2, 255});
    store->setScript(u"boot.js", Base64::base64StringWithString(u"boot();"));
  }
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->recordIDsForTable(u"settings").size(), 4u);
  EXPECT_EQ(store->stringForRecordID(u"clientVersion", u"settings"), Value(u"1.1"));
  // 64-bit records read whole.
  EXPECT_EQ(store->valueForRecordID(u"sessionStart", u"settings", 10), 1700000000123);
  EXPECT_EQ(store->valueForRecordID(u"menuTimerValue", u"settings", 10), 10);
  EXPECT_EQ(store->dataForRecordID(u"blob", u"settings"), (platform::Data{0, 1, 2, 255}));
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"boot();"));
  EXPECT_FALSE(store->stringForRecordID(u"missing", u"settings"));
}

TEST_F(HalcyonStoreTest, AnotherVersionOrAnUnreadableFileIsMadeAnew) {
  for (const bool truncate : {false, true}) {
    SCOPED_TRACE(truncate ? "truncated" : "other version");
    {
      auto store = HCDatabase::open();
      ASSERT_TRUE(store);
      store->setRecord(u"version", u"settings", u"2.3.0");
      store->createTable(u"nextAd");
    }
    if (truncate) {
      const auto bytes = platform::readFileContents(HCDatabase::path());
      ASSERT_TRUE(bytes);
      platform::writeFileAtomically(HCDatabase::path(),
                                    platform::Data(bytes->begin(), bytes->begin() + 100));
    }
    // Halcyon's scripts are in its own folder; files of the same names beside it are not its.
    const fs::path own = HCController::localFileBasePath();
    for (const char* name : {"boot.js", "client.js"}) {
      touch(own / name);
      touch(documents() / name);
    }
    touch(own / "kept.txt");
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->stringForRecordID(u"version", u"settings"), Value(u"2.3.1"));
    EXPECT_TRUE(store->sqlExecute(u"SELECT * FROM nextAd").empty());
    for (const char* name : {"boot.js", "client.js"}) {
      EXPECT_FALSE(fs::exists(own / name)) << name;
      EXPECT_TRUE(fs::exists(documents() / name)) << name;
    }
    EXPECT_TRUE(fs::exists(own / "kept.txt"));
  }
}

TEST_F(HalcyonStoreTest, AFolderAtThePathCannotBeOpened) {
  fs::create_directories(HCDatabase::path());
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(HCDatabase::open());
  ASSERT_FALSE(console.lines().empty());
  EXPECT_EQ(console.lines()[0].rfind("ERROR: Failed to open database with message '", 0), 0u)
      << console.lines()[0];
}

TEST_F(HalcyonStoreTest, StatementsAnswerTypedRowsAndValuesNeverBecomeSql) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->sqlExecute(u"SELECT 1, 'a', NULL, x'00', 2.5"),
            (platform::Array{Value::array({1, u"a", platform::Null{}, platform::Data{0}, 2.5})}));
  testsupport::ConsoleCapture console;
  EXPECT_TRUE(store->sqlExecute(u"SELEKT 1").empty());
  EXPECT_NE(console.lines().at(0).find("WARNING: SQL statement 'SELEKT 1' could not be prepared"),
            std::string::npos);
  // A statement is the page's text, and so is the engine's message, which quotes its words:
  // a long one that fails, to prepare or to run, is logged short, never whole.
  const String word(5000, u'w');
  for (const String& statement : {u"SELEKT " + word, u"SELECT " + word, u"CREATE TABLE " + word,
                                  u"SELECT abs(-9223372036854775807 - 1), '" + word + u"'"}) {
    console.clear();
    EXPECT_TRUE(store->sqlExecute(statement).empty());
    for (const std::string& line : console.lines()) EXPECT_LT(line.size(), 400u) << line;
  }

  // Quotes in ids and texts are data; a table name must be an identifier.
  store->setRecord(u"it's", u"settings", u"'); DROP TABLE settings; --");
  EXPECT_EQ(store->stringForRecordID(u"it's", u"settings"), Value(u"'); DROP TABLE settings; --"));
  store->createTable(u"x (id); DROP TABLE settings");
  store->setRecord(u"a", u"settings; DROP TABLE settings", u"b");
  EXPECT_EQ(store->stringForRecordID(u"version", u"settings"), Value(u"2.3.1"));
  store->removeRecordID(u"it's", u"settings");
  EXPECT_FALSE(store->stringForRecordID(u"it's", u"settings"));
}

TEST_F(HalcyonStoreTest, ScriptsSqlReachesNoOtherFile) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  const std::string elsewhere = (home.path() / "elsewhere.db").string();
  const String statements[] = {
      platform::fromUtf8("ATTACH DATABASE '" + elsewhere + "' AS x"),
      platform::fromUtf8("VACUUM INTO '" + elsewhere + "'"),
      platform::fromUtf8("SELECT load_extension('" + elsewhere + "')"),
      u"SELECT hex(fts3_tokenizer('simple'))",
      u"CREATE VIRTUAL TABLE v USING fts5(x)",
      u"SELECT sql FROM sqlite_stmt",
      u"BEGIN",
  };
  for (const String& sql : statements) {
    testsupport::ConsoleCapture console;
    EXPECT_TRUE(store->sqlExecute(sql).empty());
    EXPECT_FALSE(console.lines().empty()) << platform::toUtf8(sql);  // the failure is told
  }
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_EQ(store->stringForRecordID(u"version", u"settings"), Value(u"2.3.1"));
}

TEST_F(HalcyonStoreTest, AViewPlantedInTheStoreIsGoneAfterARestartAndCannotBePlantedAgain) {
  {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    store->setScript(u"boot.js", u"c2NyaXB0");
  }
  // As a store of an earlier run would hold it: the script table behind an endless view.
  writeBesideTheStore(
      "alter table javascript rename to kept; create view javascript (filename, script) as "
      "with recursive c(x) as (select 1 union all select x + 1 from c) "
      "select 'boot.js', 'x' from c where x < 0; "
      "create trigger t after insert on settings begin select 1; end");
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  EXPECT_EQ(
      store->sqlExecute(u"SELECT type, name FROM sqlite_schema WHERE type IN ('view', 'trigger')"),
      platform::Array{});
  const String refused[] = {
      u"CREATE VIEW v AS SELECT 1",
      u"CREATE TRIGGER t AFTER INSERT ON settings BEGIN SELECT 1; END",
      u"DROP TABLE settings",
      u"ALTER TABLE javascript RENAME TO old",
      u"CREATE TEMP TABLE settings (id, data)",
      u"PRAGMA temp_store_directory = '/tmp'",
  };
  for (const String& sql : refused) {
    testsupport::ConsoleCapture console;
    store->sqlExecute(sql);
    EXPECT_FALSE(console.lines().empty()) << platform::toUtf8(sql);  // the failure is told
  }
  store->dropTable(u"settings");
  EXPECT_EQ(store->stringForRecordID(u"version", u"settings"), Value(u"2.3.1"));
  store->createTable(u"mine");
  store->setRecord(u"a", u"mine", u"text");
  store->dropTable(u"mine");
  EXPECT_TRUE(store->recordIDsForTable(u"mine").empty());
}

TEST_F(HalcyonStoreTest, AScriptThatCannotBeStoredLeavesTheOldOneInPlace) {
  {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    store->setScript(u"boot.js", u"b2xk");
  }
  // Another script's text made unique: storing that text again under another name fails
  // after the old row of that name has gone.
  writeBesideTheStore(
      "create unique index one_text on javascript (script); "
      "insert into javascript (filename, script) values ('client.js', 'bmV3')");
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  store->setScript(u"boot.js", u"bmV3");
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"old"));
  // The store goes on writing after the failed one.
  store->setScript(u"boot.js", u"b3RoZXI=");
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"other"));
  store->setRecord(u"a", u"settings", u"1");
  EXPECT_EQ(store->stringForRecordID(u"a", u"settings"), Value(u"1"));
}

TEST_F(HalcyonStoreTest, TheStoresOwnStatementsHoldNothingBetweenCalls) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  store->setRecord(u"a", u"settings", u"1");
  store->setScript(u"boot.js", u"c2NyaXB0");
  store->createTable(u"mine");
  // Reads that stop at their first row leave no statement running: the page may drop its
  // table right after, and another handle may write.
  EXPECT_EQ(store->stringForRecordID(u"a", u"settings"), Value(u"1"));
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"script"));
  EXPECT_EQ(store->valueForRecordID(u"a", u"settings", 7), 1);
  store->dropTable(u"mine");
  EXPECT_TRUE(store->sqlExecute(u"SELECT name FROM sqlite_schema WHERE name = 'mine'").empty());
  writeBesideTheStore("INSERT INTO settings (id, data) VALUES ('b', 'other')");
  // After the page's schema changes and another handle's write, they read and write as new.
  EXPECT_EQ(store->stringForRecordID(u"b", u"settings"), Value(u"other"));
  store->setRecord(u"a", u"settings", u"2");
  EXPECT_EQ(store->stringForRecordID(u"a", u"settings"), Value(u"2"));
  EXPECT_EQ(store->recordIDsForTable(u"settings").size(), 3u);
}

// Once Halcyon's SQL helper runs, the store's own writes are queued in it behind the scripts'
// statements: the main thread goes on while the helper holds the file, and reads answer what
// is queued for their record until it is written.
class HalcyonQueuedStoreTest : public HalcyonStoreTest {
 protected:
  // Halcyon's allowance on the loop's manual clock: the helper's processor time is charged to
  // it, and a call waits for its time to come back as the clock is moved.
  HalcyonQueuedStoreTest() { platform::Clock::setShared(env.clock); }
  ~HalcyonQueuedStoreTest() override { platform::Clock::setShared(nullptr); }
  // The script's statement, answered on the loop (its rows, or absent when it failed).
  struct Answer {
    bool came = false;
    std::optional<platform::Array> rows;
  };
  std::shared_ptr<Answer> outside(HCDatabase& store, const char16_t* sql) {
    auto answer = std::make_shared<Answer>();
    store.sqlExecuteOutside(sql, [answer](std::optional<platform::Array> rows, bool) {
      answer->came = true;
      answer->rows = std::move(rows);
    });
    return answer;
  }
  bool settled(HCDatabase& store) {
    // Halcyon's time is given back on the clock only while a statement waits for it: a
    // statement under way keeps its own time.
    return testsupport::pumpUntil(env.loop(), [&] {
      if (store.outsideWaitsForItsTime()) env.advance(halcyonAllowance().secondsUntilRun());
      return store.outsideWaiting() == 0;
    });
  }
  // What the engine's check of the store's file says ("ok" when it is whole).
  static std::string storeIntegrity() {
    auto check = platform::sql::Database::open(HCDatabase::path());
    auto integrity = check ? check->prepare(std::string_view("PRAGMA integrity_check")) : nullptr;
    if (!integrity || integrity->step() != platform::sql::Statement::Step::Row) return "unread";
    return integrity->columnUtf8(0);
  }
  // The script's write that holds the file a while: it counts, then writes.
  static constexpr const char16_t* kLongWrite =
      u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10000) "
      u"INSERT OR REPLACE INTO settings (id, data) SELECT 'k', 'script' || max(x) FROM c";
  testsupport::UiTestEnvironment env;
};

TEST_F(HalcyonQueuedStoreTest, AWriteWhileTheHelperWritesIsQueuedAndLandsAfterItInOrder) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  // Before the helper exists nothing else holds the file: the store writes at once.
  store->setRecord(u"early", u"settings", u"direct");
  EXPECT_EQ(store->writesQueued(), 0u);
  auto made = outside(*store, u"CREATE TABLE mine ('id' TEXT PRIMARY KEY, 'data' BLOB)");
  ASSERT_TRUE(settled(*store));
  auto longWrite = outside(*store, kLongWrite);
  env.loop().runFor(0);  // sent: the helper runs it
  // The host's writes wait behind it, the main thread goes on; the reads answer them.
  store->setRecord(u"k", u"settings", u"host");
  store->setRecord(u"n", u"settings", int64_t{1} << 40);
  store->setRecord(u"gone", u"settings", u"x");
  store->removeRecordID(u"gone", u"settings");
  store->setRecord(u"early", u"mine", platform::Data{'h', 'i'});
  store->setScript(u"boot.js", Base64::base64StringWithString(u"queued()"));
  EXPECT_EQ(store->writesQueued(), 6u);
  EXPECT_FALSE(longWrite->came);
  // Their texts wait on Halcyon's memory until written.
  EXPECT_GT(halcyonAllowance().memoryHeld(), 0u);
  EXPECT_EQ(store->stringForRecordID(u"k", u"settings"), Value(u"host"));
  EXPECT_EQ(store->valueForRecordID(u"n", u"settings", 0), int64_t{1} << 40);
  EXPECT_FALSE(store->stringForRecordID(u"gone", u"settings"));
  EXPECT_EQ(store->dataForRecordID(u"early", u"mine"), (platform::Data{'h', 'i'}));
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"queued()"));
  // A script's statement made after them sees them.
  auto after = outside(*store, u"SELECT id, data FROM settings WHERE id IN ('k', 'gone') ");
  ASSERT_TRUE(settled(*store));
  ASSERT_TRUE(longWrite->came && longWrite->rows);
  ASSERT_TRUE(after->came && after->rows);
  EXPECT_EQ(*after->rows, (platform::Array{Value(platform::Array{Value(u"k"), Value(u"host")})}));
  EXPECT_EQ(store->writesQueued(), 0u);
  EXPECT_EQ(halcyonAllowance().memoryHeld(), 0u);
  // Written, in order: the script's record replaced by the host's.
  EXPECT_EQ(store->stringForRecordID(u"k", u"settings"), Value(u"host"));
  EXPECT_EQ(store->valueForRecordID(u"n", u"settings", 0), int64_t{1} << 40);
  EXPECT_FALSE(store->stringForRecordID(u"gone", u"settings"));
  EXPECT_EQ(store->scriptNamed(u"boot.js"), String(u"queued()"));
  EXPECT_EQ(store->recordIDsForTable(u"mine"), std::vector<String>{u"early"});

  // A table emptied or dropped behind a queued write takes its records with it at once, and
  // one written after it is there.
  auto again = outside(*store, kLongWrite);
  env.loop().runFor(0);
  store->setRecord(u"a", u"mine", u"1");
  store->emptyTable(u"mine");
  store->setRecord(u"b", u"mine", u"2");
  EXPECT_FALSE(store->stringForRecordID(u"a", u"mine"));
  EXPECT_FALSE(store->stringForRecordID(u"early", u"mine"));
  EXPECT_EQ(store->recordIDsForTable(u"mine"), std::vector<String>{u"b"});
  store->dropTable(u"mine");
  EXPECT_FALSE(store->stringForRecordID(u"b", u"mine"));
  ASSERT_TRUE(settled(*store));
  EXPECT_TRUE(store->sqlExecute(u"SELECT name FROM sqlite_schema WHERE name = 'mine'").empty());
}

// A script's write that has spilled into the file holds its write lock until the helper is
// ended at its time: the host's reads meanwhile answer at once, as after it, and what it had
// not committed is never read nor rolled back by them (before, a read waited for the lock and
// then answered nothing, and the next one rolled back the whole write on the main thread).
TEST_F(HalcyonQueuedStoreTest, AScriptsWriteEndedInTheMiddleHoldsUpNoneOfTheHostsReads) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  store->setRecord(u"kept", u"settings", u"yes");
  auto made = outside(*store, u"CREATE TABLE big (v)");
  ASSERT_TRUE(settled(*store));
  // Eight rows of a megabyte, past what the engine's cache holds, then small ones for ever.
  auto endless = outside(*store,
                         u"INSERT INTO big SELECT zeroblob(CASE WHEN x <= 8 THEN 1000000 ELSE 0 "
                         u"END) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                         u"FROM c) SELECT x FROM c)");
  // Spilled: the file or its log has grown by the rows written.
  const auto written = [] {
    uintmax_t bytes = 0;
    for (const char* suffix : {"", "-wal"}) {
      std::error_code failed;
      const uintmax_t size =
          std::filesystem::file_size(HCDatabase::path().string() + suffix, failed);
      if (!failed) bytes += size;
    }
    return bytes;
  };
  ASSERT_TRUE(testsupport::pumpUntil(
      env.loop(), [&] { return written() > 4u * 1024 * 1024; }, 10, 0));
  EXPECT_EQ(store->stringForRecordID(u"kept", u"settings"), Value(u"yes"));
  env.advance(1);  // past Halcyon's time for one call: the helper is ended
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return endless->came; }));
  EXPECT_FALSE(endless->rows);
  EXPECT_EQ(store->stringForRecordID(u"kept", u"settings"), Value(u"yes"));
  EXPECT_EQ(store->sqlExecute(u"SELECT count(*) FROM big"),
            (platform::Array{Value(platform::Array{Value(0)})}));
  EXPECT_EQ(storeIntegrity(), "ok");
}

// A record read through the helper comes in order with what was queued before it; a queued
// write that fails is logged once, its record quoted short, and the next one is written.
TEST_F(HalcyonQueuedStoreTest, AReadThroughTheHelperSeesTheWritesBeforeItAndAFailureIsLoggedOnce) {
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  auto longWrite = outside(*store, kLongWrite);
  env.loop().runFor(0);
  store->setRecord(u"k", u"settings", int64_t{42});
  std::optional<Value> read;
  store->recordOutside(u"k", u"settings", [&](Value value) { read = std::move(value); });
  EXPECT_FALSE(read);
  testsupport::ConsoleCapture console;
  const String longId(5000, u'i');
  store->setRecord(longId, u"nowhere", u"lost");
  store->setRecord(u"after", u"settings", u"kept");
  ASSERT_TRUE(settled(*store));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, Value(int64_t{42}));
  const std::vector<std::string> lines = console.lines();
  const auto failed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("nowhere") != std::string::npos;
  });
  EXPECT_EQ(failed, 1);
  for (const std::string& line : lines) EXPECT_LT(line.size(), 400u);
  EXPECT_EQ(store->stringForRecordID(u"after", u"settings"), Value(u"kept"));
}

// The store's own writes are never refused for the helper's queue, however many wait and
// whatever Halcyon's memory has left: each is written, in order (before, past 64 waiting
// statements or Halcyon's memory, they were dropped).
TEST_F(HalcyonQueuedStoreTest, QueuedWritesAreNeverRefusedAndLandInOrder) {
  platform::AllowanceLimits limits;
  limits.memoryBytes = 1 << 20;
  halcyonSource().renewForTesting(limits);
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  store->setRecord(u"k", u"settings", u"old");
  outside(*store, kLongWrite);
  env.loop().runFor(0);
  store->setRecord(u"k", u"settings", String(600 * 1024, u'x'));  // 1.2 MB held
  for (int i = 0; i < 200; ++i)
    store->setRecord(platform::format("r%d", i), u"settings", int64_t{i});
  store->setRecord(u"small", u"settings", u"fits");
  EXPECT_EQ(store->writesQueued(), 202u);
  ASSERT_TRUE(settled(*store));
  EXPECT_EQ(store->stringForRecordID(u"k", u"settings"), Value(String(600 * 1024, u'x')));
  EXPECT_EQ(store->stringForRecordID(u"small", u"settings"), Value(u"fits"));
  const std::vector<String> ids = store->recordIDsForTable(u"settings");
  EXPECT_EQ(
      std::count_if(ids.begin(), ids.end(), [](const String& id) { return id.starts_with(u"r"); }),
      200);
  EXPECT_EQ(store->valueForRecordID(u"r199", u"settings", -1), 199);
  EXPECT_EQ(halcyonAllowance().memoryHeld(), 0u);
}

// Closing the store ends its helper; what it had not written of the store's own writes is
// written then, in order, and the file stays whole.
TEST_F(HalcyonQueuedStoreTest, WritesStillQueuedAtCloseAreWrittenAndTheFileStaysWhole) {
  {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    outside(*store, kLongWrite);
    env.loop().runFor(0);
    store->setRecord(u"k", u"settings", u"first");
    store->setRecord(u"k", u"settings", u"last");
    store->setScript(u"client.js", Base64::base64StringWithString(u"closing()"));
    ASSERT_GT(store->writesQueued(), 0u);
  }
  EXPECT_EQ(halcyonAllowance().memoryHeld(), 0u);
  auto store = HCDatabase::open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->stringForRecordID(u"k", u"settings"), Value(u"last"));
  EXPECT_EQ(store->scriptNamed(u"client.js"), String(u"closing()"));
  EXPECT_EQ(storeIntegrity(), "ok");
}

TEST(HalcyonBase64Test, EncodesAndDecodes) {
  EXPECT_EQ(Base64::base64StringWithString(u"abc"), u"YWJj");
  EXPECT_EQ(Base64::base64StringWithString(u"ab"), u"YWI=");
  EXPECT_EQ(Base64::stringWithBase64String(u"YWJj"), u"abc");
  // Without padding, and with characters outside the alphabet: the standard length.
  EXPECT_EQ(Base64::dataWithBase64String(u"YWI"), (platform::Data{'a', 'b'}));
  EXPECT_EQ(Base64::dataWithBase64String(u"Y W\nI é="), (platform::Data{'a', 'b'}));
  EXPECT_EQ(Base64::stringWithBase64String(Base64::base64StringWithData({'h', 'i', 0, 'x'})),
            u"hi");
  for (size_t n = 0; n <= 7; ++n) {
    platform::Data bytes;
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(250 + i));
    const String text = Base64::base64StringWithData(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(Base64::dataWithBase64String(text), bytes) << n;
    const std::string ascii = platform::toUtf8(text);
    EXPECT_EQ(Base64::dataWithBase64Data(platform::Data(ascii.begin(), ascii.end())), bytes);
  }
}

TEST(HalcyonResourcesTest, TheArrowsAndTheVideoPage) {
  for (const auto& image : {HCResources::backButton(), HCResources::backButtonDisabled(),
                            HCResources::forwardButton(), HCResources::forwardButtonDisabled()}) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (platform::Size{8, 10}));
  }
  const String page =
      HCResources::youtubeTemplateHTML(320, u"Clip", u"http://v.invalid/1", 300.4, 200.6);
  EXPECT_NE(page.find(u"content=\"width=320\""), String::npos);
  EXPECT_NE(page.find(u"<title>Clip</title>"), String::npos);
  EXPECT_NE(page.find(u"src=\"http://v.invalid/1\" width=\"300\" height=\"201\""), String::npos);
}

}  // namespace
}  // namespace ombrix
