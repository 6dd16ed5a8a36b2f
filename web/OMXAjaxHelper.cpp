/*
 * Starts URL requests on behalf of a page's script and hands the results back to it. A bridge
 * operation reaches the helper through of(), and startRequest builds a request, files it in
 * requests_ under the page's id and queues it with the web cache. The cache reports the end on the
 * main thread to the Receiver, which passes it to ended(); that drops the request, files a decoded
 * body in contents_ and may call the page. The page then takes the body out with ajaxGet. One
 * mutex guards both maps, since script thread and main thread meet in them.
 */
#include "web/OMXAjaxHelper.h"

#include <array>

#include "core/Tracer.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;

namespace {

// Every byte outside the unreserved set as "%XX".
String ajaxEscapeUnreserved(const String& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works on the UTF-8 bytes, so one character can give several escapes: "&" (0x26) becomes "%26",
  // "é" (0xC3 0xA9) becomes "%C3%A9". The bytes must be unsigned, or the shift below would give a
  // negative index for those from 0x80 up.
  for (const unsigned char c : platform::toUtf8(text)) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return platform::fromUtf8(out);
}

}  // namespace

// The web cache's link to the helper: shared (the cache holds it weakly), cut when the
// helper goes. Both happen on the main thread.
class OMXAjaxHelper::Receiver final : public OmbrixURLConnectionDelegate {
 public:
  explicit Receiver(OMXAjaxHelper* helper) : helper(helper) {}
  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override {
    if (helper != nullptr && connection.ombrixRequest())
      helper->ended(*connection.ombrixRequest(), &connection.data());
  }
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override {
    // A null body is how ended() tells a failure from a success with an empty body.
    if (helper != nullptr && connection.ombrixRequest())
      helper->ended(*connection.ombrixRequest(), nullptr);
  }
  OMXAjaxHelper* helper;
};

OMXAjaxHelper::OMXAjaxHelper(OmbrixWebScript& script)
    : script_(&script), receiver_(std::make_shared<Receiver>(this)) {}

OMXAjaxHelper::~OMXAjaxHelper() {
  // Cut before the requests are cancelled: whoever still holds the receiver then finds no helper
  // to call.
  receiver_->helper = nullptr;
  clear();
}

OMXAjaxHelper& OMXAjaxHelper::of(OmbrixWebScript& script) {
  // The cast is unchecked, so the kAjaxHelper slot must hold nothing but an OMXAjaxHelper.
  auto* helper = static_cast<OMXAjaxHelper*>(script.part(OmbrixWebScript::Part::kAjaxHelper));
  if (helper == nullptr) {
    auto made = std::make_unique<OMXAjaxHelper>(script);
    // Taken before the move below, which leaves `made` empty.
    helper = made.get();
    script.setPart(OmbrixWebScript::Part::kAjaxHelper, std::move(made));
  }
  return *helper;
}

// clear() takes the lock itself, so it runs before the lock is taken here. With script_ null,
// ended() no longer calls the page.
void OMXAjaxHelper::detach() {
  clear();
  platform::MutexLock lock(mutex_);
  script_ = nullptr;
}

String OMXAjaxHelper::urlWithDatabaseCache(const String& url, const std::optional<String>& database,
                                           int32_t scope, const std::optional<String>& key,
                                           int32_t life) {
  if (!database || !key) return url;
  String result = url;
  // "/a" goes on as "/a?__db_cache=..." and "/a?b=1" as "/a?b=1&__db_cache=...".
  result += url.find(u'?') == String::npos ? u"?" : u"&";
  result += u"__db_cache=";
  platform::Dictionary instruction{{Value(u"name"), Value(*database)},
                                   {Value(u"scope"), Value(scope)},
                                   {Value(u"key"), Value(*key)},
                                   {Value(u"life"), Value(life)}};
  if (const std::optional<String> json = OmbrixWidget::jsonString(Value(std::move(instruction))))
    result += ajaxEscapeUnreserved(*json);
  return result;
}

