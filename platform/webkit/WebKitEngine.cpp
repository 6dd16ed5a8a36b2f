#include "platform/webkit/WebKitEngine.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/FormBody.h"
#include "platform/net/HttpUrl.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/webkit/CookieJarMirror.h"
#include "platform/webkit/GlibLoop.h"
#include "platform/webkit/ScriptValueText.h"

namespace platform {

namespace {

// A GObject reference held for as long as the holder lives.
template <class T>
struct GObjectRef {
  T* object = nullptr;
  explicit GObjectRef(T* adopted = nullptr) : object(adopted) {}
  GObjectRef(const GObjectRef& other) : object(other.object) {
    if (object) g_object_ref(object);
  }
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() {
    if (object) g_object_unref(object);
  }
};

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
};

// How long drawing a page waits for the engine's picture of it (not asked while a page of its
// process has left an evaluation unanswered: that process is busy).
constexpr double kSnapshotWait = 10.0;
constexpr uint32_t kMaxBridgeMessage = 64 * 1024 * 1024;
constexpr char kFramePolicy[] = "frame-src http: https: data: blob: about: ombrix-local:";
// The largest file of a served folder a page may load.
constexpr uintmax_t kMaxLocalFile = 64 * 1024 * 1024;
// What one page may have of served files at once: the engine streams each file from its
// descriptor off the main thread, so these bound the open descriptors and what the engine
// buffers. Requests past them wait their turn; past the waiting bound they fail as missing.
constexpr int kLocalFilesOpenPerPage = 6;
constexpr uintmax_t kLocalBytesOpenPerPage = 64 * 1024 * 1024;
constexpr size_t kLocalFilesWaitingPerPage = 1024;
// What the engine may have been handed of one page's served files and not yet taken into
// the page's process. The engine reads a stream as fast as it can and queues each chunk for
// that process, whether or not the page still wants it: past this a stream's read waits.
// The same bytes are reserved on the view's source's memory allowance, so a source's many views
// hold at most that allowance together (256 MiB), each at most this.
constexpr uint64_t kLocalBytesHandedPerPage = kServedBytesHandedPerView;
// The most one read reserves and hands over at once.
constexpr uint64_t kLocalBytesReadAtOnce = kServedBytesReadAtOnce;
// The longest one read waits for room, woken each time there may be some: past it the page's
// process has taken nothing for longer than it may run a script at one go, or its source held
// its memory as long, and the file fails its load rather than hold a worker thread.
constexpr auto kLocalReadLongestWait = std::chrono::seconds(60);

struct EngineState {
  bool tried = false;
  bool started = false;
  bool ending = false;  // no page is loaded again after its process ended
  double evaluationTimeout = WebKitEngineOptions{}.evaluationTimeout;
  double clientEvaluationTimeout = WebKitEngineOptions{}.clientEvaluationTimeout;
  double scriptRunLimit = WebKitEngineOptions{}.scriptRunLimit;
  WebKitWebContext* context = nullptr;
  // Never shown. The client's pages' views are related to `anchor`, sharing its process and
  // the client's session (the cookie jar kept one with the client's jar of the HTTP client);
  // every other view to `apartAnchor`, whose session is ephemeral and shares nothing with the
  // client's (its cookie jar is kept one with the SDKs' jar).
  WebKitWebView* anchor = nullptr;
  WebKitWebView* apartAnchor = nullptr;
  std::string bridgeAddress;  // abstract socket name, without the leading NUL
  int listenFd = -1;
  std::map<uint64_t, WebKitBackend*> pages;  // by the engine's page id
  // Bridge calls being answered: their page's script, and with the one web process every
  // page's, waits meanwhile.
  int answering = 0;
};

EngineState& engine() {
  static EngineState state;
  return state;
}

String stringFromUtf8(const char* text) {
  return text ? fromUtf8(text) : String();
}

bool isPost(std::string_view method) {
  return method.size() == 4 && (method[0] | 0x20) == 'p' && (method[1] | 0x20) == 'o' &&
         (method[2] | 0x20) == 's' && (method[3] | 0x20) == 't';
}

void appendHtmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A page that posts the fields to the address while it loads: the engine loads a request's
// address and header fields, never its body, but it posts a form. Posted before the page has
// loaded, the form's answer takes the page's place in the history (going back does not post
// again). A file's bytes go as hexadecimal text, made into the file by the page's script.
std::string postingPage(const std::string& action, bool urlEncoded,
                        const std::vector<FormField>& fields) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
  html += "<form method=\"post\" accept-charset=\"utf-8\" enctype=\"";
  html += urlEncoded ? "application/x-www-form-urlencoded" : "multipart/form-data";
  html += "\" action=\"";
  appendHtmlEscaped(html, action);
  html += "\">";
  for (const FormField& field : fields) {
    if (field.name.empty()) {
      consoleLogf("web engine: a part without a name is not posted (%zu bytes)",
                  field.value.size());
      continue;
    }
    html += field.filename ? "<input type=\"file\" name=\"" : "<input type=\"hidden\" name=\"";
    appendHtmlEscaped(html, field.name);
    if (field.filename) {
      static constexpr char kHex[] = "0123456789abcdef";
      html += "\" data-filename=\"";
      appendHtmlEscaped(html, *field.filename);
      html += "\" data-type=\"";
      appendHtmlEscaped(html, field.contentType);
      html += "\" data-bytes=\"";
      for (const char c : field.value) {
        html += kHex[static_cast<uint8_t>(c) >> 4];
        html += kHex[static_cast<uint8_t>(c) & 15];
      }
    } else {
      html += "\" value=\"";
      appendHtmlEscaped(html, field.value);
    }
    html += "\">";
  }
  html += R"(</form><script>
for (const input of document.querySelectorAll('input[type=file]')) {
  const hex = input.dataset.bytes, bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  const files = new DataTransfer();
  files.items.add(new File([bytes], input.dataset.filename, {type: input.dataset.type}));
  input.files = files.files;
}
document.forms[0].submit();
</script></body></html>)";
  return html;
}

// The script world in which forms' bodies are read, apart from page script: page script can
// neither see nor change what runs there (each world has its own globals and built-ins).
constexpr char kFormWorld[] = "ombrix-forms";

// Runs in every document's form world from its start. The engine asks before a form is posted
// without telling the body; every submission first builds the form's entry list, and that (the
// submitting button and files included, as the page's own listeners left it) is kept here, so
// that the body asked for is the one the page built. A FormData made of a form builds one too:
// the newest list built for a form that posts to the address (its action, or a button's) is
// the one posted; with none, nothing is.
// The body is encoded as the engine encodes a form: as the request's type (with its boundary)
// says, UTF-8, line breaks as CR LF. Files are read only when asked for, up to `limit` bytes in
// all; past that the answer is null. The answer is the type and the body's length; the body is
// kept here and handed over a piece at a time (base64), so that no one answer is large.
constexpr char kFormBodyScript[] = R"JS(
(function () {
  const built = [];
  let held = null;
  addEventListener('formdata', function (event) {
    built.push({form: event.target, data: event.formData});
    if (built.length > 8) built.shift();
  }, true);
  const getter = function (name) {
    return Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, name).get;
  };
  const actionOf = getter('action'), enctypeOf = getter('enctype');
  const elementsOf = getter('elements');
  const postsTo = function (form, action) {
    if (actionOf.call(form) === action) return true;
    for (const element of elementsOf.call(form)) {
      if (element.hasAttribute('formaction') && element.formAction === action) return true;
    }
    return false;
  };
  const lines = function (text) { return String(text).replace(/\r\n|\r|\n/g, '\r\n'); };
  const quoted = function (text) {
    return lines(text).replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
  };
  globalThis.__ombrixFormBody = async function (action, type, limit) {
    held = null;
    let found = -1;
    for (let i = built.length - 1; i >= 0 && found < 0; --i) {
      if (postsTo(built[i].form, action)) found = i;
    }
    if (found < 0) return null;
    const form = built[found].form, entries = Array.from(built[found].data);
    built.length = 0;
    if (!type) type = enctypeOf.call(form);
    const utf8 = new TextEncoder(), parts = [];
    let size = 0;
    const add = function (bytes) {
      size += bytes.length;
      if (size > limit) throw new RangeError('form too large');
      parts.push(bytes);
    };
    try {
      if (/^multipart\/form-data/i.test(type)) {
        let boundary = (/;\s*boundary=("?)([^";]+)\1/i.exec(type) || [])[2];
        if (!boundary) {
          boundary = '----OmbrixFormBoundary' + Math.random().toString(36).slice(2);
          type = 'multipart/form-data; boundary=' + boundary;
        }
        for (const [name, value] of entries) {
          let head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' +
              quoted(name) + '"';
          if (typeof value === 'string') {
            add(utf8.encode(head + '\r\n\r\n'));
            add(utf8.encode(lines(value)));
          } else {
            head += '; filename="' + quoted(value.name) + '"\r\nContent-Type: ' +
                (value.type || 'application/octet-stream') + '\r\n\r\n';
            add(utf8.encode(head));
            if (size + value.size > limit) throw new RangeError('form too large');
            add(new Uint8Array(await value.arrayBuffer()));
          }
          add(utf8.encode('\r\n'));
        }
        add(utf8.encode('--' + boundary + '--\r\n'));
      } else {
        const pairs = entries.map(function ([name, value]) {
          return [lines(name), lines(typeof value === 'string' ? value : value.name)];
        });
        if (/^text\/plain/i.test(type)) {
          add(utf8.encode(pairs.map(function (p) { return p[0] + '=' + p[1] + '\r\n'; }).join('')));
        } else {
          if (!type) type = 'application/x-www-form-urlencoded';
          add(utf8.encode(new URLSearchParams(pairs).toString()));
        }
      }
    } catch (e) {
      if (e instanceof RangeError) return null;
      throw e;
    }
    const body = new Uint8Array(size);
    let at = 0;
    for (const bytes of parts) {
      body.set(bytes, at);
      at += bytes.length;
    }
    held = body;
    return type + '\n' + size;
  };
  globalThis.__ombrixFormPiece = function (from, length) {
    if (!held || from >= held.length) return null;
    const bytes = held.subarray(from, Math.min(held.length, from + length));
    if (from + length >= held.length) held = null;
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(binary);
  };
  globalThis.__ombrixFormDrop = function () { held = null; };
})();
)JS";

