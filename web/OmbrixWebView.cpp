#include "web/OmbrixWebView.h"

#include "web/OMXAjaxHelper.h"
#include "web/OMXWebUIHelper.h"

#include "core/OmbrixClient.h"
#include "core/Tracer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebPageManager.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebHistory.h"
#include "web/WebLayer.h"

namespace ombrix {

using platform::String;
using platform::URL;
using platform::Value;

namespace {

constexpr const char16_t* kWebViewHtmlCacheMark = u"ombrix_html_cache=1";
constexpr const char16_t* kWebViewStaticPageMark = u"/static_";

int webViewHexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Percent-decoding as UTF-8; text whose escapes do not make UTF-8 stays as it was.
String webViewPercentDecode(platform::StringView text) {
  if (text.find(u'%') == platform::StringView::npos) return String(text);
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size() && webViewHexDigit(text[i + 1]) >= 0 &&
        webViewHexDigit(text[i + 2]) >= 0) {
      bytes.push_back(
          static_cast<char>(webViewHexDigit(text[i + 1]) * 16 + webViewHexDigit(text[i + 2])));
      i += 2;
    } else {
      bytes += platform::toUtf8(text.substr(i, 1));
    }
  }
  std::optional<String> decoded = platform::fromUtf8Strict(bytes);
  return decoded ? std::move(*decoded) : String(text);
}

}  // namespace

// Hands the page fetch's results to the view on the main thread; nothing once the view is gone.
class OmbrixWebView::FetchDelegate final : public OmbrixURLConnectionDelegate {
 public:
  explicit FetchDelegate(platform::WeakPtr<OmbrixWebView> view) : view_(std::move(view)) {}
  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override {
    if (OmbrixWebView* view = view_.get()) view->connectionDidFinishInMainThread(connection);
  }
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override {
    if (OmbrixWebView* view = view_.get()) view->connectionDidFailInMainThread(connection);
  }

 private:
  platform::WeakPtr<OmbrixWebView> view_;
};

const String& OmbrixWebView::clientSuffix() {
  static const String suffix = platform::format(u"__m=%@&__v=%d", String(u"iphone"), 139);
  return suffix;
}

URL OmbrixWebView::newModifiedURL(const URL& url) {
  const String text = url.absoluteString();
  if (text.find(u"__m=") != String::npos) return url;
  String head = text, fragment;
  if (url.hasFragment()) {
    const size_t hash = text.find(u'#');
    head = text.substr(0, hash);
    fragment = text.substr(hash);
  }
  const String joined = head + (url.hasQuery() ? u"&" : u"?") + clientSuffix() + fragment;
  std::optional<URL> modified = URL::parse(joined);
  return modified ? std::move(*modified) : url;
}

std::optional<String> OmbrixWebView::requestJsonForURL(const URL& url) {
  const String& path = url.path();
  if (path.empty()) return std::nullopt;
  platform::Dictionary json;
  json.set(Value(u"__page__"), Value(path));
  json.set(Value(u"__current__"), Value(url.hasQuery() ? path + u"?" + url.query() : path));
  std::optional<String> anchor;
  if (url.hasQuery()) {
    platform::StringView rest = url.query();
    while (true) {
      const size_t amp = rest.find(u'&');
      const platform::StringView pair = rest.substr(0, amp);
      if (!pair.empty()) {
        const size_t eq = pair.find(u'=');
        const String name = webViewPercentDecode(pair.substr(0, eq));
        String value =
            eq == platform::StringView::npos ? String() : webViewPercentDecode(pair.substr(eq + 1));
        const size_t hash = value.find(u'#');
        if (hash != String::npos) {
          anchor = value.substr(hash + 1);
          value.resize(hash);
        }
        json.set(Value(name), Value(std::move(value)));
      }
      if (amp == platform::StringView::npos) break;
      rest = rest.substr(amp + 1);
    }
  }
  if (url.hasFragment()) anchor = url.fragment();
  if (anchor) json.set(Value(u"__anchor__"), Value(*anchor));
  return OmbrixWidget::jsonString(Value(std::move(json)));
}

OmbrixWebView::OmbrixWebView(const platform::Rect& frame)
    // Our pages have the client's cookies and site data; no other view has them.
    : platform::WebView(frame, platform::WebViewSession::kClient),
      script_(OmbrixWebScript::create()) {
  fetchDelegate_ =
      std::make_shared<FetchDelegate>(weakFactory_.weak());  // the factory is made last
  script_->setWebView(this);
  // The page controller loads a form's request itself, with the session key where it goes.
  setSendsFormsItself(true);
  // Our pages' folders, the only documents of a served folder the view shows.
  setServedFolders({String(OmbrixWebCache::kResourceFolderName),
                    String(OmbrixWebCache::kBundleFolderName),
                    String(OmbrixWebCache::kAvatarFolderName)});
  // The page's ajax requests and created views: installed here, on the main thread, so that
  // page calls on any thread find them.
  OMXAjaxHelper::of(*script_);
  OMXPageViews::of(*script_);
}

