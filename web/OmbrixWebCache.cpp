/*
 * Fetches web resources for pages, keeps them as files and rewrites page and stylesheet text to
 * point at those files. Requests wait in one queue; the scheduler answers a cacheable one from
 * disk when it can, else starts it over HTTP or the tunnel. When a fetch ends, its body is stored
 * or handed to the writer before the requester is told. One recursive mutex covers the queue, the
 * running fetches and the unresolved stylesheets, because these steps call into each other; the
 * kept error, file names, page digests and observers have locks of their own.
 */
#include "web/OmbrixWebCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/PacketReader.h"
#include "core/SJJSON.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "web/OMXWebDatabaseManager.h"

namespace ombrix {

using platform::Data;
using platform::String;
using platform::StringView;
using platform::URL;
using platform::Value;
namespace fs = platform::fs;

namespace {

constexpr StringView kSchemeSeparator = u"://";
constexpr StringView kCacheFileScheme = u"ombrix_cache_file";
constexpr StringView kCacheBundleScheme = u"ombrix_cache_bundle";
constexpr StringView kCacheCssScheme = u"ombrix_cache_css";
constexpr StringView kFileScheme = u"file";
// The opening quote is part of the search, so a reference in HTML is found only inside double
// quotes.
constexpr StringView kHtmlOpening = u"\"ombrix_cache";
// Only this quoted form is rewritten; url(a.png) or url('a.png') passes through unchanged.
constexpr StringView kCssOpening = u"url(\"";
// A stylesheet still missing resources is written under its final name plus this suffix, so a
// lookup by digest does not take it for the finished file.
constexpr StringView kWorkSuffix = u".work";
// File errors carry the system's error number.
constexpr const char16_t* kPOSIXErrorDomain = u"NSPOSIXErrorDomain";

// Adds the slash only where it is missing; an empty folder gives the bare name.
String join(StringView folder, StringView name) {
  String path(folder);
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += name;
  return path;
}

// A folder or a path that cannot be examined counts as absent.
bool exists(const String& path) {
  std::error_code ec;
  return fs::is_regular_file(platform::pathFromString(path), ec);
}

bool contains(const String& text, StringView part) {
  return text.find(part) != String::npos;
}

// Whether the text could be read as an address with a scheme: a ":" before any "/", "?" or
// "#" (a scheme ends at the first ":" and holds none of them).
bool mayHaveScheme(StringView text) {
  // "a:b/c" gives true and "a/b:c" false. Without any of the three characters the second search
  // gives npos, which is greater than every index, so "a:b" is true as well.
  const size_t colon = text.find(u':');
  return colon != StringView::npos && text.find_first_of(u"/?#") > colon;
}

}  // namespace

// --- Life

KeptService<OmbrixWebCache, WebCacheService>& OmbrixWebCache::kept() {
  static KeptService<OmbrixWebCache, WebCacheService> slot;
  return slot;
}

// Works out the paths and registers the cache with the folders and the client, but creates no
// folder: initCache does that.
OmbrixWebCache::OmbrixWebCache(OmbrixClient& client, Options options)
    : client_(client),
      options_(std::move(options)),
      writer_([this](const std::string& path, std::error_code error) {
        // A background write has no caller to answer to, so its failure ends up in the kept error.
        keepError(error, platform::fromUtf8(path));
      }) {
  // The trailing slashes matter: cacheFileTarget appends a digest directly to the path, and
  // writeFile tells the folders apart by these prefixes.
  cachePath_ = join(options_.storageFolder, u"ombrix_cache/");
  cachePathUtf8_ = platform::toUtf8(cachePath_);
  htmlCachePath_ = join(options_.storageFolder, u"ombrix_html_cache/");
  webDataPath_ = join(options_.storageFolder, u"ombrix_web_data/");
  cacheBudget_.emplace(platform::pathFromString(cachePath_), kResourceBudgetBytes);
  htmlBudget_.emplace(platform::pathFromString(htmlCachePath_), kHtmlBudgetBytes);
  webDataBudget_.emplace(platform::pathFromString(webDataPath_), kWebDataBudgetBytes);
  // The page folders answer our pages only: a foreign page can neither run a cached script
  // nor learn which files the cache holds. The check outlives no cache.
  const auto ownPages = [alive = std::weak_ptr<const bool>(alive_),
                         client = &client_](const platform::URL& document) {
    // The token is tested before the client is touched, because the check may be asked after the
    // cache, and perhaps the client, is gone.
    return !alive.expired() && isAtWebOrigin(document, client->ombrixWebPrefix());
  };
  platform::LocalFolders::serve(String(kResourceFolderName), platform::pathFromString(cachePath_),
                                ownPages);
  if (!options_.resourceDirectory.empty())
    platform::LocalFolders::serve(String(kBundleFolderName),
                                  platform::pathFromString(options_.resourceDirectory), ownPages);
  client_.addConnectionDelegate(this);
}

OmbrixWebCache::~OmbrixWebCache() {
  // The client was given a plain pointer to this object, which must not outlive it there.
  client_.removeConnectionDelegate(this);
}

// Makes the folders ready, and may be called again, as clearCache does. The resource and web-data
// folders keep their files; the page folder is emptied, since its pages are accepted only against
// digests held in memory and those start empty. Stops at the first failure, with the error kept.
bool OmbrixWebCache::initCache() {
  std::error_code ec;
  for (const String* folder : {&cachePath_, &webDataPath_}) {
    fs::create_directories(platform::pathFromString(*folder), ec);
    if (ec) {
      OMX_LOG_WARN("failed to create folder %@", *folder);
      keepError(ec, *folder);
      return false;
    }
  }
  const fs::path html = platform::pathFromString(htmlCachePath_);
  {
    platform::MutexLock lock(htmlWrittenMutex_);
    // The digests go before the files, so a page that outlives a failed removal below is no longer
    // vouched for.
    htmlWritten_.clear();
  }
  fs::remove_all(html, ec);
  if (!ec) fs::create_directories(html, ec);
  if (ec) {
    OMX_LOG_WARN("failed to create folder %@", htmlCachePath_);
    keepError(ec, htmlCachePath_);
    return false;
  }
  return true;
}

std::optional<platform::Error> OmbrixWebCache::error() const {
  platform::MutexLock lock(errorMutex_);
  return error_;
}

// Only the latest failure is kept; each call replaces the one before.
void OmbrixWebCache::keepError(const std::error_code& error, const String& path) {
  platform::MutexLock lock(errorMutex_);
  error_ = platform::Error(kPOSIXErrorDomain, error.value(),
                           platform::format(u"%@: %s", path, error.message()));
}

void OmbrixWebCache::removeFile(const String& path) {
  std::error_code ec;
  fs::remove(platform::pathFromString(path), ec);
  // Removing a file that does not exist sets no error, so only a real failure goes on to the log.
  if (!ec) return;
  OMX_LOG_WARN("failed to delete file: %@", path);
  keepError(ec, path);
}

// --- Scheduling

bool OmbrixWebCache::maySend(const OmbrixURLRequest& request) const {
  // A request that needs the session is not dropped without a key: takeRequest passes over it, and
  // it stays queued until a later turn finds one.
  return !request.requireSid() || !client_.sessionKey().empty();
}

platform::HttpClient& OmbrixWebCache::httpClient() {
  // The client is tied to the run loop of the thread that first gets here, so scheduling belongs
  // on the network thread. networkThreadWillEnd takes the client away, and the next thread to
  // schedule makes its own.
  if (!http_) http_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  return *http_;
}

// Takes out the first request of the given connection type that may be sent, searching from the
// position. The position is left where the taken request stood, which is where its successor now
// stands, so a phase passes over each unsuitable request once. With [tcp, http, http] and position
// 0, an HTTP call takes index 1 and leaves 1; the next call takes the former index 2.
std::shared_ptr<OmbrixURLRequest> OmbrixWebCache::takeRequest(int32_t connectionType,
                                                              size_t& position) {
  // By iterator: the tunnel phase looks through the whole queue on every scheduler turn.
  const auto end = requestQueue_.end();
  // The queue may have become shorter since the position was set, as delivering a cached body
  // calls out to the requester; the minimum keeps the iterator inside it.
  auto it =
      requestQueue_.begin() + static_cast<ptrdiff_t>(std::min(position, requestQueue_.size()));
  for (; it != end; ++it) {
    if ((*it)->connectionType() != connectionType || !maySend(**it)) continue;
    position = static_cast<size_t>(it - requestQueue_.begin());
    std::shared_ptr<OmbrixURLRequest> request = std::move(*it);
    requestQueue_.erase(it);
    return request;
  }
  position = requestQueue_.size();
  return nullptr;
}

// Answers a cacheable request from its file, without a fetch. The path is filled in even when the
// answer is false, so that the caller can hand it to the connection and the digest is not worked
// out again when the body is stored.
bool OmbrixWebCache::deliverFromCache(const std::shared_ptr<OmbrixURLRequest>& request,
                                      std::string& path) {
  path.clear();
  if (!request->cacheable()) return false;
  path = cacheFileTarget(request->url().absoluteString());
  // An empty or vanished file is no answer either, and the request goes on to be fetched.
  if (!usableCacheFile(path)) return false;
  std::optional<Data> bytes = platform::readFileContents(fs::path(path));
  if (!bytes) return false;
  // The delegate here is the requester itself, not the cache, so the bytes go straight to it and
  // are not stored a second time.
  OmbrixURLSimpleConnection::createForDelivery(request, request->weakDelegate())
      ->connectionDidFinish(*bytes);
  return true;
}

// One scheduler turn: fill the free HTTP slots, fail the tunnelled fetches that waited too long,
// then fill the tunnel slots. Expiry comes before the tunnel phase so that the slots it frees are
// used in the same turn.
void OmbrixWebCache::startNewCacheConnectionIfPossible() {
  platform::RecursiveMutexLock lock(mutex_);
  // HTTP phase.
  size_t position = 0;
  while (connections_.size() < kMaxHttpConnections && !requestQueue_.empty()) {
    std::shared_ptr<OmbrixURLRequest> request = takeRequest(kConnectionHttp, position);
    if (!request) break;
    std::string path;
    // A request answered from disk takes up no slot, so the loop goes on to the next.
    if (deliverFromCache(request, path)) continue;
    // The cache is the connection's delegate: it stores the body first and then tells the
    // requester.
    std::shared_ptr<OmbrixURLHttpConnection> connection = OmbrixURLHttpConnection::create(
        request, weak_from_this(), httpClient(), client_.sessionKey(), client_.ombrixWebPrefix());
    if (!connection) continue;
    connection->setCacheFilePath(std::move(path));
    // Listed before the body arrives, because storeFetched recognises a stylesheet by finding this
    // very request in the list.
    if (request->type() == kRequestCSS)
      unresolvedCSSRequests_.push_back(std::static_pointer_cast<OmbrixCSSRequest>(request));
    connections_.push_back(std::move(connection));
  }

  // Expiry of tunnelled fetches without a reply.
  const double now = platform::Clock::shared().monotonic();
  // The expired fetches leave the list before any is told: a failure calls back into the cache and
  // on to the requester, which could change the list while it was being walked.
  std::vector<std::shared_ptr<OmbrixURLSimpleConnection>> expired;
  std::erase_if(tcpConnections_, [&](const std::shared_ptr<OmbrixURLSimpleConnection>& c) {
    // A fetch that has waited exactly the time-out is still kept.
    if (now - c->startTime() <= kTunnelTimeout) return false;
    expired.push_back(c);
    return true;
  });
  for (const auto& connection : expired) connection->connectionDidFail(kTunnelTimeoutStatus);

  // Tunnel phase.
  position = 0;
  // The position starts again from 0, because the HTTP phase left it behind the tunnelled requests
  // it passed over.
  while (tcpConnections_.size() < kMaxTcpConnections && !requestQueue_.empty()) {
    std::shared_ptr<OmbrixURLRequest> request = takeRequest(kConnectionTcp, position);
    if (!request) break;
    std::string path;
    if (deliverFromCache(request, path)) continue;
    std::shared_ptr<OmbrixURLSimpleConnection> connection =
        OmbrixURLSimpleConnection::create(request, weak_from_this());
    if (!connection) {
      // A form cannot travel through the tunnel: its requester hears that it failed
      // instead of waiting for ever.
      OmbrixURLSimpleConnection::createForDelivery(request, request->weakDelegate())
          ->connectionDidFail(0);
      continue;
    }
    connection->setCacheFilePath(std::move(path));
    // Sending also starts the clock that the expiry above reads.
    connection->sendRequest(client_);
    if (request->type() == kRequestCSS)
      unresolvedCSSRequests_.push_back(std::static_pointer_cast<OmbrixCSSRequest>(request));
    tcpConnections_.push_back(std::move(connection));
  }
}

void OmbrixWebCache::handleServerResponse(const Value& packet) {
  // [400, url, redirect, status, body]: the last three may be left off.
  const PacketReader reply(packet);
  // Packets of other commands end here without a log entry; only a tunnel reply with a bad address
  // is worth one.
  if (reply.count() < 2 || !reply.objectAt(0).isNumber() ||
      reply.objectAt(0).longLongValue() != kCmdHttpTunnel)
    return;
  if (!reply.objectAt(1).isString()) {
    OMX_LOG_WARN("malformed tunnel reply %@", platform::loggedOutsideText(packet.description()));
    return;
  }
  platform::RecursiveMutexLock lock(mutex_);
  // A reply carries no request number, so it is matched by address text to the first waiting
  // fetch. Two fetches of one address are served in list order, and a reply whose fetch has
  // already expired matches nothing and is dropped.
  const String& url = reply.requiredString(1);
  auto it = std::find_if(tcpConnections_.begin(), tcpConnections_.end(), [&](const auto& c) {
    return c->ombrixRequest()->url().absoluteString() == url;
  });
  if (it == tcpConnections_.end()) return;
  // The copy keeps the connection alive after the erase. It leaves the list before delivery, so
  // code called from there sees the slot as free.
  std::shared_ptr<OmbrixURLSimpleConnection> connection = *it;
  tcpConnections_.erase(it);
  const Value& redirect = reply.objectAt(2);
  const Value& status = reply.objectAt(3);
  const Value& body = reply.objectAt(4);
  // Success needs both the number 200 and a binary body; a 200 with a text or missing body is told
  // as a failure.
  if (status.isNumber() && status.longLongValue() == 200 && body.isData()) {
    // A redirect given but unreadable is kept as one: where the text came from is unknown.
    if (!redirect.isNull() && !redirect.isAbsent())
      connection->setRedirect(redirect.isString() ? URL::parse(redirect.string()) : std::nullopt);
    connection->connectionDidFinish(body.data());
  } else {
    connection->connectionDidFail(status.isNumber() ? status.intValue() : 0);
  }
}

// Gives up the HTTP side before its thread ends. Running fetches are cancelled and their requests
// go back to the front of the queue in their old order, to be started again by the next scheduler
// turn. Tunnelled fetches stay, as they do not use this client.
void OmbrixWebCache::networkThreadWillEnd() {
  std::unique_ptr<platform::HttpClient> client;
  {
    platform::RecursiveMutexLock lock(mutex_);
    std::vector<std::shared_ptr<OmbrixURLRequest>> running;
    for (const auto& connection : connections_) {
      // The cancellation is only posted to the loop here, and the posted task holds the connection
      // until it runs.
      connection->cancel();
      running.push_back(connection->ombrixRequest());
    }
    connections_.clear();
    requestQueue_.insert(requestQueue_.begin(), running.begin(), running.end());
    // Moved out so that the client is run down and destroyed after the lock is released.
    client = std::move(http_);
  }
  // The cancellations posted to this loop end their tasks before the client goes.
  if (client) platform::RunLoop::current().runFor(0);
}

// Sends the waiting tunnelled fetches again after the server connection comes back. Each send
// restarts the fetch's clock, so the time before it does not count towards the time-out.
void OmbrixWebCache::connectionResumed() {
  platform::RecursiveMutexLock lock(mutex_);
  for (const auto& connection : tcpConnections_) connection->sendRequest(client_);
}

// --- Queue

void OmbrixWebCache::insertURLRequest(std::shared_ptr<OmbrixURLRequest> request) {
  if (!request) return;
  platform::RecursiveMutexLock lock(mutex_);
  // The front of the queue is looked at first, so this request goes ahead of the waiting ones.
  requestQueue_.push_front(std::move(request));
}

void OmbrixWebCache::insertURLRequests(
    const std::vector<std::shared_ptr<OmbrixURLRequest>>& requests) {
  // Pushing to the front in reverse keeps the given order: [a, b] put before a queue of [c] gives
  // [a, b, c].
  platform::RecursiveMutexLock lock(mutex_);
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (*it) requestQueue_.push_front(*it);
}

void OmbrixWebCache::appendURLRequest(std::shared_ptr<OmbrixURLRequest> request) {
  if (!request) return;
  platform::RecursiveMutexLock lock(mutex_);
  requestQueue_.push_back(std::move(request));
}

void OmbrixWebCache::appendURLRequests(
    const std::vector<std::shared_ptr<OmbrixURLRequest>>& requests) {
  platform::RecursiveMutexLock lock(mutex_);
  for (const auto& request : requests)
    if (request) requestQueue_.push_back(request);
}

// Withdraws a request by identity, so another request for the same address stays. Nothing is told
// to the requester. The queue and the running HTTP fetches are searched; for a running one the
// fetch itself is cancelled.
void OmbrixWebCache::removeURLRequest(const std::shared_ptr<OmbrixURLRequest>& request) {
  platform::RecursiveMutexLock lock(mutex_);
  auto queued = std::find(requestQueue_.begin(), requestQueue_.end(), request);
  if (queued != requestQueue_.end()) {
    requestQueue_.erase(queued);
    return;
  }
  auto running = std::find_if(connections_.begin(), connections_.end(),
                              [&](const auto& c) { return c->ombrixRequest() == request; });
  if (running == connections_.end()) return;
  (*running)->cancel();
  connections_.erase(running);
}

// No requester is set: the outcome of this fetch is the stored file, which later lookups find.
void OmbrixWebCache::addFileCacheRequest(const URL& url) {
  auto request = std::make_shared<OmbrixURLRequest>(url);
  request->setCacheable(true);
  appendURLRequest(std::move(request));
}

// Queues a stylesheet unless it is already on its way. The unresolved list is searched as well
// because a stylesheet whose text has arrived but whose resources are missing is neither queued
// nor running. The lock is held from the search to the append, so two threads cannot both find it
// absent.
void OmbrixWebCache::addCSSCacheRequest(const URL& url) {
  platform::RecursiveMutexLock lock(mutex_);
  if (existInQueue(url)) return;
  for (const auto& css : unresolvedCSSRequests_)
    if (css->url() == url) return;
  auto request = std::make_shared<OmbrixCSSRequest>(url);
  request->setCacheable(true);
  appendURLRequest(std::move(request));
}

// Compares addresses in the running HTTP fetches and the queue. A tunnelled stylesheet is found by
// addCSSCacheRequest through the unresolved list instead.
bool OmbrixWebCache::existInQueue(const URL& url) {
  platform::RecursiveMutexLock lock(mutex_);
  for (const auto& connection : connections_)
    if (connection->ombrixRequest()->url() == url) return true;
  for (const auto& request : requestQueue_)
    if (request->url() == url) return true;
  return false;
}

// A copy, so the caller can walk it without the lock; the requests themselves are shared.
std::vector<std::shared_ptr<OmbrixURLRequest>> OmbrixWebCache::queuedRequests() {
  platform::RecursiveMutexLock lock(mutex_);
  return {requestQueue_.begin(), requestQueue_.end()};
}

size_t OmbrixWebCache::httpConnectionCount() {
  platform::RecursiveMutexLock lock(mutex_);
  return connections_.size();
}

size_t OmbrixWebCache::tcpConnectionCount() {
  platform::RecursiveMutexLock lock(mutex_);
  return tcpConnections_.size();
}

// --- Fetches ending

void OmbrixWebCache::dropConnection(const OmbrixURLConnection& connection) {
  // Only HTTP fetches are in this list. A tunnelled one was taken out of its own list before it
  // was told anything, so nothing matches here.
  std::erase_if(connections_, [&](const auto& c) { return c.get() == &connection; });
}

// Both kinds of fetch end here when they succeed. The body goes to the page database and the file
// cache before the requester is told, so a requester that looks the resource up from its own call
// can already find it.
void OmbrixWebCache::connectionDidFinish(OmbrixURLConnection& connection) {
  platform::RecursiveMutexLock lock(mutex_);
  // Keeps the connection alive while it leaves the list.
  std::shared_ptr<OmbrixURLConnection> keep = connection.shared_from_this();
  const OmbrixURLRequest& request = *connection.ombrixRequest();
  storeInPageDatabase(connection);
  // An empty body is not stored, because lookups take an empty file for a broken write. The
  // requester still hears that the fetch finished.
  if (connection.data().empty()) {
    OMX_LOG_WARN("got zero data from %@", request.url());
    if (request.cacheable()) tellObservers(request.url().absoluteString());
  } else if (request.cacheable() && !connection.redirectUnreadable()) {
    // A body from where no one can say is handed over but never kept as the address's.
    storeFetched(connection);
  }
  connection.tellRequesterFinished();
  dropConnection(connection);
}

void OmbrixWebCache::connectionDidFail(OmbrixURLConnection& connection) {
  platform::RecursiveMutexLock lock(mutex_);
  // Dropping the connection below may release the list's hold on it, and the request used
  // afterwards is a reference into it.
  std::shared_ptr<OmbrixURLConnection> keep = connection.shared_from_this();
  const std::shared_ptr<OmbrixURLRequest>& request = connection.ombrixRequest();
  OMX_LOG_WARN("failed to get %@", request->url());
  dropConnection(connection);
  connection.tellRequesterFailed();
  if (request->cacheable()) tellObservers(request->url().absoluteString());
  // Leaving a failed stylesheet in the list would make addCSSCacheRequest refuse to fetch that
  // address again.
  std::erase_if(unresolvedCSSRequests_,
                [&](const auto& css) { return css.get() == request.get(); });
}

// Stores a body in a page database when its address asks for it: the "__db_cache" parameter holds
// percent-encoded JSON with "name", "scope", "key" and an optional "life". The database is found
// by name and scope, and the body is saved under the key. This does not depend on the request
// being cacheable.
void OmbrixWebCache::storeInPageDatabase(const OmbrixURLConnection& connection) {
  if (!options_.databases) return;
  // Page databases take what the web host answers, never another host's text (nor text from
  // where a redirect that cannot be read led).
  const String prefix = client_.ombrixWebPrefix();
  if (!isUnderWebPrefix(connection.ombrixRequest()->url(), prefix)) return;
  if (connection.redirected() &&
      (!connection.redirectURL() || !isUnderWebPrefix(*connection.redirectURL(), prefix)))
    return;
  const String url = connection.ombrixRequest()->url().absoluteString();
  constexpr StringView kMarker = u"__db_cache=";
  const size_t start = url.find(kMarker);
  if (start == String::npos) return;
  const size_t from = start + kMarker.size();
  const size_t end = url.find(u'&', from);
  const std::string json = platform::percentDecode(
      StringView(url).substr(from, end == String::npos ? String::npos : end - from));
  SJJSON parser;
  const Value target = parser.objectWithUTF8(json);
  if (!target.isDictionary()) return;
  const Value& name = target[Value(u"name")];
  const Value& scope = target[Value(u"scope")];
  const Value& key = target[Value(u"key")];
  const Value& lifeValue = target[Value(u"life")];
  if (!name.isString() || !scope.isNumber() || !key.isString()) {
    OMX_LOG_WARN("malformed __db_cache %@", target);
    return;
  }
  String body = platform::fromUtf8(platform::bytesOf(connection.data()));
  // Without a number in the address the life is -1. A numeric "__life__" in the body overrides
  // either; the plain text search first spares parsing bodies that do not mention it.
  int32_t life = lifeValue.isNumber() ? lifeValue.intValue() : -1;
  if (contains(body, u"__life__")) {
    const Value parsed = parser.objectWithUTF8(platform::bytesOf(connection.data()));
    const Value& bodyLife = parsed.isDictionary() ? parsed[Value(u"__life__")] : Value();
    if (bodyLife.isNumber()) life = bodyLife.intValue();
  }
  std::shared_ptr<OMXDatabase> db =
      options_.databases->findDatabase(name.string(), scope.intValue());
  if (!db) return;
  // The web host's answer, stored because a page asked: in the pages' helper, in order with
  // the pages' statements on the file, on the pages' disk and queue share. The text is held
  // once, moved into the save.
  OMXOutsideDatabase outside(std::move(db), options_.databases->pagesSql());
  // For a body that mentions "__redirect__", null with a life of 0 is saved under the key in place
  // of the text.
  if (contains(body, u"__redirect__"))
    outside.kvSave(key.string(), Value(platform::kNull), 0);
  else
    outside.kvSave(key.string(), Value(std::move(body)), life);
}

// Files a fetched body; the caller holds the lock. The body is either a stylesheet from the
// unresolved list, which is rewritten before it is written, or something else, which is written as
// it came and may be the last resource that some stylesheets were waiting for.
void OmbrixWebCache::storeFetched(OmbrixURLConnection& connection) {
  const std::shared_ptr<OmbrixURLRequest>& request = connection.ombrixRequest();
  const URL& url = request->url();
  // The path found at lookup time is used again when there is one; otherwise the digest is worked
  // out now.
  std::string target = connection.cacheFilePath().empty() ? cacheFileTarget(url.absoluteString())
                                                          : connection.cacheFilePath();
  // An older file of the URL is replaced by the rename that writes the new one.
  bool ownStylesheet = false;
  std::vector<std::shared_ptr<OmbrixCSSRequest>> completed;
  for (size_t i = 0; i < unresolvedCSSRequests_.size(); ++i) {
    std::shared_ptr<OmbrixCSSRequest> css = unresolvedCSSRequests_[i];
    // Matched by identity, since a plain request may have the same address as a stylesheet
    // request.
    if (css.get() == request.get()) {
      const String path = platform::fromUtf8(target);
      const Data text = platform::dataFromBytes(
          platform::toUtf8(css->newInitialConvertedContent(connection.data(), *this)));
      // The rewriting has just filled the list of missing resources. When it is empty the text is
      // final; otherwise the text goes to the ".work" file and the stylesheet stays in the
      // unresolved list.
      if (css->embeddedCacheResources().empty()) {
        if (!writeFile(path, text)) OMX_LOG_WARN("failed to save css file %@", path);
        std::erase(unresolvedCSSRequests_, css);
      } else {
        for (const URL& resource : css->embeddedCacheResources())
          if (!existInCache(resource.absoluteString())) addFileCacheRequest(resource);
        writeFile(path + String(kWorkSuffix), text);
      }
      ownStylesheet = true;
      break;
    }
    // Before its text arrives a stylesheet has no list of needed resources, so an empty list would
    // not mean it is complete.
    if (!css->hasContent()) continue;
    css->cacheHit(url);
    // Only collected here, because finishing a stylesheet erases it from the list this loop is
    // walking.
    if (css->embeddedCacheResources().empty()) completed.push_back(css);
  }
  // The requester is told at once; the file follows on the writer thread.
  if (!ownStylesheet) {
    noteCacheFile(target);  // a lookup finds it and waits for its write
    // Size and path are used before the next line moves the path away.
    cacheBudget_->noteWritten(target, connection.data().size());
    writer_.write(std::move(target), connection.data());
  }
  // The rewriting looks resources up in the cache, so it runs only after the file just fetched has
  // been noted above.
  for (const auto& css : completed) {
    const Data text = platform::dataFromBytes(platform::toUtf8(css->newConvertedContent(*this)));
    if (!css->embeddedCacheResources().empty())
      OMX_LOG_WARN("css.embeddedCacheResources should be empty");
    const String cssPath = join(cachePath_, newCacheFilename(css->url().absoluteString()));
    if (!writeFile(cssPath, text)) OMX_LOG_WARN("failed to save css file %@", cssPath);
    std::erase(unresolvedCSSRequests_, css);
  }
}

void OmbrixWebCache::tellObservers(const String& url) {
  std::vector<OmbrixWebCacheDelegate*> observers;
  {
    platform::MutexLock lock(observersMutex_);
    // The list is copied and the lock released before the calls, so an observer may add or remove
    // observers from inside its call.
    observers = delegates_;
  }
  for (OmbrixWebCacheDelegate* observer : observers) observer->urlCacheUpdated(url, nullptr);
}

// Observers are held as plain pointers, so one must be removed before it is destroyed. A second
// registration is refused; each observer is therefore told once, and one removal is enough.
void OmbrixWebCache::addDelegate(OmbrixWebCacheDelegate* observer) {
  platform::MutexLock lock(observersMutex_);
  if (std::find(delegates_.begin(), delegates_.end(), observer) != delegates_.end()) {
    OMX_LOG_WARN("delegate already exists");
    return;
  }
  delegates_.push_back(observer);
}

void OmbrixWebCache::removeDelegate(OmbrixWebCacheDelegate* observer) {
  platform::MutexLock lock(observersMutex_);
  std::erase(delegates_, observer);
}

// --- Files

bool OmbrixWebCache::writeFile(const String& path, const Data& data) {
  const std::string target = platform::toUtf8(path);
  writer_.waitFor(target);  // an older content handed over must not land after this one
  std::error_code ec;
  if (!CacheFileWriter::writeReplacing(target, data, &ec)) {
    keepError(ec, path);
    return false;
  }
  const StringView written(path);
  // The path's prefix decides which folder's budget is charged. The resource folder also has its
  // set of names updated: once the folder has been listed, a lookup would otherwise report the new
  // file as missing.
  if (written.starts_with(cachePath_)) {
    noteCacheFile(target);
    cacheBudget_->noteWritten(target, data.size());
  } else if (written.starts_with(htmlCachePath_)) {
    htmlBudget_->noteWritten(target, data.size());
  } else if (written.starts_with(webDataPath_)) {
    webDataBudget_->noteWritten(target, data.size());
  }
  return true;
}

// Answers most lookups without the disk. The folder is listed once, on first need, and later
// writes add their names. True means only "perhaps", since a listed file may have gone since;
// usableCacheFile checks the file itself.
bool OmbrixWebCache::mayHaveCacheFile(const std::string& path) const {
  platform::MutexLock lock(cacheFilesMutex_);
  if (!cacheFilesListed_) {
    std::error_code ec;
    const fs::path folder = platform::pathFromString(cachePath_);
    if (!fs::exists(folder, ec) && !ec) {
      cacheFilesListed_ = true;  // nothing there yet
    } else {
      std::unordered_set<std::string> listed;
      // Names are kept as full UTF-8 paths, the form that cacheFileTarget builds and lookups ask
      // for.
      const std::string prefix = platform::toUtf8(cachePath_);
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        listed.insert(prefix + it->path().filename().string());
      // Nothing from a broken listing is kept and the flag stays false, so the next lookup tries
      // to list the folder again.
      if (ec) return true;  // unlisted: every lookup looks at the disk
      // Merged rather than assigned, so names noted by writes before this first listing are kept.
      cacheFiles_.merge(listed);
      cacheFilesListed_ = true;
    }
  }
  return cacheFiles_.contains(path);
}

void OmbrixWebCache::noteCacheFile(const std::string& path) {
  platform::MutexLock lock(cacheFilesMutex_);
  cacheFiles_.insert(path);
}

String OmbrixWebCache::webPrefix() const {
  return client_.ombrixWebPrefix();
}

std::string OmbrixWebCache::cacheFileDigest(const String& absoluteUrl) const {
  // An address of the web host is named by what follows the web prefix ("http://host/"), so
  // that it keeps its file when the web host changes; any other address by its whole text.
  // A rest that could be read as an address ("http://other/x" after the prefix) is named by
  // the whole text too: every whole text begins with a scheme, a rest otherwise never does,
  // so the two kinds of names never meet.
  const std::optional<URL> url = URL::parse(absoluteUrl);
  // Text that is not an absolute address is hashed as it stands.
  if (!url || !url->isAbsolute()) return md5HexOfBytes(platform::toUtf8(absoluteUrl));
  const String text = url->absoluteString();
  if (isUnderWebPrefix(*url, client_.ombrixWebPrefix())) {
    const size_t authority = text.find(kSchemeSeparator);
    size_t rest = authority == String::npos
                      ? String::npos
                      : text.find_first_of(u"/?#", authority + kSchemeSeparator.size());
    // The leading slash is left out of the name, while a "?" or "#" would stay in it.
    if (rest != String::npos && text[rest] == u'/') ++rest;
    const StringView remainder =
        rest == String::npos ? StringView() : StringView(text).substr(rest);
    if (!mayHaveScheme(remainder)) return md5HexOfBytes(platform::toUtf8(remainder));
  }
  return md5HexOfBytes(platform::toUtf8(text));
}

String OmbrixWebCache::newCacheFilename(const String& absoluteUrl) const {
  return platform::fromUtf8(cacheFileDigest(absoluteUrl));
}

std::optional<String> OmbrixWebCache::cacheFilePath(const String& absoluteUrl) const {
  return existingCacheFile(join(cachePath_, newCacheFilename(absoluteUrl)));
}

std::optional<String> OmbrixWebCache::existingCacheFile(String path) const {
  if (!usableCacheFile(platform::toUtf8(path))) return std::nullopt;
  return path;
}

// The checks go from cheap to costly: the set of names, then a pending write, then the disk. The
// wait is needed because storeFetched notes a name before the writer thread has written the file.
bool OmbrixWebCache::usableCacheFile(const std::string& path) const {
  if (!mayHaveCacheFile(path)) return false;
  writer_.waitFor(path);
  // Fetched bodies are never empty: an empty file is what an interrupted write can leave.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

// Must give the same text as joining the folder and newCacheFilename, because the set of names and
// the writer's waits compare whole paths.
std::string OmbrixWebCache::cacheFileTarget(const String& absoluteUrl) const {
  return cachePathUtf8_ + cacheFileDigest(absoluteUrl);
}

bool OmbrixWebCache::existInCache(const String& absoluteUrl) const {
  return cacheFilePath(absoluteUrl).has_value();
}

// Gives -1 for a missing file and for a size that cannot be read; an empty file counts as missing.
int32_t OmbrixWebCache::fileSize(const String& absoluteUrl) const {
  const std::optional<String> path = cacheFilePath(absoluteUrl);
  if (!path) return -1;
  std::error_code ec;
  const auto size = fs::file_size(platform::pathFromString(*path), ec);
  return ec ? -1 : static_cast<int32_t>(size);
}

// Stores content as if it had been fetched from the address, and writes it before returning,
// unlike the background write of a fetched body.
bool OmbrixWebCache::saveCacheWebFile(const String& url, const Data& content) {
  platform::RecursiveMutexLock lock(mutex_);
  return writeFile(join(cachePath_, newCacheFilename(url)), content);
}

// Gives the best file there is for a stylesheet: the finished one, else a ".work" file written now
// from the text so far, else nothing when the text has not arrived. The unresolved list may change
// here, hence the lock.
std::optional<String> OmbrixWebCache::cacheCSSPath(const String& absoluteUrl) {
  platform::RecursiveMutexLock lock(mutex_);
  const String path = join(cachePath_, newCacheFilename(absoluteUrl));
  writer_.waitFor(platform::toUtf8(path));
  if (exists(path)) return path;
  for (const auto& css : unresolvedCSSRequests_) {
    if (css->url().absoluteString() != absoluteUrl || !css->hasContent()) continue;
    // Converting again takes in what has been cached since the last pass and brings the list of
    // missing resources up to date.
    const Data text = platform::dataFromBytes(platform::toUtf8(css->newConvertedContent(*this)));
    const String work = path + String(kWorkSuffix);
    // Nothing is missing any more, so the stylesheet is finished here: the ".work" file goes, the
    // final one is written and the request leaves the unresolved list.
    if (css->embeddedCacheResources().empty()) {
      removeFile(work);
      writeFile(path, text);
      std::erase(unresolvedCSSRequests_, css);
      return path;
    }
    writeFile(work, text);
    return work;
  }
  return std::nullopt;
}

// Keeps a page's text together with a digest of it in memory. The lock is held from dropping the
// old digest to recording the new one, so a reader does not compare the new file with the old
// digest.
bool OmbrixWebCache::addHtmlCache(const String& url, const Data& data) {
  const std::string name = cacheFileDigest(url);
  const String path = join(htmlCachePath_, platform::fromUtf8(name));
  platform::MutexLock lock(htmlWrittenMutex_);
  // Dropped before the write: if the write fails, whatever is left on disk has no digest and is
  // refused.
  htmlWritten_.erase(name);
  if (!writeFile(path, data)) return false;
  stampWithClock(path);
  htmlWritten_[name] = md5HexOfBytes(platform::bytesOf(data));
  return true;
}

void OmbrixWebCache::stampWithClock(const String& path) {
  // An entry's age is read on the shared clock (fileLife), so it is written on it too.
  const double now = platform::Clock::shared().now();
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(now);
  // The fraction becomes nanoseconds: 12.25 gives 12 seconds and 250000000 nanoseconds.
  times[0].tv_nsec = static_cast<long>((now - static_cast<double>(times[0].tv_sec)) * 1e9);
  times[1] = times[0];
  ::utimensat(AT_FDCWD, platform::toUtf8(path).c_str(), times, 0);
}

// Gives a kept page only when it is young enough and its bytes match the digest recorded by
// addHtmlCache. Digests live in memory, so a page written by an earlier run is not accepted.
std::optional<String> OmbrixWebCache::newContentFromHtmlCache(const String& url) {
  const std::string name = cacheFileDigest(url);
  const String path = join(htmlCachePath_, platform::fromUtf8(name));
  const double life = fileLife(path);
  // Negative means that there is no file, or that its stamp lies ahead of the shared clock.
  if (life < 0) return std::nullopt;
  platform::MutexLock lock(htmlWrittenMutex_);
  if (life > kHtmlCacheLife) {
    // Digest and file go together, under the lock that addHtmlCache takes as well.
    htmlWritten_.erase(name);
    removeFile(path);
    return std::nullopt;
  }
  std::optional<Data> bytes = platform::readFileContents(platform::pathFromString(path));
  if (!bytes) return std::nullopt;
  // A page here is ours only when it is what this cache wrote: anything else in the folder
  // (planted or changed by another hand) is dropped, never shown as ours.
  const auto written = htmlWritten_.find(name);
  if (written == htmlWritten_.end() ||
      written->second != md5HexOfBytes(platform::bytesOf(*bytes))) {
    OMX_LOG_WARN("a page-cache file this cache did not write: %@", path);
    htmlWritten_.erase(name);
    removeFile(path);
    return std::nullopt;
  }
  return platform::fromUtf8(platform::bytesOf(*bytes));
}

// Seconds since the file was last modified, by the shared clock, or -1 when the file cannot be
// examined.
double OmbrixWebCache::fileLife(const String& path) {
  struct stat info {};
  if (::stat(platform::toUtf8(path).c_str(), &info) != 0) return -1;
  const double modified =
      static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
  return platform::Clock::shared().now() - modified;
}

// The key is hashed, so it may be any text, slashes included, and still names one file in the
// folder.
String OmbrixWebCache::webDataFile(StringView key) const {
  return join(webDataPath_, newMD5String(key));
}

// Age is not looked at here: webDataLife gives it, and the caller decides whether the data is too
// old.
std::optional<Data> OmbrixWebCache::newWebData(StringView key) const {
  return platform::readFileContents(platform::pathFromString(webDataFile(key)));
}

bool OmbrixWebCache::saveWebData(StringView key, const Data& data) {
  const String path = webDataFile(key);
  if (!writeFile(path, data)) return false;
  stampWithClock(path);
  return true;
}

double OmbrixWebCache::webDataLife(StringView key) const {
  return fileLife(webDataFile(key));
}

// Reduces a path to its plain parts: "../a//./b.js" becomes "a/b.js". A ".." is dropped rather
// than applied, so "x/../y" becomes "x/y" and not "y".
String OmbrixWebCache::bundleResourceFileName(StringView path) {
  // A single name comes back as it is. Should it be "..", bundleResourcePath still refuses it, as
  // it accepts regular files only.
  if (path.find(u'/') == StringView::npos) return String(path);
  String cleaned;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == StringView::npos) end = path.size();
    const StringView part = path.substr(start, end - start);
    if (!part.empty() && part != u".." && part != u".") {
      if (!cleaned.empty()) cleaned += u'/';
      cleaned += part;
    }
    start = end + 1;
  }
  return cleaned;
}