// Every view's: the form world's script in each of its documents.
WebKitUserContentManager* formContentManager() {
  static WebKitUserContentManager* manager = [] {
    WebKitUserContentManager* made = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new_for_world(
        kFormBodyScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFormWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(made, script);
    webkit_user_script_unref(script);
    return made;
  }();
  return manager;
}

// The most of a form's body one answer of its page brings (as base64, a third more): making its
// text and its bytes here is one short piece of main-loop work.
constexpr size_t kFormBodyPiece = 1024 * 1024;

// A form's body being read from its page for a view that sends its forms itself: one a view at
// a time. Its bytes are reserved on the view's source's memory while they are read and held.
struct FormRead {
  uint64_t id = 0;
  GObjectRef<WebKitPolicyDecision> decision;
  WebRequest request;
  WebViewNavigationType type = WebViewNavigationType::FormSubmitted;
  std::string uri;
  uint64_t serial = 0;  // the view's loads asked when the form was sent
  std::shared_ptr<SourceAllowance> source;
  size_t size = 0;  // the body's length, as its page told it
  uint64_t reserved = 0;

  FormRead(GObjectRef<WebKitPolicyDecision> held, WebRequest asked) : decision(held) {
    request = std::move(asked);
  }
  FormRead(const FormRead&) = delete;
  FormRead& operator=(const FormRead&) = delete;
  ~FormRead() { release(); }
  // The bytes go, and their reservation with them.
  void release() {
    Data().swap(request.body);
    if (source && reserved) source->releaseMemory(reserved);
    reserved = 0;
  }
};

// Calls a function of the form world in the view's page and hands its text answer (absent for
// anything else, or a failure) to `done` on the main loop's turn, like every signal's work: never
// inside an evaluation. Making the answer's text here is charged to `source`.
void callFormWorld(WebKitWebView* view, const char* body, GVariant* arguments,
                   const std::shared_ptr<SourceAllowance>& source,
                   std::function<void(std::optional<std::string>)> done) {
  struct Call {
    std::shared_ptr<SourceAllowance> source;
    std::function<void(std::optional<std::string>)> done;
  };
  webkit_web_view_call_async_javascript_function(
      view, body, -1, arguments, kFormWorld, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        std::optional<std::string> answer;
        {
          const SourceAllowance::TimeCharge charge(*call->source);
          GErrorHolder error;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(object), result, &error.error);
          if (value && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            answer = text;
            g_free(text);
          }
          if (value) g_object_unref(value);
        }
        postToMainThread([done = std::move(call->done), answer = std::move(answer)]() mutable {
          done(std::move(answer));
        });
      },
      new Call{source, std::move(done)});
}

// The bytes a page's served files have handed to the engine and the engine's page process has
// not yet taken. The streams' reads (on GIO's worker threads) charge what they hand over, to the
// view and to its source's memory allowance, before they read it; the main loop confirms what
// was taken by a round trip to the page's process, whose messages are taken in order (so every
// chunk queued before the round trip's question has been taken when its answer comes), and
// gives that back to the allowance; a read that finds either bound reached waits until what
// it waits for changes: the view's confirmation, the source's memory given back (by any of its
// views or other holders: the allowance's listener), the view's end or the read's cancellation.
struct HandedBytes {
  Mutex mutex;
  ConditionVariable room;
  uint64_t handed GUARDED_BY(mutex) = 0;      // in all
  uint64_t taken GUARDED_BY(mutex) = 0;       // of those, known taken
  uint64_t most GUARDED_BY(mutex) = 0;        // the most ever handed and not known taken
  bool confirming GUARDED_BY(mutex) = false;  // a round trip is asked for or under way
  bool ended GUARDED_BY(mutex) = false;       // the view is gone: nothing waits any more
  // The view's source (set when its first served file opens) and what is reserved there: what
  // reads are about to hand over and what was handed and not known taken.
  std::shared_ptr<SourceAllowance> allowance GUARDED_BY(mutex);
  uint64_t reserved GUARDED_BY(mutex) = 0;
  uint64_t givenBack GUARDED_BY(mutex) = 0;  // times the source's memory was given back

  // Takes off the reservation what the page's process took (or everything once the view goes),
  // answering what goes back to `allowance`: given back by the caller once the lock is let go,
  // as the giving wakes the reads of every view of the source, which take their view's lock.
  uint64_t unreserve(uint64_t bytes) REQUIRES(mutex) {
    bytes = std::min(bytes, reserved);
    reserved -= bytes;
    return allowance ? bytes : 0;
  }

  // Wakes the reads that wait, so that they look again.
  void wake() {
    { MutexLock lock(mutex); }  // a read between its look and its wait is waiting once this is
    room.notifyAll();
  }
};

void giveBack(const std::shared_ptr<SourceAllowance>& allowance, uint64_t bytes) {
  if (allowance && bytes) allowance->releaseMemory(bytes);
}

// A served file's bytes, exactly as many as its answer declared: a file cut while it streams
// fails the load instead of passing for the whole file, and one that grew is read no further.
struct ExactLengthStream {
  GFilterInputStream parent;
  uint64_t left;
  uint64_t page;                         // the engine's id of the page it goes to
  std::shared_ptr<HandedBytes>* handed;  // owned
};
struct ExactLengthStreamClass {
  GFilterInputStreamClass parent;
};
G_DEFINE_TYPE(ExactLengthStream, exact_length_stream, G_TYPE_FILTER_INPUT_STREAM)

void confirmHanded(uint64_t page);

gssize exactLengthRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                       GError** error) {
  auto* self = reinterpret_cast<ExactLengthStream*>(stream);
  if (self->left == 0) return 0;
  HandedBytes& handed = **self->handed;
  const uint64_t want = std::min<uint64_t>({count, self->left, kLocalBytesReadAtOnce});
  bool reserved = false;
  // A read the engine cancels (the page let the file go) stops waiting at once.
  const gulong cancelWake =
      cancellable
          ? g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                    static_cast<HandedBytes*>(data)->wake();
                                  }),
                                  &handed, nullptr)
          : 0;
  bool timedOut = false;
  {
    // Room for this chunk: the page's process has taken enough of what went before, and the
    // view's source has the memory. Each look that finds none waits for one of them to change.
    const auto deadline = std::chrono::steady_clock::now() + kLocalReadLongestWait;
    MutexLock lock(handed.mutex);
    while (!handed.ended && !g_cancellable_is_cancelled(cancellable)) {
      if (handed.handed - handed.taken < kLocalBytesHandedPerPage) {
        if (!handed.allowance || handed.allowance->reserveMemory(want)) {
          handed.reserved += handed.allowance ? want : 0;
          reserved = handed.allowance != nullptr;
          break;
        }
      }
      const uint64_t taken = handed.taken, givenBack = handed.givenBack;
      const auto left = deadline - std::chrono::steady_clock::now();
      timedOut =
          left <= left.zero() || !handed.room.waitFor(lock, left, [&]() REQUIRES(handed.mutex) {
            return handed.ended || g_cancellable_is_cancelled(cancellable) ||
                   handed.taken != taken || handed.givenBack != givenBack;
          });
      if (timedOut) break;
    }
  }
  if (cancelWake) g_cancellable_disconnect(cancellable, cancelWake);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
    if (reserved) {
      std::shared_ptr<SourceAllowance> allowance;
      uint64_t back = 0;
      {
        MutexLock lock(handed.mutex);
        if (!handed.ended) back = handed.unreserve(want);
        allowance = handed.allowance;
      }
      giveBack(allowance, back);
    }
    return -1;
  }
  if (timedOut) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                        "the page took nothing of the file for too long");
    return -1;
  }
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  const gssize n = g_input_stream_read(base, buffer, want, cancellable, error);
  const uint64_t got = n > 0 ? static_cast<uint64_t>(n) : 0;
  bool ask = false;
  std::shared_ptr<SourceAllowance> allowance;
  uint64_t back = 0;
  {
    MutexLock lock(handed.mutex);
    // What was reserved and not read goes back at once; what was read until it is taken.
    if (reserved && !handed.ended) back = handed.unreserve(want - got);
    allowance = handed.allowance;
    handed.handed += got;
    handed.most = std::max(handed.most, handed.handed - handed.taken);
    ask = got > 0 && !handed.confirming && !handed.ended;
    if (ask) handed.confirming = true;
  }
  giveBack(allowance, back);
  if (n == 0) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT,
                        "the file ended before its length");
    return -1;
  }
  if (n > 0) {
    self->left -= got;
    if (ask) postToMainThread([page = self->page] { confirmHanded(page); });
  }
  return n;
}

void exactLengthFinalize(GObject* object) {
  delete reinterpret_cast<ExactLengthStream*>(object)->handed;
  G_OBJECT_CLASS(exact_length_stream_parent_class)->finalize(object);
}

void exact_length_stream_class_init(ExactLengthStreamClass* type) {
  G_OBJECT_CLASS(type)->finalize = exactLengthFinalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(type);
  input->read_fn = exactLengthRead;
  // Skipped bytes are read and counted too (the filter's own skip would pass them by).
  input->skip = G_INPUT_STREAM_CLASS(g_type_class_peek(G_TYPE_INPUT_STREAM))->skip;
}

