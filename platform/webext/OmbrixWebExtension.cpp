// The web process's half of the page bridge. Loaded by the engine into every web process; it
// gives page script one native function that sends a request to the client over the local
// socket the client named (giving first the key the client handed this process alone), and
// waits for the answer, so that window script objects answer synchronously. Everything else
// (which objects exist, how values are written) is in the script below and in the client.
//
// Built on its own, without sanitizers and without the client's libraries: it runs inside
// the engine's process.
//
// It also gives the process's script a limit of time at one go, through the engine's own
// watchdog (exported by its library, declared in no installed header).
#include <JavaScriptCore/JSContextRef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                    bool (*shouldTerminate)(JSContextRef, void*),
                                                    void* context);

namespace {

std::string gAddress;  // the client's abstract socket name
std::string gKey;      // what the client's bridge wants first on a connection
int gSocket = -1;
double gScriptRunLimit = 0;  // seconds; 0: none

// Page script's side: value text, window objects as proxies, and refresh() for objects that
// come and go after the page started. Values: u n t f, d<number>; s<count>:<text>,
// a<count>:<items>. Which page asks is not the script's to say: the native function of each
// page carries its id (page script can rewrite any built-in this script uses).
constexpr char kBridgeScript[] = R"JS(
(function (send) {
  function enc(v) {
    switch (typeof v) {
      case 'undefined': return 'u';
      case 'boolean': return v ? 't' : 'f';
      case 'number': return 'd' + v + ';';
      case 'string': return 's' + v.length + ':' + v;
      case 'object':
        if (v === null) return 'n';
        if (Array.isArray(v)) {
          let s = 'a' + v.length + ':';
          for (const item of v) s += enc(item);
          return s;
        }
    }
    return 'u';
  }
  function dec(t) {
    let i = 0;
    function upTo(end) {
      const j = t.indexOf(end, i);
      if (j < 0) throw new Error('bad bridge answer');
      const s = t.substring(i, j);
      i = j + 1;
      return s;
    }
    function one() {
      switch (t[i++]) {
        case 'u': return undefined;
        case 'n': return null;
        case 't': return true;
        case 'f': return false;
        case 'd': return Number(upTo(';'));
        case 's': { const n = +upTo(':'); const s = t.substr(i, n); i += n; return s; }
        case 'a': {
          const n = +upTo(':'), a = [];
          for (let k = 0; k < n; ++k) a.push(one());
          return a;
        }
      }
      throw new Error('bad bridge answer');
    }
    return one();
  }
  function ask(object, kind, name, args) {
    const answer = send(enc([object, kind, name, args]));
    return answer === null ? undefined : dec(answer);
  }
  const defined = new Set();
  function define(object, properties) {
    const props = new Set(properties);
    window[object] = new Proxy({}, {
      get(target, key) {
        if (typeof key !== 'string') return undefined;
        if (props.has(key)) return ask(object, 'get', key, []);
        return function () { return ask(object, 'call', key, Array.prototype.slice.call(arguments)); };
      }
    });
    defined.add(object);
  }
  function refresh() {
    const now = new Set();
    for (const [object, properties] of ask('', 'names', '', [])) {
      define(object, properties);
      now.add(object);
    }
    for (const object of defined) {
      if (!now.has(object)) { delete window[object]; defined.delete(object); }
    }
  }
  Object.defineProperty(window, '__ombrixBridge', { value: { refresh } });
  refresh();
})
)JS";

bool sendAll(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(gSocket, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool receiveAll(char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(gSocket, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void disconnect() {
  if (gSocket >= 0) ::close(gSocket);
  gSocket = -1;
}

bool connectToClient() {
  if (gSocket >= 0) return true;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (gAddress.size() + 1 > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + 1, gAddress.data(), gAddress.size());
  const socklen_t size =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + gAddress.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
    ::close(fd);
    return false;
  }
  gSocket = fd;
  if (!sendAll(gKey.data(), gKey.size())) {
    disconnect();
    return false;
  }
  return true;
}

// send(request) → the answer's text, or null when the client cannot be reached. Each
// message: its length (4 bytes), the asking page's id (8 bytes), the request's text.
char* sendToClient(const char* request, gpointer pageId) {
  if (!request || !connectToClient()) return nullptr;
  const size_t length = std::strlen(request);
  if (length > 64u * 1024 * 1024) return nullptr;
  const uint32_t header = static_cast<uint32_t>(8 + length);
  char lengthBytes[4];
  std::memcpy(lengthBytes, &header, 4);
  char pageBytes[8];
  std::memcpy(pageBytes, pageId, 8);
  uint32_t answerLength = 0;
  if (!sendAll(lengthBytes, 4) || !sendAll(pageBytes, 8) || !sendAll(request, length) ||
      !receiveAll(lengthBytes, 4)) {
    disconnect();
    return nullptr;
  }
  std::memcpy(&answerLength, lengthBytes, 4);
  if (answerLength > 64u * 1024 * 1024) {
    disconnect();
    return nullptr;
  }
  char* answer = static_cast<char*>(g_malloc(answerLength + 1));
  if (!receiveAll(answer, answerLength)) {
    g_free(answer);
    disconnect();
    return nullptr;
  }
  answer[answerLength] = '\0';
  return answer;
}

// A script that runs past the limit at one go (a loop) is ended by the engine's own watchdog,
// here in the page's process: the page stays, and the other pages of the process, which
// wait while it runs, go on. The limit is the process's (one for all its pages and worlds).
void limitScriptRuns(WebKitFrame* frame) {
  static bool limited = false;
  if (limited || !(gScriptRunLimit > 0)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!global) return;
  JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(global), gScriptRunLimit, nullptr, nullptr);
  limited = true;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer) {
  limitScriptRuns(frame);
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* pageId = g_new(guint64, 1);
  *pageId = webkit_web_page_get_id(page);
  JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(sendToClient), pageId,
                                          g_free, G_TYPE_STRING, 1, G_TYPE_STRING);
  JSCValue* install = jsc_context_evaluate(context, kBridgeScript, -1);
  if (install && jsc_value_is_function(install)) {
    JSCValue* result = jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (result) g_object_unref(result);
  }
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_warning("page bridge: %s", jsc_exception_get_message(exception));
    jsc_context_clear_exception(context);
  }
  if (install) g_object_unref(install);
  g_object_unref(send);
  g_object_unref(context);
}

// No page loads a file by its path (the engine already refuses most such loads by origin):
// the client's own files reach pages through the local-folder scheme, by folder.
gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  return uri && g_ascii_strncasecmp(uri, "file:", 5) == 0;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  // (bridge address, bridge key, seconds a script may run at one go)
  auto* given = const_cast<GVariant*>(data);
  if (given && g_variant_is_of_type(given, G_VARIANT_TYPE("(ssd)"))) {
    const char* address = nullptr;
    const char* key = nullptr;
    g_variant_get(given, "(&s&sd)", &address, &key, &gScriptRunLimit);
    gAddress = address;
    gKey = key;
  }
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