// Nothing is found when cleaning leaves no name, when no resource directory is set, or when the
// path is not a regular file.
std::optional<String> OmbrixWebCache::bundleResourcePath(StringView path) const {
  const String cleaned = bundleResourceFileName(path);
  if (cleaned.empty() || options_.resourceDirectory.empty()) return std::nullopt;
  String full = join(options_.resourceDirectory, cleaned);
  if (!exists(full)) return std::nullopt;
  return full;
}

void OmbrixWebCache::clearCache() {
  std::error_code ec;
  {
    platform::RecursiveMutexLock lock(mutex_);
    // Writes already handed over must land before the folder is removed, or they could bring old
    // files back afterwards.
    writer_.waitForAll();
    fs::remove_all(platform::pathFromString(cachePath_), ec);
    platform::MutexLock files(cacheFilesMutex_);
    cacheFiles_.clear();
    cacheFilesListed_ = !ec;  // emptied; anything left is listed again by the next lookup
  }
  // Remembers which folder was being removed, so that the kept error names the right one.
  const String* folder = &cachePath_;
  if (!ec) {
    folder = &htmlCachePath_;
    fs::remove_all(platform::pathFromString(htmlCachePath_), ec);
  }
  if (ec) {
    OMX_LOG_WARN("failed to clear cache: %s", ec.message());
    keepError(ec, *folder);
  }
  clearWebData();
  // The folders themselves were removed above, so they are made again.
  initCache();
}

