#pragma once
// The one download queue of bought store items: one downloader per item id, several items at
// once. It refuses an item already recorded or already queued, hands the store screens each
// item's progress row, switches the row between its downloading, complete and error looks,
// and restarts a failed download from its Retry button.
//
// Pruning when the store closes drops only failed downloads (never a running one, so no item
// is ever fetched twice at once) and stops observing each downloader it drops.
// Threads: main thread.
#include <map>
#include <memory>

#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVVGItemDownloder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class RUVFileDownloadHandler : public RUVDownloadQueue {
 public:
  static constexpr double kRetryDelay = 0.5;
  static constexpr const char16_t* kSuccessForPanel =
      u"ITEM_DOWNLOAD_SUCCESS_NOTIFICATION_FOR_PANEL";

  RUVFileDownloadHandler() = default;
  ~RUVFileDownloadHandler() override;
  RUVFileDownloadHandler(const RUVFileDownloadHandler&) = delete;
  RUVFileDownloadHandler& operator=(const RUVFileDownloadHandler&) = delete;

  // The core's queue, when it is this kind (null otherwise).
  static std::shared_ptr<RUVFileDownloadHandler> shared();

  void downloadItem(const RUVAllVGStoreItemClass& item);
  // The queued item's row; a new "Download Complete" row for a recorded item; else null.
  std::shared_ptr<platform::View> getVGPurchasedItemDownloadProgressView(
      const platform::String& itemID);
  void addItemDownloadObservers(RUVVGItemDownloder& downloader);
  void removeItemDownloadObservers(RUVVGItemDownloder& downloader);
  void itemDownloaded(RUVVGItemDownloder& downloader);
  void itemDownloadError(RUVVGItemDownloder& downloader);
  void showRetryWithDelay(const platform::String& itemID);
  void retryBtnAction(const platform::String& itemID);
  void removeDownloadErrorObjects();

  const std::map<platform::String, std::shared_ptr<RUVVGItemDownloder>>& itemsArray() const {
    return itemsArray_;
  }

 private:
  // The queued, unfinished downloader of the id (null when none).
  RUVVGItemDownloder* running(const platform::String& itemID) const;
  std::map<platform::String, std::shared_ptr<RUVVGItemDownloder>> itemsArray_;
  // Each queued downloader's two outcomes; after the queue, so that they drop first.
  std::map<const RUVVGItemDownloder*, platform::ObserverGroup> downloadObservers_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<RUVFileDownloadHandler> weakFactory_{this};  // last
};

}  // namespace ombrix