void exact_length_stream_init(ExactLengthStream* self) {
  self->left = 0;
  self->page = 0;
  self->handed = nullptr;
}

// Takes the base stream.
GInputStream* exactLengthStream(GInputStream* base, uint64_t length, uint64_t page,
                                std::shared_ptr<HandedBytes> handed) {
  auto* stream = static_cast<ExactLengthStream*>(
      g_object_new(exact_length_stream_get_type(), "base-stream", base, nullptr));
  g_object_unref(base);
  stream->left = length;
  stream->page = page;
  stream->handed = new std::shared_ptr<HandedBytes>(std::move(handed));
  return G_INPUT_STREAM(stream);
}

}  // namespace

class WebKitBackend final : public WebViewBackend {
 public:
  explicit WebKitBackend(WebView& view);
  ~WebKitBackend() override;

  void loadHTMLString(const String& html, const std::optional<URL>& baseURL) override;
  void loadData(const Data& data, const std::string& mimeType, const std::string& textEncodingName,
                const std::optional<URL>& baseURL) override;
  void loadRequest(const WebRequest& request) override;
  void stopLoading() override;
  bool isLoading() const override { return !expectedURI_.empty(); }
  std::optional<WebRequest> request() const override { return request_; }
  String evaluateScript(const String& script) override;
  void windowScriptObjectsChanged(const String& name) override;
  // The engine keeps the history; the load it starts is tracked like any it starts itself.
  bool canGoBack() const override { return webkit_web_view_can_go_back(view_); }
  bool canGoForward() const override { return webkit_web_view_can_go_forward(view_); }
  void goBack() override {
    askedEngine();
    webkit_web_view_go_back(view_);
  }
  void goForward() override {
    askedEngine();
    webkit_web_view_go_forward(view_);
  }
  std::string userAgent() const override {
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    return agent ? agent : "";
  }

  std::shared_ptr<Image> snapshot();
  WebKitWebView* engineView() const { return view_; }
  // Whether a view of this view's web process has left an evaluation unanswered: the process
  // is busy (its script loops, or runs long), and anything asked of it would only wait too.
  bool processBusy() const;
  void drawPage(GraphicsContext& context, const Rect& bounds) override {
    if (hostParent_) return;  // the widget on screen shows the page
    if (const std::shared_ptr<Image> page = snapshot()) context.drawImage(bounds, *page);
  }
  void host(GtkWidget* fixed, const Rect& pixels, double zoom, bool shown);
  bool hosted() const { return hostParent_ != nullptr; }
  // A bridge request of this page's script: the result's text.
  String answerBridge(const Value& request);
  // A request of this page (any of its frames) for a file of a served folder.
  void requestLocalFile(WebKitURISchemeRequest* request);
  // Asks the page's process for a round trip, unless one is under way, while the streams have
  // handed the engine bytes not known taken; its answer confirms what was handed before it.
  void confirmHanded();
  void handedTaken(uint64_t upTo);
  uint64_t handedAtMost() const {
    MutexLock lock(handed_->mutex);
    return handed_->most;
  }

 private:
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                               gpointer self);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                  gpointer self);
  // The page's process ended: the page is loaded again once, else its owner is told it failed.
  void processEnded(WebKitWebProcessTerminationReason reason, bool hadPage);
  static gboolean onInput(GtkWidget*, GdkEvent*, gpointer self);
  // Where the first button went down in the widget, until it comes up.
  std::optional<Point> pressedAt_;

  void decidePolicy(GObjectRef<WebKitPolicyDecision> decision);
  // A form's navigation in a view that sends its forms itself: its body is read from the page
  // first, a piece at a time, each in its source's turn.
  void readFormBody(GObjectRef<WebKitPolicyDecision> decision, WebRequest request,
                    WebViewNavigationType type, const std::string& uri);
  void formBodyMeasured(uint64_t id, const std::optional<std::string>& answer);
  void askFormPiece();
  void formPieceArrived(uint64_t id, const std::optional<std::string>& piece);
  // The form being read is not sent: logged with `why` unless absent.
  void endFormRead(const char* why);
  // The form being read, when its answers are still wanted.
  FormRead* formRead(uint64_t id) const {
    return formRead_ && formRead_->id == id ? formRead_.get() : nullptr;
  }
  // Asks the delegate and carries out its answer.
  void decideNavigation(const GObjectRef<WebKitPolicyDecision>& decision, WebRequest& request,
                        WebViewNavigationType type, const std::string& uri);
  void loadChanged(WebKitLoadEvent event, const std::string& uri, uint64_t serial);
  void loadFailed(const std::string& uri, const Error& error, uint64_t serial);
  void expect(std::string uri);
  // The load under way ends unreported (stopped, refused, its page ended).
  void abandon();
  void expectEngineURI(const std::string& asked);
  void cancelTimeout();
  void startTimeout(double seconds);
  void loadTimedOut(const std::string& uri);
  void loadPostingPage(const WebRequest& request, const std::string& uri);
  void fitToView();
  // The document a request for the served file comes from: the document being loaded when the
  // file is the page itself, else the one the view committed last; absent when that is not
  // known.
  std::optional<URL> askingDocument(const std::string& file) const;
  void openLocalFiles();
  void localFileClosed(uintmax_t size);
  // A load was asked of the engine: until its navigation starts, the engine names it as the
  // view's address, so a document committed meanwhile is not known by that address.
  void askedEngine() { askedSinceStart_ = true; }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* hostParent_ = nullptr;  // the on-screen GtkFixed holding the widget, if any
  uint64_t pageId_ = 0;
  std::optional<WebRequest> request_;
  // The last load asked of the view, asked again should the page's process end while it loads
  // or shows that page: once a load asked, so that a page whose process ends each time it loads
  // is not loaded on and on. Empty once used, and for a posted request (it would post again).
  std::function<void()> loadAgain_;
  // The engine's address of a load asked again: its owner allowed it already and is not asked.
  std::string againURI_;
  // The address of the load whose events reach the delegate; empty when none is. Events of
  // other addresses are late reports of loads that were stopped or replaced.
  std::string expectedURI_;
  std::string endedURI_;  // the load abandoned last, whose late events are not a new load
  bool startReported_ = false;
  // The load (by its serial) that failed or was cancelled and whose finish the engine is still
  // to report. By serial, not a flag: a report of a load replaced since is passed over whole, and
  // must not leave the next load's finish to be swallowed in its place.
  std::optional<uint64_t> swallowFinish_;
  bool hasDocument_ = false;  // a load has committed: there is a page for script to run in
  int unanswered_ = 0;        // evaluations whose wait gave up, not answered yet
  // The document the page's main frame runs: its address as the engine committed it, and a
  // count of commits. Served files go by it, never by the view's address of the moment, which
  // names a load as soon as it is asked while the document before it still runs.
  std::string committedURI_;
  uint64_t commits_ = 0;
  bool askedSinceStart_ = false;
  // A text load's navigation, in the engine's spelling, is asked of the delegate with the
  // address the text was given, as the caller spelled it.
  std::string textLoadURI_;
  std::optional<URL> textLoadAddress_;
  // Counts the loads asked of the engine. Its events are queued for the main loop, so one
  // reported before a new load was asked for but handled after it belongs to the old one,
  // even when both have the same address (two texts without an address).
  uint64_t loadSerial_ = 0;
  // A posted request goes as a page that posts a form to its address: the page's load is
  // asked of the delegate as the request, and its events are not the load's; the form's
  // submission is the load, reported from its commit on.
  enum class Posting { kNone, kAsking, kPageShown, kSubmitted };
  Posting posting_ = Posting::kNone;
  std::unique_ptr<FormRead> formRead_;
  uint64_t formReads_ = 0;
  // The engine has no time-out of its own: ours runs until the load commits or ends.
  RunLoop::TimerId timeoutTimer_ = 0;
  // Served files being streamed to the page, and the requests waiting for their turn.
  struct WaitingFile {
    GObjectRef<WebKitURISchemeRequest> request;
    URL document;      // the document that asked
    uint64_t commits;  // when it asked
  };
  struct LocalFiles {
    int open = 0;
    uintmax_t bytes = 0;
    std::deque<WaitingFile> waiting;
  } localFiles_;
  // What the streams handed the engine, and whether a round trip confirms it now.
  const std::shared_ptr<HandedBytes> handed_ = std::make_shared<HandedBytes>();
  bool confirmingHanded_ = false;
  // The source the served files are charged to, once one opens, and its listener's number.
  std::shared_ptr<SourceAllowance> handedSource_;
  uint64_t memoryListener_ = 0;
  friend struct WeakAccess;
  WeakFactory<WebKitBackend> weakFactory_{this};
};

