// The SQLite wrapper on real files in a temporary storage folder, its kv life on a manual
// clock.
#include "tests/support/TestPrelude.h"

#include "core/OMXDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <functional>

#include "core/SJJSON.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

class OMXDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Clock::setShared(clock_); }
  void TearDown() override { platform::Clock::setShared(nullptr); }

  testsupport::SandboxHome home_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
};

TEST_F(OMXDatabaseTest, RelativeNamesLiveInTheStorageFolderAndFilesCanBeDeleted) {
  auto db = OMXDatabase::createWithFile(u"pages.db");
  ASSERT_TRUE(db);
  const std::string expected =
      (platform::documentsDirectory() / platform::toUtf8(platform::bundleIdentifier()) / "pages.db")
          .string();
  EXPECT_EQ(platform::toUtf8(db->dbFilename()), expected);
  EXPECT_TRUE(std::filesystem::exists(expected));
  EXPECT_EQ(db->countForTable(u"kv"), 0);
  db.reset();
  EXPECT_TRUE(OMXDatabase::deleteDatabaseWithFile(u"pages.db"));
  EXPECT_FALSE(OMXDatabase::deleteDatabaseWithFile(u"pages.db"));
}

TEST_F(OMXDatabaseTest, UnopenablePathIsAbsentWithItsWarning) {
  testsupport::ConsoleCapture console;
  // A folder where the file should be cannot be opened as a database.
  std::filesystem::create_directories(home_.path() / "dir.db");
  EXPECT_FALSE(OMXDatabase::createWithFile(platform::fromUtf8((home_.path() / "dir.db").string())));
  EXPECT_TRUE(console.contains("Failed to open db"));
}

TEST_F(OMXDatabaseTest, QueryResultsMapColumnTypes) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->createTable(u"create table t (i integer, f real, s text, b blob, n text)"));
  ASSERT_TRUE(db->update(u"insert into t values (?, 2.75, ?, x'6869', ?)",
                         {Value(-7), Value(u"h\u00e9"), Value(platform::kNull)}));
  ASSERT_TRUE(db->update(u"insert into t values (9000000000, -1.9, 'x', NULL, NULL)", {}));
  const auto rows = db->newQueryResult(u"select i, f, s, b, n from t order by rowid", {});
  ASSERT_TRUE(rows);
  const Value expected = Value::array(
      {Value::array({Value(-7), Value(2), Value(u"h\u00e9"), Value(u"hi"), Value(platform::kNull)}),
       Value::array({Value(9000000000LL), Value(-1), Value(u"x"), Value(platform::kNull),
                     Value(platform::kNull)})});
  EXPECT_EQ(Value(*rows), expected);
  // No columns, unpreparable SQL, and an argument of another kind: absent / NO, nothing run.
  EXPECT_FALSE(db->newQueryResult(u"delete from t where 0", {}));
  EXPECT_FALSE(db->newQueryResult(u"select nonsense from", {}));
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(db->update(u"delete from t where i = ?", {Value(platform::Data{1, 2})}));
  EXPECT_TRUE(console.contains("unknown type of argument"));
  EXPECT_EQ(db->countForTable(u"t"), 2);
}

