/*
 * Starts, tracks and finishes the downloads of store items, and switches each item's row between
 * its looks. An item goes into the map, gets its two outcome observers and its starting look, and
 * only then is its chain started. The chain reports back through notifications that carry the
 * downloader as their object. Success takes the item out of the map and leaves its row to whoever
 * holds it; an error keeps it queued and brings up Retry after a short delay. Delayed and
 * button-driven steps carry the item id and look the downloader up again, because the entry may
 * have gone in between.
 */
#include "VazavuDeruded/VirtualGood/VGFileDownloading/RUVFileDownloadHandler.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"

namespace ombrix {

using platform::String;

RUVFileDownloadHandler::~RUVFileDownloadHandler() = default;

std::shared_ptr<RUVFileDownloadHandler> RUVFileDownloadHandler::shared() {
  return std::dynamic_pointer_cast<RUVFileDownloadHandler>(
      RUVShadow::sharedInstance().vgController());
}

// A finished download counts as absent, so the error and retry paths leave its row alone. The
// pointer is borrowed from the map and is good only until that entry is erased.
RUVVGItemDownloder* RUVFileDownloadHandler::running(const String& itemID) const {
  const auto found = itemsArray_.find(itemID);
  if (found == itemsArray_.end() || found->second->downloadComplete()) return nullptr;
  return found->second.get();
}

void RUVFileDownloadHandler::downloadItem(const RUVAllVGStoreItemClass& item) {
  const String& id = item.VGStoreItemID;
  if (SqliteController::sharedInstance().storeItemIDExists(id)) {
    RUVLog::logWithLevel(4, "Item %@ already exists in DB", id);
    return;
  }
  // A failed item waiting for its Retry button is still in the map, so it is refused here too. It
  // starts again through retryBtnAction, or by a new call once removeDownloadErrorObjects has
  // dropped it.
  if (itemsArray_.count(id)) {
    RUVLog::logWithLevel(4, "Item %@ already available in downloading queue", id);
    return;
  }
  auto downloader = RUVVGItemDownloder::initWithObject(item);
  if (!downloader) {
    RUVLog::logWithLevel(3, "Error: Could not initialize item download");
    return;
  }
  itemsArray_[id] = downloader;
  // An outcome can be posted before startItemDataDownload returns, so the entry and its observers
  // must be in place first.
  addItemDownloadObservers(*downloader);
  // The looks are set before the chain starts: an item with nothing to fetch ends at once.
  downloader->loadingTitle()->setText(u"Downloading ...");
  downloader->progressView()->setAlpha(1);
  downloader->percentTitle()->setAlpha(1);
  downloader->progressView()->setProgress(0);
  downloader->retryBtn()->setAlpha(0);
  downloader->infoIcon()->setAlpha(0);
  // The button carries the item id in its custom params, put there by the downloader's
  // constructor, so the closure needs no reference to the caller's item.
  downloader->retryBtn()->addTarget(
      this,
      platform::whileAlive(this,
                           [this](platform::Control& sender) {
                             const auto* button = static_cast<RUVGenericButtons*>(&sender);
                             if (const auto* id = std::any_cast<String>(&button->customParams()))
                               retryBtnAction(*id);
                           }),
      platform::ControlEvents::TouchUpInside);
  // If the chain ends inside this call, itemDownloaded erases the map entry; the local shared
  // pointer still holds the downloader until the call returns.
  downloader->startItemDataDownload();
}

std::shared_ptr<platform::View> RUVFileDownloadHandler::getVGPurchasedItemDownloadProgressView(
    const String& itemID) {
  // The queue is asked before the database, so an item in progress gives its live row, the same
  // view at each call. After success the item has left the map, and the recorded branch builds a
  // separate, static row.
  if (const auto found = itemsArray_.find(itemID); found != itemsArray_.end())
    return found->second->downloadProgressContentView();
  if (!SqliteController::sharedInstance().storeItemIDExists(itemID)) return nullptr;
  auto view = std::make_shared<platform::View>(platform::Rect{55, 66, 229, 20});
  view->setBackgroundColor(platform::Color::clear());
  auto label = std::make_shared<platform::Label>(platform::Rect{7, 0, 130, 20});
  label->setText(u"Download Complete");
  label->setTextColor(platform::Color::darkGrey());
  label->setBackgroundColor(platform::Color::clear());
  label->setFont(platform::Font::fontWithName(u"Helvetica", 12));
  view->addSubview(label);
  return view;
}

// Both observers are bound to this one downloader as the poster, so parallel downloads do not hear
// each other. Calling this twice for one downloader would add to the same group and handle each
// outcome twice.
void RUVFileDownloadHandler::addItemDownloadObservers(RUVVGItemDownloder& downloader) {
  platform::ObserverGroup& group = downloadObservers_[&downloader];
  group.add(
      RUVVGItemDownloder::kSuccess,
      [this](const platform::Notification& n) {
        itemDownloaded(*n.objectAs<RUVVGItemDownloder>());
      },
      &downloader);
  group.add(
      RUVVGItemDownloder::kError,
      [this](const platform::Notification& n) {
        itemDownloadError(*n.objectAs<RUVVGItemDownloder>());
      },
      &downloader);
}

void RUVFileDownloadHandler::removeItemDownloadObservers(RUVVGItemDownloder& downloader) {
  downloadObservers_.erase(&downloader);
}

void RUVFileDownloadHandler::itemDownloaded(RUVVGItemDownloder& downloader) {
  removeItemDownloadObservers(downloader);
  downloader.retryBtn()->setAlpha(0);
  downloader.loadingTitle()->setText(u"Download Complete");
  downloader.loadingTitle()->setAlpha(0);
  downloader.setDownloadComplete(true);
  // The closure holds the three views themselves, as the map's hold on the downloader ends below
  // while the fade still runs. The title was set to alpha 0 so that its new text fades in as the
  // bar and the figure fade out.
  auto title = downloader.loadingTitle();
  auto progress = downloader.progressView();
  auto percent = downloader.percentTitle();
  platform::View::animate(0.5, [title, progress, percent] {
    title->setAlpha(1);
    progress->setAlpha(0);
    percent->setAlpha(0);
  });
  // The downloader is kept alive by the post that reached here.
  itemsArray_.erase(downloader.itemsArrayKey());
  // Posted after the erase, so a listener that asks for the item's row no longer finds it queued.
  platform::NotificationCenter::defaultCenter().postNotification(kSuccessForPanel);
}

void RUVFileDownloadHandler::itemDownloadError(RUVVGItemDownloder& downloader) {
  const String id = downloader.itemsArrayKey();
  // Comparing the pointer, not just the id, also turns away a downloader whose id now belongs to
  // another queue entry.
  if (running(id) != &downloader) {
    RUVLog::logWithLevel(4, "DOWNLOAD ALREADY COMPLETED");
    return;
  }
  // Only the id goes into the timer, since the download may have finished or been restarted by the
  // time it fires.
  platform::RunLoop::main().addTimer(
      kRetryDelay, platform::whileAlive(this, [this, id] { showRetryWithDelay(id); }));
}

void RUVFileDownloadHandler::showRetryWithDelay(const String& itemID) {
  RUVVGItemDownloder* downloader = running(itemID);
  if (!downloader) {
    RUVLog::logWithLevel(4, "DOWNLOAD ALREADY COMPLETED");
    return;
  }
  // A retry that is running again by now keeps its downloading look.
  if (downloader->connection()) return;
  downloader->retryBtn()->setAlpha(1);
  downloader->infoIcon()->setAlpha(1);
  downloader->loadingTitle()->setText(u"Download Error!");
  downloader->progressView()->setAlpha(0);
  downloader->percentTitle()->setAlpha(0);
}

// The looks are reset before the start, because the chain can end or fail within that call. The
// whole chain runs again from the thumbnail.
void RUVFileDownloadHandler::retryBtnAction(const String& itemID) {
  RUVVGItemDownloder* downloader = running(itemID);
  if (!downloader) return;
  downloader->loadingTitle()->setText(u"Downloading ...");
  downloader->progressView()->setAlpha(1);
  downloader->progressView()->setProgress(0);
  downloader->retryBtn()->setAlpha(0);
  downloader->percentTitle()->setAlpha(1);
  downloader->percentTitle()->setText(u"0%");
  downloader->infoIcon()->setAlpha(0);
  downloader->startItemDataDownload();
}

// Retry's alpha serves as the failure mark: showRetryWithDelay sets it to 1 and retryBtnAction
// sets it back to 0. A download that failed less than kRetryDelay ago still has 0 and stays
// queued, so its pending timer finds it.
void RUVFileDownloadHandler::removeDownloadErrorObjects() {
  for (auto it = itemsArray_.begin(); it != itemsArray_.end();) {
    RUVVGItemDownloder& downloader = *it->second;
    // Only a failed download that is not running again goes.
    if (downloader.retryBtn()->alpha() == 1 && !downloader.connection()) {
      removeItemDownloadObservers(downloader);
      downloader.retryBtn()->removeTarget(this);
      it = itemsArray_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ombrix
