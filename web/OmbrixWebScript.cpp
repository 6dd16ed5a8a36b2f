/*
 * Carries calls from page script to native operations and native results back to the page. A call
 * is looked up by name in an operation table, and its pattern decides whether it runs on the
 * calling thread, is queued for the main thread, or is waited for there. Operations keep what they
 * open for the page (fetches, databases, avatar ids) in tables guarded by one lock. Fetch results
 * come back on the main thread, are matched to the page's key and are passed on as script calls. A
 * session reset or destruction empties the tables and cancels the fetches left.
 */
#include "web/OmbrixWebScript.h"

#include <vector>

#include "core/OMXDatabase.h"
#include "core/Tracer.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSplashView.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/WebViewPageController.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// The bridge's properties as page script reads them (window.Ombrix.requestJson).
constexpr std::u16string_view kBridgeScriptProperties[] = {
    u"requestJson", u"animationType", u"animationSubType", u"animationTiming", u"animationDuration",
};

// Null means the shared table is used. Atomic because page calls read it from whatever thread they
// come on. The table is not owned and queued operations keep references into it, so it has to
// outlive them.
std::atomic<const BridgeOperationTable*> bridgeTestTable{nullptr};

// How deep this thread is in page calls (a call's operation may call a page that calls again).
thread_local int pageCallDepth = 0;

// Counts rather than flags, because calls nest: an outer call makes the depth 1, a call from
// within it 2, and when the inner one ends the depth is 1 again, still inside. The destructor
// lowers it on every way out of invokeScriptMethod.
struct PageCallScope {
  PageCallScope() { ++pageCallDepth; }
  ~PageCallScope() { --pageCallDepth; }
  PageCallScope(const PageCallScope&) = delete;
  PageCallScope& operator=(const PageCallScope&) = delete;
};

}  // namespace

void OmbrixWebScript::setOperationTableForTesting(const BridgeOperationTable* table) {
  bridgeTestTable = table;
}

// True only for the thread that made the call. An operation queued for the main thread runs after
// its call's scope has closed, and one waited for from another thread does not raise the main
// thread's depth.
bool OmbrixWebScript::insidePageCall() {
  return pageCallDepth > 0;
}

// A postponed task runs after the caller has returned, so it must own what it uses or hold it
// weakly; references to the caller's locals would dangle.
void OmbrixWebScript::runOutsidePageCall(std::function<void()> task) {
  if (insidePageCall())
    platform::postToMainThread(std::move(task));
  else
    task();
}

OmbrixWebScript::~OmbrixWebScript() {
  setRequestJson(std::nullopt);
  if (auto& ajax = parts_[static_cast<size_t>(Part::kAjaxHelper)]) ajax->detach();
  if (auto& avatars = parts_[static_cast<size_t>(Part::kAvatarManager)]) avatars->detach();
  {
    platform::MutexLock lock(mutex_);
    databases_.clear();
    avatarIds_.clear();
  }
  if (auto& views = parts_[static_cast<size_t>(Part::kViewRegistries)]) views->detach();
  dropFetches();
  if (auto& exchange = parts_[static_cast<size_t>(Part::kExchangeView)]) exchange->detach();
}

// ---------------------------------------------------------------------------------------------
// Page calls