namespace {

// --- The bridge's socket: one connection per web process, one request at a time.

struct BridgeConnection {
  int fd;
  std::string buffer;
};

bool bridgeWriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Each message: the asking page's id (8 bytes, set by the web process, not by page script),
// then the request's text. A page reaches only its own view's objects.
String answerBridgeRequest(const std::string& message) {
  if (message.size() < 8) return scriptValueText(Value());
  uint64_t page;
  std::memcpy(&page, message.data(), 8);
  const auto request = valueFromScriptText(fromUtf8(std::string_view(message).substr(8)));
  if (!request || !request->isArray() || request->count() != 4) return scriptValueText(Value());
  const auto it = engine().pages.find(page);
  if (it == engine().pages.end()) return scriptValueText(Value());
  struct Answering {
    Answering() { ++engine().answering; }
    ~Answering() { --engine().answering; }
  } answering;
  return it->second->answerBridge(*request);
}

gboolean onBridgeReadable(gint fd, GIOCondition condition, gpointer data) {
  auto* connection = static_cast<BridgeConnection*>(data);
  char chunk[16384];
  const ssize_t n = (condition & G_IO_IN) ? ::recv(fd, chunk, sizeof chunk, 0) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0) {
    ::close(fd);
    delete connection;
    return G_SOURCE_REMOVE;
  }
  connection->buffer.append(chunk, static_cast<size_t>(n));
  // Each message: its length (4 bytes, little-endian), then that many bytes of UTF-8.
  while (connection->buffer.size() >= 4) {
    uint32_t length;
    std::memcpy(&length, connection->buffer.data(), 4);
    if (length > kMaxBridgeMessage) {
      consoleLogf("web bridge: a message of %u bytes is refused", length);
      ::close(fd);
      delete connection;
      return G_SOURCE_REMOVE;
    }
    if (connection->buffer.size() < 4 + size_t{length}) break;
    const std::string payload = connection->buffer.substr(4, length);
    connection->buffer.erase(0, 4 + size_t{length});
    const std::string reply = toUtf8(answerBridgeRequest(payload));
    const uint32_t replyLength = static_cast<uint32_t>(reply.size());
    char header[4];
    std::memcpy(header, &replyLength, 4);
    if (!bridgeWriteAll(fd, header, 4) || !bridgeWriteAll(fd, reply.data(), reply.size())) {
      ::close(fd);
      delete connection;
      return G_SOURCE_REMOVE;
    }
  }
  return G_SOURCE_CONTINUE;
}

// The parent of a process, from /proc; 0 when it cannot be read.
pid_t parentOf(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "re");
  if (!file) return 0;
  char line[512];
  const size_t n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[n] = '\0';
  // "pid (name) state ppid ...": the name may hold anything, so the last ')' ends it.
  const char* end = std::strrchr(line, ')');
  int parent = 0;
  if (!end || std::sscanf(end + 1, " %*c %d", &parent) != 1) return 0;
  return parent;
}

// Only the engine's own processes may drive the bridge: the same user, and a process this one
// started (the web process, or one under the engine's sandbox launcher).
bool peerIsOurs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  if (peer.uid != ::geteuid()) return false;
  const pid_t self = ::getpid();
  pid_t pid = peer.pid;
  for (int depth = 0; depth < 8 && pid > 1; ++depth) {
    pid = parentOf(pid);
    if (pid == self) return true;
  }
  return false;
}

gboolean onBridgeAccept(gint fd, GIOCondition, gpointer) {
  const int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted >= 0 && !peerIsOurs(accepted)) {
    ucred peer{};
    socklen_t size = sizeof peer;
    ::getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &peer, &size);
    consoleLogf("web bridge: a connection from process %d (user %u) is refused",
                static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid));
    ::close(accepted);
    return G_SOURCE_CONTINUE;
  }
  if (accepted >= 0) {
    g_unix_fd_add(accepted, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                  onBridgeReadable, new BridgeConnection{accepted, {}});
  }
  return G_SOURCE_CONTINUE;
}

bool listenForBridge(EngineState& state) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // An abstract address: nothing on disk to clean up, gone with the process. Its name is
  // random, so that no one finds it by the process id (the peer check is what keeps others
  // out).
  uint8_t secret[16];
  if (::getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
    ::close(fd);
    return false;
  }
  state.bridgeAddress = "ombrix-webext-";
  for (const uint8_t byte : secret) {
    static constexpr char kHex[] = "0123456789abcdef";
    state.bridgeAddress += kHex[byte >> 4];
    state.bridgeAddress += kHex[byte & 15];
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, state.bridgeAddress.data(), state.bridgeAddress.size());
  const socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + state.bridgeAddress.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  state.listenFd = fd;
  g_unix_fd_add(fd, G_IO_IN, onBridgeAccept, nullptr);
  return true;
}

void onInitializeWebExtensions(WebKitWebContext* context, gpointer directory) {
  webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(directory));
  // The bridge's address, and how long a page's script may run at one go.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(sd)", engine().bridgeAddress.c_str(), engine().scriptRunLimit));
}

// A page's request for a file of a served folder: answered by the page's view. Requests of
// no view of ours (a worker's, a download's) find nothing.
void failAsMissing(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void onLocalFileRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const auto it =
      view ? engine().pages.find(webkit_web_view_get_page_id(view)) : engine().pages.end();
  if (it == engine().pages.end()) return failAsMissing(request);
  it->second->requestLocalFile(request);
}

std::string defaultExtensionDirectory() {
  if (const char* fromEnvironment = ::getenv("OMBRIX_WEBEXT_DIR")) return fromEnvironment;
  // An installed client: PREFIX/bin/ombrix finds PREFIX/lib/ombrix/webext.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path installed =
        self.parent_path().parent_path() / "lib" / "ombrix" / "webext";
    if (std::filesystem::exists(installed / "libombrix-webext.so", ec)) return installed.string();
  }
#ifdef OMBRIX_WEBEXT_BUILD_DIR
  return OMBRIX_WEBEXT_BUILD_DIR;
#else
  return {};
#endif
}

}  // namespace

// --- The engine

bool WebKitEngine::start(const WebKitEngineOptions& options) {
  EngineState& state = engine();
  if (state.tried) return state.started;
  state.tried = true;
  state.evaluationTimeout = options.evaluationTimeout;
  state.clientEvaluationTimeout = options.clientEvaluationTimeout;
  state.scriptRunLimit = options.scriptRunLimit;
  // The cache folder is there before the engine's processes start: the client points the
  // desktop's cache home at it.
  createDirectories(cachesDirectory());
  // Pages are drawn in two dimensions, and the GL library's shader cache on disk only costs:
  // on a full disk the index file it maps cannot be filled, and the first write to it ended
  // every page's process (SIGBUS). None, in this process and in the engine's processes, which
  // are started with this environment.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // GTK's text keeps the font library's caches until the process ends.
  keepFontLibraryAtExit();
  GlibLoop::main();
  if (!listenForBridge(state)) {
    consoleLogf("web engine: the bridge cannot listen (%s)", std::strerror(errno));
    return false;
  }
  const std::string directory =
      options.extensionDirectory.empty() ? defaultExtensionDirectory() : options.extensionDirectory;
  // What the engine stores (site data, HSTS, media keys, caches) stays under the
  // application's home, never the desktop user's own folders.
  const std::string dataFolder = (sandboxRoot() / "Library" / "WebKit").string();
  const std::string cacheFolder = (cachesDirectory() / "WebKit").string();
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(),
                                      "base-cache-directory", cacheFolder.c_str(), nullptr);
  state.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The client's own files reach pages only through a scheme of ours, by folder (a page of one
  // folder has that folder's origin); "file:" is never given to a page.
  const std::string localScheme = toUtf8(LocalFolders::kScheme);
  webkit_web_context_register_uri_scheme(state.context, localScheme.c_str(), onLocalFileRequest,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
  // Not CORS-enabled: no other origin reads a served file's bytes.
  webkit_security_manager_register_uri_scheme_as_secure(security, localScheme.c_str());
  state.anchor = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(state.context));
  g_object_ref_sink(state.anchor);
  // Same context (the served folders' scheme, the bridge), session of its own.
  state.apartAnchor = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                   state.context, "is-ephemeral", TRUE, nullptr));
  g_object_ref_sink(state.apartAnchor);
  CookieJarMirror::start(webkit_website_data_manager_get_cookie_manager(
                             webkit_web_context_get_website_data_manager(state.context)),
                         CookieJar::kClient);
  // The SDKs' requests share their views' session, as on the device, and never the client's.
  CookieJarMirror::start(webkit_website_data_manager_get_cookie_manager(
                             webkit_web_view_get_website_data_manager(state.apartAnchor)),
                         CookieJar::kSdk);
  g_signal_connect_data(
      state.context, "initialize-web-extensions", G_CALLBACK(onInitializeWebExtensions),
      g_strdup(directory.c_str()), [](gpointer data, GClosure*) { g_free(data); },
      GConnectFlags(0));
  state.started = true;
  return true;
}

bool WebKitEngine::started() {
  return engine().started;
}

void WebKitEngine::endingRun() {
  engine().ending = true;
}

void WebKitEngine::stop(double seconds) {
  EngineState& state = engine();
  state.ending = true;
  if (!state.started) return;
  state.started = false;
  WebView::setBackendFactory({});
  // The engine's processes are this one's children, named by the engine ("WebKitWebProcess",
  // "WebKitNetworkProcess": their names as the system keeps them, cut to 15 characters). Each
  // is held by a descriptor of its own, which says when it has ended however soon the engine
  // reaps it, and is never another process that took its number after.
  std::vector<pollfd> running;
  std::vector<pid_t> pids;
  std::vector<bool> network;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<Data> stat = readFileContents(entry.path() / "stat");
    if (!stat) continue;
    const std::string text(stat->begin(), stat->end());
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, the last ")"
    // ends it.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    int parent = 0;
    char processState = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &processState, &parent) != 2) continue;
    if (parent != self || !comm.starts_with("WebKit")) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;
    running.push_back(pollfd{fd, POLLIN, 0});
    pids.push_back(pid);
    network.push_back(comm.starts_with("WebKitNetwork"));
  }
  // The pages' processes end at the engine's word. The network's is told nothing of the kind:
  // it ends once it finds this process gone, and would not on SIGTERM, which it started with
  // blocked as this process blocks it (StopSignals). Its state is written as it goes (SQLite),
  // and what it caches may be lost: it is killed once the pages' processes have gone.
  for (WebKitWebView* anchor : {state.anchor, state.apartAnchor})
    if (anchor) webkit_web_view_terminate_web_process(anchor);
  for (const auto& [id, page] : state.pages)
    webkit_web_view_terminate_web_process(page->engineView());
  using Steady = std::chrono::steady_clock;
  const auto bound = std::chrono::duration_cast<Steady::duration>(
      std::chrono::duration<double>(std::max(0.0, seconds)));
  // Waits, turning the engine's own sources meanwhile (its messages to and from them, its
  // reaping of them), until every process in `which` has ended or the time is up.
  const auto waitFor = [&](Steady::time_point deadline, const std::function<bool(size_t)>& which) {
    for (;;) {
      if (::poll(running.data(), running.size(), 0) < 0 && errno != EINTR) return;
      bool left = false;
      for (size_t i = 0; i < running.size(); ++i) left |= which(i) && running[i].revents == 0;
      if (!left || Steady::now() >= deadline) return;
      GlibLoop::main().iterate(10);
    }
  };
  waitFor(Steady::now() + bound, [&](size_t i) { return !network[i]; });
  for (size_t i = 0; i < running.size(); ++i)
    if (running[i].revents == 0)
      ::syscall(SYS_pidfd_send_signal, running[i].fd, SIGKILL, nullptr, 0);
  // A killed process ends at once, unless the system holds it (a write to a slow disk).
  waitFor(Steady::now() + std::chrono::seconds(1), [](size_t) { return true; });
  for (size_t i = 0; i < running.size(); ++i) {
    if (running[i].revents == 0)
      consoleLogf("web engine: process %d has not ended", static_cast<int>(pids[i]));
    ::close(running[i].fd);
  }
}