// Removes the folder along with its files; after the call in clearCache, initCache makes it again.
void OmbrixWebCache::clearWebData() {
  std::error_code ec;
  fs::remove_all(platform::pathFromString(webDataPath_), ec);
  if (ec) {
    OMX_LOG_WARN("failed to clear web data: %s", ec.message());
    keepError(ec, webDataPath_);
  }
}

// --- References

String OmbrixWebCache::pageAddressOfFile(StringView path) {
  // Pages are given an address in the served folders, not a file path. A file outside those
  // folders gives an empty text.
  if (std::optional<String> address = platform::LocalFolders::addressTextOf(kPageFolders, path))
    return std::move(*address);
  OMX_LOG_WARN("a file outside the pages' folders: %@", String(path));
  return String();
}

// Finds the local file behind a reference already split at "://". The bundle scheme looks among
// the application's resources only; the file and CSS schemes try the cache under the resolved
// address first and the resources second. Any other scheme finds nothing.
std::optional<String> OmbrixWebCache::lookupReference(StringView scheme, StringView reference,
                                                      const URL& base) const {
  if (scheme == kCacheBundleScheme) return bundleResourcePath(reference);
  if (scheme != kCacheFileScheme && scheme != kCacheCssScheme) return std::nullopt;
  if (std::optional<URL> url = URL::resolve(reference, base))
    if (std::optional<String> path = cacheFilePath(url->absoluteString())) return path;
  // Pages may ship resources with the application.
  return bundleResourcePath(reference);
}

