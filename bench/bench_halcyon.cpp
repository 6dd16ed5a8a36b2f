// The Halcyon bridge's costs beside a bare evaluation in the same interpreter: a command from
// page script to a native handler whose answer runs in the page again (queue, poll, scan,
// dispatch, statement), and an idle poll (the 30-a-second case with nothing queued). Then a
// page that queues thousands of file writes at once, on the whole host in a temporary home:
// the longest main-loop turn its polls take, and the time until every write is done. Then
// each command at its worst against what its charge lets one turn take (the calibration).
#include <benchmark/benchmark.h>

#include <duktape.h>
#include <stdlib.h>
#include "bench/BenchCommandLine.h"

#include <minizip/zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/HCFileCommands.h"
#include "halcyon/HCFolder.h"
#include "halcyon/JavascriptBridge.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/scripthost/ScriptPageHost.h"

namespace {

using platform::String;

class Echo : public ombrix::JavascriptCommandHandler {
 public:
  void setBridge(ombrix::JavascriptBridge* bridge) override { bridge_ = bridge; }
  bool respondsToCommand(const String& selector) const override { return selector == u"ping:"; }
  void performCommand(const String&, const platform::Array& arguments) override {
    bridge_->sendJavascriptCommand(u"pong(" + arguments[0].description() + u")");
  }

 private:
  ombrix::JavascriptBridge* bridge_ = nullptr;
};

struct Page {
  Page() {
    platform::RunLoop::setMainThisThread();
    view = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480),
                                               platform::ScriptPageHost::factory());
    bridge = ombrix::JavascriptBridge::javascriptBridgeWithPollingInterval(
        1.0 / 30, view, std::make_shared<Echo>());
    bridge->halt();  // the benchmark polls by hand
    bridge->loadJavascriptString(u"var n = 0, pongs = 0; function pong(k) { pongs += k; }", u"",
                                 u"b.js", std::nullopt);
    for (int i = 0; i < 10; ++i) platform::RunLoop::main().runFor(0);
  }
  std::shared_ptr<platform::WebView> view;
  std::shared_ptr<ombrix::JavascriptBridge> bridge;
};

void BM_BareEvaluation(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  duk_peval_string_noresult(ctx, "var pongs = 0; function pong(k) { pongs += k; }");
  for (auto _ : state) {
    duk_peval_string(ctx, "pong(1)");
    benchmark::DoNotOptimize(duk_get_number(ctx, -1));
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
}
BENCHMARK(BM_BareEvaluation);

void BM_CommandRoundTrip(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    // Each answer differs, as real answers do: the statement is compiled every time.
    page.view->stringByEvaluatingJavaScriptFromString(u"sendCommand('ping:' + (++n) + ';')");
    benchmark::DoNotOptimize(page.bridge->poll());
  }
}
BENCHMARK(BM_CommandRoundTrip);

void BM_IdlePoll(benchmark::State& state) {
  Page page;
  for (auto _ : state) benchmark::DoNotOptimize(page.bridge->poll());
}
BENCHMARK(BM_IdlePoll);

// The host in a home of its own, on quiet scripts of ours, its polling timer stopped.
struct Host {
  Host() {
    // In the temporary folder: TMPDIR=/dev/shm measures the SDK's work without the disk's
    // syncs (each write ends in an fsync).
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-halcyon-XXXXXX").string();
    home = ::mkdtemp(pattern.data()) ? pattern : std::string();
    ::setenv("OMBRIX_HOME", home.c_str(), 1);
    platform::RunLoop::setMainThisThread();
    {
      auto store = ombrix::HCDatabase::open();
      store->setScript(u"boot.js", ombrix::Base64::base64StringWithString(u"function boot() {}"));
      store->setScript(u"client.js", ombrix::Base64::base64StringWithString(u"var c = 1;"));
    }
    ombrix::HCInit(7);
    for (int i = 0; i < 10; ++i) platform::RunLoop::main().runFor(0);
    content = ombrix::HCControllerInstance()->contentController().get();
    content->jsBridge()->halt();
  }
  ~Host() {
    ombrix::HCResetForTesting();
    for (int i = 0; i < 10; ++i) platform::RunLoop::main().runFor(0);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    ::unsetenv("OMBRIX_HOME");
  }
  std::string home;
  ombrix::HCContentController* content = nullptr;
};

