// Outside SQL in its source's helper process: the kernel, not a price list, bounds a statement.
#include "tests/support/TestPrelude.h"

#include "platform/sql/OutsideSqlProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlService.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace {

using platform::RunLoop;
using platform::SourceAllowance;
using platform::sql::OutsideSqlAnswer;
using platform::sql::OutsideSqlArgument;
using platform::sql::OutsideSqlCall;
using platform::sql::OutsideSqlCell;
using platform::sql::OutsideSqlKind;
using platform::sql::OutsideSqlProcess;
using testsupport::pumpUntil;

// A statement the guard lets run and that never ends by itself.
constexpr const char* kForever =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

OutsideSqlCall sqlCall(const std::filesystem::path& file, std::string sql,
                       OutsideSqlKind kind = OutsideSqlKind::kQuery,
                       std::vector<OutsideSqlArgument> arguments = {}) {
  OutsideSqlCall call;
  call.kind = kind;
  call.path = file.string();
  call.sql = std::move(sql);
  call.arguments = std::move(arguments);
  return call;
}

class OutsideSqlProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
    file = dir.path() / "outside.db";
    auto db = platform::sql::Database::open(file);
    ASSERT_TRUE(db && db->execute("create table t (k integer primary key, v)"));
  }
  void TearDown() override { RunLoop::resetMainForTesting(); }

  // A helper for a source of its own; `guardSeconds` long leaves the ending to the deadline.
  std::unique_ptr<OutsideSqlProcess> helper(double guardSeconds = 0.2) {
    OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<SourceAllowance>("test-" + std::to_string(++sources));
    options.folders = {dir.path()};
    options.guardSeconds = guardSeconds;
    return std::make_unique<OutsideSqlProcess>(std::move(options));
  }

  // Calls and waits, on the loop, for the answer.
  OutsideSqlAnswer answerOf(OutsideSqlProcess& process, OutsideSqlCall call) {
    std::optional<OutsideSqlAnswer> answer;
    process.call(std::move(call), [&](OutsideSqlAnswer&& a) { answer = std::move(a); });
    EXPECT_TRUE(pumpUntil(RunLoop::main(), [&] { return answer.has_value(); }));
    return answer ? std::move(*answer) : OutsideSqlAnswer::failed("no answer");
  }

  testsupport::TempDir dir;
  std::filesystem::path file;
  int sources = 0;
};

TEST_F(OutsideSqlProcessTest, AnswersRowsChangesAndRefusalsInOrder) {
  auto process = helper();
  const OutsideSqlAnswer insert =
      answerOf(*process, sqlCall(file, "insert into t (k, v) values (?, ?), (2, 2.5), (3, null)",
                                 OutsideSqlKind::kUpdate,
                                 {{OutsideSqlArgument::Type::kInteger, 1, {}, {}},
                                  {OutsideSqlArgument::Type::kText, 0, "caf\xc3\xa9", {}}}));
  EXPECT_TRUE(insert.done) << insert.error;
  EXPECT_EQ(insert.changes, 3);

  // Queued together: answered in the order made, the later seeing the earlier's write.
  std::vector<OutsideSqlAnswer> answers;
  process->call(sqlCall(file, "insert into t values (4, x'00ff')", OutsideSqlKind::kUpdate),
                [&](OutsideSqlAnswer&& a) { answers.push_back(std::move(a)); });
  process->call(sqlCall(file, "select k, v from t order by k"),
                [&](OutsideSqlAnswer&& a) { answers.push_back(std::move(a)); });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return answers.size() == 2; }));
  ASSERT_TRUE(answers[1].done) << answers[1].error;
  ASSERT_EQ(answers[1].columns, 2u);
  ASSERT_EQ(answers[1].rows(), 4u);
  const std::vector<OutsideSqlCell>& cells = answers[1].cells;
  EXPECT_EQ(cells[1].type, OutsideSqlCell::Type::kText);
  EXPECT_EQ(cells[1].bytes, "caf\xc3\xa9");
  EXPECT_EQ(cells[3].type, OutsideSqlCell::Type::kReal);
  EXPECT_EQ(cells[3].real, 2.5);
  EXPECT_EQ(cells[5].type, OutsideSqlCell::Type::kNull);
  EXPECT_EQ(cells[7].type, OutsideSqlCell::Type::kBlob);
  EXPECT_EQ(cells[7].bytes, std::string("\x00\xff", 2));

  // The guard inside the helper refuses first, with its clear message; the helper lives on.
  struct Refused {
    const char* sql;
    const char* because;
  } const refused[] = {
      {"attach database 'x.db' as x", "not authorized"},
      {"select json('[1]')", "json"},
      {"drop table nosuch", "no such table"},
  };
  for (const Refused& r : refused) {
    const OutsideSqlAnswer answer =
        answerOf(*process, sqlCall(file, r.sql, OutsideSqlKind::kUpdate));
    EXPECT_FALSE(answer.done) << r.sql;
    EXPECT_NE(answer.error.find(r.because), std::string::npos) << r.sql << ": " << answer.error;
  }
  EXPECT_EQ(process->starts(), 1u);
}