OmbrixWebView::~OmbrixWebView() {
  ombrixURL_.reset();
  title_.reset();
  dropContentRequest();
  script_->setWebView(nullptr);
  unplugOmbrixScript();
}

// ---------------------------------------------------------------------------------------------
// Loading

void OmbrixWebView::loadOmbrixUrl(const std::optional<URL>& given, FetchCredential credential) {
  // A copy: the caller's address may be the history entry's, which this load clears.
  const std::optional<URL> url = given;
  if (!platform::RunLoop::isMainThread())
    OMX_LOG_WARN("WARNING!!! loadOmbrixUrl not in main thread");
  dropContentRequest();
  if (!url) return;
  stringByEvaluatingJavaScriptFromString(u"webdestroyed()");
  recyclable_ = true;
  // A page fetched for anyone is not the user's page at that address.
  reusable_ = credential == FetchCredential::kUser;
  setOmbrixURL(std::nullopt);
  script_->setRequestJson(std::nullopt);
  beginLoad();

  // Text from the page cache or the page store is ours only under the web prefix: anywhere
  // else the address is fetched like any other.
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  const bool own = isUnderWebPrefix(*url, webPrefix());
  const String text = url->absoluteString();
  std::optional<String> content;
  if (text.find(kWebViewHtmlCacheMark) != String::npos) {
    if (cache && own) content = cache->newContentFromHtmlCache(text);
  } else if (!url->path().empty()) {
    script_->setRequestJson(requestJsonForURL(*url));
    const String& path = url->path();
    const size_t at = path.find(kWebViewStaticPageMark);
    if (at != String::npos && own) {
      const std::shared_ptr<OMXWebPageManager> pages = WebLayer::pages();
      if (pages && pages->pageDb()) content = pages->pageDb()->newPageContent(path.substr(at + 1));
    }
  }

  if (content) {
    setOmbrixURL(newModifiedURL(*url));
    showText(rewritten(*content, *url), *url);
  } else {
    auto request = std::make_shared<OmbrixURLRequest>(newModifiedURL(*url));
    request->setCacheable(false);
    request->setRequireSid(requireSid_);
    // The server connection fetches as the signed-in user: anyone's page goes over HTTP.
    request->setCredential(credential);
    request->setConnectionType(credential == FetchCredential::kUser ? kConnectionTcp
                                                                    : kConnectionHttp);
    startFetch(std::move(request));
  }
  failedURL_.reset();
}

void OmbrixWebView::loadFormRequest(const std::optional<platform::WebRequest>& request,
                                    FetchCredential credential) {
  if (!platform::RunLoop::isMainThread()) OMX_LOG_WARN("loadOmbrixUrl not in main thread");
  dropContentRequest();
  if (!request) return;
  beginLoad();
  auto form = std::make_shared<OmbrixFormRequest>(
      request->url, request->httpRequest(platform::CookieJar::kClient));
  form->setCacheable(false);
  form->setRequireSid(requireSid_);
  form->setCredential(credential);
  startFetch(std::move(form));
}

void OmbrixWebView::beginLoad() {
  // The bridge goes at once: it is plugged again when a page of ours has loaded.
  unplugOmbrixScript();
  ++generation_;
  trusted_ = false;
}

void OmbrixWebView::showText(const String& text, const std::optional<URL>& ownAddress) {
  unplugOmbrixScript();
  ++generation_;
  shownGeneration_ = generation_;
  trusted_ = ownAddress.has_value();
  loadFromString_ = true;
  // Our text gets its own address, so its relative references and its origin are the web
  // host's, and names cached files by addresses of the local-folder scheme; foreign text gets
  // an address of no origin of ours.
  static const URL kNoOrigin = *URL::parse(u"about:blank");
  const URL& address = ownAddress ? *ownAddress : kNoOrigin;
  pendingTextLoad_ = address.absoluteString();
  loadHTMLString(text, address);
}

bool OmbrixWebView::takeTextLoad(const URL& url) {
  if (!pendingTextLoad_ || *pendingTextLoad_ != url.absoluteString()) return false;
  pendingTextLoad_.reset();
  return true;
}

void OmbrixWebView::retire() {
  OMBRIX_CHECK_MAIN_THREAD();
  unplugOmbrixScript();
  dropContentRequest();
  platform::WebView::stopLoading();
  // A page of ours may be lent again for its address; anything else (a foreign page, or the
  // one still shown while a fetch was under way) goes.
  if (!trustedPage()) {
    setOmbrixURL(std::nullopt);
    showText(String(), std::nullopt);
  }
}

bool OmbrixWebView::shouldStartLoadWithoutDelegate(const platform::WebRequest& request,
                                                   platform::WebViewNavigationType) {
  // Only the text the view was given itself; a page without a controller goes nowhere.
  return takeTextLoad(request.url);
}

