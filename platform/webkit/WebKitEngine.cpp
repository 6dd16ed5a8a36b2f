#include "platform/webkit/WebKitEngine.h"

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/ProgramFiles.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"
#include "platform/webkit/BridgeSocket.h"
#include "platform/webkit/CookieJarMirror.h"
#include "platform/webkit/GlibLoop.h"
#include "platform/webkit/ScriptValueText.h"
#include "platform/webkit/ServedFiles.h"
#include "platform/webkit/WebKitPage.h"

namespace platform {

namespace {

struct EngineState {
  bool tried = false;
  bool started = false;
  double scriptRunLimit = WebKitEngineOptions{}.scriptRunLimit;
  WebKitWebContext* context = nullptr;
  std::string bridgeAddress;  // abstract socket name, without the leading NUL
  std::string bridgeKey;      // what a web process gives the bridge first
  int listenFd = -1;
  // The pages, their waits and their anchors. The client's session's cookie jar is kept one
  // with the client's jar of the HTTP client; the apart anchor's ephemeral session's with the
  // SDKs' jar.
  WebKitPages pages;
};

EngineState& engine() {
  static EngineState state;
  return state;
}

// --- The bridge: each message the socket reads is a call of a page's script.

// Each message: the asking page's id (8 bytes, set by the web process, not by page script),
// then the request's text. A page reaches only its own view's objects.
// A string answer (a page's query, megabytes of JSON) is handed over as it is held, converted
// to the page's UTF-8 a slice a turn; any other as its whole text.
void replyBridgeValue(const BridgeReply& reply, Value value) {
  if (value.isString()) {
    std::string head = "s" + std::to_string(value.string().size()) + ":";
    return reply(std::move(head), std::move(value));
  }
  reply(toUtf8(scriptValueText(value)), Value());
}

void answerBridgeRequest(const std::string& message, BridgeReply reply) {
  if (message.size() < 8) return replyBridgeValue(reply, Value());
  uint64_t page;
  std::memcpy(&page, message.data(), 8);
  const auto request = valueFromScriptText(fromUtf8(std::string_view(message).substr(8)));
  if (!request || !request->isArray() || request->count() != 4)
    return replyBridgeValue(reply, Value());
  const auto it = engine().pages.byId.find(page);
  if (it == engine().pages.byId.end()) return replyBridgeValue(reply, Value());
  // Counted until answered, however late: the page's process waits for it meanwhile.
  struct Answering {
    Answering() { ++engine().pages.answering; }
    ~Answering() { engine().pages.answered(); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;
  };
  it->second->answerBridge(
      *request,
      ScriptResponder([reply = std::move(reply), answering = std::make_shared<Answering>()](
                          Value value) { replyBridgeValue(reply, std::move(value)); }));
}

void onInitializeWebExtensions(WebKitWebContext* context, gpointer directory) {
  webkit_web_context_set_web_extensions_directory(context, static_cast<const char*>(directory));
  // The bridge's address and key, and how long a page's script may run at one go. The engine
  // hands this to each web process over its own channel: the key is in no path, name,
  // environment or command line another process could read.
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ssd)", engine().bridgeAddress.c_str(), engine().bridgeKey.c_str(),
                             engine().scriptRunLimit));
}

// The module's folder: an installed client's (PREFIX/lib/ombrix/webext for PREFIX/bin/ombrix),
// or the build folder's for a program run from the build folder, never the other. Missing, it
// is said, and pages go without the bridge.
std::string defaultExtensionDirectory() {
  const ProgramFile module = findProgramFile(
      "the page bridge's module", runningProgram(), "lib/ombrix/webext/libombrix-webext.so",
      OMBRIX_BUILD_DIR, OMBRIX_WEBEXT_BUILD_DIR "/libombrix-webext.so");
  if (!module.found) consoleLogf("web engine: %s", module.missing.c_str());
  return module.path.parent_path().string();
}

}  // namespace

// --- The engine

