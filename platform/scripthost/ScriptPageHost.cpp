#include "platform/scripthost/ScriptPageHost.h"

#include <duktape.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/UnitWords.h"
#include "platform/scripthost/ScriptPage.h"

namespace platform {

namespace {

constexpr char kHostKey[] =
    "\xFF"
    "host";
constexpr char kTimersKey[] =
    "\xFF"
    "timers";
constexpr char kCompiledKey[] =
    "\xFF"
    "compiled";
// The interpreter's own `Duktape` object as the heap was made: a page may set error hooks on
// it even after it has taken the global name away.
constexpr char kDuktapeKey[] =
    "\xFF"
    "duktape";
// The longest script a page keeps compiled.
constexpr size_t kCompiledLength = 512;

// The interpreter calls this only for errors it cannot throw (out of memory in its core).
void scriptHostFatal(void* /*udata*/, const char* message) {
  consoleLog(u"script host: fatal error: " + fromUtf8(message ? message : ""));
  std::abort();
}

// Date on the run loop's clock: a constructor without arguments, Date() and Date.now() read
// the host's time; every other use is the interpreter's own Date.
constexpr char kDateShim[] = R"JS(
(function (now) {
  var NativeDate = Date;
  function HostDate(a, b, c, d, e, f, g) {
    if (!(this instanceof HostDate)) return new NativeDate(now()).toString();
    switch (arguments.length) {
      case 0: return new NativeDate(now());
      case 1: return new NativeDate(a);
      default: return new NativeDate(a, b, c === undefined ? 1 : c, d || 0, e || 0, f || 0, g || 0);
    }
  }
  HostDate.prototype = NativeDate.prototype;
  HostDate.now = function () { return now(); };
  HostDate.UTC = NativeDate.UTC;
  HostDate.parse = NativeDate.parse;
  Date = HostDate;
})
)JS";

// Array methods walk every index up to `length`, which a page sets as it likes (an object
// with a length of 4e9, a sparse array), inside one native call that no bytecode check
// reaches: past a length no page of ours comes near, they refuse with a RangeError.
constexpr uint32_t kLongestArray = 1u << 22;
constexpr char kArrayBounds[] = R"JS(
(function (longest) {
  var proto = Array.prototype;
  function tooLong(value) {
    return value !== null && value !== undefined && (Object(value).length >>> 0) > longest;
  }
  ['concat', 'join', 'toLocaleString', 'pop', 'push', 'reverse', 'shift', 'slice', 'sort',
   'splice', 'unshift', 'indexOf', 'lastIndexOf', 'every', 'some', 'forEach', 'map', 'filter',
   'reduce', 'reduceRight'].forEach(function (name) {
    var native = proto[name];
    if (typeof native !== 'function') return;
    Object.defineProperty(proto, name, {
      value: function () {
        'use strict';
        var tooMany = tooLong(this);
        for (var i = 0; name === 'concat' && i < arguments.length; ++i)
          tooMany = tooMany || (Array.isArray(arguments[i]) && tooLong(arguments[i]));
        if (tooMany) throw new RangeError('array too long');
        return native.apply(this, arguments);
      },
      writable: true, configurable: true, enumerable: false
    });
  });
})
)JS";

String resultText(duk_context* ctx, bool ok) {
  if (!ok || duk_is_undefined(ctx, -1) || duk_is_null(ctx, -1)) return {};
  if (duk_is_boolean(ctx, -1)) return duk_get_boolean(ctx, -1) ? u"true" : u"false";
  // With its length, which the interpreter knows: the text is not walked once more for it.
  duk_size_t length = 0;
  const char* text = duk_safe_to_lstring(ctx, -1, &length);
  return fromUtf8(std::string_view(text, length));
}

// The script as UTF-8 in `out`, whose memory is reused from one evaluation to the next.
void scriptUtf8(StringView script, std::string& out) {
  out.clear();
  out.reserve(script.size());  // none made for the kept buffer, which has room already
  appendUtf8(script, out);
}

