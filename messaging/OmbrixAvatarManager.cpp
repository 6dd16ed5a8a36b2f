/*
 * Answers picture lookups from memory, disk or built-in images and fetches from the server what is
 * missing or unchecked. A lookup reads the known version in infos_, returns at once the image that
 * fits it and, where needed, queues a wish in requests_. The timer moves wishes to pending_ as it
 * sends them; a reply frees its pending entry, records the version, stores the file and calls the
 * listeners, who can then look up again. initCache has to run first, as it fills infos_ from the
 * folder and starts the timer. The versions, both queues and the head caches have no lock and
 * belong to the main thread.
 */
#include "messaging/OmbrixAvatarManager.h"

#include <algorithm>
#include <system_error>

#include "core/ArrayCategories.h"
#include "core/Tracer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/TypeName.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::ImagePtr;
using platform::String;
using platform::Value;
namespace fs = std::filesystem;

String AvatarRequest::description() const {
  return platform::format(u"AvatarRequest[%d, %d, %d]", userId, type, version);
}

KeptService<OmbrixAvatarManager, AvatarService>& OmbrixAvatarManager::kept() {
  static KeptService<OmbrixAvatarManager, AvatarService> slot;
  return slot;
}

// diskBudget_ is built from the member cachePath_, not from the parameter, which has been moved
// from by then; this relies on cachePath_ being declared before diskBudget_. The built-in heads
// are loaded once and kept, because newImageAvatarHead recognises them by pointer.
OmbrixAvatarManager::OmbrixAvatarManager(OmbrixClient& client, fs::path cachePath)
    : client_(client),
      cachePath_(std::move(cachePath)),
      diskBudget_(cachePath_, kDiskBudgetBytes),
      unknownHead_(OmbrixWidget::imageFromResource(u"avatar_unknown", true)),
      unknownHeadGray_(OmbrixWidget::imageFromResource(u"avatar_unknown_gray", true)),
      defaultHead_(OmbrixWidget::imageFromResource(u"avatar_default", true)),
      defaultHeadGray_(OmbrixWidget::imageFromResource(u"avatar_default_gray", true)),
      defaultChatGroup_(OmbrixWidget::imageFromResource(u"chatgroup-default-1", true)) {}

// The timer goes away by itself once the manager has gone (so that a manager destroyed
// late, after the run loop, touches nothing of it). The client keeps a plain pointer to its
// connection observers: the manager takes itself out.
OmbrixAvatarManager::~OmbrixAvatarManager() {
  client_.removeConnectionDelegate(this);
}

void OmbrixAvatarManager::stopTimer() {
  // Resetting timer_ makes a second call do nothing, so initCache can call this whether or not a
  // timer runs.
  if (timer_) platform::RunLoop::main().cancelTimer(*timer_);
  timer_.reset();
}

// --- Cache folder

bool OmbrixAvatarManager::initCache() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::MutexLock lock(mutex_);
  stopTimer();
  if (!platform::createDirectories(cachePath_)) return false;
  std::error_code ec;
  for (fs::directory_iterator it(cachePath_, ec), end; !ec && it != end; it.increment(ec)) {
    // Colour files are "user_type_version"; grey copies have a fourth part and are skipped.
    const std::string name = it->path().filename().string();
    int32_t parts[3];
    size_t count = 0, start = 0;
    bool numeric = true;
    // Splits the name at underscores. "42_2_5" gives 42, 2, 5 and leaves start past the end with
    // count 3. "42_2_5_gray" comes round with count already 3, which becomes 4 and rejects the
    // name before parts[3] could be written. "42_2_" fails on its empty third part.
    while (numeric && start <= name.size()) {
      const size_t end = std::min(name.find('_', start), name.size());
      if (count == 3) {
        count = 4;
        break;
      }
      const std::string part = name.substr(start, end - start);
      char* stop = nullptr;
      const long value = part.empty() ? 0 : std::strtol(part.c_str(), &stop, 10);
      numeric = !part.empty() && *stop == '\0' && value >= INT32_MIN && value <= INT32_MAX;
      parts[count++] = static_cast<int32_t>(value);
      start = end + 1;
    }
    if (numeric && count == 3) updateAvatarInfo(parts[0], parts[1], parts[2]);
  }
  // The id is known only after addTimer returns, yet the callback needs it to cancel itself, so
  // both share it through this holder.
  auto timerId = std::make_shared<platform::RunLoop::TimerId>(0);
  *timerId = platform::RunLoop::main().addTimer(
      kSendInterval,
      // Hand-written: once the manager is gone the timer cancels itself.
      [weak = weakFactory_.weak(), timerId] {
        if (OmbrixAvatarManager* self = weak.get())
          self->sendRequests();
        else
          platform::RunLoop::main().cancelTimer(*timerId);
      },
      kSendInterval);
  timer_ = *timerId;
  return true;
}

