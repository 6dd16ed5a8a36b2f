#pragma once
// A page shown by the web engine: the back-end of one web view, in an off-screen window of its
// own (or moved into a window on the display while it is shown there). It makes the view's loads
// of the engine and reports them to the view's delegate, asks the delegate before each
// navigation (the page's own included), runs the view's script and answers its page's bridge
// calls. The engine's process and context are WebKitEngine's; what its pages share is
// `WebKitPages`, kept by the engine.
//
// Threads: main thread only, checked at each entry point. The engine's signals arrive on GLib's
// main context, which the main loop runs (GlibLoop); each queues its work for the main loop's
// turn, so that none reaches the delegate inside an evaluation or another delegate call.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Image.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/FormPosting.h"
#include "platform/webkit/GObjectRef.h"
#include "platform/webkit/ServedFiles.h"
#include "platform/webkit/WebKitEngine.h"

namespace platform {

class WebKitPage;

// What the engine's pages share: set by the engine as it starts (and by tests' choice of waits),
// read by its pages.
struct WebKitPages {
  // Never shown. The client's pages' views are related to `anchor`, sharing its process and
  // the client's session; every other view to `apartAnchor`, whose session is ephemeral.
  WebKitWebView* anchor = nullptr;
  WebKitWebView* apartAnchor = nullptr;
  double evaluationTimeout = WebKitEngineOptions{}.evaluationTimeout;
  double clientEvaluationTimeout = WebKitEngineOptions{}.clientEvaluationTimeout;
  bool ending = false;  // no page is loaded again after its process ended
  // Bridge calls being answered: their page's script, and with the one web process every
  // page's, waits meanwhile.
  int answering = 0;
  // Script asked of a page while calls were being answered: run once none is.
  std::vector<std::function<void()>> afterAnswering;
  // Evaluations being waited for: a call that comes meanwhile is answered at once, since this
  // thread waits for its page anyway.
  int evaluating = 0;
  // One call answered: once none is left, the script that waited for that runs.
  void answered();
  std::map<uint64_t, WebKitPage*> byId;  // by the engine's page id
};

class WebKitPage final : public WebViewBackend, private FormBodyReader::Owner {
 public:
  // A page of `engine`'s, which outlives it.
  WebKitPage(WebView& view, WebKitPages& engine);
  ~WebKitPage() override;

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
    OMBRIX_CHECK_MAIN_THREAD();
    askedEngine();
    webkit_web_view_go_back(view_);
  }
  void goForward() override {
    OMBRIX_CHECK_MAIN_THREAD();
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
  void drawPage(GraphicsContext& context, const Rect& bounds) override;
  void host(GtkWidget* fixed, const Rect& pixels, double zoom, bool shown);
  bool hosted() const { return hostParent_ != nullptr; }
  // A bridge request of this page's script, answered through `responder`, now or later.
  void answerBridge(const Value& request, ScriptResponder responder);
  uint64_t handedAtMost() const { return servedFiles_->handedAtMost(); }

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
  // --- FormBodyReader::Owner
  uint64_t loadSerial() const override { return loadSerial_; }
  // Asks the delegate and carries out its answer.
  void decideNavigation(const GObjectRef<WebKitPolicyDecision>& decision, WebRequest& request,
                        WebViewNavigationType type, const std::string& uri) override;
  void formNotSent(const std::string& uri) override {
    if (uri == expectedURI_) abandon();
  }
  void loadChanged(WebKitLoadEvent event, const std::string& uri, uint64_t serial);
  void loadFailed(const std::string& uri, const Error& error, uint64_t serial);
  void expect(std::string uri);
  // The load under way ends unreported (stopped, refused, its page ended).
  void abandon();
  void expectEngineURI(const std::string& asked);
  void cancelTimeout();
  void startTimeout(double seconds);
  void loadTimedOut(uint64_t load);
  // A load the engine reported cancelled: one replaced or stopped ends unreported; one the page
  // (or a response the engine does not show) ended by itself fails for the delegate.
  void loadCancelled(const std::string& uri, const Error& error, uint64_t serial);
  void loadPostingPage(const WebRequest& request, const std::string& uri);
  void fitToView();
  // A load was asked of the engine: until its navigation starts, the engine names it as the
  // view's address, so a document committed meanwhile is not known by that address.
  void askedEngine() { askedSinceStart_ = true; }

  WebKitPages& engine_;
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
  // How far the load under way has gone, in one state:
  // - whether its start was reported to the delegate;
  // - whether it is the page's: one the page started, or one of ours whose place the page's
  //   next load took (the engine names the page's load by the old document's address as it
  //   starts, so its address is learnt from its later events, whatever they say);
  // - whether the page moved on: the delegate allowed a navigation of the page since the load
  //   started, so a cancelled load is one the page replaced, whose place the next start takes.
  // A load that has not started has not been moved on from.
  enum class LoadPhase {
    kUnreported,      // none under way, or ours not started yet
    kPageUnreported,  // the page's, its start about to be reported
    kStarted,         // ours, started
    kMovedOn,         // ours, started, and the page moved on
    kPageStarted,     // the page's, started
    kPageMovedOn,     // the page's, started, and the page moved on again
  };
  LoadPhase phase_ = LoadPhase::kUnreported;
  bool startReported() const {
    return phase_ != LoadPhase::kUnreported && phase_ != LoadPhase::kPageUnreported;
  }
  bool pageLoad() const {
    return phase_ == LoadPhase::kPageUnreported || phase_ == LoadPhase::kPageStarted ||
           phase_ == LoadPhase::kPageMovedOn;
  }
  bool pageMovedOn() const {
    return phase_ == LoadPhase::kMovedOn || phase_ == LoadPhase::kPageMovedOn;
  }
  // What moves the phase on. `advance` is the only place the phase changes, and `after` holds
  // every transition.
  enum class LoadStep {
    kExpected,   // a load of ours was asked, or none is under way now
    kPageBegan,  // the page started a load while none of ours was under way
    kReported,   // the load's start reached the delegate (or did, before its process ended)
    kNavigated,  // the delegate allowed the page a navigation away from the load under way
    kReplaced,   // the page's next load started in the place of the one reported started
  };
  static LoadPhase after(LoadPhase phase, LoadStep step);
  void advance(LoadStep step) { phase_ = after(phase_, step); }
  // Apart from the phase, and not folded into it: the load's address, which redirects and the
  // page's own events change (and which the page's load may begin without); the counters and
  // serials below, which name loads rather than say how far one has gone; and the posted
  // request's steps (`posting_`), which go on beside the phase (the posting page's start is the
  // load's), so that folding them in would only multiply the phases.
  // Counts the loads expected, so that a time-out finds whether its load is still under way
  // whatever address a redirect or the page moved it to.
  uint64_t loadsExpected_ = 0;
  // The load (by its serial) that failed or was cancelled and whose finish the engine is still
  // to report. By serial, not a flag: a report of a load replaced since is passed over whole, and
  // must not leave the next load's finish to be swallowed in its place.
  std::optional<uint64_t> swallowFinish_;
  // A load has committed: there is a page for script to run in. Not the load's state: set as
  // the engine's signal arrives (and by a call of the page), ahead of the queued events the
  // phase follows, and kept after the load has ended.
  bool hasDocument_ = false;
  // Evaluations whose wait gave up, not answered yet: of the page's script, whatever its loads.
  int unanswered_ = 0;
  // A load was asked of the engine since its last start: what the engine's address names now,
  // known as its signals arrive, not how far the load the delegate hears of has gone.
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
  // The bodies of the page's forms, read for a view that sends its forms itself.
  std::unique_ptr<FormBodyReader> forms_;
  // The engine has no time-out of its own: ours runs until the load commits or ends.
  RunLoop::TimerId timeoutTimer_ = 0;
  // The page's files of served folders: streamed to it, and those waiting their turn.
  std::unique_ptr<ServedFiles> servedFiles_;
  friend struct WeakAccess;
  WeakFactory<WebKitPage> weakFactory_{this};
};

}  // namespace platform