bool WebKitEngine::start(const WebKitEngineOptions& options) {
  OMBRIX_CHECK_MAIN_THREAD();
  EngineState& state = engine();
  if (state.tried) return state.started;
  state.tried = true;
  state.pages.evaluationTimeout = options.evaluationTimeout;
  state.pages.clientEvaluationTimeout = options.clientEvaluationTimeout;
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
  if (!listenForBridge(state.bridgeAddress, state.bridgeKey, state.listenFd, answerBridgeRequest)) {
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
  webkit_web_context_register_uri_scheme(state.context, localScheme.c_str(), ServedFiles::onRequest,
                                         nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
  // Not CORS-enabled: no other origin reads a served file's bytes.
  webkit_security_manager_register_uri_scheme_as_secure(security, localScheme.c_str());
  state.pages.anchor = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(state.context));
  g_object_ref_sink(state.pages.anchor);
  // Same context (the served folders' scheme, the bridge), session of its own.
  state.pages.apartAnchor = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "is-ephemeral", TRUE, nullptr));
  g_object_ref_sink(state.pages.apartAnchor);
  CookieJarMirror::start(webkit_website_data_manager_get_cookie_manager(
                             webkit_web_context_get_website_data_manager(state.context)),
                         CookieJar::kClient);
  // The SDKs' requests share their views' session, as on the device, and never the client's.
  CookieJarMirror::start(webkit_website_data_manager_get_cookie_manager(
                             webkit_web_view_get_website_data_manager(state.pages.apartAnchor)),
                         CookieJar::kSdk);
  g_signal_connect_data(
      state.context, "initialize-web-extensions", G_CALLBACK(onInitializeWebExtensions),
      g_strdup(directory.c_str()), [](gpointer data, GClosure*) { g_free(data); },
      GConnectFlags(0));
  state.started = true;
  return true;
}

bool WebKitEngine::started() {
  OMBRIX_CHECK_MAIN_THREAD();
  return engine().started;
}

void WebKitEngine::endingRun() {
  OMBRIX_CHECK_MAIN_THREAD();
  engine().pages.ending = true;
}

void WebKitEngine::stop(double seconds) {
  OMBRIX_CHECK_MAIN_THREAD();
  EngineState& state = engine();
  state.pages.ending = true;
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
  for (WebKitWebView* anchor : {state.pages.anchor, state.pages.apartAnchor})
    if (anchor) webkit_web_view_terminate_web_process(anchor);
  for (const auto& [id, page] : state.pages.byId)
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
  OMBRIX_CHECK_MAIN_THREAD();
  return !engine().started || !CookieJarMirror::busy();
}

std::string WebKitEngine::bridgeAddress() {
  OMBRIX_CHECK_MAIN_THREAD();
  return engine().bridgeAddress;
}

void WebKitEngine::useForNewViews() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!engine().started) return;
  WebView::setBackendFactory([](WebView& view) -> std::unique_ptr<WebViewBackend> {
    return std::make_unique<WebKitPage>(view, engine().pages);
  });
}

void WebKitEngine::setEvaluationTimeout(double seconds) {
  OMBRIX_CHECK_MAIN_THREAD();
  engine().pages.evaluationTimeout = seconds;
  engine().pages.clientEvaluationTimeout = seconds;
}

WebKitPage* webKitBackendOf(const WebView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  return dynamic_cast<WebKitPage*>(&view.backend());
}

bool hostWebView(WebView& view, GtkWidget* fixed, const Rect& pixels, double zoom, bool shown) {
  OMBRIX_CHECK_MAIN_THREAD();
  WebKitPage* backend = webKitBackendOf(view);
  if (!backend) return false;
  backend->host(fixed, pixels, zoom, shown);
  return true;
}

bool isWebViewHosted(const WebView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  const WebKitPage* backend = webKitBackendOf(view);
  return backend && backend->hosted();
}

uint64_t servedBytesHeldAtMost(const WebView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  const WebKitPage* backend = webKitBackendOf(view);
  return backend ? backend->handedAtMost() : 0;
}

std::shared_ptr<Image> snapshotWebView(WebView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  WebKitPage* backend = webKitBackendOf(view);
  return backend ? backend->snapshot() : nullptr;
}

}  // namespace platform