void OMXAjaxHelper::startRequest(const String& ajaxId, const String& url, bool shouldCallback,
                                 const std::optional<String>& database, int32_t scope,
                                 const std::optional<String>& key, int32_t life) {
  platform::MutexLock lock(mutex_);
  // An id has at most one request in flight, so an earlier one under the same id goes first, even
  // when the new URL is then rejected.
  cancelLocked(ajaxId);
  const String text = urlWithDatabaseCache(url, database, scope, key, life);
  OmbrixWebView* view = script_ != nullptr ? script_->webView() : nullptr;
  std::optional<platform::URL> resolved;
  if (view != nullptr && view->ombrixURL()) {
    resolved = platform::URL::resolve(text, *view->ombrixURL());
  } else {
    resolved = platform::URL::parse(text);
  }
  // A relative URL needs the page's address as its base; without one it has no scheme and stops
  // here, with nothing queued and no call to the page.
  if (!resolved || resolved->scheme().empty()) {
    OMX_LOG_WARN("invalid format of url: %@", url);
    return;
  }
  // The URL is kept as the page wrote it, without the database parameter, and is escaped already
  // here; ended() inserts it as it stands.
  auto request = std::make_shared<OMXAjaxRequest>(std::move(*resolved), ajaxId, shouldCallback,
                                                  OmbrixWidget::newEscapedStringForJS(url));
  request->setConnectionType(kConnectionTcp);
  request->setDelegate(receiver_);
  request->setCacheable(false);
  if (view != nullptr) request->setRequireSid(view->requireSid());
  // Filed before the cache gets it: ended() ignores a request that is not in the map, and the move
  // below empties `request`.
  requests_[ajaxId] = request;
  if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache())
    cache->appendURLRequest(std::move(request));
}

// Touches requests in flight only; a body that already arrived under the id stays in contents_.
void OMXAjaxHelper::cancelLocked(StringView ajaxId) {
  const auto it = requests_.find(ajaxId);
  if (it == requests_.end()) return;
  // Moved out so that the request outlives its map entry and can still be named to the cache.
  const std::shared_ptr<OMXAjaxRequest> request = std::move(it->second);
  requests_.erase(it);
  request->setDelegate({});
  if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache())
    cache->removeURLRequest(request);
}

void OMXAjaxHelper::cancelRequest(StringView ajaxId) {
  platform::MutexLock lock(mutex_);
  cancelLocked(ajaxId);
}

std::optional<String> OMXAjaxHelper::newRemoveContent(StringView ajaxId) {
  platform::MutexLock lock(mutex_);
  // Taking is once only: a second call for the id finds nothing. An empty body still counts as
  // kept and differs from the absent result.
  const auto it = contents_.find(ajaxId);
  if (it == contents_.end()) return std::nullopt;
  String body = std::move(it->second);
  contents_.erase(it);
  return body;
}

// cancelLocked erases the entry it is given, so the loop starts from the first entry each time,
// with a copy of its key.
void OMXAjaxHelper::clear() {
  platform::MutexLock lock(mutex_);
  while (!requests_.empty()) cancelLocked(String(requests_.begin()->first));
  contents_.clear();
}

size_t OMXAjaxHelper::requestCount() const {
  platform::MutexLock lock(mutex_);
  return requests_.size();
}

// Matches by the request's address, not its id: if "a" was started again, the late end of the
// first "a" finds no entry and leaves the second alone.
void OMXAjaxHelper::ended(OmbrixURLRequest& request, const platform::Data* body) {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::MutexLock lock(mutex_);
  // A request that was cancelled or replaced meanwhile is no longer in the map.
  const auto it = std::find_if(requests_.begin(), requests_.end(),
                               [&](const auto& entry) { return entry.second.get() == &request; });
  if (it == requests_.end()) return;
  // This reference keeps the request alive after the erase, as its id and URL are read below.
  const std::shared_ptr<OMXAjaxRequest> ajax = it->second;
  requests_.erase(it);
  if (body != nullptr) {
    // A body that is not UTF-8 still succeeds, but keeps nothing.
    if (std::optional<String> text = platform::decodeUtf8(platform::bytesOf(*body)))
      contents_[ajax->ajaxId()] = std::move(*text);
  }
  OmbrixWebView* view = script_ != nullptr ? script_->webView() : nullptr;
  // The body is filed by now, so the page can fetch it as soon as it is called. Without a callback
  // it is kept all the same. The 1 or 0 tells of the transfer, so a body that did not decode
  // reports 1 although ajaxGet then finds none.
  if (ajax->shouldCallback() && view != nullptr) {
    view->callJSFuncAsync(u"omx_onAjaxFinished('%@', %d, '%@')",
                          OmbrixWidget::newEscapedStringForJS(ajax->ajaxId()),
                          body != nullptr ? 1 : 0, ajax->originalUrlString());
  }
}