bool WebKitEngine::cookiesSettled() {
  return !engine().started || !CookieJarMirror::busy();
}

std::string WebKitEngine::bridgeAddress() {
  return engine().bridgeAddress;
}

void WebKitEngine::useForNewViews() {
  if (!engine().started) return;
  WebView::setBackendFactory([](WebView& view) -> std::unique_ptr<WebViewBackend> {
    return std::make_unique<WebKitBackend>(view);
  });
}

void WebKitEngine::setEvaluationTimeout(double seconds) {
  engine().evaluationTimeout = seconds;
  engine().clientEvaluationTimeout = seconds;
}

WebKitBackend* webKitBackendOf(const WebView& view) {
  return dynamic_cast<WebKitBackend*>(&view.backend());
}

bool hostWebView(WebView& view, GtkWidget* fixed, const Rect& pixels, double zoom, bool shown) {
  WebKitBackend* backend = webKitBackendOf(view);
  if (!backend) return false;
  backend->host(fixed, pixels, zoom, shown);
  return true;
}

bool isWebViewHosted(const WebView& view) {
  const WebKitBackend* backend = webKitBackendOf(view);
  return backend && backend->hosted();
}

uint64_t servedBytesHeldAtMost(const WebView& view) {
  const WebKitBackend* backend = webKitBackendOf(view);
  return backend ? backend->handedAtMost() : 0;
}

std::shared_ptr<Image> snapshotWebView(WebView& view) {
  WebKitBackend* backend = webKitBackendOf(view);
  return backend ? backend->snapshot() : nullptr;
}

// --- A page

// Text without an address of its own has no origin the engine shares with anything else.
constexpr const char* kNoOriginBase = "about:blank";

WebKitBackend::WebKitBackend(WebView& view) : WebViewBackend(view) {
  EngineState& state = engine();
  // Frames of a page may show the web, never the program's own scheme: "ombrix:" addresses
  // are actions, and only the page itself may ask for one (the engine does not say which
  // frame a navigation is for).
  WebKitWebView* related =
      view.session() == WebViewSession::kClient ? state.anchor : state.apartAnchor;
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                       "default-content-security-policy", kFramePolicy,
                                       "user-content-manager", formContentManager(), nullptr));
  window_ = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  fitToView();
  gtk_widget_show_all(window_);
  pageId_ = webkit_web_view_get_page_id(view_);
  state.pages[pageId_] = this;

  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(onScriptDialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onProcessTerminated), this);
  // A click in the widget on screen (the first button pressed and released at one spot) is a
  // tap of the view, as a touch delivered by its window is (the widget takes the clicks past
  // the window's own delivery); a drag or a key is not. The engine still gets each event.
  for (const char* signal : {"button-press-event", "button-release-event"})
    g_signal_connect(view_, signal, G_CALLBACK(onInput), this);
}

WebKitBackend::~WebKitBackend() {
  cancelTimeout();
  if (memoryListener_) handedSource_->removeMemoryListener(memoryListener_);
  uint64_t back = 0;
  {
    MutexLock lock(handed_->mutex);
    handed_->ended = true;
    back = handed_->unreserve(handed_->reserved);  // whatever the page's process holds goes
  }
  giveBack(handedSource_, back);
  handed_->room.notifyAll();
  for (WaitingFile& waiting : localFiles_.waiting) failAsMissing(waiting.request.object);
  EngineState& state = engine();
  state.pages.erase(pageId_);
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  if (hostParent_) gtk_widget_destroy(GTK_WIDGET(view_));
  gtk_widget_destroy(window_);
}

gboolean WebKitBackend::onInput(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* backend = static_cast<WebKitBackend*>(self);
  const GdkEventButton& button = event->button;
  if (button.button != 1) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) {
    backend->pressedAt_ = Point{static_cast<float>(button.x), static_cast<float>(button.y)};
  } else if (event->type == GDK_BUTTON_RELEASE && backend->pressedAt_) {
    const Point from = *std::exchange(backend->pressedAt_, std::nullopt);
    if (std::hypot(button.x - from.x, button.y - from.y) <= Touch::kTapSlop)
      Application::shared().noteTap(backend->webView());
  }
  return FALSE;
}

void WebKitBackend::host(GtkWidget* fixed, const Rect& pixels, double zoom, bool shown) {
  GtkWidget* widget = GTK_WIDGET(view_);
  if (fixed != hostParent_) {
    // The widget changes parents: held meanwhile, since leaving a container drops its ref.
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(hostParent_ ? hostParent_ : window_), widget);
    hostParent_ = fixed;
    if (fixed)
      gtk_fixed_put(GTK_FIXED(fixed), widget, 0, 0);
    else
      gtk_container_add(GTK_CONTAINER(window_), widget);
    g_object_unref(widget);
  }
  if (!fixed) {
    webkit_web_view_set_zoom_level(view_, 1);
    fitToView();
    gtk_widget_show(widget);
    return;
  }
  const auto whole = [](float v) { return static_cast<int>(std::lround(v)); };
  gtk_fixed_move(GTK_FIXED(fixed), widget, whole(pixels.origin.x), whole(pixels.origin.y));
  gtk_widget_set_size_request(widget, std::max(1, whole(pixels.size.width)),
                              std::max(1, whole(pixels.size.height)));
  if (webkit_web_view_get_zoom_level(view_) != zoom) webkit_web_view_set_zoom_level(view_, zoom);
  gtk_widget_set_visible(widget, shown);
}