// The JSON answer is written straight from the statement: it must be the writer's text of the
// rows, whatever the values, long text read in pieces included (a character, a broken one or a
// run of stray bytes across the place where a piece ends).
TEST_F(OMXDatabaseTest, TheJsonAnswerIsTheWritersTextOfTheRows) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  const auto hex = [](std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes) text += {kDigits[b >> 4], kDigits[b & 15]};
    return text;
  };
  std::vector<std::string> queries = {
      "select 1, -9223372036854775808, 2.75, -1.9, 1e300, -1e300, 0.0 / 0, null, '', 'x'",
      "select 'quote \" back \\ tab \t nl \n cr \r' || char(1, 8, 12, 31, 127, 233, 8232, "
      "128512)",
      "select x'00ff80c3e282f09f98', x'', cast(x'c0afeda080eda0bd' as text)",
      "select 1 where 0",
      "with recursive c(i) as (select 1 union all select i + 1 from c where i < 300) "
      "select i, char(i), null from c",
  };
  // Around the place where the first piece of 16 KiB ends.
  const std::string_view around[] = {"\xf0\x9f\x98\x80",
                                     "\xe2\x82\xac",
                                     "\xc3\xa9",
                                     "\x80\x80\x80\x80\x80\x80",
                                     "\xf0\x9f\x98"
                                     "A",
                                     "\xe2\x80"
                                     "\x80\x80\x80",
                                     "\"\x01\\"};
  for (const std::string_view bytes : around)
    for (size_t before = 0; before <= 6; ++before)
      queries.push_back("select x'" + hex(std::string(16384 - before, 'a')) + hex(bytes) +
                        hex(std::string(20, 'b')) + "', cast(x'" +
                        hex(std::string(16384 - before, 'a')) + hex(bytes) + "' as text)");
  for (const std::string& sql : queries) {
    SCOPED_TRACE(sql.substr(0, 120));
    const std::optional<platform::Array> rows = db->newQueryResult(platform::fromUtf8(sql), {});
    const std::optional<String> json = db->newQueryResultJSON(platform::fromUtf8(sql), {});
    ASSERT_TRUE(rows);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, SJJSON().stringWithObject(Value(*rows)));
  }
  EXPECT_FALSE(db->newQueryResultJSON(u"delete from t where 0", {}));
  EXPECT_FALSE(db->newQueryResultJSON(u"select nonsense from", {}));
}

// Runs the loop until `done`, or 10 s of real time; the turns it took.
int pumpOutsideUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int turns = 0;
  while (!done() && std::chrono::steady_clock::now() < until) {
    platform::RunLoop::current().runFor(0.001);
    ++turns;
  }
  return turns;
}

// The answers of statements the helper runs, waited for on the loop.
int32_t updated(OMXOutsideDatabase outside, platform::StringView sql,
                const platform::Array& arguments) {
  std::optional<int32_t> changed;
  outside.update(sql, arguments, [&](int32_t answer) { changed = answer; });
  pumpOutsideUntil([&] { return changed.has_value(); });
  return changed.value_or(-2);
}

std::optional<String> queriedJSON(OMXOutsideDatabase outside, platform::StringView sql,
                                  const platform::Array& arguments) {
  std::optional<std::optional<String>> json;
  outside.queryJSON(sql, arguments,
                    [&](std::optional<String> answer) { json = std::move(answer); });
  pumpOutsideUntil([&] { return json.has_value(); });
  return json.value_or(u"unanswered");
}

// `turns`: those it took once the helper had answered.
std::optional<platform::Array> queriedRows(OMXOutsideDatabase outside, platform::StringView sql,
                                           const platform::Array& arguments,
                                           const platform::sql::OutsideSqlProcess* helper = nullptr,
                                           int* turns = nullptr) {
  std::optional<std::optional<platform::Array>> rows;
  outside.query(sql, arguments,
                [&](std::optional<platform::Array> answer) { rows = std::move(answer); });
  if (helper) pumpOutsideUntil([&] { return helper->waiting() == 0; });
  const int took = pumpOutsideUntil([&] { return rows.has_value(); });
  if (turns) *turns = took;
  return rows.value_or(platform::Array{Value(u"unanswered")});
}