// The queue is bounded by the bytes its calls hold, not by their count: the client's own writes
// are all applied whatever their number, a page's call past the share is told so at once.
TEST_F(OutsideSqlProcessTest, KeptCallsAreAllAnsweredInOrderAndOthersAreRefusedPastTheShare) {
  OutsideSqlProcess::Options options;
  options.allowance = std::make_shared<SourceAllowance>("burst");
  options.folders = {dir.path()};
  options.queueBytes = 16 * 1024;
  OutsideSqlProcess process(std::move(options));
  std::vector<int64_t> answered;
  for (int i = 0; i < 200; ++i)
    process.callKept(
        sqlCall(file, "insert into t (k, v) values (?, 'kept')", OutsideSqlKind::kUpdate,
                {{OutsideSqlArgument::Type::kInteger, i, {}, {}}}),
        [&, i](OutsideSqlAnswer&& a) { answered.push_back(a.done ? i : -1 - i); });
  ASSERT_TRUE(process.full());
  EXPECT_EQ(process.allowance().memoryHeld(), process.queuedBytes());
  std::optional<OutsideSqlAnswer> refused;
  process.call(sqlCall(file, "select 1"), [&](OutsideSqlAnswer&& a) { refused = std::move(a); });
  size_t answeredAtRoom = 0;
  int roomTold = 0;
  process.whenRoom([&] {
    ++roomTold;
    answeredAtRoom = answered.size();
  });
  // Each a commit of its own: generous on a busy disk.
  ASSERT_TRUE(pumpUntil(
      RunLoop::main(), [&] { return answered.size() == 200; }, 240));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->refused);
  EXPECT_FALSE(refused->done);
  EXPECT_EQ(roomTold, 1);
  EXPECT_LT(answeredAtRoom, 200u) << "told once there was room, not once all were answered";
  for (int i = 0; i < 200; ++i) ASSERT_EQ(answered[i], i);
  EXPECT_EQ(process.queuedBytes(), 0u);
  EXPECT_EQ(process.allowance().memoryHeld(), 0u);
  const OutsideSqlAnswer count = answerOf(process, sqlCall(file, "select count(*) from t"));
  ASSERT_TRUE(count.done) << count.error;
  EXPECT_EQ(count.cells.at(0).integer, 200);
}