// ---------------------------------------------------------------------------------------------
// Page operations (direct: on the page's script thread)

namespace {

Value ajaxStartFull(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> ajaxId = args.stringAt(0);
  const std::optional<String> url = args.stringAt(1);
  if (!ajaxId || !url) return {};
  OMXAjaxHelper::of(script).startRequest(*ajaxId, *url, args.boolAt(2), args.stringAt(3),
                                         args.intAt(4), args.stringAt(5), args.intAt(6));
  return {};
}

Value ajaxStartPlain(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> ajaxId = args.stringAt(0);
  const std::optional<String> url = args.stringAt(1);
  if (!ajaxId || !url) return {};
  // With no database name or key the URL goes out unchanged, and the two -1 values are not used.
  OMXAjaxHelper::of(script).startRequest(*ajaxId, *url, args.boolAt(2), std::nullopt, -1,
                                         std::nullopt, -1);
  return {};
}

Value ajaxCancel(OmbrixWebScript& script, const BridgeArguments& args) {
  if (const std::optional<String> ajaxId = args.stringAt(0))
    OMXAjaxHelper::of(script).cancelRequest(*ajaxId);
  return {};
}

Value ajaxGet(OmbrixWebScript& script, const BridgeArguments& args) {
  const std::optional<String> ajaxId = args.stringAt(0);
  if (!ajaxId) return {};
  // The body leaves the helper here, before any conversion, so asking again with the other
  // `convert` value gives an empty result.
  std::optional<String> body = OMXAjaxHelper::of(script).newRemoveContent(*ajaxId);
  if (!body) return {};
  if (args.boolAt(1)) {
    // A page without an address converts against no base: absolute references still map.
    OmbrixWebView* view = script.webView();
    const platform::URL base =
        view != nullptr && view->ombrixURL() ? *view->ombrixURL() : platform::URL();
    if (const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache())
      return Value(cache->newLocalReferenceHtmlContent(*body, base, true, nullptr));
  }
  // Also reached when conversion was asked for but there is no web cache: the page gets the body
  // unconverted.
  return Value(std::move(*body));
}

Value ajaxClear(OmbrixWebScript& script, const BridgeArguments&) {
  OMXAjaxHelper::of(script).clear();
  return {};
}

Value ajaxFinished(OmbrixWebScript&, const BridgeArguments&) {
  return {};
}

// Handlers read their arguments by position, one for each colon in the name: "ajaxGet:convert:"
// has the id at 0 and the flag at 1. A changed name needs its handler's indices changed too.
constexpr std::array kBridgeAjaxOperations{
    BridgeOperation{u"ajaxStart:url:callback:db:scope:key:life:", BridgePattern::kDirect,
                    &ajaxStartFull},
    BridgeOperation{u"ajaxStart:url:callback:", BridgePattern::kDirect, &ajaxStartPlain},
    BridgeOperation{u"ajaxCancel:", BridgePattern::kDirect, &ajaxCancel},
    BridgeOperation{u"ajaxGet:convert:", BridgePattern::kDirect, &ajaxGet},
    BridgeOperation{u"ajaxClear", BridgePattern::kDirect, &ajaxClear},
    BridgeOperation{u"ajaxFinished:", BridgePattern::kDirect, &ajaxFinished},
};

}  // namespace

std::span<const BridgeOperation> bridgeAjaxOperations() {
  // The span does not own the table, which has static storage and so stays valid for the caller.
  return kBridgeAjaxOperations;
}

}  // namespace ombrix