// The end of the double-quoted literal whose opening quote is at `open` (just past its closing
// quote), or npos when the text ends inside it. Escapes are skipped as the interpreter skips
// them; long runs of other units are passed four at a time.
size_t quotedEnd(StringView text, size_t open) {
  size_t i = open + 1;
  while (i < text.size()) {
    if (i + 4 <= text.size()) {
      const uint64_t word = unitwords::load(text.data() + i);
      if (!unitwords::anyIs(word, u'"') && !unitwords::anyIs(word, u'\\')) {
        i += 4;
        continue;
      }
    }
    if (text[i] == u'"') return i + 1;
    i += text[i] == u'\\' ? 2 : 1;
  }
  return StringView::npos;
}

// The first high surrogate at or after `from`, npos when there is none; four units a step.
size_t highSurrogateAt(StringView text, size_t from) {
  using namespace unitwords;
  size_t i = from;
  for (; i + 4 <= text.size(); i += 4)
    if (anyIs(load(text.data() + i) & (kOnes * 0xFC00), 0xD800)) break;
  for (; i < text.size(); ++i)
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF) return i;
  return StringView::npos;
}

bool isIdentifierStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
}

bool isIdentifierPart(char16_t c) {
  return isIdentifierStart(c) || (c >= u'0' && c <= u'9');
}

// Words that cannot name a variable (some head statements of their own: `while(1)`).
bool isReservedWord(std::string_view word) {
  static constexpr std::string_view kReserved[] = {
      "break",      "case",      "catch",  "class",    "const",      "continue",  "debugger",
      "default",    "delete",    "do",     "else",     "enum",       "export",    "extends",
      "false",      "finally",   "for",    "function", "if",         "import",    "in",
      "instanceof", "new",       "null",   "return",   "super",      "switch",    "this",
      "throw",      "true",      "try",    "typeof",   "var",        "void",      "while",
      "with",       "yield",     "let",    "static",   "implements", "interface", "package",
      "private",    "protected", "public", "await"};
  return std::find(std::begin(kReserved), std::end(kReserved), word) != std::end(kReserved);
}

// Whether the unit may stand in a call's arguments outside a literal without the call's
// parentheses ending where they seem to: no bracket, brace or semicolon, no quote other than
// the double quote (whose literals are followed) and nothing that starts a regular expression,
// a comment or a template. No line end either, so that a comment in an argument (say an
// HTML one) would run to the script's end. What is left makes a call, or a script that does
// not compile (which runs nothing either).
bool mayStandInArguments(char16_t c) {
  switch (c) {
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u';':
    case u'\'':
    case u'`':
    case u'/':
    case u'\\':
    case u'\n':
    case u'\r':
    case 0x2028:
    case 0x2029:
      return false;
    default:
      return true;
  }
}

// The name a script of the form `try { NAME(ARGUMENTS); } catch(e) {}` calls, where the
// arguments hold nothing that could end the call early (mayStandInArguments): the form a page
// is answered in. Empty for any other script.
std::string calledName(StringView script) {
  constexpr StringView kOpen = u"try { ", kClose = u"); } catch(e) {}";
  constexpr size_t kLongestName = 64;
  if (script.size() < kOpen.size() + kClose.size() + 2 || !script.starts_with(kOpen) ||
      !script.ends_with(kClose))
    return {};
  const StringView call = script.substr(kOpen.size(), script.size() - kOpen.size() - kClose.size());
  if (!isIdentifierStart(call[0])) return {};
  size_t paren = 1;
  while (paren < call.size() && isIdentifierPart(call[paren])) ++paren;
  if (paren == call.size() || call[paren] != u'(' || paren > kLongestName) return {};
  for (size_t i = paren + 1; i < call.size();) {
    if (call[i] == u'"') {
      i = quotedEnd(call, i);
      if (i == StringView::npos) return {};
    } else if (mayStandInArguments(call[i])) {
      ++i;
    } else {
      return {};
    }
  }
  std::string name(call.begin(), call.begin() + paren);
  return isReservedWord(name) ? std::string() : name;
}

}  // namespace