std::optional<String> OmbrixWebCache::cacheFilePathWithRelativeUrl(StringView text,
                                                                   const URL& base) const {
  const size_t separator = text.find(kSchemeSeparator);
  if (separator == StringView::npos) return std::nullopt;
  return lookupReference(text.substr(0, separator),
                         text.substr(separator + kSchemeSeparator.size()), base);
}

std::optional<String> OmbrixWebCache::cacheFilePathWithRelativeUrl(
    StringView text, const URL& base, std::weak_ptr<OmbrixURLConnectionDelegate> delegate,
    std::shared_ptr<OmbrixURLRequest>* request) const {
  // Cleared first, so a request is handed back only when the resource is missing and can be
  // fetched. It is not queued here; that is left to the caller.
  if (request) *request = nullptr;
  const size_t separator = text.find(kSchemeSeparator);
  if (separator == StringView::npos) return std::nullopt;
  const StringView scheme = text.substr(0, separator);
  const StringView reference = text.substr(separator + kSchemeSeparator.size());
  // A missing bundle resource makes no request.
  if (scheme == kCacheBundleScheme) return bundleResourcePath(reference);
  if (scheme != kCacheFileScheme && scheme != kCacheCssScheme) return std::nullopt;
  if (std::optional<String> path = lookupReference(scheme, reference, base)) return path;
  std::optional<URL> url = URL::resolve(reference, base);
  if (request && url) {
    auto made = std::make_shared<OmbrixURLRequest>(*url);
    made->setCacheable(true);
    made->setDelegate(std::move(delegate));
    const bool script = reference.ends_with(u".js");
    // Stylesheets and scripts are set to travel through the tunnel, other resources over HTTP.
    made->setConnectionType(scheme == kCacheCssScheme || script ? kConnectionTcp : kConnectionHttp);
    *request = std::move(made);
  }
  return std::nullopt;
}