// A call's time is its helper's processor time (here a test's), not the loop's clock: a busy
// machine slows a statement without failing it.
TEST_F(OutsideSqlProcessTest,
       AStatementThatRunsForEverIsEndedAtItsProcessorTimeAndTheNextIsAnswered) {
  auto clock = std::make_shared<platform::ManualClock>();
  RunLoop::main().setClock(clock);
  double processor = 0;
  OutsideSqlProcess::Options options;
  options.allowance = std::make_shared<SourceAllowance>("endless");
  options.folders = {dir.path()};
  options.guardSeconds = 3600;
  options.processorSeconds = [&](pid_t) { return processor; };
  auto process = std::make_unique<OutsideSqlProcess>(std::move(options));
  std::optional<OutsideSqlAnswer> endless;
  process->call(sqlCall(file, kForever), [&](OutsideSqlAnswer&& a) { endless = std::move(a); });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return process->callUnderWay(); }));
  const pid_t first = process->pid();
  // Past its time on the loop's clock but not in processor time: it runs on.
  clock->advance(0.5);
  RunLoop::main().runFor(0);
  EXPECT_FALSE(endless);
  // Just short of its processor time it still runs; at it, it is answered as failed.
  processor = 0.19;
  clock->advance(0.2);
  RunLoop::main().runFor(0);
  EXPECT_FALSE(endless);
  processor = 0.21;
  clock->advance(0.2);
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return endless.has_value(); }));
  EXPECT_FALSE(endless->done);
  EXPECT_EQ(process->pid(), 0);
  // Gone, and reaped without the main thread waiting for it.
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return process->ending() == 0; }));
  EXPECT_NE(::kill(first, 0), 0);

  const OutsideSqlAnswer next = answerOf(*process, sqlCall(file, "select 1 + 1"));
  ASSERT_TRUE(next.done) << next.error;
  EXPECT_EQ(next.cells.at(0).integer, 2);
  EXPECT_EQ(process->starts(), 2u);
}

// A helper that does not run (stopped, or waiting on a lock) spends no processor time: it is
// ended at the ceiling of real time, some times its processor time, and its source not charged
// for the wait.
TEST_F(OutsideSqlProcessTest, AStoppedHelperIsEndedAtTheRealTimeCeilingUncharged) {
  auto clock = std::make_shared<platform::ManualClock>();
  RunLoop::main().setClock(clock);
  OutsideSqlProcess::Options options;
  options.allowance = std::make_shared<SourceAllowance>("stopped");
  options.folders = {dir.path()};
  options.guardSeconds = 3600;
  options.processorSeconds = &OutsideSqlProcess::kernelProcessorSeconds;
  auto process = std::make_unique<OutsideSqlProcess>(std::move(options));
  std::optional<OutsideSqlAnswer> endless;
  process->call(sqlCall(file, kForever), [&](OutsideSqlAnswer&& a) { endless = std::move(a); });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return process->callUnderWay(); }));
  ASSERT_EQ(::kill(process->pid(), SIGSTOP), 0);
  const double timeBefore = process->allowance().timeLeft();
  clock->advance(1.5);  // seven times its time, short of ten
  RunLoop::main().runFor(0);
  EXPECT_FALSE(endless) << "ended before the ceiling: its stop was taken for its work";
  clock->advance(0.6);
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return endless.has_value(); }));
  EXPECT_FALSE(endless->done);
  EXPECT_EQ(process->pid(), 0);
  // Charged only what it ran before it was stopped (well under its time), not the wait.
  EXPECT_GT(process->allowance().timeLeft(), timeBefore - 0.1);
}

// The client's own call is not lost with a helper ended under it for another cause (here an
// outside kill; on a busy machine, the real-time ceiling): it is written again to the next
// helper, a few times at most.
TEST_F(OutsideSqlProcessTest, AKeptCallWhoseHelperIsEndedUnderItIsWrittenAgain) {
  auto clock = std::make_shared<platform::ManualClock>();
  RunLoop::main().setClock(clock);  // its own time never comes
  auto process = helper(/*guardSeconds=*/3600);
  std::optional<OutsideSqlAnswer> kept;
  process->callKept(sqlCall(file, kForever), [&](OutsideSqlAnswer&& a) { kept = std::move(a); });
  for (size_t write = 1; write <= 3; ++write) {
    ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] {
      return process->callUnderWay() && process->starts() == write;
    })) << write;
    EXPECT_FALSE(kept) << write;
    ::kill(process->pid(), SIGKILL);
  }
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return kept.has_value(); }));
  EXPECT_FALSE(kept->done);
  EXPECT_EQ(process->starts(), 3u);
  // A kept write after it lands in the next helper.
  std::optional<OutsideSqlAnswer> insert;
  process->callKept(sqlCall(file, "insert into t values (1, 'kept')", OutsideSqlKind::kUpdate),
                    [&](OutsideSqlAnswer&& a) { insert = std::move(a); });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return insert.has_value(); }));
  EXPECT_TRUE(insert->done) << insert->error;
}

