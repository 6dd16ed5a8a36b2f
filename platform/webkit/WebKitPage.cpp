#include "platform/webkit/WebKitPage.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/FormBody.h"
#include "platform/net/HttpMessage.h"
#include "platform/net/HttpUrl.h"
#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/webkit/GlibLoop.h"
#include "platform/webkit/ScriptValueText.h"

namespace platform {

namespace {

// How long drawing a page waits for the engine's picture of it (not asked while a page of its
// process has left an evaluation unanswered: that process is busy).
constexpr double kSnapshotWait = 10.0;
constexpr char kFramePolicy[] = "frame-src http: https: data: blob: about: ombrix-local:";
// Text without an address of its own has no origin the engine shares with anything else.
constexpr const char* kNoOriginBase = "about:blank";

String pageStringFromUtf8(const char* text) {
  return text ? fromUtf8(text) : String();
}

}  // namespace

WebKitPage::WebKitPage(WebView& view, WebKitPages& engine) : WebViewBackend(view), engine_(engine) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Frames of a page may show the web, never the program's own scheme: "ombrix:" addresses
  // are actions, and only the page itself may ask for one (the engine does not say which
  // frame a navigation is for).
  WebKitWebView* related =
      view.session() == WebViewSession::kClient ? engine_.anchor : engine_.apartAnchor;
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                       "default-content-security-policy", kFramePolicy,
                                       "user-content-manager", formContentManager(), nullptr));
  window_ = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  fitToView();
  gtk_widget_show_all(window_);
  pageId_ = webkit_web_view_get_page_id(view_);
  engine_.byId[pageId_] = this;
  servedFiles_ = std::make_unique<ServedFiles>(view, view_, pageId_);
  forms_ =
      std::make_unique<FormBodyReader>(static_cast<FormBodyReader::Owner&>(*this), view, view_);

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

WebKitPage::~WebKitPage() {
  OMBRIX_CHECK_MAIN_THREAD();
  cancelTimeout();
  servedFiles_.reset();
  engine_.byId.erase(pageId_);
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  if (hostParent_) gtk_widget_destroy(GTK_WIDGET(view_));
  gtk_widget_destroy(window_);
}