// A page's interpreter, with what its script may spend: time (on the loop's clock, and in
// interpreter steps, which pass whatever the clock does) and memory.
struct ScriptPageHost::Heap {
  duk_context* ctx = nullptr;
  ScriptBudget budget;
  Clock* clock = nullptr;
  double deadline = 0;  // monotonic; 0 while no script runs
  uint32_t checksLeft = 0;
  uint32_t nativeEntries = 0;  // since the last full check
  bool timedOut = false;
  size_t allocated = 0;

  ~Heap() {
    if (ctx) duk_destroy_heap(ctx);
  }
  int depth = 0;  // entries into the interpreter under way (a native may enter again)
};

namespace {

// The budget of one entry into the interpreter from the run loop (a script, an evaluation,
// a timer); entries nested inside it share it.
class TimedEntry {
 public:
  explicit TimedEntry(ScriptPageHost::Heap& heap) : heap_(heap) {
    if (heap_.depth++ > 0) return;
    heap_.deadline = heap_.clock->monotonic() + heap_.budget.seconds;
    heap_.checksLeft = heap_.budget.checks;
    heap_.nativeEntries = 0;
    heap_.timedOut = false;
  }
  ~TimedEntry() {
    if (--heap_.depth == 0) heap_.deadline = 0;
  }
  TimedEntry(const TimedEntry&) = delete;
  TimedEntry& operator=(const TimedEntry&) = delete;

 private:
  ScriptPageHost::Heap& heap_;
};

}  // namespace

namespace {

// Each block carries its size in front of it, so that the heap's total is known.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

void* scriptAlloc(void* udata, duk_size_t size) {
  auto& heap = *static_cast<ScriptPageHost::Heap*>(udata);
  if (size > heap.budget.heapBytes - std::min(heap.allocated, heap.budget.heapBytes))
    return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  heap.allocated += size;
  return block + kBlockHeader;
}

void scriptFree(void* udata, void* pointer) {
  if (!pointer) return;
  auto& heap = *static_cast<ScriptPageHost::Heap*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  size_t size;
  std::memcpy(&size, block, sizeof size);
  heap.allocated -= size;
  std::free(block);
}

void* scriptRealloc(void* udata, void* pointer, duk_size_t size) {
  if (!pointer) return scriptAlloc(udata, size);
  if (size == 0) {
    scriptFree(udata, pointer);
    return nullptr;
  }
  auto& heap = *static_cast<ScriptPageHost::Heap*>(udata);
  auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
  size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old &&
      size - old > heap.budget.heapBytes - std::min(heap.allocated, heap.budget.heapBytes))
    return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, kBlockHeader + size));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  heap.allocated = heap.allocated - old + size;
  return grown + kBlockHeader;
}

ScriptBudget& defaultBudget() {
  static ScriptBudget budget;
  return budget;
}

}  // namespace

// The interpreter asks this every so many steps while a script runs: true ends the script
// (with a RangeError that keeps coming until the script has left the interpreter).
extern "C" int ombrix_script_timed_out(void* udata) {
  auto* heap = static_cast<ScriptPageHost::Heap*>(udata);
  if (!heap || heap->deadline <= 0) return 0;
  if (heap->timedOut) return 1;
  if (heap->checksLeft > 0) --heap->checksLeft;
  if (heap->checksLeft > 0 && heap->clock->monotonic() < heap->deadline) return 0;
  heap->timedOut = true;
  return 1;
}

// Asked far more often (each function entered, each backtracking step of a regular
// expression): every so many entries count as one check of the budget.
constexpr uint32_t kNativeEntriesPerCheck = 16384;

extern "C" int ombrix_script_native_check(void* udata) {
  auto* heap = static_cast<ScriptPageHost::Heap*>(udata);
  if (!heap || heap->deadline <= 0) return 0;
  if (heap->timedOut) return 1;
  if (++heap->nativeEntries < kNativeEntriesPerCheck) return 0;
  heap->nativeEntries = 0;
  return ombrix_script_timed_out(udata);
}