// Deletes the files under the lock, then has initCache make the folder again on the main thread.
// The lock is released before posting because initCache takes the same mutex. infos_ is left
// alone: findAvatarPath notices a missing file and asks for the picture again.
void OmbrixAvatarManager::clearCache() {
  bool removed = false;
  {
    platform::MutexLock lock(mutex_);
    stopTimer();
    std::error_code ec;
    fs::remove_all(cachePath_, ec);
    removed = !ec;
  }
  if (!removed) return;
  platform::postToMainThread(platform::whileAlive(this, [this] { initCache(); }));
}

// Drops only the decoded heads; files and known versions stay, so the next lookup loads a head
// from disk again.
void OmbrixAvatarManager::freeCache() {
  OMBRIX_CHECK_MAIN_THREAD();
  heads_.removeAllObjects();
  grayHeads_.removeAllObjects();
}

// For user 42, head, version 5 the names are 42_2_5 and 42_2_5_gray. initCache parses them back,
// so a change of order or separator has to be made in both places.
fs::path OmbrixAvatarManager::cacheFile(int32_t userId, int32_t type, int32_t version,
                                        bool grayscale) const {
  return cachePath_ / (std::to_string(userId) + "_" + std::to_string(type) + "_" +
                       std::to_string(version) + (grayscale ? "_gray" : ""));
}

// --- Versions

int32_t OmbrixAvatarManager::localAvatarVersion(int32_t userId, int32_t type) const {
  if (type < 1) return -1;
  auto it = infos_.find(userId);
  if (it == infos_.end()) return -1;
  switch (type) {
    case kAvatarHomePicture:
      return it->second.homePicVersion;
    case kAvatarHead:
      return it->second.headVersion;
    case kAvatarFull:
      return it->second.fullVersion;
    case kAvatarChatGroup:
      return it->second.chatGroupVersion;
    default:
      return -1;
  }
}

int32_t OmbrixAvatarManager::updateAvatarInfo(int32_t userId, int32_t type, int32_t version) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (type < 1) {
    OMX_LOG_WARN("invalid arguments userId %d, type %d, version %d", userId, type, version);
    return -1;
  }
  // Creates the record if there is none. For an unknown kind the new record keeps its -1 versions,
  // which localAvatarVersion reports just like a missing record.
  AvatarInfo& info = infos_[userId];
  info.userId = userId;
  int32_t* field = nullptr;
  switch (type) {
    case kAvatarHomePicture:
      field = &info.homePicVersion;
      break;
    case kAvatarHead:
      field = &info.headVersion;
      break;
    case kAvatarFull:
      field = &info.fullVersion;
      break;
    case kAvatarChatGroup:
      field = &info.chatGroupVersion;
      break;
    default:
      return -1;  // a kind this client does not know: nothing to record
  }
  const int32_t previous = *field;
  *field = version;
  // handleServerResponseInternal needs the replaced version to find the outdated file.
  return previous;
}

// --- Wishes and requests