void WebKitBackend::fitToView() {
  if (hostParent_) return;  // sized by the window that shows it
  const Rect frame = webView().frame();
  const int width = frame.size.width >= 1 && frame.size.width < 4096 ? int(frame.size.width) : 320;
  const int height =
      frame.size.height >= 1 && frame.size.height < 4096 ? int(frame.size.height) : 480;
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void WebKitBackend::expect(std::string uri) {
  cancelTimeout();
  posting_ = Posting::kNone;
  againURI_.clear();
  if (!uri.empty()) endedURI_.clear();
  expectedURI_ = std::move(uri);
  startReported_ = false;
}

void WebKitBackend::abandon() {
  cancelTimeout();
  posting_ = Posting::kNone;
  againURI_.clear();
  endedURI_ = expectedURI_;
  expectedURI_.clear();
  startReported_ = false;
}

void WebKitBackend::expectEngineURI(const std::string& asked) {
  // The engine's spelling of the address (it normalises it) is what its events carry.
  const char* uri = webkit_web_view_get_uri(view_);
  expect(uri ? uri : asked);
}

void WebKitBackend::loadHTMLString(const String& html, const std::optional<URL>& baseURL) {
  loadAgain_ = [this, html, baseURL] { loadHTMLString(html, baseURL); };
  ++loadSerial_;
  request_ = WebRequest(baseURL.value_or(*URL::parse(u"about:blank")));
  const std::string base = baseURL ? toUtf8(baseURL->absoluteString()) : kNoOriginBase;
  askedEngine();
  webkit_web_view_load_html(view_, toUtf8(html).c_str(), base.c_str());
  expectEngineURI(base);
  textLoadURI_ = expectedURI_;
  textLoadAddress_ = request_->url;
}

// The engine shows the bytes as their type says: a page, a picture, plain text.
void WebKitBackend::loadData(const Data& data, const std::string& mimeType,
                             const std::string& textEncodingName,
                             const std::optional<URL>& baseURL) {
  loadAgain_ = [this, data, mimeType, textEncodingName, baseURL] {
    loadData(data, mimeType, textEncodingName, baseURL);
  };
  ++loadSerial_;
  request_ = WebRequest(baseURL.value_or(*URL::parse(u"about:blank")));
  const std::string base = baseURL ? toUtf8(baseURL->absoluteString()) : kNoOriginBase;
  GBytes* bytes = g_bytes_new(data.data(), data.size());
  askedEngine();
  webkit_web_view_load_bytes(view_, bytes, mimeType.empty() ? nullptr : mimeType.c_str(),
                             textEncodingName.empty() ? nullptr : textEncodingName.c_str(),
                             base.c_str());
  g_bytes_unref(bytes);
  expectEngineURI(base);
  textLoadURI_ = expectedURI_;
  textLoadAddress_ = request_->url;
}

void WebKitBackend::loadRequest(const WebRequest& request) {
  loadAgain_ = nullptr;
  if (!isPost(request.method)) loadAgain_ = [this, request] { loadRequest(request); };
  ++loadSerial_;
  textLoadAddress_.reset();
  request_ = request;
  const std::string uri = toUtf8(request.url.absoluteString());
  if (isPost(request.method)) return loadPostingPage(request, uri);
  WebKitURIRequest* engineRequest = webkit_uri_request_new(uri.c_str());
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(engineRequest)) {
    const HttpHeaders sent = request.headersToSend();
    for (const auto& [name, value] : sent.fields())
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  askedEngine();
  webkit_web_view_load_request(view_, engineRequest);
  g_object_unref(engineRequest);
  expectEngineURI(uri);
  startTimeout(request.timeoutInterval);
}

void WebKitBackend::loadPostingPage(const WebRequest& request, const std::string& uri) {
  const std::string contentType(request.headers.get("Content-Type").value_or(""));
  std::optional<std::vector<FormField>> fields;
  if (request.body.empty())
    fields.emplace();
  else
    fields = parseFormBody(
        contentType,
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
  if (!fields) {
    consoleLogf("web engine: a body of type \"%s\" is not a form's: %s is posted without it",
                contentType.c_str(), uri.c_str());
    fields.emplace();
  }
  const bool urlEncoded = contentType.find("x-www-form-urlencoded") != std::string::npos;
  // The page has the request's address, so that its form posts from the same site.
  askedEngine();
  webkit_web_view_load_html(view_, postingPage(uri, urlEncoded, *fields).c_str(), uri.c_str());
  expectEngineURI(uri);
  posting_ = Posting::kAsking;
  startTimeout(request.timeoutInterval);
}

void WebKitBackend::requestLocalFile(WebKitURISchemeRequest* request) {
  // The document that asks decides, for each of its frames: a folder of the view's answers the
  // documents it belongs to, and for any other its files are as missing as those that do not
  // exist.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::optional<URL> file = uri ? URL::parse(fromUtf8(uri)) : std::nullopt;
  const std::optional<URL> document = uri ? askingDocument(uri) : std::nullopt;
  if (!file || !document || !webView().mayGetFile(*file, *document) ||
      localFiles_.waiting.size() >= kLocalFilesWaitingPerPage)
    return failAsMissing(request);
  localFiles_.waiting.push_back(
      {GObjectRef<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
       *document, commits_});
  openLocalFiles();
}

std::optional<URL> WebKitBackend::askingDocument(const std::string& file) const {
  // The page itself, asked for as the load under way: the document it will be.
  const char* loading = webkit_web_view_get_uri(view_);
  if (loading && file == loading) return URL::parse(fromUtf8(file));
  if (committedURI_.empty()) return std::nullopt;
  return URL::parse(fromUtf8(committedURI_));
}

void WebKitBackend::openLocalFiles() {
  while (!localFiles_.waiting.empty() && localFiles_.open < kLocalFilesOpenPerPage) {
    const WaitingFile waiting = localFiles_.waiting.front();
    const GObjectRef<WebKitURISchemeRequest>& request = waiting.request;
    const char* uri = webkit_uri_scheme_request_get_uri(request.object);
    const std::optional<URL> address = uri ? URL::parse(fromUtf8(uri)) : std::nullopt;
    // Asked again: the document that asked may be gone since the request waited, or the
    // folder no longer served.
    const bool answered =
        address && waiting.commits == commits_ && webView().mayGetFile(*address, waiting.document);
    const std::optional<std::filesystem::path> file =
        answered ? LocalFolders::fileAt(*address) : std::nullopt;
    // Without waiting: a file swapped for a pipe since it was resolved is refused below, not
    // waited on.
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uintmax_t>(status.st_size) > kMaxLocalFile) {
      if (fd >= 0) ::close(fd);
      localFiles_.waiting.pop_front();
      failAsMissing(request.object);
      continue;
    }
    const auto size = static_cast<uintmax_t>(status.st_size);
    if (localFiles_.open > 0 && localFiles_.bytes + size > kLocalBytesOpenPerPage) {
      ::close(fd);
      return;  // its turn comes when a stream ends
    }
    localFiles_.waiting.pop_front();
    ++localFiles_.open;
    localFiles_.bytes += size;
    if (!handedSource_) {
      // The reads that wait for the source's memory look again whenever it is given back.
      handedSource_ = webView().sourceAllowance();
      {
        MutexLock lock(handed_->mutex);
        handed_->allowance = handedSource_;
      }
      memoryListener_ =
          handedSource_->addMemoryListener([weak = std::weak_ptr<HandedBytes>(handed_)] {
            if (const std::shared_ptr<HandedBytes> handed = weak.lock()) {
              {
                MutexLock lock(handed->mutex);
                ++handed->givenBack;
              }
              handed->room.notifyAll();
            }
          });
    }
    // Read by the engine as the page takes it, on GIO's worker threads (a file's descriptor
    // is never pollable): nothing of it is read here.
    GInputStream* stream =
        exactLengthStream(g_unix_input_stream_new(fd, TRUE), size, pageId_, handed_);
    struct Closed {
      uint64_t page;
      uintmax_t size;
    };
    // The last reference may go on a worker thread: the count is mended on the main loop.
    g_object_weak_ref(
        G_OBJECT(stream),
        [](gpointer data, GObject*) {
          const Closed closed = *static_cast<Closed*>(data);
          delete static_cast<Closed*>(data);
          postToMainThread([closed] {
            const auto it = engine().pages.find(closed.page);
            if (it != engine().pages.end()) it->second->localFileClosed(closed.size);
          });
        },
        new Closed{pageId_, size});
    // Typed by the file's name where the name tells (the engine sniffs the rest: cached files
    // are named by a digest).
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(file->filename().c_str(), nullptr, 0, &uncertain);
    gchar* mime = uncertain || !type ? nullptr : g_content_type_get_mime_type(type);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    if (mime) webkit_uri_scheme_response_set_content_type(response, mime);
    // Never kept by the engine's caches: a later document asking for the same address is
    // answered by this check again, not from the memory of an earlier one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes them
    webkit_uri_scheme_request_finish_with_response(request.object, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_free(mime);
    g_free(type);
  }
}

namespace {

void confirmHanded(uint64_t page) {
  const auto it = engine().pages.find(page);
  if (it != engine().pages.end()) it->second->confirmHanded();
}

}  // namespace

void WebKitBackend::confirmHanded() {
  if (confirmingHanded_) return;  // its answer asks again
  uint64_t upTo = 0;
  {
    MutexLock lock(handed_->mutex);
    if (handed_->taken == handed_->handed) {
      handed_->confirming = false;
      return;
    }
    upTo = handed_->handed;
  }
  confirmingHanded_ = true;
  // Any question the page's process answers in turn will do: this one runs no page script, so
  // a page that loops only keeps its own files waiting.
  struct Asked {
    uint64_t page;
    uint64_t upTo;
  };
  webkit_web_view_can_execute_editing_command(
      view_, WEBKIT_EDITING_COMMAND_COPY, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GErrorHolder error;  // a process that ended took everything with it
        webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(source), result,
                                                           &error.error);
        const auto it = engine().pages.find(asked->page);
        if (it != engine().pages.end()) it->second->handedTaken(asked->upTo);
      },
      new Asked{pageId_, upTo});
}

void WebKitBackend::handedTaken(uint64_t upTo) {
  confirmingHanded_ = false;
  uint64_t back = 0;
  {
    MutexLock lock(handed_->mutex);
    if (upTo > handed_->taken) back = handed_->unreserve(upTo - handed_->taken);
    handed_->taken = std::max(handed_->taken, upTo);
  }
  giveBack(handedSource_, back);
  handed_->room.notifyAll();
  confirmHanded();
}

void WebKitBackend::localFileClosed(uintmax_t size) {
  --localFiles_.open;
  localFiles_.bytes -= size;
  openLocalFiles();
}

void WebKitBackend::startTimeout(double seconds) {
  if (seconds <= 0) return;
  timeoutTimer_ = RunLoop::main().addTimer(
      seconds, whileAlive(this, [this, expected = expectedURI_] { loadTimedOut(expected); }));
}

void WebKitBackend::cancelTimeout() {
  if (timeoutTimer_) RunLoop::main().cancelTimer(timeoutTimer_);
  timeoutTimer_ = 0;
}

void WebKitBackend::loadTimedOut(const std::string& uri) {
  timeoutTimer_ = 0;
  if (expectedURI_.empty() || uri != expectedURI_) return;
  abandon();
  webkit_web_view_stop_loading(view_);
  didFailLoad(
      HttpError{HttpError::Code::kTimedOut, "The page did not load in time: " + uri}.toError());
}

void WebKitBackend::stopLoading() {
  // The engine reports the stopped load late (as failed, then finished): nothing of it may
  // reach the delegate.
  abandon();
  webkit_web_view_stop_loading(view_);
}