String OmbrixWebCache::absoluteUrlStringWithRelativeUrl(StringView text, const URL& base,
                                                        bool cacheLookup) const {
  const size_t separator = text.find(kSchemeSeparator);
  if (separator == StringView::npos) {
    std::optional<URL> url = URL::resolve(text, base);
    return url ? url->absoluteString() : String();
  }
  if (cacheLookup)
    if (std::optional<String> path = cacheFilePathWithRelativeUrl(text, base))
      return pageAddressOfFile(*path);
  std::optional<URL> url = URL::resolve(text.substr(separator + kSchemeSeparator.size()), base);
  return url ? url->absoluteString() : String();
}

// Reads at once what is held locally. Otherwise the answer is empty, and for a cache-file or
// ordinary address a request is handed back for the caller to queue. Bundle, served-folder and
// file references give no request.
std::optional<Data> OmbrixWebCache::newDataFromURLString(
    StringView text, const URL& base, std::weak_ptr<OmbrixURLConnectionDelegate> delegate,
    std::shared_ptr<OmbrixURLRequest>* request) const {
  if (request) *request = nullptr;
  const size_t separator = text.find(kSchemeSeparator);
  const StringView scheme =
      separator == StringView::npos ? StringView() : text.substr(0, separator);
  const StringView reference =
      separator == StringView::npos ? text : text.substr(separator + kSchemeSeparator.size());
  if (scheme == kCacheBundleScheme) {
    if (std::optional<String> path = bundleResourcePath(reference))
      return platform::readFileContents(platform::pathFromString(*path));
    OMX_LOG_WARN("not found in bundle %@", String(reference));
    return std::nullopt;
  }
  if (scheme == kCacheFileScheme) {
    std::optional<URL> url = URL::resolve(reference, base);
    if (!url) return std::nullopt;
    // A file that is found but cannot be read falls through to the request below, like a missing
    // one.
    if (std::optional<String> path = lookupReference(scheme, reference, base))
      if (std::optional<Data> bytes = platform::readFileContents(platform::pathFromString(*path)))
        return bytes;
    if (request) {
      auto made = std::make_shared<OmbrixURLRequest>(*url);
      made->setCacheable(true);
      made->setDelegate(std::move(delegate));
      *request = std::move(made);
    }
    return std::nullopt;
  }
  if (scheme == platform::LocalFolders::kScheme) {
    // An address this cache gave the page (pageAddressOfFile): a file of the pages' own
    // folders only, every one of them.
    const std::optional<URL> address = URL::parse(text);
    // In such an address the host part is the folder's name; an address that cannot be parsed
    // gives an empty name.
    const String folder = address ? address->host() : String();
    if (std::find(std::begin(kPageFolders), std::end(kPageFolders), StringView(folder)) !=
        std::end(kPageFolders))
      if (std::optional<platform::fs::path> file = platform::LocalFolders::fileAt(*address))
        return platform::readFileContents(*file);
    return std::nullopt;
  }
  if (scheme == kFileScheme) {
    // A page names files of the application's own folders only (its storage and its
    // resources), never any other file of the user's.
    const platform::fs::path file = platform::pathFromString(reference);
    if (platform::isInsideFolder(file, platform::pathFromString(options_.storageFolder)) ||
        platform::isInsideFolder(file, platform::pathFromString(options_.resourceDirectory)))
      return platform::readFileContents(file);
    OMX_LOG_WARN("a page's file reference outside the application's folders: %@",
                 String(reference));
    return std::nullopt;
  }
  // An ordinary address is not looked up in the cache, and its request is left uncacheable, so the
  // body goes to the requester without becoming a cache file.
  if (std::optional<URL> url = URL::resolve(text, base); url && request) {
    auto made = std::make_shared<OmbrixURLRequest>(*url);
    made->setDelegate(std::move(delegate));
    *request = std::move(made);
  }
  return std::nullopt;
}

