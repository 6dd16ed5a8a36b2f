#include "platform/ui/WebView.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/ScriptedWebHost.h"

namespace platform {

namespace {

WebView::BackendFactory& webViewBackendFactory() {
  static WebView::BackendFactory factory;
  return factory;
}

}  // namespace

HttpRequest WebRequest::httpRequest() const {
  HttpRequest out;
  out.url = toUtf8(url.absoluteString());
  out.method = method;
  out.headers = headers;
  out.body = body;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Back-end reports

bool WebViewBackend::shouldStartLoad(WebRequest& request, WebViewNavigationType type) {
  const auto keep = view_.weak_from_this().lock();
  if (!request.headers.has("User-Agent")) {
    const std::string agent = userAgent();
    if (!agent.empty()) request.headers.set("User-Agent", agent);
  }
  WebViewDelegate* delegate = view_.delegate();
  return delegate == nullptr ||
         delegate->webViewShouldStartLoadWithRequestNavigationType(view_, request, type);
}

void WebViewBackend::didStartLoad() {
  const auto keep = view_.weak_from_this().lock();
  if (WebViewDelegate* delegate = view_.delegate()) delegate->webViewDidStartLoad(view_);
}

void WebViewBackend::didFinishLoad() {
  const auto keep = view_.weak_from_this().lock();
  if (WebViewDelegate* delegate = view_.delegate()) delegate->webViewDidFinishLoad(view_);
}

void WebViewBackend::didFailLoad(const std::optional<Error>& error) {
  const auto keep = view_.weak_from_this().lock();
  if (WebViewDelegate* delegate = view_.delegate()) {
    delegate->webViewDidFailLoadWithError(view_, error);
  }
}

// ---------------------------------------------------------------------------------------------
// The view

WebView::WebView() {
  setUp();
}

WebView::WebView(const Rect& frame) : View(frame) {
  setUp();
}

WebView::WebView(const Rect& frame, const BackendFactory& factory) : View(frame) {
  setUp(&factory);
}

WebView::~WebView() = default;

void WebView::setUp(const BackendFactory* given) {
  scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, bounds().size.width, bounds().size.height));
  scrollView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(scrollView_);
  const BackendFactory& factory = given && *given ? *given : webViewBackendFactory();
  backend_ = factory ? factory(*this) : nullptr;
  if (!backend_) backend_ = std::make_unique<ScriptedWebHost>(*this);
}

void WebView::drawRect(GraphicsContext& context, const Rect& rect) {
  View::drawRect(context, rect);
  backend_->drawPage(context, bounds());
}

void WebView::setBackendFactory(BackendFactory factory) {
  webViewBackendFactory() = std::move(factory);
}

void WebView::loadHTMLString(const String& html, const std::optional<URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->loadHTMLString(html, baseURL);
}

void WebView::loadRequest(const WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->loadRequest(request);
}

void WebView::stopLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->stopLoading();
}

bool WebView::canGoBack() const {
  return backend_->canGoBack();
}

bool WebView::canGoForward() const {
  return backend_->canGoForward();
}

void WebView::goBack() {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->goBack();
}

void WebView::goForward() {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->goForward();
}

bool WebView::isLoading() const {
  return backend_->isLoading();
}

std::optional<WebRequest> WebView::request() const {
  return backend_->request();
}

String WebView::stringByEvaluatingJavaScriptFromString(const String& script) {
  OMBRIX_CHECK_MAIN_THREAD();
  return backend_->evaluateScript(script);
}

void WebView::setWindowScriptObject(const String& name, std::shared_ptr<ScriptObject> object) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (object) {
    scriptObjects_[name] = std::move(object);
  } else {
    scriptObjects_.erase(name);
  }
  backend_->windowScriptObjectsChanged(name);
}

std::shared_ptr<ScriptObject> WebView::windowScriptObject(StringView name) const {
  const auto it = scriptObjects_.find(name);
  return it == scriptObjects_.end() ? nullptr : it->second;
}

}  // namespace platform