Value OmbrixWebScript::invokeScriptMethod(platform::StringView name,
                                          std::span<const Value> arguments) {
  const BridgeOperationTable* table = bridgeTestTable.load();
  const BridgeEntry* entry = (table ? *table : BridgeOperationTable::shared()).find(name);
  if (entry == nullptr) {
    OMX_LOG_WARN("unknown bridge operation %@", platform::loggedOutsideText(name));
    return {};
  }
  const BridgeOperation& operation = *entry->operation;
  const PageCallScope scope;
  // A twin passes over this test and the next, so it reaches the main thread whatever its
  // operation's pattern says.
  if (!entry->twin && operation.pattern == BridgePattern::kDirect) {
    return run(operation, arguments);
  }
  // The arguments are copied because the span points into the caller's memory, which need not last
  // until the task runs. The page gets an empty value at once, and the operation's own result is
  // dropped.
  if (!entry->twin && operation.pattern == BridgePattern::kPost) {
    // Queued even from the main thread: the page's call returns before the twin runs.
    platform::postToMainThread(platform::whileAlive(
        this, [this, &operation, copied = platform::Array(arguments.begin(), arguments.end())] {
          run(operation, copied);
        }));
    return {};
  }
  // Waiting operations and twins (called by their own name too) run on the main thread. At
  // once there, without the copy and the hold that a caller waiting on another thread needs.
  if (platform::RunLoop::isMainThread()) return run(operation, arguments);
  Value result;
  const platform::Array copied(arguments.begin(), arguments.end());
  // Keeps this object alive while the main thread works, even if its other owners let go
  // meanwhile. The result can be captured by reference because this thread does not go on until it
  // is written.
  const std::shared_ptr<OmbrixWebScript> self = shared_from_this();
  platform::runOnMainThreadAndWait([&] { result = self->run(operation, copied); });
  return result;
}

Value OmbrixWebScript::run(const BridgeOperation& operation, std::span<const Value> args) {
  return operation.run(*this, BridgeArguments(args));
}

// Only the listed names reach the bridge, so reading some other property yields an empty value and
// cannot set off an operation of that name.
Value OmbrixWebScript::scriptProperty(platform::StringView name) {
  for (std::u16string_view property : kBridgeScriptProperties) {
    if (property == name) return invokeScriptMethod(name, {});
  }
  return {};
}

std::vector<String> OmbrixWebScript::scriptPropertyNames() const {
  return {std::begin(kBridgeScriptProperties), std::end(kBridgeScriptProperties)};
}

// ---------------------------------------------------------------------------------------------
// Native side

std::optional<String> OmbrixWebScript::requestJson() const {
  platform::MutexLock lock(mutex_);
  return requestJson_;
}

void OmbrixWebScript::setRequestJson(std::optional<String> json) {
  platform::MutexLock lock(mutex_);
  requestJson_ = std::move(json);
}

void OmbrixWebScript::setPart(Part which, std::unique_ptr<OmbrixWebScriptPart> part) {
  OMBRIX_CHECK_MAIN_THREAD();
  parts_[static_cast<size_t>(which)] = std::move(part);
}

// Returns the object to the state a fresh page expects, while its parts stay in place. The lock is
// taken in short blocks and is not held while a part is called, so a part may itself use the
// tables that take it.
void OmbrixWebScript::clearSessionState() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (auto* ajax = part(Part::kAjaxHelper)) ajax->clearSessionState();
  {
    platform::MutexLock lock(mutex_);
    avatarIds_.clear();
  }
  if (auto* views = part(Part::kViewRegistries)) views->clearSessionState();
  dropFetches();
  if (auto* exchange = part(Part::kExchangeView)) exchange->clearSessionState();
  {
    platform::MutexLock lock(mutex_);
    databases_.clear();
  }
  animationType_ = 0;
  animationSubType_ = 0;
  animationTiming_ = 0;
  animationDuration_ = 0;
  // The dialog is moved to a local first, so that anything hide() sets off already finds the
  // member empty.
  if (const std::shared_ptr<PSplashView> dialog = std::move(progressDialog_)) dialog->hide();
  progressDialog_.reset();
}

// The table is swapped out under the lock and worked through without it. The cache takes its own
// lock in removeURLRequest and may call requesters with that lock held, so holding both here could
// deadlock.
void OmbrixWebScript::dropFetches() {
  std::map<String, std::shared_ptr<OmbrixURLRequest>, std::less<>> fetches;
  {
    platform::MutexLock lock(mutex_);
    fetches.swap(fetches_);
  }
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  for (auto& [key, request] : fetches) {
    // Cleared before the removal, so that neither the cancelling nor a late result is reported to
    // this object.
    request->setDelegate({});
    if (cache) cache->removeURLRequest(request);
  }
}