void ScriptPageHost::setDefaultBudget(const ScriptBudget& budget) {
  defaultBudget() = budget;
}

// The natives page script calls; each finds its host in the heap stash.
struct ScriptPageHostNatives {
  static ScriptPageHost* host(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kHostKey);
    auto* h = static_cast<ScriptPageHost*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return h;
  }
  static duk_ret_t consoleLogNative(duk_context* ctx) {
    const duk_idx_t n = duk_get_top(ctx);
    std::string line;
    for (duk_idx_t i = 0; i < n; ++i) {
      if (i > 0) line += ' ';
      line += duk_safe_to_string(ctx, i);
    }
    consoleLog(fromUtf8(line));
    return 0;
  }
  static duk_ret_t now(duk_context* ctx) {
    ScriptPageHost* h = host(ctx);
    duk_push_number(ctx, h ? h->loop_->clock().now() * 1000.0 : 0.0);
    return 1;
  }
  static duk_ret_t setTimeout(duk_context* ctx) {
    ScriptPageHost* h = host(ctx);
    if (!h || duk_get_top(ctx) < 1) return 0;
    const double ms = duk_get_top(ctx) > 1 ? duk_to_number(ctx, 1) : 0;
    const int32_t id = h->setTimer(ms);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_dup(ctx, 0);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
    duk_pop_2(ctx);
    duk_push_int(ctx, id);
    return 1;
  }
  static duk_ret_t clearTimeout(duk_context* ctx) {
    ScriptPageHost* h = host(ctx);
    if (!h || !duk_is_number(ctx, 0)) return 0;
    const int32_t id = duk_get_int(ctx, 0);
    h->clearTimer(id);
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kTimersKey);
    duk_del_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
    duk_pop_2(ctx);
    return 0;
  }
};

ScriptPageHost::ScriptPageHost(WebView& view) : WebViewBackend(view), loop_(&RunLoop::current()) {}

ScriptPageHost::~ScriptPageHost() {
  dropHeap();
}

WebView::BackendFactory ScriptPageHost::factory() {
  return [](WebView& view) { return std::make_unique<ScriptPageHost>(view); };
}

ScriptPageHost* ScriptPageHost::of(const WebView& view) {
  return dynamic_cast<ScriptPageHost*>(&view.backend());
}

void ScriptPageHost::loadHTMLString(const String& html, const std::optional<URL>& baseURL) {
  begin(WebRequest(baseURL ? *baseURL : *URL::parse(u"about:blank")), html);
}

void ScriptPageHost::loadRequest(const WebRequest& request) {
  begin(request, std::nullopt);
}

void ScriptPageHost::stopLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  cancelLoad();
}

void ScriptPageHost::cancelLoad() {
  ++generation_;
  if (!loading_) return;
  loading_ = false;
  loop_->post(whileAlive(this, [this] {
    didFailLoad(Error(kScriptPageHostErrorDomain, kCancelledLoad, u"cancelled"));
  }));
}

void ScriptPageHost::begin(WebRequest request, std::optional<String> html) {
  OMBRIX_CHECK_MAIN_THREAD();
  cancelLoad();
  loading_ = true;
  const uint64_t generation = generation_;
  loop_->post(whileAlive(this, [this, generation, request, html]() mutable {
    if (generation != generation_) return;
    if (!shouldStartLoad(request, WebViewNavigationType::Other) || generation != generation_) {
      if (generation == generation_) loading_ = false;
      return;
    }
    request_ = request;
    didStartLoad();
    if (generation != generation_) return;
    loop_->post(whileAlive(this, [this, generation, request, html] {
      if (generation == generation_) commit(request, html, generation);
    }));
  }));
}

