// What one outside source can make the main loop do, each attack on the real component running
// on the real main run loop: the longest turn of the loop ("longest_turn_ms", what a person
// sees as the screen standing still, which should stay under a quarter of a second), the main
// thread's time in all ("main_thread_ms", the sum of the turns) and the turns taken, all read
// off the loop's own turn observer, and the most processor time of the main thread one turn
// took ("longest_turn_cpu_ms": on a busy machine a turn also waits for a processor).
// - the server's SQL (command 108): N frames of the costliest statement a frame may carry,
//   handed to the main loop at once, each run in its turn on the server's allowance as the
//   command's handler does (a statement that runs until its time stops it, and the longest
//   straight run of comparisons of a value at the length cap);
//   Each in the server's SQL helper, which the main loop never waits for; with them the
//   issues found past the guard's prices: a chain of common table expressions, arithmetic on
//   an 8 MB text operand, temporary tables that outlive their statement;
// - a page's SQL (`db:scope:query:arguments:`): N queries of the largest answer a page is
//   built (50,000 rows of NULL; 16 MiB of rows), each in the pages' SQL helper, answered once
//   it has answered (the page's script waits in its own process, the main loop goes on), and
//   its JSON text, on the pages' allowance; and 20 statements of 1 MB that do not prepare;
//   and the 16 MiB answer asked by a page on the real web engine, until the page has it;
// - a Halcyon script's SQL (`sqlExecute:callback:`) answered through the bridge's poll, the
//   answer handed to the page's engine (long answers, 60 MiB of rows, 50,000 rows of NULLs);
// - a Halcyon drawing list naming one 4096 x 4096 picture as 30 patterns, with 30 small ones,
//   drawn until the scene is whole (the view's own follow-up frames included);
// - the page store's update of 16 MiB in pages of 2 MiB (bench_pagestore has the others).
// - the line to a source's SQL helper, as an attacker works it: a page's update with four
//   arguments of 8 MB; a helper's answer of 4 million null cells (a stand-in helper of the
//   bench's own); 64 page saves of 8 MB; a burst of 200 server statements; a call waiting
//   behind 20 endless ones. Each alone and with 2 spinning threads a core (the "hogs"
//   argument, a machine busy with twice the work it has cores), as is the page's 16 MiB
//   answer.
// - a script looping in an SDK's web view (on the real web engine, under an X server of the
//   bench's own; skipped where none starts): the engine runs the page's script in its web
//   process, shared by the SDK views, so what reaches our loop is what the SDKs' synchronous
//   evaluations wait for it. N views, each asked for script every 20 ms on its own timer (the
//   timers set together, as by SDKs started at once, so their first asks fall in one turn)
//   from the moment one of their pages loops until the process has ended the loop (the
//   client's 10 s) and every page answers again.
// - a hostile game's paint, a host call on the main thread as the game screen makes it: one
//   that loops, one that compares long texts, one that decodes, one that sorts.
#include <benchmark/benchmark.h>

#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/script/STLScriptEngine.h"
#include "halcyon/Base64.h"
#include "halcyon/HCAnimationView.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlProcess.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/SilentClient.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tools/script/ScriptAssembler.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OMXWebPageManager.h"

namespace {

using platform::RunLoop;
using platform::String;
using platform::Value;

const bool kBenchSoftwareGL = [] {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  return true;
}();

// The main loop's turns while it lives, from the loop's own observer.
class TurnMeter {
 public:
  TurnMeter() {
    RunLoop::main().setTurnObserver([this](double seconds) {
      // The thread's processor time since the turn before: this turn's, and the little the wait
      // for it took.
      const double cpu = platform::threadCpuSeconds();
      const double turnCpu = cpu - lastCpu_;
      lastCpu_ = cpu;
      if (paused_) return;
      longest_ = std::max(longest_, seconds);
      longestCpu_ = std::max(longestCpu_, turnCpu);
      total_ += seconds;
      ++turns_;
    });
  }
  ~TurnMeter() { RunLoop::main().setTurnObserver(nullptr); }
  TurnMeter(const TurnMeter&) = delete;
  TurnMeter& operator=(const TurnMeter&) = delete;

  // Turns while paused (the benchmark's own setting up) are not counted.
  void pause() { paused_ = true; }
  void resume() {
    paused_ = false;
    lastCpu_ = platform::threadCpuSeconds();
  }

  void report(benchmark::State& state) const {
    state.counters["longest_turn_ms"] = longest_ * 1000;
    // On a busy machine the turns wait for a processor too: their own processor time beside.
    state.counters["longest_turn_cpu_ms"] = longestCpu_ * 1000;
    state.counters["main_thread_ms"] =
        benchmark::Counter(total_ * 1000, benchmark::Counter::kAvgIterations);
    state.counters["turns"] =
        benchmark::Counter(static_cast<double>(turns_), benchmark::Counter::kAvgIterations);
  }

