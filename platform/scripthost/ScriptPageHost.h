#pragma once
// The script page host: a web view back-end that runs a page's scripts on an embedded
// ECMAScript 5 interpreter (duktape) and draws nothing. A page is HTML text, or an address of
// a served local folder (LocalFolders.h) or about:blank. Its script elements (inline, or
// files of the served folders by address, relative to the page) run in document order in a fresh
// interpreter, then the body's onload code. A script that throws is logged and the page goes on.
// Pages see `window` (the global object), `document.title`, `console.log` (to the console),
// `setTimeout`/`clearTimeout` on the run loop's timers and `Date` on the run loop's clock, so a
// manual clock drives them in tests.
//
// Each load reports, on later turns of the run loop: should-start (navigation "other"),
// did-start, then (scripts and onload having run) did-finish, or did-fail for an address it
// cannot load. Unlike the scriptable host, a load replaced by a new one or stopped reports
// did-fail with code -999 (kCancelledLoad), as the device's engine does. Evaluation answers
// "" for undefined, null and a thrown error, "true"/"false", numbers and other values by
// their ToString.
//
// Window script objects are not reachable from these pages. Each entry into the interpreter
// (a page's script, an evaluation, a timer) has a budget of time and of interpreter steps,
// and the page's heap one of memory: a script past its time ends with a RangeError, a page
// whose scripts do so fails its load (kScriptTimedOut), and an allocation past the heap's
// budget fails as out of memory inside the script. The budget is looked at inside native calls
// too (as each function is entered, at each backtracking step of a regular expression), and
// Array methods refuse a `length` past four million (a RangeError) rather than walk it.
// Threads: the main thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/WebView.h"

struct duk_hthread;

namespace platform {

inline constexpr const char16_t* kScriptPageHostErrorDomain = u"NSURLErrorDomain";
inline constexpr int32_t kCancelledLoad = -999;
inline constexpr int32_t kUnsupportedAddress = -1002;
inline constexpr int32_t kScriptTimedOut = -1001;

// What a page's script may spend. Steps are counted in checks the interpreter makes every
// 262144 instructions or so, so that a page ends even while the clock stands still.
struct ScriptBudget {
  double seconds = 5;      // one entry into the interpreter, on the loop's clock
  uint32_t checks = 2000;  // the same, in interpreter checks
  size_t heapBytes = 64 * 1024 * 1024;
};

class ScriptPageHost final : public WebViewBackend {
 public:
  explicit ScriptPageHost(WebView& view);
  ~ScriptPageHost() override;
  // Makes web views on this host (WebView's factory argument).
  static WebView::BackendFactory factory();
  static ScriptPageHost* of(const WebView& view);

  void loadHTMLString(const String& html, const std::optional<URL>& baseURL) override;
  void loadRequest(const WebRequest& request) override;
  void stopLoading() override;
  bool isLoading() const override { return loading_; }
  std::optional<WebRequest> request() const override { return request_; }
  String evaluateScript(const String& script) override;

  // Timers the page has set and not yet run or cleared.
  size_t pendingTimerCount() const { return timers_.size(); }
  // Lets go of the scripts kept compiled and of the list of scripts seen once: each script
  // evaluated from now on is new to the page again. Answers are the same either way; only
  // the memory held for later evaluations goes (a long-lived page whose evaluations have had
  // their run, or a fuzzer that wants each input to find the host as the one before did).
  void forgetCompiledScripts();
  // The budget of the pages run from now on (tests make it small).
  static void setDefaultBudget(const ScriptBudget& budget);

  struct Heap;

 private:
  void begin(WebRequest request, std::optional<String> html);
  void cancelLoad();
  void commit(WebRequest request, std::optional<String> html, uint64_t generation);
  // False when a script ran past its budget (the rest of the page did not run).
  bool runPage(const String& html, const std::optional<URL>& base);
  bool runScript(const std::string& source, const std::string& name);
  void dropHeap();

  // Called from the interpreter.
  friend struct ScriptPageHostNatives;
  int32_t setTimer(double milliseconds);
  void clearTimer(int32_t id);
  void fireTimer(int32_t id);

  RunLoop* loop_;
  std::unique_ptr<Heap> heap_;
  std::optional<WebRequest> request_;
  bool loading_ = false;
  uint64_t generation_ = 0;
  int32_t nextTimerId_ = 1;
  // Scripts evaluated again and again (a bridge's poll) are compiled once per page; a script
  // is kept from its second evaluation on, so one-off statements cost nothing to keep.
  std::unordered_map<String, uint32_t> compiled_;
  std::unordered_map<String, bool> seenOnce_;
  uint32_t nextCompiled_ = 0;
  std::map<int32_t, RunLoop::TimerId> timers_;
  friend struct WeakAccess;
  WeakFactory<ScriptPageHost> weakFactory_{this};
};

}  // namespace platform