void OmbrixWebView::startFetch(std::shared_ptr<OmbrixURLRequest> request) {
  request->setDelegate(fetchDelegate_);
  contentRequest_ = request;
  loadFromString_ = false;
  pendingTextLoad_.reset();
  if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache()) {
    cache->insertURLRequest(std::move(request));
  } else {
    OMX_LOG_ERROR("no web cache to fetch %@", request->url());
  }
  const auto keep = weak_from_this().lock();
  if (delegate() != nullptr) delegate()->webViewDidStartLoad(*this);
}

void OmbrixWebView::stopLoading() {
  dropContentRequest();
  platform::WebView::stopLoading();
}

void OmbrixWebView::dropContentRequest() {
  if (!contentRequest_) return;
  const std::shared_ptr<OmbrixURLRequest> request = std::move(contentRequest_);
  contentRequest_.reset();
  request->setDelegate({});
  if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache())
    cache->removeURLRequest(request);
}

String OmbrixWebView::webPrefix() {
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  return cache ? cache->webPrefix() : ombrixClient().ombrixWebPrefix();
}

String OmbrixWebView::rewritten(const String& text, const URL& base) const {
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  return cache ? cache->newLocalReferenceHtmlContent(text, base, true, nullptr) : text;
}

void OmbrixWebView::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (connection.ombrixRequest() != contentRequest_) return;  // an abandoned fetch
  const OmbrixURLRequest& request = *connection.ombrixRequest();
  const platform::Data& body = connection.data();
  const String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  const bool form = request.type() == kRequestForm;
  const std::optional<URL> redirect = connection.redirectURL();
  // Where the text came from decides: a redirect elsewhere makes it a foreign page, shown as
  // it came, and so does one that cannot be read (it may have led anywhere).
  const URL source = redirect ? *redirect : request.url();
  const bool ours = !connection.redirectUnreadable() && isUnderWebPrefix(source, webPrefix());
  const String page = ours ? rewritten(text, source) : text;
  contentRequest_.reset();
  if (redirect) {
    setOmbrixURL(*redirect);
  } else if (!form && !connection.redirected()) {
    setOmbrixURL(request.url());
  }
  // Only our pages are kept in the page cache, so that an entry is ours by being there; and
  // only the user's (what a page fetched for anyone shows is not the user's page).
  if (ombrixURL_ && ours && request.credential() == FetchCredential::kUser) {
    const String address = ombrixURL_->absoluteString();
    if (address.find(kWebViewHtmlCacheMark) != String::npos) {
      if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache())
        cache->addHtmlCache(address, body);
    }
  }
  showText(page, ours ? std::optional<URL>(source) : std::nullopt);
}

void OmbrixWebView::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (connection.ombrixRequest() != contentRequest_) return;
  failedURL_ = connection.ombrixRequest()->url();
  const auto keep = weak_from_this().lock();
  if (delegate() != nullptr) delegate()->webViewDidFailLoadWithError(*this, std::nullopt);
  contentRequest_.reset();
}

// ---------------------------------------------------------------------------------------------
// Addresses, script, views

std::optional<URL> OmbrixWebView::newURL(platform::StringView text) const {
  if (text.empty()) return std::nullopt;
  std::optional<URL> url;
  if (ombrixURL_) {
    url = URL::resolve(text, *ombrixURL_);
  } else if (text.find(u"://") != platform::StringView::npos) {
    url = URL::parse(text);
  } else {
    url = URL::parse(
        platform::format(u"http://%@/iphone/%@", ombrixClient().ombrixWebHost(), String(text)));
  }
  if (!url || !url->isAbsolute()) {
    OMX_LOG_ERROR("invalid newUrl: %@, base %@", String(text),
                  ombrixURL_ ? ombrixURL_->absoluteString() : String(u"(null)"));
    return std::nullopt;
  }
  return url;
}

void OmbrixWebView::evaluateLater(const String& script) {
  platform::RunLoop::current().addTimer(0.01, platform::whileAlive(this, [this, script] {
                                          stringByEvaluatingJavaScriptFromString(script);
                                        }));
}

void OmbrixWebView::plugOmbrixScript(uint64_t generation) {
  if (!trustedLoad(generation)) {
    // A foreign page (a link, a redirect elsewhere), or a load that another has replaced, is
    // shown without the bridge.
    if (generation == generation_) unplugOmbrixScript();
    return;
  }
  pluggedGeneration_ = generation;
  setWindowScriptObject(OmbrixWebScript::kWindowName, script_);
}

void OmbrixWebView::unplugOmbrixScript() {
  pluggedGeneration_ = kNotPlugged;
  removeWindowScriptObject(OmbrixWebScript::kWindowName);
}

void OmbrixWebView::addSubViewToScroller(std::shared_ptr<platform::View> view) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::View& added = *view;
  scrollView().addSubview(std::move(view));
  OMXPageViews::of(*script_).applyAnimation(added);
}

void OmbrixWebView::setOmbrixURL(std::optional<URL> url) {
  ombrixURL_ = std::move(url);
  if (history_ != nullptr) history_->setUrl(ombrixURL_);
}

void OmbrixWebView::setTitle(std::optional<String> title) {
  title_ = std::move(title);
  if (history_ != nullptr) history_->setTitle(title_);
}

}  // namespace ombrix