// A statement from outside runs in its source's SQL helper: each answer is the one the same
// statement gives run here, on a file set up the same way.
TEST_F(OMXDatabaseTest, AStatementInItsHelperIsAnsweredAsHere) {
  platform::sql::OutsideSqlProcess::Options options;
  // The answers are what is compared, not what they cost: the fixture's clock stands still, so a
  // source overdrawn by the helper's processor time would never get its time back.
  platform::AllowanceLimits generous;
  generous.burstSeconds = 60;
  options.allowance = std::make_shared<platform::SourceAllowance>("helper-test", generous);
  options.folders = {platform::pathFromString(OMXDatabase::pathForFile(u""))};
  platform::RunLoop::setMainThisThread();
  auto here = OMXDatabase::createWithFile(u"here.db");
  std::shared_ptr<OMXDatabase> there = OMXDatabase::createWithFile(u"there.db");
  ASSERT_TRUE(here && there);
  platform::sql::OutsideSqlProcess helper(std::move(options));
  const OMXOutsideDatabase outside(there, helper);
  const platform::Array none;
  struct Update {
    const char16_t* sql;
    platform::Array arguments;
  } const updates[] = {
      {u"create table t (i, s)", none},
      {u"insert into t values (?, ?), (?, ?)", {Value(1), Value(u"a"), Value(2.9), Value(u"b")}},
      {u"insert into t values (?, 'x')", {Value(platform::kNull)}},
      {u"update t set s = s || '!' where i is not null", none},
      {u"delete from nowhere", none},
      {u"begin", none},
      {u"insert into t values (?, 1)", {Value::array({Value(1)})}},
      {u"select 1", none},
  };
  for (const Update& u : updates) {
    SCOPED_TRACE(platform::toUtf8(u.sql));
    EXPECT_EQ(updated(outside, u.sql, u.arguments), here->updateCountingRows(u.sql, u.arguments));
  }
  struct Query {
    const char16_t* sql;
    platform::Array arguments;
  } const queries[] = {
      {u"select i, s from t order by rowid", none},
      {u"select 1, -1, 9223372036854775807, 2.75, -1.9, 1e300, -1e300", none},
      {u"select 'h\u00e9', x'6869', x'ff00fe', null, char(1, 34, 92, 10, 8232)", none},
      {u"select ?, ?, ?, ?", {Value(platform::kNull), Value(7), Value(u"text"), Value(-2.5)}},
      // Text goes to the helper as the client's code units: a lone surrogate is stored as here.
      {u"select hex(?), ?", {Value(String(u"a\U0001F600") + char16_t(0xD800) + u"b"), Value(u"")}},
      {u"select * from t where 0", none},
      {u"select 1; select 2", none},
      {u"select x from nowhere", none},
      {u"create table u (x)", none},
      {u"select json('[1]')", none},
      {u"select ?", {Value::array({Value(1)})}},
      {u"with recursive c(x) as (select 1 union all select x + 1 from c limit 60000) "
       u"select x from c",
       none},
  };
  int answered = 0;
  for (const Query& q : queries) {
    SCOPED_TRACE(platform::toUtf8(q.sql));
    const std::optional<String> expected = here->newQueryResultJSON(q.sql, q.arguments);
    EXPECT_EQ(queriedJSON(outside, q.sql, q.arguments), expected);
    // The rows too, made into values a slice of cells a turn.
    OMXDatabase::setAnswerSliceCellsForTesting(1000);
    EXPECT_EQ(queriedRows(outside, q.sql, q.arguments), here->newQueryResult(q.sql, q.arguments));
    OMXDatabase::setAnswerSliceCellsForTesting(0);
    answered += expected ? 1 : 0;
  }
  EXPECT_EQ(answered, 7);
  int turns = 0;
  OMXDatabase::setAnswerSliceCellsForTesting(2);
  EXPECT_EQ(queriedRows(outside, u"select i, s from t order by rowid", none, &helper, &turns),
            here->newQueryResult(u"select i, s from t order by rowid", none));
  OMXDatabase::setAnswerSliceCellsForTesting(0);
  EXPECT_GE(turns, 2);  // the first slice in the answer's own turn, then one a turn
  EXPECT_EQ(queriedJSON(outside, u"select i, s from t order by rowid", none),
            String(u"[[1,\"a!\"],[2,\"b!\"],[null,\"x\"]]"));
  EXPECT_EQ(helper.starts(), 1u);
}