// Gives an empty value without a web view or when the script yields no text; parsing is not tried
// then.
Value OmbrixWebScript::newJsonObject(const String& expression) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (webView_ == nullptr) return {};
  const String text = webView_->stringByEvaluatingJavaScriptFromString(expression);
  return text.empty() ? Value() : OmbrixWidget::newJsonObject(text);
}

// May be called on any thread; the check and the script call run on the main thread. For user 7,
// type 1, version 3 the page gets avatarUpdated(7, 1, 3), provided 7 is in the set kept for type
// 1.
void OmbrixWebScript::avatarUpdated(int32_t userId, int32_t type, int32_t version) {
  platform::runOnMainThread(platform::whileAlive(this, [this, userId, type, version] {
    // Only pictures this page asked for since it loaded.
    if (webView_ != nullptr && avatarIds(type).contains(userId))
      webView_->callJSFunc(u"avatarUpdated(%d, %d, %d)", userId, type, version);
  }));
}

// ---------------------------------------------------------------------------------------------
// Per-page tables

void OmbrixWebScript::addAvatarId(int32_t type, int32_t userId) {
  platform::MutexLock lock(mutex_);
  avatarIds_[type].insert(userId);
}

// Returns a copy, so the caller can search it without the lock while other threads add ids.
std::set<int32_t> OmbrixWebScript::avatarIds(int32_t type) const {
  platform::MutexLock lock(mutex_);
  const auto it = avatarIds_.find(type);
  return it == avatarIds_.end() ? std::set<int32_t>() : it->second;
}

// A key used again replaces the earlier request here. Results are matched by request, so one for
// the replaced request finds no key and is ignored.
void OmbrixWebScript::addFetch(const String& key, std::shared_ptr<OmbrixURLRequest> request) {
  platform::MutexLock lock(mutex_);
  fetches_[key] = std::move(request);
}

// Only takes the entry out; cancelling the request is left to the caller. A result arriving
// afterwards is ignored.
std::shared_ptr<OmbrixURLRequest> OmbrixWebScript::removeFetch(platform::StringView key) {
  platform::MutexLock lock(mutex_);
  const auto it = fetches_.find(key);
  if (it == fetches_.end()) return nullptr;
  std::shared_ptr<OmbrixURLRequest> request = std::move(it->second);
  fetches_.erase(it);
  return request;
}

std::shared_ptr<OmbrixURLRequest> OmbrixWebScript::fetch(platform::StringView key) const {
  platform::MutexLock lock(mutex_);
  const auto it = fetches_.find(key);
  return it == fetches_.end() ? nullptr : it->second;
}

size_t OmbrixWebScript::fetchCount() const {
  platform::MutexLock lock(mutex_);
  return fetches_.size();
}

// A null database removes the name, so the table keeps no empty entries from here.
void OmbrixWebScript::setPageDatabase(const String& name, std::shared_ptr<OMXDatabase> database) {
  platform::MutexLock lock(mutex_);
  if (database) {
    databases_[name] = std::move(database);
  } else {
    databases_.erase(name);
  }
}

std::shared_ptr<OMXDatabase> OmbrixWebScript::pageDatabase(platform::StringView name) const {
  platform::MutexLock lock(mutex_);
  const auto it = databases_.find(name);
  return it == databases_.end() ? nullptr : it->second;
}

size_t OmbrixWebScript::pageDatabaseCount() const {
  platform::MutexLock lock(mutex_);
  return databases_.size();
}

