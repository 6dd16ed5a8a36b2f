/*
 * Saves a page's picture from cached bytes at once, or parks a PendingSave and queues a request.
 * The connection's outcome then reaches fetchEnded through FetchDelegate, which finds the entry by
 * the request's address, saves the picture and tells the delegate. FetchDelegate is shared and
 * points back to the manager until the destructor detaches it.
 */
#include "web/AlbumPhotoManager.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Image.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/WebLayer.h"

namespace ombrix {

namespace {

// False both for bytes that do not decode and for an image the album does not take.
bool albumSaveImageBytes(const platform::Data& bytes) {
  const std::shared_ptr<platform::Image> image = platform::Image::decode(bytes);
  return image && platform::SavedPhotosAlbum::saveImage(*image).has_value();
}

}  // namespace

class AlbumPhotoManager::FetchDelegate final : public OmbrixURLConnectionDelegate {
 public:
  explicit FetchDelegate(AlbumPhotoManager& manager) : manager_(&manager) {}
  void detach() { manager_ = nullptr; }
  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override {
    if (manager_ != nullptr) manager_->fetchEnded(*connection.ombrixRequest(), &connection.data());
  }
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override {
    // Null bytes mark a failed fetch.
    if (manager_ != nullptr) manager_->fetchEnded(*connection.ombrixRequest(), nullptr);
  }

 private:
  AlbumPhotoManager* manager_;  // main thread
};

AlbumPhotoManager::AlbumPhotoManager() : fetchDelegate_(std::make_shared<FetchDelegate>(*this)) {}

AlbumPhotoManager::~AlbumPhotoManager() {
  // Others may still hold the shared FetchDelegate, so its pointer back is cleared; a late result
  // then does nothing.
  fetchDelegate_->detach();
  for (const PendingSave& save : pending_) save.request->setDelegate({});
}

int32_t AlbumPhotoManager::saveToPhotoAlbum(const platform::String& url,
                                            const platform::URL& baseURL,
                                            const platform::String& photoId) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Results known at once are only returned; the delegate is called just for saves that answered
  // kSaveFetching.
  if (url.empty()) return kSaveFailed;
  const std::shared_ptr<OmbrixWebCache> cache = WebLayer::cache();
  if (!cache) return kSaveFailed;
  std::shared_ptr<OmbrixURLRequest> request;
  const std::optional<platform::Data> bytes =
      cache->newDataFromURLString(url, baseURL, fetchDelegate_, &request);
  if (bytes) return albumSaveImageBytes(*bytes) ? kSaved : kSaveFailed;
  if (!request) return kSaveFailed;
  // Recorded before queueing so that fetchEnded can find the entry however soon the result comes,
  // and before the pointer is moved away below.
  pending_.push_back({request, url, baseURL, photoId});
  cache->insertURLRequest(std::move(request));
  return kSaveFetching;
}

void AlbumPhotoManager::fetchEnded(const OmbrixURLRequest& request, const platform::Data* bytes) {
  const auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const PendingSave& s) { return s.request.get() == &request; });
  if (it == pending_.end()) return;
  // Copied and erased before the delegate is called, since the delegate may start another save and
  // change pending_.
  const PendingSave save = *it;
  pending_.erase(it);
  const bool saved = bytes != nullptr && albumSaveImageBytes(*bytes);
  if (delegate_ != nullptr) {
    delegate_->photoSavedUrlBaseURLPhotoIdResult(*this, save.url, save.baseURL, save.photoId,
                                                 saved);
  }
}

}  // namespace ombrix