gboolean WebKitPage::onInput(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* backend = static_cast<WebKitPage*>(self);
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

void WebKitPage::host(GtkWidget* fixed, const Rect& pixels, double zoom, bool shown) {
  OMBRIX_CHECK_MAIN_THREAD();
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

void WebKitPage::fitToView() {
  if (hostParent_) return;  // sized by the window that shows it
  const Rect frame = webView().frame();
  const int width = frame.size.width >= 1 && frame.size.width < 4096 ? int(frame.size.width) : 320;
  const int height =
      frame.size.height >= 1 && frame.size.height < 4096 ? int(frame.size.height) : 480;
  gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void WebKitPage::expect(std::string uri) {
  cancelTimeout();
  posting_ = Posting::kNone;
  againURI_.clear();
  if (!uri.empty()) endedURI_.clear();
  expectedURI_ = std::move(uri);
  startReported_ = false;
  pageLoad_ = false;
  pageMovedOn_ = false;
  ++loadsExpected_;
}

void WebKitPage::abandon() {
  cancelTimeout();
  posting_ = Posting::kNone;
  againURI_.clear();
  endedURI_ = expectedURI_;
  expectedURI_.clear();
  startReported_ = false;
  pageLoad_ = false;
  pageMovedOn_ = false;
  ++loadsExpected_;
}

void WebKitPage::expectEngineURI(const std::string& asked) {
  // The engine's spelling of the address (it normalises it) is what its events carry.
  const char* uri = webkit_web_view_get_uri(view_);
  expect(uri ? uri : asked);
}

void WebKitPage::loadHTMLString(const String& html, const std::optional<URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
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
void WebKitPage::loadData(const Data& data, const std::string& mimeType,
                          const std::string& textEncodingName, const std::optional<URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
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

void WebKitPage::loadRequest(const WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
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

void WebKitPage::loadPostingPage(const WebRequest& request, const std::string& uri) {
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

void WebKitPage::startTimeout(double seconds) {
  if (seconds <= 0) return;
  timeoutTimer_ = RunLoop::main().addTimer(
      seconds, whileAlive(this, [this, load = loadsExpected_] { loadTimedOut(load); }));
}

void WebKitPage::cancelTimeout() {
  if (timeoutTimer_) RunLoop::main().cancelTimer(timeoutTimer_);
  timeoutTimer_ = 0;
}

void WebKitPage::loadTimedOut(uint64_t load) {
  timeoutTimer_ = 0;
  if (expectedURI_.empty() || load != loadsExpected_) return;
  const std::string uri = expectedURI_;
  abandon();
  webkit_web_view_stop_loading(view_);
  didFailLoad(
      HttpError{HttpError::Code::kTimedOut, "The page did not load in time: " + uri}.toError());
}

void WebKitPage::stopLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The engine reports the stopped load late (as failed, then finished): nothing of it may
  // reach the delegate.
  abandon();
  webkit_web_view_stop_loading(view_);
}

String WebKitPage::evaluateScript(const String& script) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Before its first page a view has no document: script there answers nothing, at once (the
  // engine would hold it until a page loads, or its process has started).
  if (!hasDocument_) return {};
  if (engine_.answering > 0) {
    // Waiting here would wait on the web process that waits on us: the script runs once the
    // calls have been answered, and its result is lost.
    consoleLogf("web engine: script asked for inside a page's call runs after it (%.60s)",
                toUtf8(script).c_str());
    engine_.afterAnswering.push_back(whileAlive(this, [this, script] { evaluateScript(script); }));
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
            evaluation.result = pageStringFromUtf8(converted);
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
                          ? engine_.clientEvaluationTimeout
                          : engine_.evaluationTimeout;
  const double deadline = clock.monotonic() + wait;
  struct Evaluating {
    int& count;
    explicit Evaluating(int& counter) : count(++counter) {}
    ~Evaluating() { --count; }
  } evaluating(engine_.evaluating);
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

void WebKitPage::windowScriptObjectsChanged(const String&) {
  OMBRIX_CHECK_MAIN_THREAD();
  // A page defines its objects as it starts; one set or removed later is mirrored into the
  // page shown.
  if (webkit_web_view_get_uri(view_) == nullptr) return;
  evaluateScript(u"window.__ombrixBridge && window.__ombrixBridge.refresh()");
}

void WebKitPages::answered() {
  if (--answering > 0 || afterAnswering.empty()) return;
  for (std::function<void()>& task : std::exchange(afterAnswering, {}))
    postToMainThread(std::move(task));
}

void WebKitPage::answerBridge(const Value& request, ScriptResponder responder) {
  OMBRIX_CHECK_MAIN_THREAD();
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
    return responder.answer(Value(std::move(objects)));
  }
  const std::shared_ptr<ScriptObject> object = webView().windowScriptObject(request[0].string());
  if (!object) return responder.answer(Value());
  const String& name = request[2].string();
  if (kind == u"get") return responder.answer(object->scriptProperty(name));
  if (kind != u"call") return responder.answer(Value());
  const std::span<const Value> arguments = request[3].arrayValue();
  // Inside an evaluation this thread waits for the page anyway: answered now, not after the
  // evaluation has given up on it.
  if (engine_.evaluating > 0) return responder.answer(object->invokeScriptMethod(name, arguments));
  object->answerScriptMethod(name, arguments, std::move(responder));
}

bool WebKitPage::processBusy() const {
  // The views of a session are related to one anchor and so share its web process.
  const WebViewSession session = webView().session();
  for (const auto& [id, page] : engine_.byId)
    if (page->unanswered_ > 0 && page->webView().session() == session) return true;
  return false;
}

void WebKitPage::drawPage(GraphicsContext& context, const Rect& bounds) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (hostParent_) return;  // the widget on screen shows the page
  if (const std::shared_ptr<Image> page = snapshot()) context.drawImage(bounds, *page);
}

std::shared_ptr<Image> WebKitPage::snapshot() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A page's call being answered holds its process, which draws the picture.
  if (processBusy() || engine_.answering > 0) return nullptr;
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

gboolean WebKitPage::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  GObjectRef<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  auto* backend = static_cast<WebKitPage*>(self);
  postToMainThread(whileAlive(backend, [backend, held] { backend->decidePolicy(held); }));
  return TRUE;
}

void WebKitPage::decidePolicy(GObjectRef<WebKitPolicyDecision> decision) {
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
    return forms_->readFormBody(std::move(decision), std::move(request), type, uri);
  decideNavigation(decision, request, type, uri);
}

void WebKitPage::decideNavigation(const GObjectRef<WebKitPolicyDecision>& decision,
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
  // Not the load under way: one the page starts, which takes its place once it starts.
  if (uri != expectedURI_ && !expectedURI_.empty() && startReported_) pageMovedOn_ = true;
  webkit_policy_decision_use(decision.object);
}

void WebKitPage::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  const char* uri = webkit_web_view_get_uri(view);
  auto* backend = static_cast<WebKitPage*>(self);
  // Known at once, not on the outer loop's turn: an evaluation waiting now asks it, and the
  // engine's next request for a served file is the new document's.
  if (event == WEBKIT_LOAD_STARTED) backend->askedSinceStart_ = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    backend->hasDocument_ = true;
    // With a load asked since the last one started, the engine's address is that load's, not
    // the committed document's: that document gets no served file.
    backend->servedFiles_->documentCommitted(uri && !backend->askedSinceStart_ ? uri : "");
  }
  postToMainThread(whileAlive(
      backend, [backend, event, uri = std::string(uri ? uri : ""), serial = backend->loadSerial_] {
        backend->loadChanged(event, uri, serial);
      }));
}

void WebKitPage::loadChanged(WebKitLoadEvent event, const std::string& uri, uint64_t serial) {
  if (event == WEBKIT_LOAD_STARTED) forms_->loadStarted();
  if (serial != loadSerial_) return;  // a load replaced since
  if (event == WEBKIT_LOAD_FINISHED && swallowFinish_ == serial) {
    swallowFinish_.reset();
    return;
  }
  if (event == WEBKIT_LOAD_STARTED && posting_ == Posting::kNone) {
    if (expectedURI_.empty() && uri != endedURI_) {
      // A load the page started itself (a link, a form, script) when none of ours is under
      // way; not the late start of one that was stopped. The engine has no time-out of its own,
      // so the page's load has the network's.
      expect(uri);
      pageLoad_ = true;
      startTimeout(HttpRequest::kDefaultTimeout);
    } else if (startReported_) {
      // The page moved on before the load under way ended, or the page's process was started
      // again: the new load takes its place, and the delegate hears one start for both.
      pageLoad_ = true;
      pageMovedOn_ = false;
      if (!timeoutTimer_) startTimeout(HttpRequest::kDefaultTimeout);
    }
  }
  // The engine may not know the address yet when the start is reported: such an event is the
  // current load's.
  if (!uri.empty() && uri != expectedURI_) {
    // A redirect of the load under way moves it to its new address, and the page's load is
    // known by what its events say.
    if (!pageLoad_ && (event != WEBKIT_LOAD_REDIRECTED || !startReported_)) return;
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

gboolean WebKitPage::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer self) {
  // A stopped, refused or replaced load fails as cancelled (or interrupted): no failure to
  // report, and the finish the engine reports after it is not the current load's.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  // The engine gives one text: the description; no failure reason repeats it.
  Error failure(pageStringFromUtf8(g_quark_to_string(error->domain)), error->code,
                pageStringFromUtf8(error->message));
  if (cancelled) {
    auto* backend = static_cast<WebKitPage*>(self);
    postToMainThread(whileAlive(backend, [backend, uri = std::string(uri ? uri : ""), failure,
                                          serial = backend->loadSerial_] {
      backend->loadCancelled(uri, failure, serial);
    }));
    return TRUE;
  }
  // A page of the network that failed while no network is reachable: the platform's own
  // not-connected failure, as the HTTP client reports it (a page of this machine or its link
  // keeps its own).
  const std::string address = uri ? uri : "";
  const std::optional<HttpUrl> page = HttpUrl::parse(address);
  if ((address.starts_with("http:") || address.starts_with("https:")) &&
      (!page || HttpError::needsNetwork(page->host)) && !HttpError::networkIsReachable())
    failure = HttpError::notConnected().toError();
  auto* backend = static_cast<WebKitPage*>(self);
  postToMainThread(whileAlive(
      backend, [backend, uri = std::string(uri ? uri : ""), failure,
                serial = backend->loadSerial_] { backend->loadFailed(uri, failure, serial); }));
  return TRUE;  // no error page
}

void WebKitPage::loadCancelled(const std::string& uri, const Error& error, uint64_t serial) {
  // The posting page gives way to its form: its finish, if one comes, is passed over anyway.
  if (posting_ != Posting::kNone) return;
  swallowFinish_ = serial;
  // Stopped or replaced by a load asked since, or replaced by the page's next load, whose start
  // is on its way: nothing to report.
  if (serial != loadSerial_ || expectedURI_.empty() || !startReported_ || pageMovedOn_) return;
  if (uri != expectedURI_ && !pageLoad_) return;
  // Ended with nothing after it: the page stopped it, or its answer is not one the engine shows
  // (no content, a download).
  expect({});
  didFailLoad(error);
}

void WebKitPage::loadFailed(const std::string& uri, const Error& error, uint64_t serial) {
  if (serial != loadSerial_ || expectedURI_.empty()) return;
  if (uri != expectedURI_ && !pageLoad_) return;
  swallowFinish_ = serial;  // the engine reports the failed load finished too
  expect({});
  didFailLoad(error);
}

gboolean WebKitPage::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  // Nobody can answer a dialog here: it is logged and closed as if cancelled.
  consoleLogf("web page dialog: %s", webkit_script_dialog_get_message(dialog));
  return TRUE;
}

void WebKitPage::onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer self) {
  auto* backend = static_cast<WebKitPage*>(self);
  const char* uri = webkit_web_view_get_uri(backend->view_);
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API)  // not when this process ended it
    consoleLogf("web engine: the page's process ended (reason %d): %s", static_cast<int>(reason),
                uri ? uri : "(no page)");
  const bool hadPage = backend->hasDocument_ || !backend->expectedURI_.empty();
  // Its document is gone: script there answers nothing until another commits.
  backend->hasDocument_ = false;
  backend->servedFiles_->documentGone();
  postToMainThread(
      whileAlive(backend, [backend, reason, hadPage] { backend->processEnded(reason, hadPage); }));
}

void WebKitPage::processEnded(WebKitWebProcessTerminationReason reason, bool hadPage) {
  if (!hadPage) return;
  const bool loading = !expectedURI_.empty();
  // A process this one ended on purpose is not started again for it.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && loadAgain_ && !engine_.ending) {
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