TEST_F(OutsideSqlProcessTest, ACompileThatAsksGigabytesFailsInTheHelperNotTheClient) {
  // Each expression names the one before twice: the engine copies each into every place that
  // names it, so 24 of them ask some 2^24 copies at prepare.
  std::string sql = "with c0(x) as (select 1)";
  for (int i = 1; i < 24; ++i)
    sql += ", c" + std::to_string(i) + "(x) as (select x from c" + std::to_string(i - 1) +
           " union all select x from c" + std::to_string(i - 1) + ")";
  sql += " select count(*) from c23";
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto process = helper();
  const OutsideSqlAnswer answer = answerOf(*process, sqlCall(file, sql));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_FALSE(answer.done);
  // The client's peak is what it was (a little for the call and its answer).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB";
  EXPECT_TRUE(answerOf(*process, sqlCall(file, "select 1")).done);
}

// A file removed and made again under its name (a session's databases go at each start) is
// the new file to the helper, not the one it had open.
TEST_F(OutsideSqlProcessTest, AFileMadeAgainIsTheOneReached) {
  auto process = helper();
  ASSERT_TRUE(
      answerOf(*process, sqlCall(file, "insert into t values (1, 'old')", OutsideSqlKind::kUpdate))
          .done);
  std::filesystem::remove(file);
  auto db = platform::sql::Database::open(file);
  ASSERT_TRUE(db && db->execute("create table t (k integer primary key, v); "
                                "insert into t values (2, 'new')"));
  const OutsideSqlAnswer answer = answerOf(*process, sqlCall(file, "select v from t"));
  ASSERT_TRUE(answer.done) << answer.error;
  ASSERT_EQ(answer.rows(), 1u);
  EXPECT_EQ(answer.cells[0].bytes, "new");
}

TEST_F(OutsideSqlProcessTest, TemporaryTablesCountInTheHelpersMemory) {
  OutsideSqlProcess::Options options;
  options.allowance = std::make_shared<SourceAllowance>("small");
  options.folders = {dir.path()};
  options.heapBytes = 16 * 1024 * 1024;
  OutsideSqlProcess process(std::move(options));
  const std::string fill =
      "insert into temp.big select randomblob(8000) from "
      "(with recursive c(x) as (select 1 union all select x + 1 from c limit 4000) select x from "
      "c)";
  ASSERT_TRUE(
      answerOf(process, sqlCall(file, "create temp table big (v)", OutsideSqlKind::kUpdate)).done);
  const OutsideSqlAnswer filled = answerOf(process, sqlCall(file, fill, OutsideSqlKind::kUpdate));
  EXPECT_FALSE(filled.done);
  EXPECT_EQ(process.starts(), 1u) << "refused by the engine's heap limit, the helper lives on";
  EXPECT_TRUE(answerOf(process, sqlCall(file, "select count(*) from t")).done);
}