// --- Rewriting

String OmbrixWebCache::newLocalReferenceHtmlContent(StringView text, const URL& base,
                                                    bool useAbsolute,
                                                    OmbrixCacheConvertDelegate* delegate) {
  String out;
  if (text.empty()) return out;
  out.reserve(text.size());
  std::vector<std::shared_ptr<OmbrixURLRequest>> collected;
  size_t position = 0;
  while (true) {
    const size_t open = text.find(kHtmlOpening, position);
    if (open == StringView::npos) break;
    out.append(text.substr(position, open - position));
    const size_t close = text.find(u'"', open + 1);
    // Without a closing quote the end of the reference is unknown, so the rest of the text is
    // copied unchanged.
    if (close == StringView::npos) {
      OMX_LOG_WARN("can't find the matched '\"', index %d, length %d", static_cast<int32_t>(open),
                   static_cast<int32_t>(text.size()));
      out.append(text.substr(open));
      position = text.size();
      break;
    }
    const StringView reference = text.substr(open + 1, close - open - 1);
    position = close + 1;
    const size_t separator = reference.find(kSchemeSeparator);
    // A quoted word that merely begins like a cache scheme is put back with its quotes.
    if (separator == StringView::npos) {
      out += u'"';
      out.append(reference);
      out += u'"';
      continue;
    }
    const StringView scheme = reference.substr(0, separator);
    const StringView rest = reference.substr(separator + kSchemeSeparator.size());
    std::optional<URL> url = URL::resolve(rest, base);
    if (!url) {
      OMX_LOG_WARN("malformed url string [%@]", String(reference));
      out.append(text.substr(position));
      position = text.size();
      break;
    }
    const bool css = scheme == kCacheCssScheme;
    if (!css && scheme != kCacheFileScheme && scheme != kCacheBundleScheme) {
      OMX_LOG_WARN("unknown ombrix_cache scheme %@", String(scheme));
      continue;
    }
    if (std::optional<String> path = lookupReference(scheme, rest, base)) {
      out += u'"';
      out += pageAddressOfFile(*path);
      out += u'"';
      if (delegate) delegate->cacheHit(*url);
      continue;
    }
    if (delegate) delegate->cacheMissed(*url);
    // A missing stylesheet goes through addCSSCacheRequest, which skips one already on its way and
    // appends it to the queue. The other resources are collected and put at the front together.
    if (css) {
      addCSSCacheRequest(*url);
    } else {
      auto request = std::make_shared<OmbrixURLRequest>(*url);
      request->setCacheable(true);
      collected.push_back(std::move(request));
    }
    out += u'"';
    if (useAbsolute)
      out += url->absoluteString();
    else
      out.append(rest);
    out += u'"';
  }
  out.append(text.substr(std::min(position, text.size())));
  // Inserted as one block after the walk, so the page's resources are fetched in the order the
  // page names them and ahead of older requests.
  insertURLRequests(collected);
  return out;
}