void ScriptPageHost::commit(WebRequest request, std::optional<String> html, uint64_t generation) {
  if (!html) {
    const String address = request.url.absoluteString();
    if (address == u"about:blank") {
      html.emplace();
    } else if (const std::optional<fs::path> file = LocalFolders::fileAt(request.url)) {
      if (auto bytes = readFileContents(*file))
        html =
            fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    if (!html) {
      loading_ = false;
      didFailLoad(
          Error(kScriptPageHostErrorDomain, kUnsupportedAddress, u"cannot load " + address));
      return;
    }
  }
  const bool ended = runPage(*html, request.url);
  if (generation != generation_) return;  // a script started another load
  loading_ = false;
  if (!ended) {
    // The page's scripts ran past their budget: the page is dropped and the load fails.
    dropHeap();
    didFailLoad(Error(kScriptPageHostErrorDomain, kScriptTimedOut,
                      u"a script of the page ran past its budget"));
    return;
  }
  didFinishLoad();
}

void ScriptPageHost::dropHeap() {
  for (const auto& [id, timer] : timers_) loop_->cancelTimer(timer);
  timers_.clear();
  // The slots' text buffers stay for the next page.
  for (CompiledScript& slot : compiled_) slot.lastUse = 0;
  seenOnceCount_ = 0;
  nextSeenOnce_ = 0;
  heap_.reset();
}

bool ScriptPageHost::runPage(const String& html, const std::optional<URL>& base) {
  dropHeap();
  const ScriptPage page = extractScriptPage(toUtf8(html));
  if (!page.withinLimits) consoleLog(u"script host: the page's markup is past its caps: not read");
  heap_ = std::make_unique<Heap>();
  heap_->budget = defaultBudget();
  heap_->clock = &loop_->clock();
  heap_->ctx =
      duk_create_heap(scriptAlloc, scriptRealloc, scriptFree, heap_.get(), scriptHostFatal);
  if (!heap_->ctx) {
    heap_.reset();
    return false;
  }
  duk_context* ctx = heap_->ctx;

  duk_push_heap_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, kHostKey);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, kTimersKey);
  // The compiled scripts kept, by slot.
  duk_push_array(ctx);
  duk_put_prop_string(ctx, -2, kCompiledKey);
  duk_get_global_string(ctx, "Duktape");
  duk_put_prop_string(ctx, -2, kDuktapeKey);
  duk_pop(ctx);

  duk_push_global_object(ctx);
  duk_push_global_object(ctx);
  duk_put_prop_string(ctx, -2, "window");
  duk_push_object(ctx);
  duk_push_string(ctx, page.title.c_str());
  duk_put_prop_string(ctx, -2, "title");
  duk_put_prop_string(ctx, -2, "document");
  duk_push_object(ctx);
  duk_push_c_function(ctx, ScriptPageHostNatives::consoleLogNative, DUK_VARARGS);
  duk_put_prop_string(ctx, -2, "log");
  duk_put_prop_string(ctx, -2, "console");
  duk_push_c_function(ctx, ScriptPageHostNatives::setTimeout, DUK_VARARGS);
  duk_put_prop_string(ctx, -2, "setTimeout");
  duk_push_c_function(ctx, ScriptPageHostNatives::clearTimeout, 1);
  duk_put_prop_string(ctx, -2, "clearTimeout");
  duk_pop(ctx);

  // Install the clock-driven Date.
  if (duk_peval_string(ctx, kDateShim) == 0) {
    duk_push_c_function(ctx, ScriptPageHostNatives::now, 0);
    if (duk_pcall(ctx, 1) != 0) consoleLog(u"script host: Date not installed");
  }
  duk_pop(ctx);
  if (duk_peval_string(ctx, kArrayBounds) == 0) {
    duk_push_uint(ctx, kLongestArray);
    if (duk_pcall(ctx, 1) != 0) consoleLog(u"script host: array bounds not installed");
  }
  duk_pop(ctx);

  for (const ScriptPage::Script& script : page.scripts) {
    if (!script.src) {
      if (!runScript(script.text, "inline")) return false;
      continue;
    }
    const std::optional<URL> address =
        base ? URL::resolve(fromUtf8(*script.src), *base) : URL::parse(fromUtf8(*script.src));
    std::optional<Data> bytes;
    // Scripts come only from the folders the application serves its pages, never from a path,
    // and only from a folder of the view's that the page belongs to.
    const bool answered = address && base && webView().mayGetFile(*address, *base);
    if (const std::optional<fs::path> file =
            answered ? LocalFolders::fileAt(*address) : std::nullopt)
      bytes = readFileContents(*file);
    if (!bytes) {
      consoleLog(u"script host: cannot load script " + fromUtf8(*script.src));
      continue;
    }
    if (!runScript(std::string(bytes->begin(), bytes->end()), *script.src)) return false;
  }
  return page.onload.empty() || runScript(page.onload, "onload");
}

