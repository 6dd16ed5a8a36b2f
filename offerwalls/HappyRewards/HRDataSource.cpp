/*
 * Loads record lists page by page, supplies their table rows and downloads their images.
 * loadNextPage runs a fetcher on a spawned thread and posts the reply to pageArrived on the main
 * thread, which appends the records, advances the page and tells the delegate. Image downloads
 * take a similar route, through a process-wide cache. isLoading_ admits one page at a time, and
 * each job carries its own copy of its hook, so the hooks' lock is not held during a request.
 */
#include "offerwalls/HappyRewards/HRDataSource.h"

#include <condition_variable>
#include <mutex>

#include "offerwalls/HappyRewards/HRThreads.h"
#include "offerwalls/HappyRewards/HappyRewards.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// An empty function or an absent delay selects the built-in behaviour. A job takes its hook when
// it is started, so a later change does not reach it.
platform::Mutex gHRHooksMutex;
HRDataSource::PageFetcher gHRPageFetcher GUARDED_BY(gHRHooksMutex);
HRImageDownload::Loader gHRImageLoader GUARDED_BY(gHRHooksMutex);
std::optional<double> gHRDownloadDelay GUARDED_BY(gHRHooksMutex);

HRDataSource::PageFetcher hrPageFetcher() {
  platform::MutexLock lock(gHRHooksMutex);
  if (gHRPageFetcher) return gHRPageFetcher;
  // The object is taken here, on the main thread; the loader threads only send.
  return [sdk = &HappyRewards::shared()](const String& url) { return sdk->getRequest(url); };
}

HRImageDownload::Loader hrImageLoader() {
  platform::MutexLock lock(gHRHooksMutex);
  if (gHRImageLoader) return gHRImageLoader;
  return [](const String& url) -> std::optional<platform::Data> {
    platform::HttpRequest request;
    request.url = platform::toUtf8(url);
    request.cookieJar = platform::CookieJar::kNone;
    platform::HttpResult result =
        platform::HttpClient::sendSynchronous(std::move(request), HRThreads::stopToken());
    // A failed request and any status but 200 both give nullopt, so the body of an error page
    // never reaches the image maker.
    if (!result.ok() || result.response.status != 200) return std::nullopt;
    return std::move(result.body);
  };
}

}  // namespace

void HRDataSource::setPageFetcher(PageFetcher fetcher) {
  platform::MutexLock lock(gHRHooksMutex);
  gHRPageFetcher = std::move(fetcher);
}

void HRDataSource::loadNextPage() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isLoading_) return;
  isLoading_ = true;
  // The base URL must already carry a query, since the page is appended with an ampersand. The
  // first request ends in &page=0, because currentPage_ counts the pages received so far.
  const String url = platform::format(u"%@&page=%d", baseURL_, static_cast<int32_t>(currentPage_));
  // The callback holds a bare this and runs after the fetch, when the data source may be gone,
  // hence whileAlive.
  auto arrived = platform::whileAlive(this, [this](const Value& reply) { pageArrived(reply); });
  HRThreads::spawn("HappyRewards page", [url, arrived, fetch = hrPageFetcher()] {
    Value reply = fetch(url);
    platform::postToMainThread([arrived, reply = std::move(reply)]() mutable { arrived(reply); });
  });
}

// With 3 records there are 4 rows and row 3 is the loading row; an empty list still has that one
// row.
int32_t HRDataSource::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return static_cast<int32_t>(results_.size()) + 1;
}

std::shared_ptr<platform::TableViewCell> HRDataSource::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < results_.size()) {
    return recordCell(table, indexPath.row);
  }
  std::shared_ptr<platform::TableViewCell> reused =
      table.dequeueReusableCellWithIdentifier(u"LoadingCell");
  auto cell = std::dynamic_pointer_cast<HRLoadingTableViewCell>(reused);
  if (!cell) cell = std::make_shared<HRLoadingTableViewCell>(u"LoadingCell");
  cell->setActivityIndicatorStyle(loadingIndicatorStyle());
  // A recycled cell may still be spinning, so it is reset before its state is chosen. An empty
  // first page ends the initial load and leaves the title showing instead of the indicator.
  cell->setLoading(false);
  if (isLoading_ || (results_.empty() && !hasCompletedInitialLoad_)) cell->setLoading(true);
  return cell;
}

void HRDataSource::pageArrived(const Value& reply) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!reply.isArray()) {
    reportErrorToDelegate();
    return;
  }
  for (const Value& record : reply.arrayValue()) {
    if (record.isDictionary()) results_.push_back(record);
  }
  // The state is settled before the delegate is told, so that it can ask for the next page from
  // inside the call. An empty array also counts as a page and advances the number.
  ++currentPage_;
  isLoading_ = false;
  hasCompletedInitialLoad_ = true;
  if (delegate_) delegate_->didFinishLoadingFromDataSource(*this);
}

void HRDataSource::reportErrorToDelegate() {
  // The flag is cleared whoever listens, so that a later tap can try the page again.
  isLoading_ = false;
  if (delegate_) delegate_->offersFailedLoadingFromDataSource(*this);
}

