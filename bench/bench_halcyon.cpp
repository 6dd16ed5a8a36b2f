// The Halcyon bridge's costs beside a bare evaluation in the same interpreter: a command from
// page script to a native handler whose answer runs in the page again (queue, poll, scan,
// dispatch, statement), and an idle poll (the 30-a-second case with nothing queued).
#include <benchmark/benchmark.h>
#include <duktape.h>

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

}  // namespace

BENCHMARK_MAIN();