// A long answer's text is written over turns, a slice each: the text written at once, wherever
// the cuts fall (between rows, inside a value, inside a character of several bytes). A page
// gone meanwhile is told nothing, and what the answer held goes.
TEST_F(OMXDatabaseTest, AnAnswerWrittenOverTurnsIsTheTextWrittenAtOnce) {
  platform::RunLoop::setMainThisThread();
  const auto allowance = std::make_shared<platform::SourceAllowance>("sliced-test");
  platform::sql::OutsideSqlProcess::Options options;
  options.allowance = allowance;
  options.folders = {platform::pathFromString(OMXDatabase::pathForFile(u""))};
  std::shared_ptr<OMXDatabase> db = OMXDatabase::createWithFile(u"sliced.db");
  ASSERT_TRUE(db);
  platform::sql::OutsideSqlProcess helper(std::move(options));
  OMXOutsideDatabase outside(db, helper);
  const platform::Array none;
  // 40 KiB of characters of one to four bytes, quotes and controls: the helper's pieces of
  // 16 KiB fall inside characters; and a lone surrogate, stored as the client gives it.
  String mixed;
  while (mixed.size() < 40 * 1024) mixed += u"a\u00e9\"\u0001\U0001F600\u20ac";
  ASSERT_EQ(updated(outside, u"create table t (i, s)", none), 0);
  ASSERT_EQ(updated(outside,
                    u"insert into t values (1, ?), (2.75, null), (null, ?), (-3, x'ff00'), (4, '')",
                    {Value(mixed), Value(String(u"x") + char16_t(0xDC00))}),
            5);
  const String sql = u"select i, s, length(s) from t order by rowid";
  const std::optional<String> expected = db->newQueryResultJSON(sql, none);
  ASSERT_TRUE(expected);
  ASSERT_EQ(queriedJSON(outside, sql, none), expected);

  for (const size_t slice : {size_t{1}, size_t{100}, size_t{20000}, size_t{0}}) {
    SCOPED_TRACE(slice);
    OMXDatabase::setAnswerSliceBytesForTesting(slice);
    std::optional<String> json;
    bool told = false;
    outside.queryJSON(sql, none, [&](std::optional<String> answer) {
      json = std::move(answer);
      told = true;
    });
    pumpOutsideUntil([&] { return helper.waiting() == 0; });
    const int turns = pumpOutsideUntil([&] { return told; });
    EXPECT_EQ(json, expected);
    // Slices of 1 byte: each cell's place its own turn, the long text a piece a turn.
    if (slice == 1) {
      EXPECT_GE(turns, 10);
    }
  }
  // An empty answer and a failed one, as at once.
  for (const char16_t* other : {u"select * from t where 0", u"select x from nowhere"}) {
    std::optional<String> json = u"unset";
    testsupport::ConsoleCapture console;
    outside.queryJSON(other, none, [&](std::optional<String> answer) { json = answer; });
    pumpOutsideUntil([&] { return !json || *json != u"unset"; });
    EXPECT_EQ(json, db->newQueryResultJSON(other, none));
  }

  OMXDatabase::setAnswerSliceBytesForTesting(1);
  bool wanted = true;
  bool told = false;
  outside.queryJSON(
      sql, none, [&](std::optional<String>) { told = true; }, [&] { return wanted; });
  pumpOutsideUntil([&] { return helper.waiting() == 0; });
  // The answer's cells are reserved as it is read, the text's as it begins.
  pumpOutsideUntil([&] { return allowance->memoryHeld() > 3 * mixed.size(); });
  EXPECT_GT(allowance->memoryHeld(), 3 * mixed.size());
  wanted = false;
  pumpOutsideUntil([&] { return allowance->memoryHeld() == 0; });
  EXPECT_EQ(allowance->memoryHeld(), 0u);
  EXPECT_FALSE(told);
  OMXDatabase::setAnswerSliceBytesForTesting(0);
}