HRLoadingTableViewCell::HRLoadingTableViewCell(const String& reuseIdentifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, reuseIdentifier) {
  statusTitle_ = std::make_shared<platform::Label>(platform::Rect(40, 20, 280, 16));
  statusTitle_->setBackgroundColor(platform::Color::clear());
  statusTitle_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 16));
  statusTitle_->setTextColor(platform::Color::rgb(64 / 255.0f, 64 / 255.0f, 64 / 255.0f));
  statusTitle_->setHighlightedTextColor(platform::Color::white());
  statusTitle_->setTextAlignment(platform::TextAlignment::Center);
  statusTitle_->setShadowColor(std::nullopt);
  statusTitle_->setAdjustsFontSizeToFitWidth(false);
  statusTitle_->setText(u"Load More...");
  contentView().addSubview(statusTitle_);
  loadingIndicatorView_ =
      std::make_shared<platform::ActivityIndicatorView>(platform::ActivityIndicatorViewStyle::Gray);
  contentView().addSubview(loadingIndicatorView_);
}

// Title and indicator share the centre of the cell, so exactly one of them is shown here. The
// selection style only removes the highlight; a repeated load is stopped by isLoading_ in the data
// source.
void HRLoadingTableViewCell::setLoading(bool loading) {
  loading_ = loading;
  if (loading) {
    loadingIndicatorView_->startAnimating();
  } else {
    loadingIndicatorView_->stopAnimating();
  }
  setSelectionStyle(loading ? platform::TableViewCellSelectionStyle::None
                            : platform::TableViewCellSelectionStyle::Blue);
  statusTitle_->setHidden(loading);
  setNeedsLayout();
}

void HRLoadingTableViewCell::setTitle(const String& title) {
  statusTitle_->setText(title);
  statusTitle_->setHidden(false);
}

void HRLoadingTableViewCell::setActivityIndicatorStyle(platform::ActivityIndicatorViewStyle style) {
  loadingIndicatorView_->setStyle(style);
}

void HRLoadingTableViewCell::layoutSubviews() {
  // The base class lays out first, so that the content view's bounds are current when the centre
  // is taken from them.
  platform::TableViewCell::layoutSubviews();
  const platform::Rect bounds = contentView().bounds();
  const platform::Point center{bounds.size.width / 2, bounds.size.height / 2};
  statusTitle_->setCenter(center);
  loadingIndicatorView_->setCenter(center);
}

HRImageCache& HRImageCache::sharedCache() {
  // The cache is never destroyed, so a download thread still running at process exit cannot reach
  // a dead object.
  static HRImageCache* cache = new HRImageCache();
  return *cache;
}

platform::ImagePtr HRImageCache::getImage(const String& url) const {
  platform::MutexLock lock(mutex_);
  auto it = cache_.find(url);
  return it == cache_.end() ? nullptr : it->second;
}

void HRImageCache::cacheImage(platform::ImagePtr image, const String& url) {
  // Null is not stored, so a null from getImage means that the URL is not cached.
  if (!image) return;
  platform::MutexLock lock(mutex_);
  cache_[url] = std::move(image);
}

void HRImageCache::removeAllForTesting() {
  platform::MutexLock lock(mutex_);
  cache_.clear();
}

void HRImageDownload::setLoader(Loader loader) {
  platform::MutexLock lock(gHRHooksMutex);
  gHRImageLoader = std::move(loader);
}

void HRImageDownload::setDelay(std::optional<double> seconds) {
  platform::MutexLock lock(gHRHooksMutex);
  gHRDownloadDelay = seconds;
}

double HRImageDownload::delay(double standard) {
  platform::MutexLock lock(gHRHooksMutex);
  return gHRDownloadDelay.value_or(standard);
}

std::shared_ptr<HRImageDownload> HRImageDownload::start(
    String url, double delaySeconds, Maker make, std::function<void(platform::ImagePtr)> deliver) {
  auto download = std::make_shared<HRImageDownload>();
  HRThreads::spawn("HappyRewards image",
                   [download, url = std::move(url), delaySeconds, make = std::move(make),
                    deliver = std::move(deliver), load = hrImageLoader()] {
                     if (delaySeconds > 0) {
                       // A short pause so that a quick scroll past the row cancels before any read.
                       std::mutex mutex;
                       std::condition_variable wake;
                       std::unique_lock lock(mutex);
                       // The predicate is tested before waiting, so a download that is already
                       // cancelled does not pause at all.
                       wake.wait_for(lock, std::chrono::duration<double>(delaySeconds),
                                     [&download] { return download->isCancelled(); });
                     }
                     if (download->isCancelled()) return;
                     // The cache is read after the pause, so an image stored meanwhile by another
                     // download saves the request.
                     platform::ImagePtr image = HRImageCache::sharedCache().getImage(url);
                     if (!image) {
                       std::optional<platform::Data> bytes = load(url);
                       // A failed read or an unusable image ends the job without calling deliver;
                       // the caller hears nothing.
                       if (!bytes) return;
                       image = make(*bytes);
                       if (!image) return;
                       // The image is cached before cancellation is tested again, so a finished
                       // read serves the next request for the URL even if this one is no longer
                       // wanted.
                       HRImageCache::sharedCache().cacheImage(image, url);
                     }
                     if (download->isCancelled()) return;
                     platform::postToMainThread([download, image, deliver] {
                       // This last test runs on the thread that cancels, so no cancel can slip in
                       // between it and the delivery. The captured download keeps the flag alive
                       // even if the caller has dropped its pointer.
                       if (!download->isCancelled()) deliver(image);
                     });
                   });
  return download;
}

}  // namespace ombrix
