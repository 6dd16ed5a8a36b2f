#pragma once
// Saves pictures that pages point at to the saved-photos album: at once when the web cache
// holds the bytes, else after fetching them (at the head of the cache's queue), telling the
// delegate (the page controller) how it went.
//
// Threads: main thread; fetch results arrive there.
// Ownership: owned by its page controller; the delegate is not owned and outlives it.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class AlbumPhotoManager;

class AlbumPhotoManagerDelegate {
 public:
  virtual ~AlbumPhotoManagerDelegate() = default;
  virtual void photoSavedUrlBaseURLPhotoIdResult(AlbumPhotoManager& manager,
                                                 const platform::String& url,
                                                 const platform::URL& baseURL,
                                                 const platform::String& photoId, bool result) = 0;
};

class AlbumPhotoManager {
 public:
  // What saveToPhotoAlbum answers.
  static constexpr int32_t kSaveFailed = -1;
  static constexpr int32_t kSaveFetching = 0;
  static constexpr int32_t kSaved = 1;

  AlbumPhotoManager();
  ~AlbumPhotoManager();
  AlbumPhotoManager(const AlbumPhotoManager&) = delete;
  AlbumPhotoManager& operator=(const AlbumPhotoManager&) = delete;

  AlbumPhotoManagerDelegate* delegate() const { return delegate_; }
  void setDelegate(AlbumPhotoManagerDelegate* delegate) { delegate_ = delegate; }

  // The picture at `url` (relative to the page's baseURL): 1 saved now, 0 being fetched
  // (the delegate hears later), -1 an empty address, bytes that are no image, or nothing
  // the cache can give.
  int32_t saveToPhotoAlbum(const platform::String& url, const platform::URL& baseURL,
                           const platform::String& photoId);
  size_t pendingCount() const { return pending_.size(); }

 private:
  class FetchDelegate;
  struct PendingSave {
    std::shared_ptr<OmbrixURLRequest> request;
    platform::String url;
    platform::URL baseURL;
    platform::String photoId;
  };
  void fetchEnded(const OmbrixURLRequest& request, const platform::Data* bytes);

  AlbumPhotoManagerDelegate* delegate_ = nullptr;
  std::shared_ptr<FetchDelegate> fetchDelegate_;
  std::vector<PendingSave> pending_;
};

}  // namespace ombrix