// A page's saves of large values wait in the helper, each value held once (the page's own
// string, shared by the call and the reads) and charged to the pages from the moment it is
// queued; past the share of the queue a save is refused at once, before any queued one is
// answered, and the read answers the last one queued.
TEST_F(OMXDatabaseTest, LargeSavesAreHeldOnceChargedWhileQueuedAndRefusedPastTheShare) {
  platform::RunLoop::setMainThisThread();
  // Time enough for the saves after the endless statement: time is not what this is about.
  platform::AllowanceLimits roomy;
  roomy.timeShare = 1;
  roomy.burstSeconds = 60;
  const auto allowance = std::make_shared<platform::SourceAllowance>("saves-test", roomy);
  platform::sql::OutsideSqlProcess::Options options;
  options.allowance = allowance;
  options.folders = {platform::pathFromString(OMXDatabase::pathForFile(u""))};
  constexpr uint64_t kShare = 40u * 1024 * 1024;
  options.queueBytes = kShare;
  std::shared_ptr<OMXDatabase> db = OMXDatabase::createWithFile(u"saves.db");
  ASSERT_TRUE(db);
  platform::sql::OutsideSqlProcess helper(std::move(options));
  OMXOutsideDatabase outside(db, helper);
  // The helper is busy meanwhile: the saves wait in its queue.
  bool endless = false;
  outside.query(
      u"with recursive c(x) as (select 1 union all select x + 1 from c) "
      u"select count(*) from c",
      {}, [&](std::optional<platform::Array>) { endless = true; });
  const Value value(String(1024 * 1024, u'v'));  // 2 MiB as the helper is sent it
  std::vector<int> answers;                      // 1 kept, 0 refused, in the order answered
  constexpr int kSaves = 64;
  for (int i = 0; i < kSaves; ++i)
    outside.kvSave(platform::format("k%d", i), value, -1,
                   [&answers](bool saved) { answers.push_back(saved ? 1 : 0); });
  const size_t queued = helper.waiting() - 1;
  EXPECT_GT(queued, 10u);
  EXPECT_LT(queued, 20u);
  // Charged once each, from the moment it was queued; no more than the share.
  EXPECT_GE(allowance->memoryHeld(), queued * 2 * 1024 * 1024);
  EXPECT_LE(allowance->memoryHeld(), kShare);
  // Refused at once: told before the endless statement, and every save queued, is answered.
  pumpOutsideUntil([&] { return answers.size() == kSaves - queued; });
  EXPECT_FALSE(endless);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), static_cast<long>(kSaves - queued));
  EXPECT_EQ(db->newKV(platform::format("k%zu", queued - 1)), value.string());
  EXPECT_EQ(db->newKV(platform::format("k%zu", queued)), std::nullopt);
  pumpOutsideUntil([&] { return answers.size() == kSaves; });
  EXPECT_TRUE(endless);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), static_cast<long>(queued));
  EXPECT_EQ(allowance->memoryHeld(), 0u);
  EXPECT_EQ(db->newKV(platform::format("k%zu", queued - 1)), value.string());
}

TEST_F(OMXDatabaseTest, CountForTableQuotesTheName) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->createTable(u"create table \"odd \"\"name\" (x)"));
  ASSERT_TRUE(db->update(u"insert into \"odd \"\"name\" values (1)", {}));
  EXPECT_EQ(db->countForTable(u"odd \"name"), 1);
  EXPECT_EQ(db->countForTable(u"missing"), -1);
  // A name that would be SQL when formatted in stays a (missing) name.
  EXPECT_EQ(db->countForTable(u"kv; drop table kv"), -1);
  EXPECT_EQ(db->countForTable(u"kv"), 0);
}

TEST_F(OMXDatabaseTest, NothingPlantedRunsInsideTheKeyValueStatements) {
  // A file written before (or by another program) with the key-value table replaced by an
  // endless view, and a trigger on a table of its own: opening it drops both.
  const std::filesystem::path file = home_.path() / "planted.db";
  {
    auto plain = platform::sql::Database::open(file);
    ASSERT_TRUE(plain);
    const char* endless = "with recursive c(x) as (select 1 union all select x + 1 from c)";
    ASSERT_TRUE(
        plain->execute(std::string("create view kv (key, value, utime, life) as ") + endless +
                       " select 'k', 'planted', 0, -1 from c where x < 0; create table t (x); "
                       "create trigger tt after insert on t begin select count(*) from (" +
                       endless + " select x from c); end"));
  }
  auto db = OMXDatabase::createWithFile(platform::stringFromPath(file));
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->kvSave(u"k", String(u"own"), -1));
  EXPECT_EQ(db->newKV(u"k"), String(u"own"));
  EXPECT_EQ(db->countForTable(u"kv"), 1);
  EXPECT_TRUE(db->update(u"insert into t values (1)", {}));

  // SQL from outside cannot plant them again, nor take the table away or index it.
  const char16_t* refused[] = {
      u"create view v as select 1",
      u"create trigger t2 before insert on kv begin select 1; end",
      u"create temp trigger t3 before insert on t begin select 1; end",
      u"drop table kv",
      u"alter table kv rename to old",
      u"create temp table kv (key, value, utime, life)",
      u"create index i on kv (length(printf('%.*c', 60000, value)))",
      u"pragma hard_heap_limit = 100000",
  };
  for (const char16_t* sql : refused) {
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(db->update(sql, {})) << platform::toUtf8(String(sql));
  }
  EXPECT_TRUE(db->kvSave(u"k", String(u"again"), -1));
  EXPECT_EQ(db->newKV(u"k"), String(u"again"));
  EXPECT_EQ(db->newQueryResult(
                u"select count(*) from sqlite_schema where type in ('view', 'trigger')", {}),
            platform::Array{Value(platform::Array{Value(0)})});
}