void BM_QueuedFileWrites(benchmark::State& state) {
  const int count = int(state.range(0));
  Host host;
  platform::WebView& page = *host.content->webView();
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto queueing = Clock::now();
    page.stringByEvaluatingJavaScriptFromString(
        u"for (var i = 0; i < " + platform::fromUtf8(std::to_string(count)) +
        u"; ++i) BridgeLib.fileWriteString('w/' + i + '.txt', 'x');");
    state.counters["queueing_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - queueing).count();
    double longest = 0;
    int turns = 0;
    for (;;) {
      const auto start = Clock::now();
      const int handled = host.content->jsBridge()->poll();
      longest = std::max(longest,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (handled == 0) break;
      ++turns;
    }
    state.counters["longest_turn_ms"] = longest;
    state.counters["turns"] = turns;
  }
}
BENCHMARK(BM_QueuedFileWrites)->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Calibration: each Halcyon command on its worst input family at three sizes, the longest turn
// of the main loop it takes (a poll, or a slice of folder work) against what its charge lets a
// turn take: Halcyon's time for one call and a poll's allowance for a command, a slice's time
// for folder work. A ratio past 2 is a fault. The sizes are the characters of the command's
// text (T = 2 bytes a character, at most 8 Mi), the bytes of the file it reads, or the entries
// and bytes of the package or folder.
struct Worst {
  const char* name;
  // The page's queue of commands at the size (as the page library writes them, ";\n" after
  // each); and what to make first.
  std::function<std::string(size_t size)> queue;
  std::function<void(const std::filesystem::path& folder, size_t size)> prepare;
  bool folderWork = false;
};

std::string hcQuoted(size_t size, char c) {
  return "\"" + std::string(size, c) + "\"";
}

void hcWriteZip(const std::filesystem::path& path, size_t entries, size_t bytesEach) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  const std::string contents(bytesEach, '\0');
  for (size_t i = 0; i < entries; ++i) {
    zip_fileinfo info{};
    const std::string name = "p/" + std::to_string(i % 100) + "/" + std::to_string(i);
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 0);
    if (bytesEach) zipWriteInFileInZip(zip, contents.data(), static_cast<unsigned>(bytesEach));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

void hcWriteText(const std::filesystem::path& folder, size_t size) {
  platform::writeFileAtomically(folder / "r.txt", platform::Data(size, 'x'));
}

const std::vector<Worst>& worstInputs() {
  static const std::vector<Worst> table = {
      {"sqlExecute:callback: (rows of 1 000 characters)",
       [](size_t size) {
         std::string q =
             "sqlExecute:\"DROP TABLE IF EXISTS w\";\nsqlExecute:\"CREATE TABLE w (v)\";\n"
             "sqlExecute:\"INSERT INTO w VALUES (hex(zeroblob(500)))\";\n";
         for (size_t rows = 1; rows < size / 1000; rows *= 2)
           q += "sqlExecute:\"INSERT INTO w SELECT v FROM w\";\n";
         return q + "sqlExecute:\"SELECT v FROM w LIMIT " + std::to_string(size / 1000) +
                "\" callback:\"f(%s)\";\n";
       },
       nullptr},
      {"fileWrite:string:",
       [](size_t size) { return "fileWrite:\"w.txt\" string:" + hcQuoted(size, 'x') + ";\n"; },
       nullptr},
      {"fileWrite:base64String:",
       [](size_t size) {
         return "fileWrite:\"w.bin\" base64String:" + hcQuoted(size, 'Q') + ";\n";
       },
       nullptr},
      {"setSetting:string:",
       [](size_t size) { return "setSetting:\"w\" string:" + hcQuoted(size, 'x') + ";\n"; },
       nullptr},
      {"getSetting:callback: (a record of T)",
       [](size_t size) {
         return "setSetting:\"w\" string:" + hcQuoted(size, 'x') +
                ";\ngetSetting:\"w\" callback:\"f(%s)\";\n";
       },
       nullptr},
      {"getMetaData:callback: (a JSON array of T)",
       [](size_t size) {
         std::string keys = "[";
         for (size_t i = 0; i + 2 < size; i += 2) keys += "1,";
         return "getMetaData:\"" + keys + "0]\" callback:\"f(%s)\";\n";
       },
       nullptr},
      {"writeScript:scriptString:",
       [](size_t size) {
         return "writeScript:\"w.js\" scriptString:" + hcQuoted(size, 'x') + ";\n";
       },
       nullptr},
      {"loadStringFromFile:callback: (a file of the size)",
       [](size_t) { return std::string("loadStringFromFile:\"r.txt\" callback:\"f(%s)\";\n"); },
       hcWriteText},
      {"loadBase64StringFromFile:callback: (a file of the size)",
       [](size_t) {
         return std::string("loadBase64StringFromFile:\"r.txt\" callback:\"f(%s)\";\n");
       },
       hcWriteText},
      {"unzipFile:toFolder:callback: (entries)",
       [](size_t) {
         return std::string("unzipFile:\"p.zip\" toFolder:\"out\" callback:\"f()\";\n");
       },
       [](const std::filesystem::path& folder, size_t size) {
         hcWriteZip(folder / "p.zip", size, 8);
       },
       true},
      {"unzipFile:toFolder:callback: (bytes of zeros)",
       [](size_t) {
         return std::string("unzipFile:\"p.zip\" toFolder:\"out\" callback:\"f()\";\n");
       },
       [](const std::filesystem::path& folder, size_t size) {
         hcWriteZip(folder / "p.zip", 4, size / 4);
       },
       true},
      {"deleteFile: (a folder of files)",
       [](size_t) { return std::string("deleteFile:\"out\";\n"); },
       [](const std::filesystem::path& folder, size_t size) {
         for (size_t i = 0; i < 100; ++i)
           std::filesystem::create_directories(folder / "out" / std::to_string(i));
         for (size_t i = 0; i < size; ++i)
           platform::writeFileAtomically(
               folder / "out" / std::to_string(i % 100) / std::to_string(i),
               platform::Data(8, 'x'));
       },
       true},
  };
  return table;
}

// The sizes of each row, in its unit.
constexpr size_t kWorstSizes[][3] = {
    {100'000, 1'000'000, 4'000'000},  // characters of rows
    {500'000, 2'000'000, 8'000'000},  // characters
    {500'000, 2'000'000, 8'000'000},  // characters
    {500'000, 2'000'000, 8'000'000},  // characters
    {500'000, 2'000'000, 8'000'000},  // characters
    {500'000, 2'000'000, 8'000'000},  // characters
    {500'000, 2'000'000, 8'000'000},  // characters
    {1 << 20, 4 << 20, 16 << 20},     // bytes
    {1 << 20, 4 << 20, 12 << 20},     // bytes
    {1'000, 4'000, 10'000},           // entries
    {32 << 20, 64 << 20, 128 << 20},  // bytes
    {1'000, 4'000, 10'000},           // files
};

void BM_CommandAtItsWorst(benchmark::State& state) {
  const Worst& worst = worstInputs()[size_t(state.range(0))];
  const size_t size = kWorstSizes[state.range(0)][state.range(1)];
  state.SetLabel(worst.name + std::string(" ") + std::to_string(size));
  Host host;
  const std::filesystem::path folder = ombrix::HCController::localFileBasePath();
  platform::ScriptPageHost* page = platform::ScriptPageHost::of(*host.content->webView());
  ombrix::JavascriptBridge& bridge = *host.content->jsBridge();
  ombrix::JavascriptBridgeDelegate& commands = *host.content->jsBridgeDelegate();
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  double longest = 0, longestCpu = 0, total = 0;
  int turns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::create_directories(folder);
    if (worst.prepare) worst.prepare(folder, size);
    ombrix::HCFolder::measure();
    host.content->webView()->stringByEvaluatingJavaScriptFromString(u"function f() {}");
    page->setGlobalText("g_commandString", platform::fromUtf8(worst.queue(size)));
    state.ResumeTiming();
    // The page's queue run through, poll by poll and turn by turn, Halcyon's time let come back
    // between them (a fresh allowance: only the turns are measured).
    for (; turns < 100'000; ++turns) {
      platform::OutsideSource::resetAllForTesting();
      auto start = Clock::now();
      double cpu = platform::threadCpuSeconds();
      const int ran = bridge.poll();
      double turn = ms(Clock::now() - start);
      double turnCpu = 1000 * (platform::threadCpuSeconds() - cpu);
      start = Clock::now();
      cpu = platform::threadCpuSeconds();
      const bool looped = platform::RunLoop::main().runFor(0);
      turn = std::max(turn, ms(Clock::now() - start));
      turnCpu = std::max(turnCpu, 1000 * (platform::threadCpuSeconds() - cpu));
      longest = std::max(longest, turn);
      longestCpu = std::max(longestCpu, turnCpu);
      total += turn;
      if (ran == 0 && !looped && commands.folderJobCount() == 0 &&
          bridge.waitingCommandCount() == 0)
        break;
    }
    state.PauseTiming();
    std::error_code error;
    for (const char* name : {"out", "p.zip", "r.txt", "w.txt", "w.bin", "w.js", ".removing"})
      std::filesystem::remove_all(folder / name, error);
    state.ResumeTiming();
  }
  const double allowed = 1000 * (worst.folderWork ? ombrix::HCFolderJobs::kFolderSliceSeconds
                                                  : ombrix::JavascriptBridge::kPollTimeAllowance +
                                                        platform::AllowanceLimits{}.burstSeconds);
  state.counters["longest_turn_ms"] = longest;
  state.counters["longest_turn_cpu_ms"] = longestCpu;
  state.counters["allowed_ms"] = allowed;
  state.counters["ratio_cpu"] = longestCpu / allowed;
  state.counters["turns"] = turns;
  state.counters["all_turns_ms"] = total;
}
BENCHMARK(BM_CommandAtItsWorst)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {0, 1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