String WebKitBackend::evaluateScript(const String& script) {
  // Before its first page a view has no document: script there answers nothing, at once (the
  // engine would hold it until a page loads, or its process has started).
  if (!hasDocument_) return {};
  if (engine().answering > 0) {
    // Waiting here would wait on the web process that waits on us: the script runs once the
    // call has been answered, and its result is lost.
    consoleLogf("web engine: script asked for inside a page's call runs after it (%.60s)",
                toUtf8(script).c_str());
    postToMainThread(whileAlive(this, [this, script] { evaluateScript(script); }));
    return {};
  }
  // This page or another of its process has not answered an evaluation yet (its script is
  // busy, or loops until the process ends it): asking again would only wait again. So views
  // asked one after another while one page loops cost one wait in all, not one each.
  if (processBusy()) return {};
  struct Evaluation {
    bool done = false;
    String result;
    std::function<void()> late;  // set when the wait gave up
  };
  // The reply may come after the wait gave up: it then finds the evaluation alone.
  auto* pending = new std::shared_ptr<Evaluation>(std::make_shared<Evaluation>());
  std::shared_ptr<Evaluation> evaluation = *pending;
  const std::string text = toUtf8(script);
  webkit_web_view_evaluate_javascript(
      view_, text.data(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Evaluation>> owner(
            static_cast<std::shared_ptr<Evaluation>*>(data));
        Evaluation& evaluation = **owner;
        GErrorHolder error;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                     result, &error.error);
        if (value) {
          if (jsc_value_is_string(value) || jsc_value_is_number(value) ||
              jsc_value_is_boolean(value)) {
            char* converted = jsc_value_to_string(value);
            evaluation.result = stringFromUtf8(converted);
            g_free(converted);
          }
          g_object_unref(value);
        }
        evaluation.done = true;
        if (evaluation.late) evaluation.late();
      },
      pending);
  // Only GLib's sources run meanwhile (the bridge's socket among them, so page script may
  // call back into native code); the engine's events queue work for the outer loop. The wait
  // is a frame or two: a page's script never holds the main loop longer, whatever it does.
  Clock& clock = RunLoop::main().clock();
  const double wait = webView().session() == WebViewSession::kClient
                          ? engine().clientEvaluationTimeout
                          : engine().evaluationTimeout;
  const double deadline = clock.monotonic() + wait;
  while (!evaluation->done) {
    const double left = deadline - clock.monotonic();
    if (left <= 0) {
      consoleLogf("web engine: a script did not answer within %g s; it answers nothing (%.60s)",
                  wait, text.c_str());
      ++unanswered_;
      evaluation->late = whileAlive(this, [this] { --unanswered_; });
      return {};
    }
    GlibLoop::main().iterate(static_cast<int>(left * 1000) + 1);
  }
  return evaluation->result;
}

void WebKitBackend::windowScriptObjectsChanged(const String&) {
  // A page defines its objects as it starts; one set or removed later is mirrored into the
  // page shown.
  if (webkit_web_view_get_uri(view_) == nullptr) return;
  evaluateScript(u"window.__ombrixBridge && window.__ombrixBridge.refresh()");
}

String WebKitBackend::answerBridge(const Value& request) {
  // A page calling us has a document, though the engine's word that its load committed may
  // still be on its way: script asked of this view meanwhile must not be dropped.
  hasDocument_ = true;
  // [object, kind, name, arguments]
  const String& kind = request[1].string();
  if (kind == u"names") {
    // Every window object with the names it answers as properties.
    Array objects;
    for (const auto& [name, object] : webView().windowScriptObjects()) {
      Array properties;
      for (String& property : object->scriptPropertyNames())
        properties.emplace_back(std::move(property));
      objects.push_back(Value::array({Value(name), Value(std::move(properties))}));
    }
    return scriptValueText(Value(std::move(objects)));
  }
  const std::shared_ptr<ScriptObject> object = webView().windowScriptObject(request[0].string());
  if (!object) return scriptValueText(Value());
  const String& name = request[2].string();
  if (kind == u"get") return scriptValueText(object->scriptProperty(name));
  if (kind == u"call")
    return scriptValueText(object->invokeScriptMethod(name, request[3].arrayValue()));
  return scriptValueText(Value());
}

bool WebKitBackend::processBusy() const {
  // The views of a session are related to one anchor and so share its web process.
  const WebViewSession session = webView().session();
  for (const auto& [id, page] : engine().pages)
    if (page->unanswered_ > 0 && page->webView().session() == session) return true;
  return false;
}

std::shared_ptr<Image> WebKitBackend::snapshot() {
  if (processBusy()) return nullptr;
  fitToView();
  struct Shot {
    bool done = false;
    CairoSurfacePtr surface;
  };
  auto* pending = new std::shared_ptr<Shot>(std::make_shared<Shot>());
  std::shared_ptr<Shot> shot = *pending;
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> owner(static_cast<std::shared_ptr<Shot>*>(data));
        GErrorHolder error;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error.error);
        (*owner)->surface.reset(surface);
        (*owner)->done = true;
      },
      pending);
  Clock& clock = RunLoop::main().clock();
  const double deadline = clock.monotonic() + kSnapshotWait;
  while (!shot->done && clock.monotonic() < deadline)
    GlibLoop::main().iterate(static_cast<int>((deadline - clock.monotonic()) * 1000) + 1);
  if (!shot->surface) return nullptr;
  return Image::adoptSurface(std::move(shot->surface));
}

// --- The engine's signals: each queues its work for the main loop, so that none reaches
// the delegate in the middle of an evaluation or of another delegate call.

gboolean WebKitBackend::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  GObjectRef<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  auto* backend = static_cast<WebKitBackend*>(self);
  postToMainThread(whileAlive(backend, [backend, held] { backend->decidePolicy(held); }));
  return TRUE;
}

void WebKitBackend::decidePolicy(GObjectRef<WebKitPolicyDecision> decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision.object));
  WebKitURIRequest* engineRequest = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(engineRequest);
  const auto type =
      static_cast<WebViewNavigationType>(webkit_navigation_action_get_navigation_type(action));
  if (uri == "about:srcdoc") {
    // Only a frame's inline text loads at this address, never the page itself: the frame
    // loads as the engine does, and the delegate, which is asked about the page's loads, is
    // not asked.
    webkit_policy_decision_use(decision.object);
    return;
  }
  if (!againURI_.empty() && uri == againURI_) {
    // A page asked again after its process ended: allowed when it was first asked.
    againURI_.clear();
    textLoadAddress_.reset();
    webkit_policy_decision_use(decision.object);
    return;
  }
  const bool ours = !expectedURI_.empty() && uri == expectedURI_;
  if (ours && posting_ == Posting::kPageShown && type == WebViewNavigationType::FormSubmitted) {
    // The posting page's form: the load the delegate has already allowed.
    posting_ = Posting::kSubmitted;
    webkit_policy_decision_use(decision.object);
    return;
  }
  std::optional<URL> url;
  if (textLoadAddress_ && uri == textLoadURI_) {
    url = std::move(textLoadAddress_);
    textLoadAddress_.reset();
  } else {
    url = URL::parse(fromUtf8(uri));
  }
  if (!url) {
    webkit_policy_decision_ignore(decision.object);
    return;
  }
  WebRequest request(*url);
  if (ours && posting_ == Posting::kAsking && request_) {
    // The posting page stands for the posted request: the delegate is asked about that.
    request = *request_;
    posting_ = Posting::kPageShown;
  } else {
    if (const char* method = webkit_uri_request_get_http_method(engineRequest))
      request.method = method;
    request.userGesture = webkit_navigation_action_is_user_gesture(action);
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(engineRequest)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, headers);
      const char* name;
      const char* value;
      while (soup_message_headers_iter_next(&it, &name, &value)) request.headers.add(name, value);
    }
  }
  // Only a view that posts a form itself needs its body: any other's is posted by the engine,
  // which holds it, and nothing of it is read here.
  if (isPost(request.method) && webView().sendsFormsItself() &&
      (type == WebViewNavigationType::FormSubmitted ||
       type == WebViewNavigationType::FormResubmitted))
    return readFormBody(std::move(decision), std::move(request), type, uri);
  decideNavigation(decision, request, type, uri);
}

void WebKitBackend::readFormBody(GObjectRef<WebKitPolicyDecision> decision, WebRequest request,
                                 WebViewNavigationType type, const std::string& uri) {
  if (formRead_ && formRead_->serial == loadSerial_) {
    // One body at a time a view: a page that sends form after form waits for the answer to the
    // first, and the others are not sent.
    consoleLogf("web engine: a form to %s is not sent: another form of the page is being read",
                uri.c_str());
    webkit_policy_decision_ignore(decision.object);
    return;
  }
  // One the view has asked a load since is not wanted any more.
  endFormRead(nullptr);
  // The engine tells a form's address, method and header fields, never its body: the form world
  // of its document gives the body the page built. Until it is read the decision waits.
  const std::string contentType(request.headers.get("Content-Type").value_or(""));
  formRead_ = std::make_unique<FormRead>(std::move(decision), std::move(request));
  formRead_->id = ++formReads_;
  formRead_->type = type;
  formRead_->uri = uri;
  formRead_->serial = loadSerial_;
  formRead_->source = webView().sourceAllowance();
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "action", "s", uri.c_str());
  g_variant_dict_insert(&arguments, "type", "s", contentType.c_str());
  // At most kMaxFormBodyBytes (32 MiB) a body, files counted by their size before any is read.
  g_variant_dict_insert(&arguments, "limit", "d", static_cast<double>(kMaxFormBodyBytes));
  callFormWorld(view_, "return await __ombrixFormBody(action, type, limit);",
                g_variant_dict_end(&arguments), formRead_->source,
                whileAlive(this, [this, id = formRead_->id](std::optional<std::string> answer) {
                  formBodyMeasured(id, answer);
                }));
}

void WebKitBackend::formBodyMeasured(uint64_t id, const std::optional<std::string>& answer) {
  FormRead* read = formRead(id);
  if (!read) return;
  // A load asked for meanwhile replaces the page that sent the form: the delegate would judge
  // it as that load's.
  if (read->serial != loadSerial_) return endFormRead(nullptr);
  // The type, a line break and the body's length.
  const size_t line = answer ? answer->find('\n') : std::string::npos;
  const std::string length = line == std::string::npos ? "" : answer->substr(line + 1);
  char* end = nullptr;
  const unsigned long long size = length.empty() ? 0 : std::strtoull(length.c_str(), &end, 10);
  if (length.empty() || *end != '\0' || size > kMaxFormBodyBytes)
    return endFormRead("cannot be read");
  if (!read->source->reserveMemory(size)) {
    read->source->noteRefused("a form's body", "over its memory");
    return endFormRead("is over its source's memory");
  }
  read->reserved = size;
  read->size = static_cast<size_t>(size);
  read->request.body.reserve(read->size);
  read->request.headers.set("Content-Type", answer->substr(0, line));
  read->request.headers.remove("Content-Length");
  askFormPiece();
}

