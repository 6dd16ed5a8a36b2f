/*
 * Passes a page view's loads, history moves and script calls to the back-end picked at
 * construction, and carries the back-end's reports to the delegate. A load goes down through a
 * WebView method; the back-end asks shouldStartLoad, which checks the served folders before and
 * after the delegate's answer, and then reports start, finish or failure. The rest decodes page
 * bytes to text and turns telephone numbers into call links.
 */
#include "platform/ui/WebView.h"

#include <algorithm>

#include "platform/foundation/Console.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/ScriptedWebHost.h"

namespace platform {

namespace {

// Built on first use, so it can be set from another file's static initialiser. It stays empty
// until setBackendFactory fills it.
WebView::BackendFactory& webViewBackendFactory() {
  static WebView::BackendFactory factory;
  return factory;
}

}  // namespace

HttpHeaders WebRequest::headersToSend() const {
  HttpHeaders out = headers;
  if (cachePolicy == CachePolicy::kReloadIgnoringLocalAndRemoteCacheData) {
    out.set("Cache-Control", "no-cache");
    out.set("Pragma", "no-cache");
  }
  return out;
}

// The cache policy travels only as the header fields that headersToSend adds; userGesture is not
// carried over.
HttpRequest WebRequest::httpRequest(CookieJar jar) const {
  HttpRequest out;
  out.cookieJar = jar;
  out.url = toUtf8(url.absoluteString());
  out.method = method;
  out.headers = headersToSend();
  out.body = body;
  out.timeout = timeoutInterval;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Back-end reports

bool WebViewBackend::shouldStartLoad(WebRequest& request, WebViewNavigationType type) {
  // The delegate may drop the last reference to the view, which owns this back-end, yet view_ is
  // used again after the call.
  const auto keep = view_.weak_from_this().lock();
  // Filled in before the delegate is asked, so it sees the field and can change it; an agent the
  // request already names is kept.
  if (!request.headers.has("User-Agent")) {
    const std::string agent = userAgent();
    if (!agent.empty()) request.headers.set("User-Agent", agent);
  }
  if (!mayShowDocumentAt(request.url)) return false;
  WebViewDelegate* delegate = view_.delegate();
  const bool allowed =
      delegate == nullptr
          ? view_.shouldStartLoadWithoutDelegate(request, type)
          : delegate->webViewShouldStartLoadWithRequestNavigationType(view_, request, type);
  // Checked again because the delegate may have rewritten the address. A refusal by the delegate
  // skips this check and its console line.
  return allowed && mayShowDocumentAt(request.url);
}

bool WebViewBackend::mayShowDocumentAt(const URL& address) const {
  if (view_.mayShowDocumentAt(address)) return true;
  // Said, as any refused reach for what is not the page's own is: it is what an attack
  // looks like.
  consoleLogf("web view: refused a document of served folder \"%@\", not this view's",
              address.host());
  return false;
}

void WebViewBackend::didStartLoad() {
  // Holds the view, and with it this back-end, only until this function returns. If the delegate
  // let go of the view, both may be gone by then, so a back-end must not count on its members
  // after a report.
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

WebView::WebView(const Rect& frame, WebViewSession session) : View(frame), session_(session) {
  setUp();
}

// backend_ is declared last and so is destroyed first, while the script objects and the scroll
// view still exist.
WebView::~WebView() = default;

// Runs inside the constructor: the scroll view is made first so that a factory can already use
// scrollView(), and session_ is set by then. The view has no shared owner yet, so weak_from_this()
// gives nothing to a back-end that reports while being made.
void WebView::setUp(const BackendFactory* given) {
  scrollView_ = std::make_shared<ScrollView>(Rect(0, 0, bounds().size.width, bounds().size.height));
  scrollView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(scrollView_);
  // An empty factory passed to the constructor counts as none, and the process-wide one is used.
  const BackendFactory& factory = given && *given ? *given : webViewBackendFactory();
  backend_ = factory ? factory(*this) : nullptr;
  // Also covers a factory that returns null, so backend_ is never null and the other methods use
  // it unchecked.
  if (!backend_) backend_ = std::make_unique<ScriptedWebHost>(*this);
}

void WebView::drawRect(GraphicsContext& context, const Rect& rect) {
  // The base class paints first, so the page lies over whatever it draws.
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

void WebView::loadData(const Data& data, const std::string& mimeType,
                       const std::string& textEncodingName, const std::optional<URL>& baseURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->loadData(data, mimeType, textEncodingName, baseURL);
}

// Scans once, gathering each run of digits and joiners. In "Call (555) 123-4567 now" the first
// parenthesis is passed over, the run starts at the first 5, and its 10 digits give
// "tel:5551234567". A blank does not end a run, so numbers parted only by blanks are counted
// together.
std::vector<String> WebView::phoneNumberLinks(StringView text) {
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  const auto isJoiner = [](char16_t c) {
    return c == u' ' || c == u'.' || c == u'-' || c == u'(' || c == u')';
  };
  std::vector<String> links;
  size_t i = 0;
  while (i < text.size()) {
    // A plus sign counts only directly before a digit; otherwise it is skipped like other text.
    const bool plus = text[i] == u'+' && i + 1 < text.size() && isDigit(text[i + 1]);
    if (!plus && !isDigit(text[i])) {
      ++i;
      continue;
    }
    String digits = plus ? String(u"+") : String();
    size_t j = plus ? i + 1 : i;
    for (; j < text.size() && (isDigit(text[j]) || isJoiner(text[j])); ++j)
      if (isDigit(text[j])) digits += text[j];
    const size_t count = digits.size() - (plus ? 1 : 0);
    if (count >= 7 && count <= 15) links.push_back(u"tel:" + digits);
    // Goes on after the whole run, which holds at least one digit, so the loop moves forward. A
    // run of 16 digits gives no link, rather than one from its tail.
    i = j;
  }
  return links;
}

// Text nodes are gathered before any is replaced, since replacing them during the walk would
// disturb the walker. A match with too few or too many digits leaves last where it was, so its
// text goes out with the next slice; a node without a link is left as it is.
const char* WebView::phoneNumberLinkScript() {
  // The same rule as phoneNumberLinks, over the text nodes outside links, scripts and styles.
  return R"js((function () {
  var re = /\+?\d[\d .()-]*\d/g;
  var walk = document.createTreeWalker(document.body || document, NodeFilter.SHOW_TEXT, null);
  var found = [];
  while (walk.nextNode()) {
    var n = walk.currentNode, p = n.parentNode;
    if (p && p.closest && p.closest('a,script,style,textarea')) continue;
    found.push(n);
  }
  found.forEach(function (n) {
    var text = n.data, last = 0, m, out = document.createDocumentFragment(), changed = false;
    re.lastIndex = 0;
    while ((m = re.exec(text))) {
      var digits = m[0].replace(/[^\d+]/g, ''), count = digits.replace('+', '').length;
      if (count < 7 || count > 15) continue;
      out.appendChild(document.createTextNode(text.slice(last, m.index)));
      var a = document.createElement('a');
      a.href = 'tel:' + digits;
      a.textContent = m[0];
      out.appendChild(a);
      last = m.index + m[0].length;
      changed = true;
    }
    if (!changed) return;
    out.appendChild(document.createTextNode(text.slice(last)));
    n.parentNode.replaceChild(out, n);
  });
})();)js";
}

String WebView::decodeText(const Data& data, const std::string& textEncodingName) {
  // Latin-1 byte values equal their Unicode code points, so each byte becomes one character
  // without a table. The comparison is case-sensitive: any other spelling is read as UTF-8.
  if (textEncodingName == "iso-8859-1" || textEncodingName == "latin1" ||
      textEncodingName == "us-ascii")
    return String(data.begin(), data.end());
  return fromUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

void WebViewBackend::loadData(const Data& data, const std::string& mimeType,
                              const std::string& textEncodingName,
                              const std::optional<URL>& baseURL) {
  // "image/svg+xml" counts as text through its suffix, while "image/png" loads an empty page that
  // still has the base address.
  const bool text = mimeType.starts_with("text/") || mimeType.ends_with("+xml");
  loadHTMLString(text ? WebView::decodeText(data, textEncodingName) : String(), baseURL);
}

void WebView::loadRequest(const WebRequest& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->loadRequest(request);
}

void WebView::stopLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  backend_->stopLoading();
}

// With served folders {"a"}, a document of folder "a" passes, one of "b" is refused, and an
// address of any other scheme passes.
bool WebView::mayShowDocumentAt(const URL& address) const {
  return address.scheme() != LocalFolders::kScheme ||
         std::ranges::find(servedFolders_, address.host()) != servedFolders_.end();
}

// The folder check on the file stands apart from the one on the document, because a document of
// another scheme passes mayShowDocumentAt whatever folders the view has.
bool WebView::mayGetFile(const URL& file, const URL& document) const {
  return file.scheme() == LocalFolders::kScheme &&
         std::ranges::find(servedFolders_, file.host()) != servedFolders_.end() &&
         mayShowDocumentAt(document) && LocalFolders::answers(file, document);
}

// The fallback is looked up at each call and not stored, so an allowance set later takes over from
// the next call.
std::shared_ptr<SourceAllowance> WebView::sourceAllowance() const {
  if (sourceAllowance_) return sourceAllowance_;
  return (session_ == WebViewSession::kClient ? OutsideSource::pages() : OutsideSource::sdkViews())
      .allowance();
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
  // Told after the map has changed, so a back-end that looks the name up finds the new object, or
  // null for a removed one. It is told even when the removed name was not set.
  backend_->windowScriptObjectsChanged(name);
}

std::shared_ptr<ScriptObject> WebView::windowScriptObject(StringView name) const {
  // The map's std::less<> lets a StringView be looked up without building a String.
  const auto it = scriptObjects_.find(name);
  return it == scriptObjects_.end() ? nullptr : it->second;
}

}  // namespace platform
