// The Halcyon bridge's costs beside a bare evaluation in the same interpreter: a command from
// page script to a native handler whose answer runs in the page again (queue, poll, scan,
// dispatch, statement), and an idle poll (the 30-a-second case with nothing queued). Then a
// page that queues thousands of file writes at once, on the whole host in a temporary home:
// the longest main-loop turn its polls take, and the time until every write is done.
#include <benchmark/benchmark.h>

#include <duktape.h>
#include <stdlib.h>
#include "bench/BenchCommandLine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/foundation/RunLoop.h"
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

}  // namespace

OMBRIX_BENCHMARK_MAIN()