bool ScriptPageHost::runScript(const std::string& source, const std::string& name) {
  duk_context* ctx = heap_->ctx;
  {
    TimedEntry entry(*heap_);
    duk_push_string(ctx, name.c_str());
    if (duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) != 0 ||
        duk_pcall(ctx, 0) != 0) {
      consoleLog(u"script host: " + fromUtf8(name) + u": " + fromUtf8(duk_safe_to_string(ctx, -1)));
    }
    duk_pop(ctx);
  }
  return !heap_->timedOut;
}

ScriptPageHost::CompiledScript* ScriptPageHost::keptCompiled(StringView script, size_t hash) {
  for (CompiledScript& slot : compiled_)
    if (slot.lastUse != 0 && slot.hash == hash && slot.source == script) return &slot;
  return nullptr;
}

bool ScriptPageHost::seenBefore(size_t hash) {
  if (std::find(seenOnce_.begin(), seenOnce_.begin() + seenOnceCount_, hash) !=
      seenOnce_.begin() + seenOnceCount_)
    return true;
  seenOnce_[nextSeenOnce_] = hash;
  nextSeenOnce_ = (nextSeenOnce_ + 1) % seenOnce_.size();
  seenOnceCount_ = std::min(seenOnceCount_ + 1, seenOnce_.size());
  return false;
}

bool ScriptPageHost::throwsOnlyACaughtReferenceError(StringView script) {
  const std::string name = calledName(script);
  if (name.empty()) return false;
  duk_context* ctx = heap_->ctx;
  duk_push_global_object(ctx);
  const bool named = duk_has_prop_lstring(ctx, -1, name.data(), name.size());
  duk_pop(ctx);
  if (named) return false;
  // The hooks that would see the error made and thrown.
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kDuktapeKey);
  const bool hooked = !duk_is_object(ctx, -1) || duk_has_prop_string(ctx, -1, "errCreate") ||
                      duk_has_prop_string(ctx, -1, "errThrow");
  duk_pop_2(ctx);
  return !hooked;
}

String ScriptPageHost::evaluateScript(const String& script) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!heap_) return {};
  duk_context* ctx = heap_->ctx;
  // A page is answered by calling a function it may never have defined. Resolving the name
  // is the first step of such a script, so the error caught at once is all it would do: it is
  // not compiled nor run (an answer may be megabytes of literal), and answers "" as it would.
  if (throwsOnlyACaughtReferenceError(script)) {
    TimedEntry entry(*heap_);
    return {};
  }
  // Leaves the compiled script on the stack, or an error in its place.
  auto compile = [&] {
    // The kept buffer is made once at its full size, so that using it never allocates nor
    // frees; a script that may not fit it has a text of its own, let go after it.
    if (utf8_.capacity() < kKeptUtf8Bytes) utf8_.reserve(kKeptUtf8Bytes);
    std::string longer;
    std::string& source = script.size() * 3 <= kKeptUtf8Bytes ? utf8_ : longer;
    scriptUtf8(script, source);
    return duk_pcompile_lstring(ctx, DUK_COMPILE_EVAL, source.data(), source.size()) == 0;
  };
  bool ok = true;
  const bool keepable = script.size() <= kCompiledLength;
  const size_t hash = keepable ? std::hash<StringView>()(script) : 0;
  if (CompiledScript* kept = keepable ? keptCompiled(script, hash) : nullptr) {
    kept->lastUse = ++lastUse_;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kCompiledKey);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(kept - compiled_.data()));
    duk_replace(ctx, -3);
    duk_pop(ctx);
  } else if ((ok = compile()) && keepable && seenBefore(hash)) {
    // The least recently used slot (an empty one first) takes it; the function it held goes
    // as the slot is written.
    CompiledScript& slot = *std::min_element(
        compiled_.begin(), compiled_.end(),
        [](const CompiledScript& a, const CompiledScript& b) { return a.lastUse < b.lastUse; });
    if (slot.source.capacity() < kCompiledLength) slot.source.reserve(kCompiledLength);
    slot.source.assign(script.data(), script.size());
    slot.hash = hash;
    slot.lastUse = ++lastUse_;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kCompiledKey);
    duk_dup(ctx, -3);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(&slot - compiled_.data()));
    duk_pop_2(ctx);
  }
  if (ok) {
    TimedEntry entry(*heap_);
    duk_push_global_object(ctx);
    ok = duk_pcall_method(ctx, 0) == 0;
  }
  if (heap_->timedOut && heap_->depth == 0)
    consoleLog(u"script host: a script ran past its budget");
  String result = resultText(ctx, ok);
  duk_pop(ctx);
  return result;
}