String OmbrixWebCache::newLocalReferenceCSSContent(StringView text, const URL& base,
                                                   bool useAbsolute,
                                                   OmbrixCacheConvertDelegate* delegate) {
  // Works like the HTML rewriting, but on the quoted url form, and queues missing resources at the
  // end of the queue. When a CSS request is the delegate, the hits and misses reported here are
  // what keep its list of needed resources.
  String out;
  if (text.empty()) {
    OMX_LOG_WARN("newLocalReferenceCSSContent, zero length");
    return out;
  }
  out.reserve(text.size());
  size_t position = 0;
  while (true) {
    const size_t open = text.find(kCssOpening, position);
    if (open == StringView::npos) break;
    out.append(text.substr(position, open - position));
    const size_t start = open + kCssOpening.size();
    const size_t close = text.find(u'"', start);
    if (close == StringView::npos) {
      // An opening without its closing quote ends the rewriting; the rest is copied as it stands.
      out.append(text.substr(open));
      position = text.size();
      break;
    }
    const StringView reference = text.substr(start, close - start);
    position = close + 1;
    std::optional<URL> url = URL::resolve(reference, base);
    if (!url) {
      out.append(text.substr(position));
      position = text.size();
      break;
    }
    out.append(kCssOpening);
    if (std::optional<String> path = cacheFilePathWithRelativeUrl(reference, base)) {
      if (delegate) delegate->cacheHit(*url);
      // The stylesheet's own file lies in the resource folder, so a resource cached beside it is
      // reached by its file name alone.
      out += platform::stringFromPath(platform::pathFromString(*path).filename());
    } else {
      if (delegate) delegate->cacheMissed(*url);
      addFileCacheRequest(*url);
      if (useAbsolute)
        out += url->absoluteString();
      else
        out.append(reference);
    }
    out += u'"';
  }
  // Adds the text after the last reference; after an early end the position is already at the end
  // and nothing is added twice.
  out.append(text.substr(std::min(position, text.size())));
  return out;
}

}  // namespace ombrix