void OmbrixAvatarManager::addAvatarRequest(int32_t userId, int32_t type, int32_t version) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto same = [&](const AvatarRequest& r) { return r.userId == userId && r.type == type; };
  // A user and kind stand at most once in the two queues together. While a request is unanswered,
  // a further wish for the same picture is dropped.
  if (std::any_of(pending_.begin(), pending_.end(), same)) return;
  auto waiting = std::find_if(requests_.begin(), requests_.end(), same);
  if (waiting != requests_.end()) {
    // Asked again: it becomes the newest wish, with the version it was made with.
    const AvatarRequest request = *waiting;
    // With wishes A, B, C, asking for A again gives B, C, A, and sendRequests takes A next. The
    // copy is made first because erase moves the later wishes over its place.
    requests_.erase(waiting);
    requests_.push_back(request);
    return;
  }
  requests_.push_back({userId, type, version});
}

void OmbrixAvatarManager::sendRequests() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Fills only the free slots: with one request pending and three wishes waiting, one is sent, the
  // last in the queue. A slot becomes free through a picture reply for the same user and kind, or
  // through connectionLost.
  for (int32_t n = kMaxPendingRequests - static_cast<int32_t>(pending_.size());
       n > 0 && !requests_.empty(); --n) {
    const AvatarRequest request = requests_.back();
    requests_.pop_back();
    client_.send(Value::array({Value(kCmdAvatarRequest), Value(request.userId), Value(request.type),
                               Value(request.version)}));
    pending_.push_back(request);
  }
}

void OmbrixAvatarManager::connectionLost() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The oldest pending request ends up newest, as it was sent first.
  for (const AvatarRequest& request : pending_) {
    const auto same = [&](const AvatarRequest& r) {
      return r.userId == request.userId && r.type == request.type;
    };
    // Pending A, then B, are appended in that order, so B stands last and is the first to be sent
    // again. A wish that is already queued is not doubled.
    if (std::none_of(requests_.begin(), requests_.end(), same)) requests_.push_back(request);
  }
  pending_.clear();
}

// --- Lookups

ImagePtr OmbrixAvatarManager::unknownImage(int32_t type) const {
  switch (type) {
    case kAvatarHead:
      return unknownHead_;
    case kAvatarHomePicture:
      return OmbrixWidget::imageFromResource(u"avatar_homepic_unknown", true);
    case kAvatarFull:
      return OmbrixWidget::imageFromResource(u"avatar_full_unknown", true);
    case kAvatarChatGroup:
      return defaultChatGroup_;
    default:
      return nullptr;
  }
}

// Version -1 in the request says that no copy is held here. For a kind without a built-in image
// the wish is still queued and the answer is null.
ImagePtr OmbrixAvatarManager::wishUnknown(int32_t userId, int32_t type) {
  addAvatarRequest(userId, type, -1);
  return unknownImage(type);
}

void OmbrixAvatarManager::revalidateHead(int32_t userId, int32_t version) {
  // A head is asked for once a run, so a picture changed while the client was away shows.
  if (requested_.containsValue(static_cast<uint32_t>(userId))) return;
  addAvatarRequest(userId, kAvatarHead, version);
  // Only this method marks a user as asked for, so a head first fetched through wishUnknown is
  // still checked once, with its real version, at a later lookup. The cast keeps negative ids
  // distinct.
  requested_.addValue(static_cast<uint32_t>(userId));
}

ImagePtr OmbrixAvatarManager::newAvatarImage(int32_t userId, int32_t type) {
  OMBRIX_CHECK_MAIN_THREAD();
  // User id 0 gets no image and queues no wish.
  if (userId == 0) return nullptr;
  const int32_t version = localAvatarVersion(userId, type);
  if (version == -1) return wishUnknown(userId, type);
  if (version == 0) {
    // Version 0 needs no file. Only the head is checked again with the server; a home picture has
    // no default image and gives null.
    switch (type) {
      case kAvatarHead:
        revalidateHead(userId, 0);
        return defaultHead_;
      case kAvatarFull:
        return OmbrixWidget::imageFromResource(u"avatar_full_default", true);
      case kAvatarChatGroup:
        return defaultChatGroup_;
      default:
        return nullptr;
    }
  }
  // Catches versions below -1, which can come from a reply or from a file name such as "42_2_-3",
  // before they are used to build a path.
  if (version < 0) return wishUnknown(userId, type);
  if (type == kAvatarHead) {
    revalidateHead(userId, version);
    if (ImagePtr cached = heads_.find(userId)) return cached;
  }
  ImagePtr image = OmbrixWidget::newMemoryImageFromFile(
      platform::stringFromPath(cacheFile(userId, type, version, false)));
  // The file may be gone, for instance through the disk budget, although infos_ still has its
  // version; the picture is then asked for as if never fetched.
  if (!image) return wishUnknown(userId, type);
  // Only heads are kept in memory; the other kinds are read from their file at each call.
  if (type == kAvatarHead) heads_.put(image, userId);
  return image;
}