TEST_F(OutsideSqlProcessTest, AHelperEndedInTheMiddleOfAWriteLosesNothingCommitted) {
  auto clock = std::make_shared<platform::ManualClock>();
  RunLoop::main().setClock(clock);
  auto allowance = std::make_shared<SourceAllowance>("writer");
  OutsideSqlProcess::Options options;
  options.allowance = allowance;
  options.folders = {dir.path()};
  options.guardSeconds = 3600;
  auto process = std::make_unique<OutsideSqlProcess>(std::move(options));
  // The helper's processor time is its source's: on a busy machine the ended writes may
  // overdraw it, and an overdrawn source's next call waits for its time on this test's clock.
  // The clock moves only while a call waits for that, never under one (it would reach the
  // call's deadline).
  const auto timeComesBack = [&] {
    if (process->waitsForItsSource()) clock->advance(std::max(allowance->secondsUntilRun(), 0.001));
  };
  const std::filesystem::path journal = file.string() + "-journal";
  // Rows large enough that the write spills into the file itself before it is ended.
  const std::string endlessWrite =
      "insert into t (v) select randomblob(4000) from "
      "(with recursive c(x) as (select 1 union all select x + 1 from c) select x from c)";
  for (int round = 0; round < 50; ++round) {
    std::optional<OutsideSqlAnswer> kept;
    process->call(sqlCall(file, "insert into t (k, v) values (?, 'kept')", OutsideSqlKind::kUpdate,
                          {{OutsideSqlArgument::Type::kInteger, 1000000 + round, {}, {}}}),
                  [&](OutsideSqlAnswer&& a) { kept = std::move(a); });
    ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] {
      timeComesBack();
      return kept.has_value();
    }));
    ASSERT_TRUE(kept->done) << kept->error;
    std::optional<OutsideSqlAnswer> ended;
    process->call(sqlCall(file, endlessWrite, OutsideSqlKind::kUpdate),
                  [&](OutsideSqlAnswer&& a) { ended = std::move(a); });
    // Ended once its write has begun (its journal is there), at a point of the write's choosing.
    ASSERT_TRUE(pumpUntil(
        RunLoop::main(),
        [&] {
          timeComesBack();
          return process->callUnderWay() && std::filesystem::exists(journal);
        },
        30, 0));
    clock->advance(2);  // past its real-time ceiling, whatever its processor time
    ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return ended.has_value(); }));
    EXPECT_FALSE(ended->done);
  }
  process.reset();
  auto db = platform::sql::Database::open(file);
  ASSERT_TRUE(db);
  auto check = db->prepare("pragma integrity_check");
  ASSERT_TRUE(check && check->step() == platform::sql::Statement::Step::Row);
  EXPECT_EQ(check->columnUtf8(0), "ok");
  auto kept = db->prepare("select count(*), min(k), max(k) from t where v = 'kept'");
  ASSERT_TRUE(kept && kept->step() == platform::sql::Statement::Step::Row);
  EXPECT_EQ(kept->columnInt64(0), 50);
  EXPECT_EQ(kept->columnInt64(1), 1000000);
  EXPECT_EQ(kept->columnInt64(2), 1000049);
  auto rest = db->prepare("select count(*) from t where v is not 'kept'");
  ASSERT_TRUE(rest && rest->step() == platform::sql::Statement::Step::Row);
  EXPECT_EQ(rest->columnInt64(0), 0);  // nothing of an ended write stays
}

TEST_F(OutsideSqlProcessTest, OneSourcesEndlessStatementsHoldNoOtherSourceBack) {
  auto clock = std::make_shared<platform::ManualClock>();
  RunLoop::main().setClock(clock);  // the endless ones' time never comes
  auto busy = helper(/*guardSeconds=*/3600);
  auto other = helper();
  int endlessAnswered = 0;
  for (int i = 0; i < 3; ++i)
    busy->call(sqlCall(file, kForever), [&](OutsideSqlAnswer&&) { ++endlessAnswered; });
  ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return busy->callUnderWay(); }));
  const OutsideSqlAnswer answer = answerOf(*other, sqlCall(file, "select count(*) from t"));
  EXPECT_TRUE(answer.done) << answer.error;
  EXPECT_EQ(endlessAnswered, 0);
  EXPECT_EQ(busy->waiting(), 3u);
}

TEST_F(OutsideSqlProcessTest, TheHelperReachesOnlyItsFolders) {
  if (::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) < 1)
    GTEST_SKIP() << "the kernel has no file sandbox (Landlock)";
  testsupport::TempDir elsewhere;
  auto process = helper();
  const OutsideSqlAnswer inside = answerOf(*process, sqlCall(dir.path() / "made.db", "select 1"));
  EXPECT_TRUE(inside.done) << inside.error;
  // A file outside its folders cannot be opened, let alone made.
  const OutsideSqlAnswer outside =
      answerOf(*process, sqlCall(elsewhere.path() / "other.db", "select 1"));
  EXPECT_FALSE(outside.done);
  EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "other.db"));
}

}  // namespace
