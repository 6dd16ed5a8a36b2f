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
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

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
  // Sets a global of the page to a text as evaluating `name = "text"` would, with no literal
  // of the text compiled: a test hands a page megabytes this way at the cost of a copy. False
  // without a page, or when the page refuses the write (a setter that throws, say).
  bool setGlobalText(const char* name, StringView text);

  // Timers the page has set and not yet run or cleared.
  size_t pendingTimerCount() const { return timers_.size(); }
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
  // Whether the script only calls a name the page does not have, inside a try whose catch
  // does nothing, with arguments that cannot end the call early: all it would do is throw a
  // ReferenceError and catch it (or not compile), unseen unless the page hooked the
  // interpreter's errors.
  bool throwsOnlyACaughtReferenceError(StringView script);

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
  // is kept from its second evaluation on, so one-off statements cost nothing to keep. A page
  // keeps at most kCompiledScripts, the least recently used making room, in slots whose text
  // buffers are reused, and remembers the last kScriptsSeenOnce scripts seen once by their
  // hashes only: a page that evaluates ever new scripts all its life holds no more for them
  // after its first few dozen, and a new one costs a block freed for each block made. Worst
  // case: 32 compiled scripts of 512 characters in the page's heap (within its budget), and
  // 32 KB of slot text and 1 KB of hashes beside it.
  static constexpr size_t kCompiledScripts = 32;
  static constexpr size_t kScriptsSeenOnce = 4 * kCompiledScripts;
  struct CompiledScript {
    size_t hash = 0;
    std::u16string source;  // not the value allocator's: a slot outlives any parse
    uint64_t lastUse = 0;   // 0: an empty slot
  };
  // The slot of the script's compiled function, null when it is not kept.
  CompiledScript* keptCompiled(StringView script, size_t hash);
  // Whether the script was seen before (a hash another script shares only keeps that one
  // from its first evaluation); notes it when not.
  bool seenBefore(size_t hash);
  std::array<CompiledScript, kCompiledScripts> compiled_;
  std::array<size_t, kScriptsSeenOnce> seenOnce_{};
  size_t seenOnceCount_ = 0;
  size_t nextSeenOnce_ = 0;
  uint64_t lastUse_ = 0;
  // The UTF-8 text of the script being compiled, in kKeptUtf8Bytes made once and reused by
  // every script whose text surely fits (a third as many characters).
  static constexpr size_t kKeptUtf8Bytes = 16 * 1024;
  std::string utf8_;
  std::map<int32_t, RunLoop::TimerId> timers_;
  friend struct WeakAccess;
  WeakFactory<ScriptPageHost> weakFactory_{this};
};

}  // namespace platform
