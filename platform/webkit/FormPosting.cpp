#include "platform/webkit/FormPosting.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

#include "platform/foundation/Console.h"
#include "platform/foundation/MarkupEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"

namespace platform {

namespace {

// The page is UTF-8 text: what is not well-formed UTF-8 would read as U+FFFD there anyway.
void appendFormMarkup(std::string& out, std::string_view text) {
  out += toUtf8(escapeMarkup(fromUtf8(text)));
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

// The most of a form's body one answer of its page brings (as base64, a third more): making its
// text and its bytes here is one short piece of main-loop work.
constexpr size_t kFormBodyPiece = 1024 * 1024;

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
        OMBRIX_CHECK_MAIN_THREAD();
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

}  // namespace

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

bool isPost(std::string_view method) {
  return method.size() == 4 && (method[0] | 0x20) == 'p' && (method[1] | 0x20) == 'o' &&
         (method[2] | 0x20) == 's' && (method[3] | 0x20) == 't';
}

std::string postingPage(const std::string& action, bool urlEncoded,
                        const std::vector<FormField>& fields) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>";
  html += "<form method=\"post\" accept-charset=\"utf-8\" enctype=\"";
  html += urlEncoded ? "application/x-www-form-urlencoded" : "multipart/form-data";
  html += "\" action=\"";
  appendFormMarkup(html, action);
  html += "\">";
  for (const FormField& field : fields) {
    if (field.name.empty()) {
      consoleLogf("web engine: a part without a name is not posted (%zu bytes)",
                  field.value.size());
      continue;
    }
    html += field.filename ? "<input type=\"file\" name=\"" : "<input type=\"hidden\" name=\"";
    appendFormMarkup(html, field.name);
    if (field.filename) {
      static constexpr char kHex[] = "0123456789abcdef";
      html += "\" data-filename=\"";
      appendFormMarkup(html, *field.filename);
      html += "\" data-type=\"";
      appendFormMarkup(html, field.contentType);
      html += "\" data-bytes=\"";
      for (const char c : field.value) {
        html += kHex[static_cast<uint8_t>(c) >> 4];
        html += kHex[static_cast<uint8_t>(c) & 15];
      }
    } else {
      html += "\" value=\"";
      appendFormMarkup(html, field.value);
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

FormBodyReader::FormBodyReader(Owner& owner, WebView& view, WebKitWebView* engineView)
    : owner_(owner), webView_(view), view_(engineView) {}

FormBodyReader::~FormBodyReader() {
  OMBRIX_CHECK_MAIN_THREAD();
}

FormRead* FormBodyReader::formRead(uint64_t id) const {
  return formRead_ && formRead_->id == id ? formRead_.get() : nullptr;
}

void FormBodyReader::readFormBody(GObjectRef<WebKitPolicyDecision> decision, WebRequest request,
                                  WebViewNavigationType type, const std::string& uri) {
  OMBRIX_CHECK_MAIN_THREAD();
  // One body at a time a view: the page's newer submission takes the place of one still being
  // read, as it does in the engine (whose navigation under way the newer one replaces), and one
  // the view has asked a load since is not wanted any more. Its bytes go now.
  endFormRead(nullptr);
  // The engine tells a form's address, method and header fields, never its body: the form world
  // of its document gives the body the page built. Until it is read the decision waits.
  const std::string contentType(request.headers.get("Content-Type").value_or(""));
  formRead_ = std::make_unique<FormRead>(std::move(decision), std::move(request));
  formRead_->id = ++formReads_;
  formRead_->type = type;
  formRead_->uri = uri;
  formRead_->serial = owner_.loadSerial();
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

void FormBodyReader::loadStarted() {
  OMBRIX_CHECK_MAIN_THREAD();
  endFormRead(nullptr);
}

void FormBodyReader::formBodyMeasured(uint64_t id, const std::optional<std::string>& answer) {
  OMBRIX_CHECK_MAIN_THREAD();
  FormRead* read = formRead(id);
  if (!read) return;
  // A load asked for meanwhile replaces the page that sent the form: the delegate would judge
  // it as that load's.
  if (read->serial != owner_.loadSerial()) return endFormRead(nullptr);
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

void FormBodyReader::askFormPiece() {
  FormRead& read = *formRead_;
  if (read.request.body.size() == read.size) {
    // Read whole: the delegate is asked, and the bytes are let go once it has its copy.
    const std::unique_ptr<FormRead> done = std::move(formRead_);
    owner_.decideNavigation(done->decision, done->request, done->type, done->uri);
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

void FormBodyReader::formPieceArrived(uint64_t id, const std::optional<std::string>& piece) {
  OMBRIX_CHECK_MAIN_THREAD();
  FormRead* read = formRead(id);
  if (!read) return;
  if (read->serial != owner_.loadSerial()) return endFormRead(nullptr);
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

void FormBodyReader::endFormRead(const char* why) {
  const std::unique_ptr<FormRead> read = std::move(formRead_);
  if (!read) return;
  if (why) {
    consoleLogf("web engine: the body of a form to %s %s: it is not sent", read->uri.c_str(), why);
    if (read->serial == owner_.loadSerial()) owner_.formNotSent(read->uri);
  }
  webkit_policy_decision_ignore(read->decision.object);
  // The page's copy goes too (a page gone since has none).
  webkit_web_view_call_async_javascript_function(view_, "__ombrixFormDrop();", -1, nullptr,
                                                 kFormWorld, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace platform