ImagePtr OmbrixAvatarManager::newImageAvatarHead(int32_t userId, bool grayscale) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!grayscale) return newAvatarImage(userId, kAvatarHead);
  // A hit skips the check with the server, which already ran when the colour head behind this copy
  // was loaded.
  if (ImagePtr cached = grayHeads_.find(userId)) return cached;
  ImagePtr colour = newAvatarImage(userId, kAvatarHead);
  if (!colour) return nullptr;
  // The built-in heads have ready grey versions. Returning them here, found by pointer, avoids a
  // conversion and keeps a shared image from being cached under one user's id.
  if (colour == defaultHead_) return defaultHeadGray_;
  if (colour == unknownHead_) return unknownHeadGray_;
  ImagePtr grey = OmbrixWidget::newGrayScaleImage(colour);
  if (grey) grayHeads_.put(grey, userId);
  return grey;
}

std::optional<fs::path> OmbrixAvatarManager::findAvatarPath(int32_t userId, int32_t type,
                                                            bool grayscale) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto bundled = [](const char16_t* name) -> std::optional<fs::path> {
    return platform::pathFromString(OmbrixWidget::bundleResourcePath(name));
  };
  int32_t version = type >= 1 && type <= 4 ? localAvatarVersion(userId, type) : -1;
  // A picture whose file went with the disk budget is asked for again, as one never fetched.
  if (version > 0 && !platform::fileExists(cacheFile(userId, type, version, false))) version = -1;
  if (version < 0) {
    // Only heads have a built-in file to point to; for the other kinds the caller gets nothing
    // until the picture has been stored.
    addAvatarRequest(userId, type, -1);
    if (type != kAvatarHead) return std::nullopt;
    return bundled(grayscale ? u"avatar_unknown_gray.png" : u"avatar_unknown.png");
  }
  if (version == 0) {
    if (type == kAvatarHead) revalidateHead(userId, 0);
    if (type != kAvatarHead) return std::nullopt;
    return bundled(grayscale ? u"avatar_default_gray.png" : u"avatar_default.png");
  }
  if (type == kAvatarHead) revalidateHead(userId, version);
  if (!grayscale) return cacheFile(userId, type, version, false);
  // The version is part of the grey name, so a new picture gets its own grey file instead of the
  // previous one's.
  const fs::path grey = cacheFile(userId, type, version, true);
  if (!platform::fileExists(grey)) {
    // The grey file is made at the first request for it, from the grey head in memory if there is
    // one, otherwise by converting the colour file.
    ImagePtr image = type == kAvatarHead ? grayHeads_.find(userId) : nullptr;
    if (!image) {
      ImagePtr colour = OmbrixWidget::newMemoryImageFromFile(
          platform::stringFromPath(cacheFile(userId, type, version, false)));
      if (colour) image = OmbrixWidget::newGrayScaleImage(colour);
    }
    if (!image || !image->writePNG(grey))
      OMX_LOG_WARN("failed to save cache file %@", platform::stringFromPath(grey));
  }
  return grey;
}

// --- Listeners

platform::String AvatarUpdateDelegate::description() const {
  // typeid on a polymorphic object gives the listener's actual class, not this base.
  platform::String name = platform::typeName(typeid(*this));
  // "ombrix::" is 8 characters long, so only the bare class name is left.
  if (name.starts_with(u"ombrix::")) name.erase(0, 8);
  return platform::format(u"<%@: %p>", name, static_cast<const void*>(this));
}