TEST_F(OMXDatabaseTest, KeyValueEntriesLiveUntilUtimePlusLife) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->kvSave(u"short", String(u"a"), 60));
  ASSERT_TRUE(db->kvSave(u"forever", String(u"b")));
  ASSERT_TRUE(db->kvSaveInt(u"n", 42, 60));
  clock_->advance(59.5);
  EXPECT_EQ(db->newKV(u"short"), String(u"a"));
  EXPECT_EQ(db->kvInt(u"n", -1), 42);
  clock_->advance(0.5);  // utime + life == now: no longer alive
  EXPECT_EQ(db->newKV(u"short"), std::nullopt);
  EXPECT_EQ(db->kvInt(u"n", -1), -1);
  clock_->advance(10 * 365 * 86400.0);
  EXPECT_EQ(db->newKV(u"forever"), String(u"b"));
  // Saving twice keeps one row with the second value and time.
  ASSERT_TRUE(db->kvSave(u"short", String(u"c"), 60));
  EXPECT_EQ(db->newKV(u"short"), String(u"c"));
  EXPECT_EQ(db->countForTable(u"kv"), 3);
}

// Numbers bind as their 32-bit integer value, and kv integers read as intValueOf reads text
// (saturating, leading digits only).
TEST_F(OMXDatabaseTest, NumbersAreThirtyTwoBitIntegers) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->createTable(u"create table t (i integer)"));
  ASSERT_TRUE(db->update(u"insert into t values (?)", {Value(3000000000LL)}));
  const auto rows = db->newQueryResult(u"select i from t", {});
  ASSERT_TRUE(rows);
  EXPECT_EQ(Value(*rows), Value::array({Value::array({Value(-1294967296)})}));

  const struct {
    const char16_t* text;
    int32_t expected;
  } cases[] = {
      {u"3000000000", 2147483647}, {u"-3000000000", -2147483647 - 1}, {u"12abc", 12}, {u"", 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(db->kvSave(u"n", String(c.text)));
    EXPECT_EQ(db->kvInt(u"n", 7), c.expected) << platform::toUtf8(c.text);
  }
}

TEST_F(OMXDatabaseTest, UtimeIsStoredInSecondsSinceTwoThousandOne) {
  auto db = OMXDatabase::createWithMemory();
  ASSERT_TRUE(db);
  clock_->set(OMXDatabase::kReferenceDateOffset + 1000);
  ASSERT_TRUE(db->kvSave(u"k", String(u"v"), 5));
  const auto rows = db->newQueryResult(u"select utime from kv", {});
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0][0], Value(1000));
}

TEST_F(OMXDatabaseTest, FailedWritesLeaveEveryEntryWholeOrAbsent) {
  platform::sql::FaultInjectingVfs vfs;
  const String path = platform::fromUtf8((home_.path() / "faults.db").string());
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove(home_.path() / "faults.db");
    vfs.failNthWrite(n);
    {
      auto db = OMXDatabase::createWithFile(path, vfs.name());
      if (db) {
        db->kvSave(u"a", String(u"first"));
        db->kvSave(u"b", String(u"second"), 60);
        db->kvSave(u"a", String(u"third"));
      }
    }
    const bool fired = vfs.fired();
    vfs.failNthWrite(0);
    auto reopened = OMXDatabase::createWithFile(path);
    ASSERT_TRUE(reopened);
    const auto check = reopened->newQueryResult(u"pragma integrity_check", {});
    ASSERT_TRUE(check);
    EXPECT_EQ((*check)[0][0], Value(u"ok"));
    const auto a = reopened->newKV(u"a");
    EXPECT_TRUE(!a || *a == u"first" || *a == u"third");
    const auto b = reopened->newKV(u"b");
    EXPECT_TRUE(!b || *b == u"second");
    if (!fired) {
      EXPECT_EQ(a, String(u"third"));
      EXPECT_EQ(b, String(u"second"));
      break;
    }
  }
}

}  // namespace
}  // namespace ombrix
