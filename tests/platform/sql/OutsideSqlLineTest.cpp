// The line between the client and a source's SQL helper, tried from both ends as an attacker
// would: a caller's huge arguments, a helper's crafted answers, a queue of endless calls. What
// is counted is turns, pieces and bytes, never time.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "platform/sql/OutsideSqlWire.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace {

using platform::RunLoop;
using platform::SourceAllowance;
using platform::sql::OutsideSqlAnswer;
using platform::sql::OutsideSqlArgument;
using platform::sql::OutsideSqlCall;
using platform::sql::OutsideSqlKind;
using platform::sql::OutsideSqlProcess;
using testsupport::pumpUntil;

constexpr const char* kEndless =
    "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c";

// A text argument of `units` UTF-16 code units, held as the client holds a page's string.
OutsideSqlArgument lineLongText(size_t units) {
  return {OutsideSqlArgument::Type::kText16, 0, {}, platform::Value(platform::String(units, u'x'))};
}

// A frame's length, little-endian, as it goes before the frame.
std::string craftedFrameHeader(size_t length) {
  std::string header;
  for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return header;
}

class OutsideSqlLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    RunLoop::setMainThisThread();
    file = dir.path() / "line.db";
    auto db = platform::sql::Database::open(file);
    ASSERT_TRUE(db && db->execute("create table t (k integer primary key, v)"));
  }
  void TearDown() override { RunLoop::resetMainForTesting(); }

  std::unique_ptr<OutsideSqlProcess> helper(std::filesystem::path program = {},
                                            platform::AllowanceLimits limits = {},
                                            double guardSeconds = 0.2) {
    OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<SourceAllowance>("line", limits);
    options.guardSeconds = guardSeconds;
    options.folders = {dir.path()};
    options.program = std::move(program);
    return std::make_unique<OutsideSqlProcess>(std::move(options));
  }

  OutsideSqlCall sqlCall(std::string sql, std::vector<OutsideSqlArgument> arguments = {},
                         OutsideSqlKind kind = OutsideSqlKind::kUpdate) {
    OutsideSqlCall call;
    call.kind = kind;
    call.path = file.string();
    call.sql = std::move(sql);
    call.arguments = std::move(arguments);
    return call;
  }

  // A stand-in helper: says it is ready, waits for the call's first byte, then answers
  // `payload` as its frame whatever was asked.
  std::filesystem::path standIn(const std::string& payload) {
    const std::filesystem::path frame = dir.path() / ("frame" + std::to_string(++standIns));
    std::ofstream(frame, std::ios::binary) << craftedFrameHeader(payload.size()) << payload;
    const std::filesystem::path program = dir.path() / ("stand-in" + std::to_string(standIns));
    std::ofstream(program) << "#!/bin/sh\nprintf R >&3\ndd bs=1 count=1 <&3 >/dev/null 2>&1\n"
                           << "exec cat '" << frame.string() << "' >&3\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
  }

  testsupport::TempDir dir;
  std::filesystem::path file;
  int standIns = 0;
};

// An answer's head: done, no changes, no error, `columns`, `cells`; then the cells' bytes.
std::string craftedAnswerHead(uint32_t columns, uint32_t cells) {
  std::string head(1, '\1');
  head.append(8, '\0');
  head.append(4, '\0');
  for (uint32_t v : {columns, cells})
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return head;
}

TEST_F(OutsideSqlLineTest, ArgumentsPastTheirCapsAreRefusedBeforeTheHelper) {
  struct Case {
    const char* name;
    std::vector<OutsideSqlArgument> arguments;
  };
  const OutsideSqlArgument eightMiB = lineLongText(4 * 1024 * 1024);  // 8 MiB of code units' bytes
  const Case cases[] = {
      {"one string past the engine's longest", {lineLongText(8 * 1024 * 1024 + 1)}},
      {"one UTF-8 text past it",
       {{OutsideSqlArgument::Type::kText, 0, std::string(8 * 1024 * 1024 + 1, 'x'), {}}}},
      {"nine strings past the frame's cap", std::vector<OutsideSqlArgument>(9, eightMiB)},
  };
  for (const Case& c : cases) {
    auto process = helper();
    std::string sql = "insert into t (v) values (?)";
    for (size_t i = 1; i < c.arguments.size(); ++i) sql += ", (?)";
    std::optional<OutsideSqlAnswer> answer;
    process->call(sqlCall(sql, c.arguments), [&](OutsideSqlAnswer&& a) { answer = std::move(a); });
    EXPECT_EQ(process->waiting(), 0u) << c.name;
    EXPECT_EQ(process->allowance().memoryHeld(), 0u) << c.name;
    ASSERT_TRUE(pumpUntil(RunLoop::main(), [&] { return answer.has_value(); })) << c.name;
    EXPECT_FALSE(answer->done) << c.name;
    EXPECT_FALSE(answer->error.empty()) << c.name;
    EXPECT_EQ(process->starts(), 0u) << c.name << ": refused before a helper was needed";
  }
}