bool ScriptPageHost::setGlobalText(const char* name, StringView text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!heap_) return false;
  duk_context* ctx = heap_->ctx;
  // The interpreter holds a character past U+FFFF of a script's literal as its two surrogates,
  // each in three bytes (CESU-8); UTF-8's four bytes would make it one character of its own.
  // Each high surrogate ends a run converted on its own, so that it is written alone.
  std::string utf8;
  utf8.reserve(text.size());
  size_t start = 0;
  for (size_t high = highSurrogateAt(text, 0); high != StringView::npos;
       high = highSurrogateAt(text, high + 1)) {
    appendUtf8(text.substr(start, high + 1 - start), utf8);
    start = high + 1;
  }
  appendUtf8(text.substr(start), utf8);
  // A setter of the page's may run: it is an entry into the interpreter as any other.
  // Made inside the protected call as well: a text past the heap's budget fails there.
  struct Assignment {
    const char* name;
    const std::string& text;
  } assignment{name, utf8};
  TimedEntry entry(*heap_);
  const auto put = [](duk_context* c, void* udata) -> duk_ret_t {
    const auto& a = *static_cast<const Assignment*>(udata);
    duk_push_global_object(c);
    duk_push_lstring(c, a.text.data(), a.text.size());
    duk_put_prop_string(c, -2, a.name);
    return 0;
  };
  const bool ok = duk_safe_call(ctx, put, &assignment, 0, 1) == DUK_EXEC_SUCCESS;
  duk_pop(ctx);
  return ok;
}

int32_t ScriptPageHost::setTimer(double milliseconds) {
  const int32_t id = nextTimerId_++;
  const double seconds = milliseconds > 0 ? milliseconds / 1000.0 : 0;
  timers_[id] = loop_->addTimer(seconds, whileAlive(this, [this, id] { fireTimer(id); }));
  return id;
}

void ScriptPageHost::clearTimer(int32_t id) {
  if (auto it = timers_.find(id); it != timers_.end()) {
    loop_->cancelTimer(it->second);
    timers_.erase(it);
  }
}

void ScriptPageHost::fireTimer(int32_t id) {
  if (!timers_.erase(id) || !heap_) return;
  duk_context* ctx = heap_->ctx;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kTimersKey);
  duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(id));
  duk_del_prop_index(ctx, -2, static_cast<duk_uarridx_t>(id));
  bool ok = true;
  TimedEntry entry(*heap_);
  if (duk_is_function(ctx, -1)) {
    ok = duk_pcall(ctx, 0) == 0;
  } else if (duk_is_string(ctx, -1)) {
    ok = duk_peval(ctx) == 0;
  }
  if (!ok) consoleLog(u"script host: timer: " + fromUtf8(duk_safe_to_string(ctx, -1)));
  duk_pop_3(ctx);
}

}  // namespace platform