 private:
  bool paused_ = false;
  double lastCpu_ = platform::threadCpuSeconds();
  double longest_ = 0;
  double longestCpu_ = 0;
  double total_ = 0;
  int64_t turns_ = 0;
};

// Threads that spin while it lives, `perCore` to each of the machine's cores: a machine busy
// with that many times the work it has processors.
class Hogs {
 public:
  explicit Hogs(int64_t perCore) {
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    for (int64_t i = 0; i < perCore * cores; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~Hogs() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  Hogs(const Hogs&) = delete;
  Hogs& operator=(const Hogs&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Runs the main loop, waiting for its timers as the application's loop does, until `done`.
void runUntil(const std::function<bool()>& done) {
  while (!done()) RunLoop::main().runFor(0.05);
}

// Each source starts with its whole allowance: what one iteration spent does not slow the next.
void freshAllowances() {
  platform::OutsideSource::resetAllForTesting();
}

// --- the server's SQL (108)

// A statement that runs until its time budget stops it.
const std::string kEndlessStatement =
    "with recursive c(i) as (select 1 union all select i + 1 from c) select count(*) from c";

// The longest program that still compiles of comparisons of one value at the length cap (no
// jump between them, where the budget is looked at).
std::string straightRunOfCompares() {
  auto db = platform::sql::Database::openInMemory();
  db->guardOutsideSql();
  const std::string term = "v = v";
  const std::string column = "(" + term + ") + (" + term + ") + (" + term + ") + (" + term + ")";
  std::string sql;
  for (int terms = platform::sql::OutsideSqlLimits{}.maxProgramLength; terms > 0; terms -= 4) {
    sql = "with t(v) as materialized (select hex(zeroblob(4194000))) select ";
    for (int i = 0; i < terms / 4; ++i) sql += (i ? ", " : "") + column;
    sql += " from t";
    if (db->prepare(sql)) break;
  }
  return sql;
}

// A home of its own, a client that says nothing, and the page databases of user 5 in it.
struct PageDatabases {
  testsupport::SandboxHome home;
  testsupport::SilentClient client;
  ombrix::OMXWebDatabaseManager manager{client, [] { return 5; }};
};

// The frames go to a database of scope 5, a file: the server's SQL helper runs them.
void serverSql(benchmark::State& state, const std::string& sql,
               Value arguments = Value(platform::kNull)) {
  RunLoop::setMainThisThread();
  PageDatabases pages;
  ombrix::OMXWebDatabaseManager& databases = pages.manager;
  const Value frame = Value::array({Value(108), Value(u"bench"), Value(5),
                                    Value(platform::fromUtf8(sql)), std::move(arguments)});
  const int64_t frames = state.range(0);
  TurnMeter meter;
  for (auto _ : state) {
    freshAllowances();
    int64_t ran = 0;
    // As the network thread hands the frames over: posted together, each handed to the
    // server's helper in the order it came.
    for (int64_t i = 0; i < frames; ++i)
      platform::postToMainThread([&] {
        databases.serverPushedUpdate(frame);
        ++ran;
      });
    runUntil([&] {
      return platform::OutsideSource::server()->waiting() == 0 &&
             databases.serverSql().waiting() == 0 && !RunLoop::main().runFor(0);
    });
    state.counters["statements_run"] = static_cast<double>(ran);
    state.counters["helper_starts"] = static_cast<double>(databases.serverSql().starts());
  }
  meter.report(state);
}

void BM_ServerSqlEndless(benchmark::State& state) {
  serverSql(state, kEndlessStatement);
}
BENCHMARK(BM_ServerSqlEndless)
    ->Arg(8)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ServerSqlStraightRun(benchmark::State& state) {
  serverSql(state, straightRunOfCompares());
}
BENCHMARK(BM_ServerSqlStraightRun)
    ->Arg(8)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A chain of common table expressions, each naming the one before twice: the engine copies
// each into every place that names it at prepare (at 20, 69 s and 2.5 GiB in the client's own
// process before its statements had a helper).
void BM_ServerSqlExpressionChain(benchmark::State& state) {
  std::string sql = "with c0(x) as (select 1)";
  for (int i = 1; i < 24; ++i)
    sql += ", c" + std::to_string(i) + "(x) as (select x from c" + std::to_string(i - 1) +
           " union all select x from c" + std::to_string(i - 1) + ")";
  serverSql(state, sql + " select count(*) from c23");
}
BENCHMARK(BM_ServerSqlExpressionChain)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Arithmetic on a long text operand, read as a number at each term (no jump, allocation or
// comparison between): 600 terms on an 8 MB argument (10.9 s in one call before).
void BM_ServerSqlArithmeticOnLongText(benchmark::State& state) {
  std::string sql = "select (?1 + 0)";
  for (int i = 1; i < 600; ++i) sql += " + (?1 + " + std::to_string(i) + ")";
  serverSql(state, sql, Value::array({Value(String(8 * 1024 * 1024 - 16, u'7'))}));
}
BENCHMARK(BM_ServerSqlArithmeticOnLongText)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Temporary tables, which outlive their statement: each frame adds 32 MB to one, until the
// helper's heap refuses it.
void BM_ServerSqlTemporaryTables(benchmark::State& state) {
  serverSql(state,
            "create temp table if not exists big (v); insert into big select randomblob(1000000) "
            "from (with recursive c(x) as (select 1 union all select x + 1 from c limit 32) "
            "select x from c)");
}
BENCHMARK(BM_ServerSqlTemporaryTables)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// --- a page's SQL answers

struct PageLoads : platform::WebViewDelegate {
  int finished = 0;
  void webViewDidFinishLoad(platform::WebView&) override { ++finished; }
};

// N queries of a page, each its own message from the page: the store's rows and their JSON
// text, as `db:scope:query:arguments:` answers the page.
void pageAnswers(benchmark::State& state, const String& sql) {
  RunLoop::setMainThisThread();
  PageDatabases pages;
  ombrix::OMXWebDatabaseManager& databases = pages.manager;
  const std::shared_ptr<ombrix::OMXDatabase> db = databases.openDatabase(u"bench", 5);
  if (!db) return state.SkipWithError("no page database");
  const int64_t queries = state.range(0);
  TurnMeter meter;
  const Hogs hogs(state.range(1));
  for (auto _ : state) {
    freshAllowances();
    int64_t answered = 0;
    size_t longest = 0;
    int64_t left = queries;
    // Each asked once the one before is answered, as a page's script waits for its answer.
    std::function<void()> query = [&] {
      ombrix::OMXOutsideDatabase(db, databases.pagesSql())
          .queryJSON(sql, {}, [&](std::optional<String> json) {
            if (json) {
              ++answered;
              longest = std::max(longest, json->size());
            }
            if (--left > 0) platform::postToMainThread(query);
          });
    };
    platform::postToMainThread(query);
    runUntil([&] { return left == 0 && !RunLoop::main().runFor(0); });
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["answer_MiB"] = static_cast<double>(longest) / (1024 * 1024);
  }
  meter.report(state);
}

void BM_PageAnswerOfNullRows(benchmark::State& state) {
  pageAnswers(state,
              u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 50000) "
              u"select null from c");
}
BENCHMARK(BM_PageAnswerOfNullRows)
    ->Args({1, 0})
    ->Args({20, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Statements of 1 MB that do not prepare, each a page's update (refused before its helper
// runs anything: before, their prepare was charged nothing, 2.45 s for 20).
void BM_PageStatementsThatDoNotPrepare(benchmark::State& state) {
  pageAnswers(state, u"select " + String(1024 * 1024 - 16, u'(') + u"1");
}
BENCHMARK(BM_PageStatementsThatDoNotPrepare)
    ->Args({20, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 16 rows of about 1 MiB of text each: just under the answer's 16 MiB.
void BM_PageAnswerOf16MiB(benchmark::State& state) {
  pageAnswers(state,
              u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 16) "
              u"select replace(hex(zeroblob(524000)), '0', 'a') from c");
}
BENCHMARK(BM_PageAnswerOf16MiB)
    ->ArgNames({"queries", "hogs"})
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The same 16 MiB answer asked by a page on the real web engine (under the bench's own X
// server; skipped where none starts) and handed to it through the bridge, until the page has
// it: the helper's answer, its JSON text, and its way to the page's process.
struct PageQueries : platform::ScriptObject {
  std::function<void(platform::ScriptResponder)> query;
  int64_t answeredLength = -1;
  Value invokeScriptMethod(platform::StringView name, std::span<const Value> arguments) override {
    if (name == u"done" && !arguments.empty()) answeredLength = arguments[0].longLongValue();
    return {};
  }
  void answerScriptMethod(platform::StringView name, std::span<const Value> arguments,
                          platform::ScriptResponder responder) override {
    if (name != u"query") return responder.answer(invokeScriptMethod(name, arguments));
    query(std::move(responder));
  }
};

void BM_PageAnswerOf16MiBToItsPage(benchmark::State& state) {
  RunLoop::setMainThisThread();
  if (!testsupport::ensureDisplay() || !platform::WebKitEngine::start())
    return state.SkipWithError(
        "no display for the web engine (no X server, no Xvfb): not measured");
  platform::WebKitEngine::useForNewViews();
  PageDatabases pages;
  ombrix::OMXWebDatabaseManager& databases = pages.manager;
  const std::shared_ptr<ombrix::OMXDatabase> db = databases.openDatabase(u"bench", 5);
  if (!db) return state.SkipWithError("no page database");
  const String sql =
      u"with recursive c(i) as (select 1 union all select i + 1 from c where i < 16) "
      u"select replace(hex(zeroblob(524000)), '0', 'a') from c";
  auto queries = std::make_shared<PageQueries>();
  queries->query = [&](platform::ScriptResponder responder) {
    ombrix::OMXOutsideDatabase(db, databases.pagesSql())
        .queryJSON(sql, {},
                   [held = std::make_shared<platform::ScriptResponder>(std::move(responder))](
                       std::optional<String> json) {
                     held->answer(json ? Value(std::move(*json)) : Value());
                   });
  };
  PageLoads loads;
  auto view = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
  view->setDelegate(&loads);
  view->setWindowScriptObject(u"queries", queries);
  view->loadHTMLString(
      u"<script>function ask() { var s = queries.query(); queries.done(s ? s.length : 0); }"
      u"</script>",
      std::nullopt);
  runUntil([&] { return loads.finished == 1; });
  TurnMeter meter;
  for (auto _ : state) {
    freshAllowances();
    queries->answeredLength = -1;
    // From the page's own turn, well after the evaluation has returned (a call that comes
    // while one is waited for is answered at once, not through the bridge's reply).
    view->stringByEvaluatingJavaScriptFromString(u"setTimeout(ask, 300)");
    runUntil([&] { return queries->answeredLength >= 0; });
    if (queries->answeredLength == 0) state.SkipWithError("the page was answered nothing");
    state.counters["answer_MiB"] = static_cast<double>(queries->answeredLength) / (1024 * 1024);
  }
  meter.report(state);
  view->setDelegate(nullptr);
  view->removeWindowScriptObject(u"queries");
}
BENCHMARK(BM_PageAnswerOf16MiBToItsPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// --- the line to a source's SQL helper

// A page's update of four arguments of 8 MB (a bridge message may carry that much): written to
// the pages' helper a piece a turn, its bytes the pages' until written.
void BM_PageUpdateOfLongArguments(benchmark::State& state) {
  RunLoop::setMainThisThread();
  PageDatabases pages;
  ombrix::OMXWebDatabaseManager& databases = pages.manager;
  const std::shared_ptr<ombrix::OMXDatabase> db = databases.openDatabase(u"bench", 5);
  if (!db) return state.SkipWithError("no page database");
  const Value text(String(4 * 1024 * 1024, u'x'));
  const platform::Array arguments = {text, text, text, text};
  TurnMeter meter;
  const Hogs hogs(state.range(0));
  for (auto _ : state) {
    freshAllowances();
    int32_t changed = -2;
    ombrix::OMXOutsideDatabase(db, databases.pagesSql())
        .update(u"select 1 where length(?1) + length(?2) + length(?3) + length(?4) < 0", arguments,
                [&](int32_t n) { changed = n; });
    runUntil([&] { return changed != -2; });
    state.counters["done"] = changed >= 0 ? 1 : 0;
  }
  meter.report(state);
}
BENCHMARK(BM_PageUpdateOfLongArguments)
    ->ArgNames({"hogs"})
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A helper's answer of `cells` null cells in one column, from a stand-in helper (a script that
// says it is ready, takes the call's first byte and sends the frame): the client reads the
// frame's head, and refuses it or reserves and decodes its cells a slice a turn.
std::filesystem::path answeringStandIn(const std::filesystem::path& folder, uint32_t cells) {
  std::string payload(1, '\1');
  payload.append(12, '\0');
  for (uint32_t v : {1u, cells})
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  payload.append(cells, '\0');
  std::string frame;
  for (int i = 0; i < 4; ++i)
    frame.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  const std::filesystem::path framePath = folder / "frame";
  std::ofstream(framePath, std::ios::binary) << frame << payload;
  const std::filesystem::path program = folder / "stand-in";
  std::ofstream(program) << "#!/bin/sh\nprintf R >&3\ndd bs=1 count=1 <&3 >/dev/null 2>&1\n"
                         << "exec cat '" << framePath.string() << "' >&3\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  return program;
}

void BM_HelperAnswerOfNullCells(benchmark::State& state) {
  RunLoop::setMainThisThread();
  testsupport::TempDir dir;
  const std::filesystem::path program =
      answeringStandIn(dir.path(), static_cast<uint32_t>(state.range(0)));
  TurnMeter meter;
  const Hogs hogs(state.range(1));
  for (auto _ : state) {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<platform::SourceAllowance>("stand-in");
    options.program = program;
    platform::sql::OutsideSqlProcess helper(std::move(options));
    platform::sql::OutsideSqlCall call;
    call.kind = platform::sql::OutsideSqlKind::kQuery;
    call.path = (dir.path() / "x.db").string();
    call.sql = "select 1";
    std::optional<platform::sql::OutsideSqlAnswer> answer;
    helper.call(std::move(call),
                [&](platform::sql::OutsideSqlAnswer&& a) { answer = std::move(a); });
    runUntil([&] { return answer.has_value(); });
    state.counters["cells"] = static_cast<double>(answer->cells.size());
  }
  meter.report(state);
}
BENCHMARK(BM_HelperAnswerOfNullCells)
    ->ArgNames({"cells", "hogs"})
    ->Args({4 << 20, 0})
    ->Args({1 << 20, 0})
    ->Args({4 << 20, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// 64 saves of 8 MB by a page into its key-value table, each queued in the pages' helper.
void BM_PageSavesOf8MB(benchmark::State& state) {
  RunLoop::setMainThisThread();
  PageDatabases pages;
  ombrix::OMXWebDatabaseManager& databases = pages.manager;
  const std::shared_ptr<ombrix::OMXDatabase> db = databases.openDatabase(u"bench", 5);
  if (!db) return state.SkipWithError("no page database");
  const Value value(String(4 * 1024 * 1024, u'v'));
  TurnMeter meter;
  const Hogs hogs(state.range(0));
  for (auto _ : state) {
    freshAllowances();
    int64_t queued = 0;
    int64_t asked = 0;
    // Each its own message from the page, the next in a turn after it.
    std::function<void()> save = [&] {
      // Counted kept once written (refused at once past the pages' share).
      ombrix::OMXOutsideDatabase(db, databases.pagesSql())
          .kvSave(u"key" + platform::fromUtf8(std::to_string(asked)), value, -1,
                  [&queued](bool saved) { queued += saved ? 1 : 0; });
      if (++asked < 64) platform::postToMainThread(save);
    };
    platform::postToMainThread(save);
    runUntil([&] {
      return asked == 64 && databases.pagesSql().waiting() == 0 && !RunLoop::main().runFor(0);
    });
    state.counters["queued"] = static_cast<double>(queued);
  }
  meter.report(state);
}
BENCHMARK(BM_PageSavesOf8MB)
    ->ArgNames({"hogs"})
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// A burst of 200 statements from the server, handed to the main loop at once.
void BM_ServerSqlBurst(benchmark::State& state) {
  serverSql(state, "select 1 where 0");
}
BENCHMARK(BM_ServerSqlBurst)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A call queued behind 20 endless statements of its source: each ended at its time, then it.
void BM_CallBehindEndlessCalls(benchmark::State& state) {
  RunLoop::setMainThisThread();
  testsupport::TempDir dir;
  TurnMeter meter;
  const Hogs hogs(state.range(0));
  for (auto _ : state) {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = std::make_shared<platform::SourceAllowance>("endless");
    options.folders = {dir.path()};
    platform::sql::OutsideSqlProcess helper(std::move(options));
    platform::sql::OutsideSqlCall call;
    call.kind = platform::sql::OutsideSqlKind::kQuery;
    call.path = (dir.path() / "x.db").string();
    call.sql = kEndlessStatement;
    int endless = 0;
    for (int i = 0; i < 20; ++i)
      helper.call(call, [&](platform::sql::OutsideSqlAnswer&&) { ++endless; });
    call.sql = "select 1";
    std::optional<platform::sql::OutsideSqlAnswer> answer;
    helper.call(std::move(call),
                [&](platform::sql::OutsideSqlAnswer&& a) { answer = std::move(a); });
    runUntil([&] { return answer.has_value(); });
    state.counters["done"] = answer->done ? 1 : 0;
    state.counters["helper_starts"] = static_cast<double>(helper.starts());
  }
  meter.report(state);
}
BENCHMARK(BM_CallBehindEndlessCalls)
    ->ArgNames({"hogs"})
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// --- Halcyon's SQL answers

// A Halcyon page's `sqlExecute:callback:` as the bridge's own poll runs it: the statement, its
// rows and the escaped text handed to the page's callback (the page's engine reads it on this
// thread), on Halcyon's allowance. Arg 0: 2 rows of 500 000 characters, within what one
// call's time hands over; 1: 15 rows of them, within the text's cap of 16 MiB and
// cut by the time; 2: 60 rows of 1 MiB, an answer of 60 MiB (within the statement's 64 MiB);
// 3: 50 000 rows of 200 NULLs, the most values the statement's answer may have.
void BM_HalcyonSqlAnswer(benchmark::State& state) {
  RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  {
    auto store = ombrix::HCDatabase::open();
    if (!store) return state.SkipWithError("no store");
    store->setScript(u"boot.js", ombrix::Base64::base64StringWithString(u"function boot() {}"));
    store->setScript(u"client.js", ombrix::Base64::base64StringWithString(u"var got = [];"));
  }
  ombrix::HCController* controller = ombrix::HCInit(7);
  while (RunLoop::main().runFor(0)) {
  }
  const std::shared_ptr<ombrix::HCContentController> content =
      controller ? controller->contentController() : nullptr;
  if (!content || !content->webView()) return state.SkipWithError("no Halcyon page");
  std::string nulls = "null";
  for (int i = 1; i < 200; ++i) nulls += ", null";
  const std::string sql[] = {
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2) "
      "SELECT replace(hex(zeroblob(250000)), '0', 'a') FROM c",
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 15) "
      "SELECT replace(hex(zeroblob(250000)), '0', 'a') FROM c",
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 60) "
      "SELECT replace(hex(zeroblob(524000)), '0', 'a') FROM c",
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 50000) "
      "SELECT " +
          nulls + " FROM c",
  };
  const String call = u"got = []; BridgeLib.sqlExecuteWithCallback(\"" +
                      platform::fromUtf8(sql[state.range(0)]) + u"\", 'got.push(%s.length)');";
  TurnMeter meter;
  for (auto _ : state) {
    freshAllowances();
    // The page queues the command; the bridge's poll, on the main loop, runs it.
    content->webView()->stringByEvaluatingJavaScriptFromString(call);
    const auto answered = [&] {
      return content->webView()->stringByEvaluatingJavaScriptFromString(u"got.length") != u"0";
    };
    runUntil(answered);
    state.counters["answer_chars"] = std::stod(platform::toUtf8(
        content->webView()->stringByEvaluatingJavaScriptFromString(u"String(got[0])")));
  }
  meter.report(state);
  ombrix::HCResetForTesting();
  while (RunLoop::main().runFor(0)) {
  }
}
BENCHMARK(BM_HalcyonSqlAnswer)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// --- a Halcyon drawing list

std::string plImagePattern(const std::string& key, const std::string& file) {
  return "<key>" + key +
         "</key><dict><key>type</key><string>image</string><key>path</key><string>" + file +
         "</string></dict>";
}

std::string plSquare(const std::string& key, const std::string& fill) {
  auto command = [](const char* action, float x, float y) {
    return std::string("<dict><key>action</key><string>") + action + "</string><key>x</key><real>" +
           std::to_string(x) + "</real><key>y</key><real>" + std::to_string(y) + "</real></dict>";
  };
  return "<key>" + key + "</key><dict><key>paths</key><array><dict><key>path</key><array>" +
         command("m", 0, 0) + command("l", 16, 0) + command("l", 0, 16) + command("l", -16, 0) +
         "<dict><key>action</key><string>z</string></dict></array><key>fillId</key><string>" +
         fill + "</string></dict></array></dict>";
}

// 30 patterns naming one 4096 x 4096 picture (64 MiB decoded, a few kilobytes as a file) and
// 30 naming six small ones, each filling a shape on the stage; one frame is asked for and the
// view draws the rest of the scene in frames of its own. Beside it (arg 0) the same scene with
// a small picture in place of the large one: the frame's own cost on the rasteriser.
void BM_HalcyonPicturePatterns(benchmark::State& state) {
  RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  const std::filesystem::path folder = ombrix::HCController::localFileBasePath();
  std::filesystem::create_directories(folder);
  if (!platform::Image::create(4096, 4096)->writePNG(folder / "huge.png"))
    return state.SkipWithError("no picture written");
  constexpr int kTiles = 6, kNamings = 30;
  std::vector<uint8_t> pixels(4 * 4 * 4, 255);
  for (int t = 0; t < kTiles; ++t)
    platform::Image::fromRGBA(4, 4, pixels.data())
        ->writePNG(folder / ("tile" + std::to_string(t) + ".png"));
  platform::Image::fromRGBA(4, 4, pixels.data())->writePNG(folder / "warm.png");
  std::string patterns, shapes;
  for (int i = 0; i < kNamings; ++i) {
    const std::string n = std::to_string(i);
    patterns += plImagePattern("huge" + n, state.range(0) ? "huge.png" : "tile0.png") +
                plImagePattern("tile" + n, "tile" + std::to_string(i % kTiles) + ".png");
    shapes += plSquare("h" + n, "huge" + n) + plSquare("t" + n, "tile" + n);
  }
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>patterns</key>"
      "<dict>" +
      patterns + "</dict><key>shapes</key><dict>" + shapes + "</dict></dict></plist>";
  platform::writeFileAtomically(folder / "anim.plist", platform::Data(list.begin(), list.end()));
  const std::string warm =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>patterns</key>"
      "<dict>" +
      plImagePattern("warm", "warm.png") + "</dict><key>shapes</key><dict>" +
      plSquare("warm", "warm") + "</dict></dict></plist>";
  platform::writeFileAtomically(folder / "warm.plist", platform::Data(warm.begin(), warm.end()));
  TurnMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    meter.pause();
    auto view = ombrix::HCAnimationView::create(platform::Rect(0, 0, 320, 480));
    if (!view) return state.SkipWithError("no GL ES 1 context");
    view->loadPropertiesFromFile(u"warm.plist");
    // The first frames of a textured shape set up the rasteriser's programs: not the list's work.
    view->root()->placeObj(view->shapeInstanceWithKey(u"warm", u"warm", true), 1);
    view->renderScene();
    view->renderScene();
    view->root()->removeObjectAtLayer(1);
    view->loadPropertiesFromFile(u"anim.plist");
    uint32_t layer = 1;
    for (int i = 0; i < kNamings; ++i)
      for (const std::string prefix : {"h", "t"}) {
        const String key = platform::fromUtf8(prefix + std::to_string(i));
        view->root()->placeObj(view->shapeInstanceWithKey(key, key, true), layer++);
      }
    while (RunLoop::main().runFor(0)) {
    }
    meter.resume();
    state.ResumeTiming();
    platform::postToMainThread([&] { view->renderScene(); });
    runUntil([&] { return !RunLoop::main().runFor(0); });
    state.counters["pictures"] = static_cast<double>(view->pictureCount());
    state.PauseTiming();
    meter.pause();
    view.reset();
    while (RunLoop::main().runFor(0)) {
    }
    meter.resume();
    state.ResumeTiming();
  }
  meter.report(state);
}
BENCHMARK(BM_HalcyonPicturePatterns)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// --- the page store's update

// [106, version, 8 pages of 2 MiB]: the manager holds the packet alone, as it does once the
// network thread has handed it over.
void BM_PageStoreUpdateOfLargePages(benchmark::State& state) {
  RunLoop::setMainThisThread();
  testsupport::SandboxHome home;
  testsupport::SilentClient client;
  ombrix::OMXWebPageManager manager(client, {});
  int version = 1;
  TurnMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    meter.pause();
    platform::Array records;
    for (int i = 0; i < 8; ++i) {
      records.push_back(Value(platform::fromUtf8("static_page" + std::to_string(i))));
      records.push_back(Value(0));
      records.push_back(Value(version + 1));
      records.push_back(Value(platform::Data(2 * 1024 * 1024, 't')));
    }
    Value packet = Value::array({Value(106), Value(++version), Value(std::move(records))});
    manager.sendUpdateRequest();
    meter.resume();
    state.ResumeTiming();
    platform::postToMainThread([&] {
      manager.updatePagesFromResponse(packet);
      packet = Value();
    });
    runUntil([&] { return manager.updateStatus() == ombrix::kPageUpdateReady; });
  }
  if (manager.pageDb()->version() != version) state.SkipWithError("the update did not land");
  meter.report(state);
}
BENCHMARK(BM_PageStoreUpdateOfLargePages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();

// --- a game's paint

// Paints of a hostile game image, each a host call on the main thread as the game screen makes
// it (ScriptView::drawRect), N frames: one that loops for ever, one that compares
// two 1 MiB texts equal but for their last byte, one that decodes a text of one-byte nulls, one
// that sorts 4,096 texts of 4 KiB equal but for their last bytes, a frame every 1/60 s. Each
// frame ends at the call's instructions, its memory or the main thread's time for one call.
const char* const kGameStart =
    " PUSH_DATA \"a\"\n PUSH_INT32 1048575\n MUL\n STORE16 10\n"
    " LOAD16 10\n PUSH_DATA \"x\"\n ADD\n STORE16 11\n LOAD16 10\n PUSH_DATA \"y\"\n ADD\n"
    " STORE16 12\n"
    // 64 arrays of 65,535 nulls, encoded: one byte a null.
    " PUSH_DATA \"\\x05\\x40\\x00\"\n PUSH_DATA \"\\x05\\xff\\xff\"\n PUSH_DATA \"\\x00\"\n"
    " PUSH_INT32 65535\n MUL\n ADD\n PUSH_INT8 64\n MUL\n ADD\n STORE16 13\n"
    // 4,096 texts of 4 KiB, equal but for their last bytes.
    " PUSH_INT8 0\n NATIVE zeroArray 1\n STORE16 14\n PUSH_INT16 4096\n STORE16 15\n"
    "fill: LOAD16 14\n PUSH_DATA \"a\"\n PUSH_INT16 4095\n MUL\n LOAD16 15\n PUSH_INT8 50\n MOD\n"
    " NATIVE chr 1\n ADD\n NATIVE append 2\n POP\n LOAD16 15\n PUSH_INT8 1\n SUB\n STORE16 15\n"
    " LOAD16 15\n JMP_TRUE16 fill\n"
    " PUSH_INT8 7\n RETURN\n";

const char* const kGamePaints[] = {
    "again: NOP\n JMP16 again\n",
    "again: LOAD16 11\n LOAD16 12\n EQ\n POP\n JMP16 again\n",
    "again: LOAD16 13\n NATIVE deserialize 1\n POP\n JMP16 again\n",
    "again: LOAD16 14\n NATIVE copyArray 1\n NATIVE sort 1\n POP\n JMP16 again\n",
};

void BM_GamePaint(benchmark::State& state) {
  RunLoop::setMainThisThread();
  const std::string text = std::string(".export start 3\n.export paint 4\n PUSH_ADDR16 start\n") +
                           " STORE16 3\n PUSH_ADDR16 paint\n STORE16 4\n END\nstart:\n" +
                           kGameStart + "paint:\n" + kGamePaints[state.range(0)] +
                           " PUSH_INT8 7\n RETURN\n";
  std::string error;
  const auto image = ombrix::assembleScript(text, &error);
  if (!image) return state.SkipWithError(error.c_str());
  const int64_t frames = state.range(1);
  TurnMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    meter.pause();
    ombrix::STLScriptEngine engine(*image, 1, 1, 1, {}, {}, 320, 480);
    // The game's start runs on its game thread, as a game's "initialize" and "start" do: off
    // the measured loop, on a call's whole allowance rather than a paint's.
    bool started = false;
    std::thread([&] {
      started = !engine.call(u"start", Value(platform::Array{})).isAbsent();
    }).join();
    if (!started) return state.SkipWithError("the game's start failed");
    meter.resume();
    state.ResumeTiming();
    // A frame every 1/60 s, as the screen's display link asks for them.
    int64_t painted = 0;
    const RunLoop::TimerId timer = RunLoop::main().addTimer(
        1.0 / 60,
        [&] {
          if (painted == frames) return;
          engine.call(u"paint", Value());
          ++painted;
        },
        1.0 / 60);
    runUntil([&] { return painted == frames; });
    RunLoop::main().cancelTimer(timer);
  }
  meter.report(state);
}
BENCHMARK(BM_GamePaint)
    ->ArgNames({"paint", "frames"})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Args({2, 8})
    ->Args({3, 8})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// --- a looping page in SDK views

void BM_SdkPageThatLoops(benchmark::State& state) {
  RunLoop::setMainThisThread();
  if (!testsupport::ensureDisplay() || !platform::WebKitEngine::start())
    return state.SkipWithError(
        "no display for the web engine (no X server, no Xvfb): not measured");
  platform::WebKitEngine::useForNewViews();
  const int64_t viewCount = state.range(0);
  TurnMeter meter;
  for (auto _ : state) {
    state.PauseTiming();
    meter.pause();
    PageLoads loads;
    std::vector<std::shared_ptr<platform::WebView>> views;
    for (int64_t i = 0; i < viewCount; ++i) {
      views.push_back(std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480)));
      views.back()->setDelegate(&loads);
      views.back()->loadHTMLString(u"<script>var back = 1;</script>", std::nullopt);
    }
    runUntil([&] { return loads.finished == viewCount; });
    while (RunLoop::main().runFor(0)) {
    }
    meter.resume();
    state.ResumeTiming();
    // The first page loops from its next task on; each SDK asks its view as its timer fires.
    views.front()->stringByEvaluatingJavaScriptFromString(u"setTimeout(() => { for (;;) {} })");
    int64_t asks = 0, unanswered = 0;
    // Whether each view's page has left an ask unanswered, and answered one since.
    std::vector<bool> missed(viewCount, false), back(viewCount, false);
    std::vector<RunLoop::TimerId> timers;
    for (int64_t i = 0; i < viewCount; ++i)
      timers.push_back(RunLoop::main().addTimer(
          0.02,
          [&, i] {
            ++asks;
            if (views[i]->stringByEvaluatingJavaScriptFromString(u"back") != u"1") {
              ++unanswered;
              missed[i] = true;
            } else if (missed[i]) {
              back[i] = true;
            }
          },
          0.02));
    runUntil([&] {
      if (!missed.front()) return false;
      for (int64_t i = 0; i < viewCount; ++i)
        if (missed[i] && !back[i]) return false;
      return true;
    });
    for (RunLoop::TimerId timer : timers) RunLoop::main().cancelTimer(timer);
    state.counters["asks"] = static_cast<double>(asks);
    state.counters["unanswered"] = static_cast<double>(unanswered);
    state.PauseTiming();
    meter.pause();
    for (auto& view : views) view->setDelegate(nullptr);
    views.clear();
    while (RunLoop::main().runFor(0)) {
    }
    meter.resume();
    state.ResumeTiming();
  }
  meter.report(state);
}
BENCHMARK(BM_SdkPageThatLoops)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

OMBRIX_BENCHMARK_MAIN()
