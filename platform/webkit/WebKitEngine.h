#pragma once
// The real web engine behind the platform's web view: WebKitGTK, in an off-screen GTK window,
// driven by the main run loop (GlibLoop). Page script reaches the view's window script
// objects through a web-process extension that forwards each call to this process over a
// local socket and waits for its result, so calls are synchronous as page script expects.
//
// Without a display the engine does not start and web views stay on the scriptable host.
//
// A view's page (its loads, script and policy) is WebKitPage's; this file is the process, its
// context and the bridge's dispatch.
//
// Threads: main thread only, checked at each entry point. GLib's main context runs on the main
// loop (GlibLoop), so the engine's signals, the form world's answers (FormPosting) and the
// bridge's socket (BridgeSocket) arrive there too; only served files are read elsewhere, on GIO's
// worker threads (ServedFileStream), and what those reads tell goes to the main loop by a post
// (ServedFiles).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/ui/WebView.h"

typedef struct _GtkWidget GtkWidget;

namespace platform {

struct WebKitEngineOptions {
  // Where the web-process extension (libombrix-webext.so) lies; empty: an installed client's
  // (PREFIX/lib/ombrix/webext), or the build's for a program run from the build folder.
  std::string extensionDirectory;
  // How long a synchronous evaluation in an SDK's view waits for the page's answer: a frame or
  // two. Past it the call answers nothing and the caller goes on; the view's later calls
  // answer nothing at once until the page has answered.
  double evaluationTimeout = 0.032;
  // The same for the client's own views (our pages, and what they navigate to), whose callers
  // read answers they cannot go on without; a page that loops there is ended by
  // scriptRunLimit.
  double clientEvaluationTimeout = 10.0;
  // How long a page's script may run at one go before its web process ends that script (the
  // page and the others of its process go on); given to each web process as it starts.
  double scriptRunLimit = 10.0;
};

class WebKitEngine {
 public:
  // Opens GTK on the display and makes the engine's context and bridge: false when no
  // display can be opened or the bridge cannot listen. Once per process; later calls
  // return the first one's answer.
  static bool start(const WebKitEngineOptions& options = {});
  static bool started();
  // Web views made from now on run on the engine (after a successful start()).
  static void useForNewViews();
  // Both waits of synchronous evaluations at once (tests choose theirs).
  static void setEvaluationTimeout(double seconds);
  // The client's session's cookie jar is one with the client's cookie store, the SDK views'
  // session's with the SDKs' store: false while a change is still on its way between them.
  static bool cookiesSettled();
  // Ends the engine's processes (the pages' and the network's) and waits for them to be gone,
  // at most `seconds`; one still running then is killed, and said. For the end of the run,
  // once its views have gone: they would otherwise end only when this process has, and write
  // to its output after it. Views made after it run on the scriptable host.
  static void stop(double seconds = 3.0);
  // The run is ending: a page whose process ends from now on is not loaded again. On a lost
  // display a new process cannot start, and the engine ends the client when one fails to.
  static void endingRun();
  // The abstract socket name (without its leading NUL) the engine's web processes reach the
  // bridge at; connections from any other process (which lacks the key they are handed) are
  // refused. Empty before start().
  static std::string bridgeAddress();
};

// A page shown by the engine: the back-end of one web view.
class WebKitPage;

// The engine's back-end of a view, or null when the view runs another.
WebKitPage* webKitBackendOf(const WebView& view);

// Shows the view's page on screen: the engine's widget moves into `fixed` (a GtkFixed of a
// window on the display) at the pixel rectangle, its page zoomed by `zoom`, shown or hidden;
// a null `fixed` takes it back off-screen. While it is on screen the widget shows the page
// itself, and the view draws nothing of it. False when the view does not run on the engine.
bool hostWebView(WebView& view, GtkWidget* fixed, const Rect& pixels, double zoom, bool shown);
bool isWebViewHosted(const WebView& view);

// What the engine may have been handed of one view's served files and not yet have taken into
// the page's process, by the client's own count (the engine reads a stream as fast as it can and
// queues what it read, wanted or not): a read past it waits. One read hands at most the second.
inline constexpr uint64_t kServedBytesHandedPerView = 16 * 1024 * 1024;
inline constexpr uint64_t kServedBytesReadAtOnce = 256 * 1024;
// The most the view's served files have had handed to the engine and not yet taken at one time
// since the view was made, by that count; 0 for a view not on the engine.
uint64_t servedBytesHeldAtMost(const WebView& view);

// The page as it shows now, at the view's size; absent when it cannot be drawn (no engine,
// the page's process ended, or a time-out).
std::shared_ptr<Image> snapshotWebView(WebView& view);

}  // namespace platform
