// The page bridge on the real engine, side by side with the engine's own message round trip:
//   BM_BridgeCall       page script calls a window object's method and gets its result
//                       (web process → socket → client → back), 1000 calls per evaluation
//   BM_EngineRoundTrip  page script posts to a reply-based script message handler and awaits
//                       the reply, 1000 messages per call
//   BM_Evaluate         a native evaluation into the page and its result
// Counters give the time per call; the goal is BM_BridgeCall within 2x of BM_EngineRoundTrip.
#include <benchmark/benchmark.h>

#include <webkit2/webkit2.h>
#include "bench/BenchCommandLine.h"

#include <cstdio>
#include <memory>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/GlibLoop.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/XServer.h"

namespace {

constexpr int kCalls = 1000;

struct Adder : platform::ScriptObject {
  platform::Value invokeScriptMethod(platform::StringView,
                                     std::span<const platform::Value> args) override {
    return platform::Value(args.size() == 2 ? args[0].longLongValue() + args[1].longLongValue()
                                            : 0);
  }
};

struct Loaded : platform::WebViewDelegate {
  bool done = false;
  void webViewDidFinishLoad(platform::WebView&) override { done = true; }
};

std::shared_ptr<platform::WebView> loadedView() {
  static std::shared_ptr<platform::WebView> view = [] {
    auto made = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480));
    made->setWindowScriptObject(u"calc", std::make_shared<Adder>());
    Loaded loaded;
    made->setDelegate(&loaded);
    made->loadHTMLString(u"<p>bench</p>", std::nullopt);
    while (!loaded.done) platform::RunLoop::main().runFor(0.05);
    made->setDelegate(nullptr);
    return made;
  }();
  return view;
}

void BM_BridgeCall(benchmark::State& state) {
  auto view = loadedView();
  const platform::String script =
      u"var s = 0; for (let i = 0; i < 1000; i++) s += calc.add(i, 1); String(s)";
  for (auto _ : state) {
    if (view->stringByEvaluatingJavaScriptFromString(script) != u"500500")
      state.SkipWithError("wrong result");
  }
  state.counters["per_call"] = benchmark::Counter(
      state.iterations() * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void onEcho(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  webkit_script_message_reply_return_value(reply, value);
}

void BM_EngineRoundTrip(benchmark::State& state) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "echo", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received", G_CALLBACK(onEcho), nullptr);
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  g_object_ref_sink(view);
  bool loaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view, "<p>bench</p>", nullptr);
  while (!loaded) platform::GlibLoop::main().iterate(50);
  const char* body =
      "let s = 0; for (let i = 0; i < 1000; i++) s += await "
      "window.webkit.messageHandlers.echo.postMessage(i); return s;";
  for (auto _ : state) {
    bool done = false;
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value) g_object_unref(value);
          *static_cast<bool*>(flag) = true;
        },
        &done);
    while (!done) platform::GlibLoop::main().iterate(50);
  }
  state.counters["per_call"] = benchmark::Counter(
      state.iterations() * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  g_object_unref(view);
  g_object_unref(manager);
}

void BM_Evaluate(benchmark::State& state) {
  auto view = loadedView();
  for (auto _ : state) {
    if (view->stringByEvaluatingJavaScriptFromString(u"document.body.childElementCount") != u"1")
      state.SkipWithError("wrong result");
  }
}

BENCHMARK(BM_BridgeCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Evaluate)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = benchcommandline::initialize(&argc, argv)) return *status;
  platform::RunLoop::setMainThisThread();
  if (!testsupport::ensureDisplay() || !platform::WebKitEngine::start()) {
    std::fprintf(stderr, "bench_webkit: no display for the engine\n");
    return 1;
  }
  platform::WebKitEngine::useForNewViews();
  // A thousand bridge calls take longer than an SDK view's frame-long wait for an evaluation,
  // which would answer nothing: the benchmark measures the calls, not that wait.
  platform::WebKitEngine::setEvaluationTimeout(10);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