void OmbrixAvatarManager::addDelegate(AvatarUpdateDelegate* listener) {
  platform::RecursiveMutexLock lock(listenersMutex_);
  // A listener entered twice would be called twice per event. The list holds plain pointers, so a
  // listener has to remove itself before it is destroyed.
  if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
    OMX_LOG_WARN("duplicate delegate %@", listener->description());
    return;
  }
  listeners_.push_back(listener);
}

void OmbrixAvatarManager::removeDelegate(AvatarUpdateDelegate* listener) {
  platform::RecursiveMutexLock lock(listenersMutex_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void OmbrixAvatarManager::fireAvatarUpdatedEvent(int32_t userId, int32_t type, int32_t version) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The lock is held through the calls, so that a listener removed on another thread is not
  // called once its removal has returned; it is recursive, and the calls go over a copy, so
  // that a listener may add or remove listeners from its answer. One removed by an earlier
  // answer is not called.
  platform::RecursiveMutexLock lock(listenersMutex_);
  // A listener added during the calls is not in this copy and first hears of the next event.
  const std::vector<AvatarUpdateDelegate*> listeners = listeners_;
  for (AvatarUpdateDelegate* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
    // An exception from one listener is logged here so that the remaining ones are still called.
    try {
      listener->avatarUpdated(userId, type, version);
    } catch (const std::exception& e) {
      OMX_LOG_ERROR("fireAvatarUpdatedEvent: %s", e.what());
    }
  }
}

// --- Server packets

void OmbrixAvatarManager::handleServerResponse(const Value& packet) {
  // The packet is captured by value because the work may run after the caller's reference has
  // ended; whileAlive drops it if the manager has gone by then.
  platform::runOnMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInternal(packet); }));
}

void OmbrixAvatarManager::handleServerResponseInternal(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!packet.isArray()) return;
  const int32_t cmd = intValue(packet, 0);
  const int32_t userId = intValue(packet, 1), type = intValue(packet, 2),
                version = intValue(packet, 3);
  if (cmd == kCmdAvatarChanged) {
    const int32_t known = localAvatarVersion(userId, type);
    // Any difference counts, also a lower number. With version 5 held and 6 announced, the request
    // carries 5; the reply with 6 then writes 42_2_6 and removes 42_2_5.
    if (version != known) addAvatarRequest(userId, type, known);
    return;
  }
  if (cmd != kCmdAvatarData) return;
  auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const AvatarRequest& r) {
    return r.userId == userId && r.type == type;
  });
  // A reply that nobody waits for is still stored below.
  if (pending == pending_.end())
    OMX_LOG_WARN("can't find the pending request %d, %d", userId, type);
  else
    pending_.erase(pending);
  // The version is recorded before the file is written. If writing fails, findAvatarPath finds no
  // file for it and asks again.
  const int32_t previous = updateAvatarInfo(userId, type, version);
  const Value& data = packet[4];
  if (version >= 0 && data.isData()) {
    const fs::path file = cacheFile(userId, type, version, false);
    if (platform::fileExists(file) && !platform::removeFile(file))
      OMX_LOG_WARN("failed to remove file %@", platform::stringFromPath(file));
    if (platform::fileExists(file)) return;
    if (!platform::writeFileAtomically(file, data.data())) {
      OMX_LOG_WARN("failed to save cache file %@", platform::stringFromPath(file));
      return;
    }
    diskBudget_.noteWritten(file, data.data().size());
    if (type == kAvatarHead) {
      // Heads in memory are keyed by user alone, without the version. They must go before the
      // event is fired, or a listener looking up the head would get the old one.
      heads_.remove(userId);
      grayHeads_.remove(userId);
    }
    fireAvatarUpdatedEvent(userId, type, version);
    // When the same version was sent again, this name is the file just written, hence the test.
    if (previous != version) platform::removeFile(cacheFile(userId, type, previous, false));
  } else if (version == 0 && !data.isData()) {
    // Version 0 without data means there is no picture; no file is written, but listeners can
    // switch to the default. Other replies without data only free the pending slot and record the
    // version.
    fireAvatarUpdatedEvent(userId, type, 0);
  }
}

}  // namespace ombrix
