/*
 * Finds game resources on disk or in the bundle and asks the server for the rest. A requested key
 * either gets a path in cacheMap_, which newDataWithKey hands out, or enters requestQueue_;
 * sendRequestIfLocked moves a batch from there to pendingRequestQueue_ and sends it. An answer
 * takes its key out of pending, lets the next batch go when pending is empty, and stores the
 * content or confirms the local file. One mutex guards queues and maps, and the methods ending in
 * Locked expect it to be held.
 */
#include "game/cache/OmbrixGameCache.h"

#include <filesystem>
#include <system_error>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "game/graphics/GameFiles.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kGameCacheFolder = u"game_cache";
constexpr char16_t kFaceMarker[] = u"face";

// The marker may stand anywhere in the key. Such keys are checked with the server even when a
// local file exists; see requestLocked.
bool isFaceKey(const platform::String& key) {
  return key.find(kFaceMarker) != platform::String::npos;
}

double gameCacheNow() {
  // Monotonic, so a change of the wall clock neither expires checks early nor keeps them longer.
  return platform::Clock::shared().monotonic();
}

// A name the bundle may be asked for: no empty, "." or ".." part and no NUL, so the
// lookup stays inside the resource folder.
bool isBundleName(const platform::String& name) {
  if (name.empty() || name.find(u'\0') != platform::String::npos) return false;
  size_t start = 0;
  // The bound includes the end of the name so that a trailing slash is caught: "a/" gives the part
  // "a" and then an empty one, and is refused.
  while (start <= name.size()) {
    size_t end = name.find(u'/', start);
    if (end == platform::String::npos) end = name.size();
    const platform::StringView part(name.data() + start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

KeptService<OmbrixGameCache, GameCacheService>& OmbrixGameCache::kept() {
  static KeptService<OmbrixGameCache, GameCacheService> slot;
  return slot;
}

OmbrixGameCache::OmbrixGameCache(OmbrixClient& client)
    : client_(client),
      cachePath_(platform::stringFromPath(platform::documentsDirectory() /
                                          platform::toUtf8(platform::bundleIdentifier()) /
                                          platform::toUtf8(kGameCacheFolder))),
      diskBudget_(platform::pathFromString(cachePath_), kDiskBudgetBytes) {
  platform::MutexLock lock(mutex_);
  // Counted from construction, so the first expiry pass comes no sooner than one interval later.
  expireTime_ = gameCacheNow();
}

std::shared_ptr<OmbrixGameCache> OmbrixGameCache::create(OmbrixClient& client) {
  auto cache = std::make_shared<OmbrixGameCache>(client);
  // A cache whose folder cannot be made is not handed out at all.
  return cache->initCache() ? cache : nullptr;
}

bool OmbrixGameCache::initCache() {
  platform::MutexLock lock(mutex_);
  return initCacheLocked();
}

bool OmbrixGameCache::initCacheLocked() {
  std::error_code ec;
  const fs::path folder = platform::pathFromString(cachePath_);
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  // The folder's presence decides, not the result of creating it, so a folder that something else
  // made in the meantime counts as success.
  if (fs::is_directory(folder, ec)) return true;
  error_ = platform::fromUtf8(ec ? ec.message() : std::string("cannot create folder"));
  return false;
}

platform::String OmbrixGameCache::error() const {
  platform::MutexLock lock(mutex_);
  return error_;
}

// --- Names and files

platform::String OmbrixGameCache::resourceFileName(const platform::String& key) {
  // A key with slashes is rebuilt from its real parts: "a//b/../c.png" becomes "a/b/c.png". The
  // ".." is dropped, not resolved, so "b" stays. Files must be written and looked up under this
  // same name, or they are not found again.
  if (key.find(u'/') == platform::String::npos) return key;
  platform::String name;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(u'/', start);
    if (end == platform::String::npos) end = key.size();
    const platform::StringView part(key.data() + start, end - start);
    if (!part.empty() && part != u"." && part != u"..") {
      if (!name.empty()) name += u'/';
      name += part;
    }
    start = end + 1;
  }
  return name;
}

platform::String OmbrixGameCache::cacheFilePath(const platform::String& name) const {
  // The hash turns the whole name, slashes included, into one file name directly in the cache
  // folder. Download sessions store through this path too, so changing it orphans the files
  // already there.
  return cachePath_ + u'/' + newMD5String(name);
}

std::optional<platform::String> OmbrixGameCache::fileFullPath(const platform::String& name) const {
  std::error_code ec;
  platform::String cached = cacheFilePath(name);
  // A downloaded copy wins over the bundled file of the same name, which lets the server replace
  // resources shipped with the app.
  if (fs::is_regular_file(platform::pathFromString(cached), ec)) return cached;
  if (!isBundleName(name)) return std::nullopt;
  const fs::path bundled = platform::Bundle::resourceDirectory() / platform::toUtf8(name);
  if (fs::is_regular_file(bundled, ec)) return platform::stringFromPath(bundled);
  return std::nullopt;
}

int32_t OmbrixGameCache::fileSize(const platform::String& path) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(platform::pathFromString(path), ec);
  if (ec) return -1;
  // Larger files are reported as the highest 32-bit value: 3000000000 bytes read as 2147483647.
  return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
}

std::optional<platform::Data> OmbrixGameCache::newFileData(const platform::String& path) {
  return readGameFile(path);
}

std::optional<platform::Data> OmbrixGameCache::newDataWithFilename(
    const platform::String& name) const {
  // Same order as fileFullPath, but decided by reading: a cached file that cannot be read falls
  // back to the bundle.
  if (std::optional<platform::Data> data = newFileData(cacheFilePath(name))) return data;
  if (!isBundleName(name)) return std::nullopt;
  return newFileData(
      platform::stringFromPath(platform::Bundle::resourceDirectory() / platform::toUtf8(name)));
}

// --- Asking

void OmbrixGameCache::requestDataWithKeys(const std::vector<platform::String>& keys) {
  platform::MutexLock lock(mutex_);
  requestLocked(keys);
}

void OmbrixGameCache::requestLocked(const std::vector<platform::String>& keys) {
  for (const platform::String& key : keys) {
    const std::optional<platform::String> path = fileFullPath(resourceFileName(key));
    const int32_t size = path ? fileSize(*path) : -1;
    if (path && size >= 0) {
      // An ordinary key with a local file is answered at once. A face key is first sent with its
      // local size, and its local file is used without asking only while requestedMap_ holds the
      // key. A face of 2048 bytes is thus queued with 2048 on the first request; after the answer,
      // later requests take it from disk until expireRequested forgets it.
      if (!isFaceKey(key) || requestedMap_.contains(key)) {
        cacheMap_.set(key, *path);
      } else {
        addRequestLocked(key, size);
      }
    } else {
      // −1 says that there is no local copy.
      addRequestLocked(key, -1);
    }
  }
  sendRequestIfLocked();
}

std::optional<platform::String> OmbrixGameCache::newDataWithKey(const platform::String& key) {
  platform::MutexLock lock(mutex_);
  const platform::Value path = cacheMap_.get(key);
  if (!path.isString()) return std::nullopt;
  // Each path is handed out once; a second call returns none until the key is requested or
  // answered again.
  cacheMap_.remove(key);
  return path.string();
}

// --- The queue

void OmbrixGameCache::addRequest(const platform::String& key, int32_t size) {
  platform::MutexLock lock(mutex_);
  addRequestLocked(key, size);
}

void OmbrixGameCache::addRequestLocked(const platform::String& key, int32_t size) {
  // A key already sent is not queued again; its answer is on the way.
  if (findPendingLocked(key) != kNotFound) return;
  const int32_t waiting = findRequestLocked(key);
  if (waiting != kNotFound) {
    OMXGameCacheRequest request = std::move(requestQueue_[waiting]);
    requestQueue_.erase(requestQueue_.begin() + waiting);
    // Asking again for a waiting key moves it to the front: with A, B, C waiting, a new request
    // for C gives C, A, B. It keeps the size from its first request, and requestSet_ needs no
    // change because the key is still waiting.
    requestQueue_.push_front(std::move(request));
    return;
  }
  requestQueue_.emplace_back(key, size);
  requestSet_.insert(key);
}

int32_t OmbrixGameCache::findRequest(const platform::String& key) {
  platform::MutexLock lock(mutex_);
  return findRequestLocked(key);
}

int32_t OmbrixGameCache::findRequestLocked(const platform::String& key) {
  // requestSet_ holds the keys of requestQueue_ and saves the scan for a key that is not waiting.
  // The two must change together, otherwise the warning below appears.
  if (!requestSet_.contains(key)) return kNotFound;
  for (size_t i = 0; i < requestQueue_.size(); ++i)
    if (requestQueue_[i].key == key) return static_cast<int32_t>(i);
  OMX_LOG_WARN("SHOULD found the request %@", key);
  return kNotFound;
}

int32_t OmbrixGameCache::findPending(const platform::String& key) {
  platform::MutexLock lock(mutex_);
  return findPendingLocked(key);
}

int32_t OmbrixGameCache::findPendingLocked(const platform::String& key) {
  for (size_t i = 0; i < pendingRequestQueue_.size(); ++i)
    if (pendingRequestQueue_[i].key == key) return static_cast<int32_t>(i);
  return kNotFound;
}

void OmbrixGameCache::sendRequestIf() {
  platform::MutexLock lock(mutex_);
  sendRequestIfLocked();
}

void OmbrixGameCache::sendRequestIfLocked() {
  // The next batch waits until each key of the last one is answered or clearRequest empties the
  // pending queue.
  if (!pendingRequestQueue_.empty() || requestQueue_.empty()) return;
  OmbrixPacket packet(GameCacheCmd::kCmdGameCacheRequest);
  while (!requestQueue_.empty() && pendingRequestQueue_.size() < kMaxPending) {
    OMXGameCacheRequest request = std::move(requestQueue_.front());
    requestQueue_.pop_front();
    requestSet_.erase(request.key);
    packet.addObject(request.key);
    packet.addInt(request.localSize);
    pendingRequestQueue_.push_back(std::move(request));
  }
  client_.sendPacket(packet);
}

// --- Answers

void OmbrixGameCache::handleServerResponse(const platform::Value& packet) {
  const PacketReader answer(packet);
  if (answer.count() < 2 || answer.objectAt(0).longLongValue() != GameCacheCmd::kCmdGameCacheData ||
      !answer.objectAt(1).isString())
    return;
  const platform::String key = answer.stringAt(1);
  const platform::String name = resourceFileName(key);
  platform::MutexLock lock(mutex_);
  const int32_t pending = findPendingLocked(key);
  if (pending != kNotFound) {
    OMXGameCacheRequest request = std::move(pendingRequestQueue_[pending]);
    pendingRequestQueue_.erase(pendingRequestQueue_.begin() + pending);
    if (isFaceKey(key)) {
      // From here the face key counts as checked, and its age runs from the answer, not from the
      // request.
      request.checkTime = gameCacheNow();
      requestedMap_.insert_or_assign(key, std::move(request));
    }
  } else {
    OMX_LOG_WARN("not found in pending %@", key);
  }
  // With the last pending key gone, the next batch leaves before this answer is stored.
  sendRequestIfLocked();
  // An answer without content confirms the local copy. If that file has vanished since, the key is
  // requested again with −1; this works because it has already left the pending queue, where
  // addRequestLocked would have ignored it.
  if (answer.count() == 2) {
    if (std::optional<platform::String> path = fileFullPath(name)) {
      cacheMap_.set(key, *path);
    } else {
      requestLocked({key});
    }
    return;
  }
  saveLocked(key, name, answer.objectAt(2));
}

void OmbrixGameCache::saveLocked(const platform::String& key, const platform::String& name,
                                 const platform::Value& content) {
  // Content that is not data is written as an empty file; its size of 0 makes requestLocked treat
  // it as present. Only a successful write reaches the disk budget and cacheMap_, so a failed one
  // hands out no new path.
  const platform::String target = cacheFilePath(name);
  try {
    // Written beside the target and renamed over it: a reader never sees half a file.
    if (!platform::writeFileAtomically(platform::pathFromString(target),
                                       content.isData() ? content.data() : platform::Data())) {
      error_ = u"failed to save cache file " + target;
      OMX_LOG_WARN("failed to save cache file %@", target);
      return;
    }
    if (content.isData())
      diskBudget_.noteWritten(platform::pathFromString(target), content.data().size());
    cacheMap_.set(key, target);
  } catch (const std::exception& e) {
    OMX_LOG_ERROR("exception caught while saving cache file %@", platform::fromUtf8(e.what()));
  }
}

// --- Expiry and clearing

void OmbrixGameCache::expireRequested() {
  platform::MutexLock lock(mutex_);
  const double now = gameCacheNow();
  // Callers may call this often; the map is scanned at most once per interval.
  if (now - expireTime_ <= kExpirePassInterval) return;
  // A forgotten face key is sent to the server again the next time it is requested.
  std::erase_if(requestedMap_,
                [now](const auto& entry) { return now - entry.second.checkTime > kRecheckAge; });
  expireTime_ = now;
}

// Emptying the pending queue lets the next request go out at once. Answers to the dropped requests
// are logged as not pending but still stored. Face checks stay in requestedMap_.
void OmbrixGameCache::clearRequest() {
  platform::MutexLock lock(mutex_);
  pendingRequestQueue_.clear();
  requestQueue_.clear();
  requestSet_.clear();
  cacheMap_.clear();
}

void OmbrixGameCache::clearCache() {
  platform::MutexLock lock(mutex_);
  error_.clear();
  gameVersion_.clear();
  // The files these checks vouched for are about to be deleted.
  requestedMap_.clear();
  std::error_code ec;
  fs::remove_all(platform::pathFromString(cachePath_), ec);
  if (ec) error_ = platform::fromUtf8(ec.message());
  // Makes the folder again, since later writes need it.
  initCacheLocked();
}

}  // namespace ombrix