// The scope picks the owner: 1 is this page's own in-memory table, 2 the page controller, and 3 or
// above the shared manager. Zero and negative scopes are refused, and null is also returned when
// the owner is missing.
std::shared_ptr<OMXDatabase> OmbrixWebScript::openDatabase(const String& name, int32_t scope) {
  if (scope == 0) {
    OMX_LOG_WARN("NEVER use Scope_undefined");
    return nullptr;
  }
  if (scope < 0) {
    OMX_LOG_ERROR("unknown db scope %d", scope);
    return nullptr;
  }
  if (scope == 1) {
    platform::MutexLock lock(mutex_);
    // The limit applies to new names only; at the limit, a database already open is still handed
    // out. It is tested before the lookup below, which would insert an empty entry and change the
    // count.
    if (!databases_.count(name) &&
        databases_.size() >= OMXWebDatabaseManager::kMaxConnectionDatabases) {
      OMX_LOG_ERROR("too many page databases, %@ not made", platform::loggedOutsideText(name));
      return nullptr;
    }
    std::shared_ptr<OMXDatabase>& slot = databases_[name];
    if (!slot) {
      // In memory, within the same budget as the manager's databases.
      slot = OMXDatabase::createWithMemory();
      // A database whose size cannot be limited is not handed out. Its entry is erased too, or the
      // failed name would go on counting towards the limit. The slot refers into the map and is
      // invalid after the erase, hence the direct return.
      if (!slot || !slot->limitSize(OMXWebDatabaseManager::kMaxDatabaseBytes)) {
        slot.reset();
        databases_.erase(name);
        return nullptr;
      }
      slot->setDbId(name);
      slot->setScope(1);
    }
    return slot;
  }
  if (scope == 2) {
    WebViewPageController* controller = webView_ ? webView_->controller() : nullptr;
    return controller ? controller->openDatabase(name) : nullptr;
  }
  const std::shared_ptr<OMXWebDatabaseManager> manager = WebLayer::databases();
  return manager ? manager->openDatabase(name, scope) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Fetch results

std::optional<String> OmbrixWebScript::takeFetchKey(const OmbrixURLRequest& request) {
  // Searches by the request's identity, because a result carries the request and not the page's
  // key. Finding and erasing happen under one lock, so an entry is reported to the page at most
  // once.
  platform::MutexLock lock(mutex_);
  for (auto it = fetches_.begin(); it != fetches_.end(); ++it) {
    if (it->second.get() == &request) {
      String key = it->first;
      fetches_.erase(it);
      return key;
    }
  }
  return std::nullopt;
}

void OmbrixWebScript::connectionDidFinishInMainThread(OmbrixURLConnection& connection) {
  const std::shared_ptr<OmbrixURLRequest>& request = connection.ombrixRequest();
  if (!request) return;
  const std::optional<String> key = takeFetchKey(*request);
  // No key means the fetch was removed, replaced or dropped by a reset, and the page is told
  // nothing.
  if (!key) return;
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  // The path is looked up again from the address, as the connection's body is not used here.
  // Without a cache or a file the page still gets its success call, with an empty path.
  const std::optional<String> path =
      cache ? cache->cacheFilePath(request->url().absoluteString()) : std::nullopt;
  if (!path) OMX_LOG_WARN("cachePath should not be nil");
  // Keys come from the page and paths may hold quotes: both go in as script literals.
  if (webView_ != nullptr) {
    webView_->callJSFunc(u"ombrixFetchSucceed('%@', '%@')",
                         OmbrixWidget::newEscapedStringForJS(*key),
                         OmbrixWidget::newEscapedStringForJS(path.value_or(String())));
  }
}

// The entry is taken out even when there is no web view left to tell. The page learns only the
// key, not the reason for the failure.
void OmbrixWebScript::connectionDidFailInMainThread(OmbrixURLConnection& connection) {
  const std::shared_ptr<OmbrixURLRequest>& request = connection.ombrixRequest();
  if (!request) return;
  const std::optional<String> key = takeFetchKey(*request);
  if (key && webView_ != nullptr)
    webView_->callJSFunc(u"ombrixFetchFailed('%@')", OmbrixWidget::newEscapedStringForJS(*key));
}

}  // namespace ombrix