void WebKitBackend::askFormPiece() {
  FormRead& read = *formRead_;
  if (read.request.body.size() == read.size) {
    // Read whole: the delegate is asked, and the bytes are let go once it has its copy.
    const std::unique_ptr<FormRead> done = std::move(formRead_);
    decideNavigation(done->decision, done->request, done->type, done->uri);
    return;
  }
  // Each piece in the source's turn: a page posting form after form waits for the source's
  // time like any other work of it.
  const bool queued = read.source->runInTurn(
      whileAlive(this,
                 [this, id = read.id] {
                   FormRead* read = formRead(id);
                   if (!read) return;
                   const size_t from = read->request.body.size();
                   GVariantDict arguments;
                   g_variant_dict_init(&arguments, nullptr);
                   g_variant_dict_insert(&arguments, "from", "d", static_cast<double>(from));
                   g_variant_dict_insert(&arguments, "length", "d",
                                         static_cast<double>(kFormBodyPiece));
                   callFormWorld(view_, "return __ombrixFormPiece(from, length);",
                                 g_variant_dict_end(&arguments), read->source,
                                 whileAlive(this, [this, id](std::optional<std::string> piece) {
                                   formPieceArrived(id, piece);
                                 }));
                 }),
      "a form's body");
  if (!queued) endFormRead("waits past its source's allowance");
}

void WebKitBackend::formPieceArrived(uint64_t id, const std::optional<std::string>& piece) {
  FormRead* read = formRead(id);
  if (!read) return;
  if (read->serial != loadSerial_) return endFormRead(nullptr);
  const size_t expected = std::min(kFormBodyPiece, read->size - read->request.body.size());
  bool whole = false;
  if (piece && piece->size() <= (expected + 2) / 3 * 4) {
    const SourceAllowance::TimeCharge charge(*read->source);
    gsize size = 0;
    guchar* bytes = g_base64_decode(piece->c_str(), &size);
    whole = size == expected;
    if (whole) read->request.body.insert(read->request.body.end(), bytes, bytes + size);
    g_free(bytes);
  }
  if (!whole) return endFormRead("cannot be read");
  askFormPiece();
}

void WebKitBackend::endFormRead(const char* why) {
  const std::unique_ptr<FormRead> read = std::move(formRead_);
  if (!read) return;
  if (why) {
    consoleLogf("web engine: the body of a form to %s %s: it is not sent", read->uri.c_str(), why);
    if (read->serial == loadSerial_ && read->uri == expectedURI_) abandon();
  }
  webkit_policy_decision_ignore(read->decision.object);
  // The page's copy goes too (a page gone since has none).
  webkit_web_view_call_async_javascript_function(view_, "__ombrixFormDrop();", -1, nullptr,
                                                 kFormWorld, nullptr, nullptr, nullptr, nullptr);
}

void WebKitBackend::decideNavigation(const GObjectRef<WebKitPolicyDecision>& decision,
                                     WebRequest& request, WebViewNavigationType type,
                                     const std::string& uri) {
  const URL asked = request.url;
  if (!shouldStartLoad(request, type)) {
    // A refused load of ours ends here, unreported, like a stopped one.
    if (uri == expectedURI_) abandon();
    webkit_policy_decision_ignore(decision.object);
    return;
  }
  if (request.url.absoluteString() != asked.absoluteString()) {
    // The delegate sent the page elsewhere.
    webkit_policy_decision_ignore(decision.object);
    loadRequest(request);
    return;
  }
  webkit_policy_decision_use(decision.object);
}

void WebKitBackend::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  const char* uri = webkit_web_view_get_uri(view);
  auto* backend = static_cast<WebKitBackend*>(self);
  // Known at once, not on the outer loop's turn: an evaluation waiting now asks it, and the
  // engine's next request for a served file is the new document's.
  if (event == WEBKIT_LOAD_STARTED) backend->askedSinceStart_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    backend->hasDocument_ = true;
    ++backend->commits_;
    // With a load asked since the last one started, the engine's address is that load's, not
    // the committed document's: that document gets no served file.
    backend->committedURI_ = uri && !backend->askedSinceStart_ ? uri : "";
  }
  postToMainThread(whileAlive(
      backend, [backend, event, uri = std::string(uri ? uri : ""), serial = backend->loadSerial_] {
        backend->loadChanged(event, uri, serial);
      }));
}

void WebKitBackend::loadChanged(WebKitLoadEvent event, const std::string& uri, uint64_t serial) {
  if (serial != loadSerial_) return;  // a load replaced since
  if (event == WEBKIT_LOAD_FINISHED && swallowFinish_ == serial) {
    swallowFinish_.reset();
    return;
  }
  // A load the page started itself (a link, a form, script) when none of ours is under way;
  // not the late start of one that was stopped.
  if (event == WEBKIT_LOAD_STARTED && expectedURI_.empty() && uri != endedURI_) expect(uri);
  // The engine may not know the address yet when the start is reported: such an event is the
  // current load's.
  if (!uri.empty() && uri != expectedURI_) {
    // A redirect of the load under way moves it to its new address.
    if (event != WEBKIT_LOAD_REDIRECTED || !startReported_) return;
    expectedURI_ = uri;
  }
  // The posting page's own commit and finish are not the load's; the form's commit is.
  if (posting_ != Posting::kNone && event == WEBKIT_LOAD_FINISHED) return;
  if (posting_ != Posting::kNone && event == WEBKIT_LOAD_COMMITTED) {
    if (posting_ != Posting::kSubmitted) return;
    posting_ = Posting::kNone;
  }
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      if (startReported_) return;
      startReported_ = true;
      didStartLoad();
      return;
    case WEBKIT_LOAD_FINISHED:
      expect({});
      if (webView().detectsPhoneNumbers())
        evaluateScript(fromUtf8(WebView::phoneNumberLinkScript()));
      didFinishLoad();
      return;
    case WEBKIT_LOAD_COMMITTED:
      cancelTimeout();  // the answer has begun
      return;
    case WEBKIT_LOAD_REDIRECTED:
      return;
  }
}

gboolean WebKitBackend::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                     gpointer self) {
  // A stopped, refused or replaced load fails as cancelled (or interrupted): no failure to
  // report, and the finish the engine reports after it is not the current load's.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  if (cancelled) {
    auto* backend = static_cast<WebKitBackend*>(self);
    postToMainThread(whileAlive(backend, [backend, serial = backend->loadSerial_] {
      // The posting page gives way to its form: its finish, if one comes, is passed over
      // anyway.
      if (backend->posting_ == Posting::kNone) backend->swallowFinish_ = serial;
    }));
    return TRUE;
  }
  // The engine gives one text: the description; no failure reason repeats it.
  Error failure(stringFromUtf8(g_quark_to_string(error->domain)), error->code,
                stringFromUtf8(error->message));
  // A page of the network that failed while no network is reachable: the platform's own
  // not-connected failure, as the HTTP client reports it (a page of this machine or its link
  // keeps its own).
  const std::string address = uri ? uri : "";
  const std::optional<HttpUrl> page = HttpUrl::parse(address);
  if ((address.starts_with("http:") || address.starts_with("https:")) &&
      (!page || HttpError::needsNetwork(page->host)) && !HttpError::networkIsReachable())
    failure = HttpError::notConnected().toError();
  auto* backend = static_cast<WebKitBackend*>(self);
  postToMainThread(whileAlive(
      backend, [backend, uri = std::string(uri ? uri : ""), failure,
                serial = backend->loadSerial_] { backend->loadFailed(uri, failure, serial); }));
  return TRUE;  // no error page
}

void WebKitBackend::loadFailed(const std::string& uri, const Error& error, uint64_t serial) {
  if (serial != loadSerial_ || expectedURI_.empty() || uri != expectedURI_) return;
  swallowFinish_ = serial;  // the engine reports the failed load finished too
  expect({});
  didFailLoad(error);
}

gboolean WebKitBackend::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Nobody can answer a dialog here: it is logged and closed as if cancelled.
  consoleLogf("web page dialog: %s", webkit_script_dialog_get_message(dialog));
  return TRUE;
}

void WebKitBackend::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
  auto* backend = static_cast<WebKitBackend*>(self);
  const char* uri = webkit_web_view_get_uri(backend->view_);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)  // not when this process ended it
    consoleLogf("web engine: the page's process ended (reason %d): %s", static_cast<int>(reason),
                uri ? uri : "(no page)");
  const bool hadPage = backend->hasDocument_ || !backend->expectedURI_.empty();
  // Its document is gone: script there answers nothing until another commits.
  backend->hasDocument_ = false;
  backend->committedURI_.clear();
  ++backend->commits_;
  postToMainThread(
      whileAlive(backend, [backend, reason, hadPage] { backend->processEnded(reason, hadPage); }));
}

void WebKitBackend::processEnded(WebKitWebProcessTerminationReason reason, bool hadPage) {
  if (!hadPage) return;
  const bool loading = !expectedURI_.empty();
  // A process this one ended on purpose is not started again for it.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && loadAgain_ && !engine().ending) {
    const std::function<void()> again = std::exchange(loadAgain_, nullptr);
    const bool started = loading && startReported_;
    consoleLogf("web engine: the page is loaded again");
    again();
    loadAgain_ = nullptr;
    againURI_ = expectedURI_;
    // A load under way goes on in the new process: its start is not reported twice.
    startReported_ = started;
    return;
  }
  // Shown blank from now on, or never shown: its owner hears of it as of any failed page, and
  // says it as it does.
  if (loading) expect({});
  didFailLoad(Error(u"WebKitWebProcessTerminated", static_cast<int32_t>(reason),
                    u"the page's process ended"));
}

}  // namespace platform