TEST_F(OutsideSqlLineTest, AHugeCallIsWrittenAPieceATurnItsBytesChargedUntilWritten) {
  // What is counted is pieces and turns: the statement on 32 MB of text is given the time it
  // takes on a busy machine, where it can pass a page's 0.2 s.
  platform::AllowanceLimits generous;
  generous.burstSeconds = 10;
  auto process = helper({}, generous, 10);
  const OutsideSqlArgument eightMiB = lineLongText(4 * 1024 * 1024);
  OutsideSqlCall call = sqlCall(
      "insert into t (v) values (length(?) + length(?) + length(?) + "
      "length(?))",
      {eightMiB, eightMiB, eightMiB, eightMiB});
  const uint64_t frame = platform::sql::outsideSqlCallBytes(call);
  ASSERT_GT(frame, 32u * 1024 * 1024);
  std::optional<OutsideSqlAnswer> answer;
  process->call(std::move(call), [&](OutsideSqlAnswer&& a) { answer = std::move(a); });
  EXPECT_GE(process->allowance().memoryHeld(), frame) << "reserved from the moment it is queued";
  uint64_t last = 0;
  uint64_t mostInATurn = 0;
  int turns = 0;
  ASSERT_TRUE(pumpUntil(
      RunLoop::main(),
      [&] {
        const uint64_t now = process->callBytesWritten();
        if (now > last) {
          mostInATurn = std::max(mostInATurn, now - last);
          ++turns;
          last = now;
        }
        return answer.has_value();
      },
      60, 0));
  EXPECT_TRUE(answer->done) << answer->error;
  EXPECT_LE(mostInATurn, 1024u * 1024) << "at most a piece a turn";
  EXPECT_GE(turns, 32);
  answer.reset();  // its own reservation goes with it
  EXPECT_EQ(process->allowance().memoryHeld(), 0u);
}

// Answers a stand-in crafts: each is refused at its head or decoded over turns, its cells'
// cost reserved before one is made and held as long as the answer is.
TEST_F(OutsideSqlLineTest, ACraftedAnswerIsRefusedByItsCapsOrDecodedOverTurnsReserved) {
  std::string integers = craftedAnswerHead(1, 1u << 20);
  for (uint32_t i = 0; i < (1u << 20); ++i) {
    integers.push_back('\1');
    for (int b = 0; b < 8; ++b) integers.push_back(static_cast<char>(b == 0 ? i & 0xFF : 0));
  }
  struct Case {
    const char* name;
    std::string payload;
    bool answered;
  };
  const Case cases[] = {
      {"four million null cells", craftedAnswerHead(1, 4u << 20) + std::string(4u << 20, '\0'),
       false},
      {"a count the frame cannot hold", craftedAnswerHead(1, 1000) + std::string(999, '\0'), false},
      {"a cell past its count", craftedAnswerHead(1, 2) + std::string(3, '\0'), false},
      {"a million integers, at the cap", integers, true},
  };
  for (const Case& c : cases) {
    auto process = helper(standIn(c.payload));
    std::optional<OutsideSqlAnswer> answer;
    int turns = 0;
    uint64_t mostHeld = 0;
    process->call(sqlCall("select 1", {}, OutsideSqlKind::kQuery),
                  [&](OutsideSqlAnswer&& a) { answer = std::move(a); });
    ASSERT_TRUE(pumpUntil(
        RunLoop::main(),
        [&] {
          ++turns;
          mostHeld = std::max(mostHeld, process->allowance().memoryHeld());
          return answer.has_value();
        },
        60, 0))
        << c.name;
    EXPECT_EQ(answer->done, c.answered) << c.name << ": " << answer->error;
    if (!c.answered) {
      EXPECT_EQ(process->pid(), 0) << c.name << ": its helper is ended";
      continue;
    }
    ASSERT_EQ(answer->cells.size(), 1u << 20);
    EXPECT_EQ(answer->cells[300].integer, 300 & 0xFF);
    EXPECT_GE(turns, 8) << "decoded a slice a turn";
    const uint64_t cost = (1u << 20) * platform::sql::kOutsideSqlCellCost;
    EXPECT_GE(mostHeld, cost);
    EXPECT_GE(process->allowance().memoryHeld(), cost) << "held while the answer is";
    answer.reset();
    EXPECT_EQ(process->allowance().memoryHeld(), 0u);
  }
}

TEST_F(OutsideSqlLineTest, ACallAnsweredAtOnceFailsAtItsOneDeadlineBehindEndlessCalls) {
  auto process = helper();
  int endlessAnswered = 0;
  for (int i = 0; i < 20; ++i)
    process->call(sqlCall(kEndless, {}, OutsideSqlKind::kQuery),
                  [&](OutsideSqlAnswer&&) { ++endlessAnswered; });
  const OutsideSqlAnswer answer = process->callNow(sqlCall("select 1", {}, OutsideSqlKind::kQuery));
  EXPECT_FALSE(answer.done);
  EXPECT_NE(answer.error.find("past its time"), std::string::npos) << answer.error;
  // At most the one under way was ended for it; the rest still wait, in order, on the loop.
  EXPECT_GE(process->waiting(), 19u);
  EXPECT_LE(endlessAnswered, 1);
}

}  // namespace
