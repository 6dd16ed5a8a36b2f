#pragma once
// The paged loader behind the offer and app lists, their "Load More..." cell, and the image
// cache and icon downloads the lists share.
//
// A data source asks for "<baseURL>&page=<n>" on a thread of its own; the page (a JSON array of
// records; records that are not dictionaries are skipped, any other reply fails) is appended
// and the delegate told on the main thread, so that the records and the table are only ever
// touched there. A failed page keeps the records and the page number.
//
// Threads: a data source, its delegate and the cells belong to the main thread; the image
// cache is safe from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

class HRDataSource;

class HRDataSourceDelegate {
 public:
  virtual ~HRDataSourceDelegate() = default;
  virtual void didFinishLoadingFromDataSource(HRDataSource& dataSource) = 0;
  virtual void offersFailedLoadingFromDataSource(HRDataSource& /*dataSource*/) {}
};

class HRDataSource : public std::enable_shared_from_this<HRDataSource>,
                     public platform::TableViewDataSource {
 public:
  // Fetches a page (blocking, off the main thread): the parsed reply or absent.
  using PageFetcher = std::function<platform::Value(const platform::String& url)>;

  HRDataSource() = default;
  explicit HRDataSource(platform::String baseURL) : baseURL_(std::move(baseURL)) {}

  void setBaseURL(platform::String url) { baseURL_ = std::move(url); }
  const platform::String& baseURL() const { return baseURL_; }
  void setDelegate(HRDataSourceDelegate* delegate) { delegate_ = delegate; }  // not owned
  const platform::Array& results() const { return results_; }
  bool isLoading() const { return isLoading_; }
  bool hasCompletedInitialLoad() const { return hasCompletedInitialLoad_; }
  uint32_t currentPage() const { return currentPage_; }

  // Starts loading the next page unless one is loading.
  void loadNextPage();

  // The table: one row per record and the loading row after them.
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;

  // The fetcher of every data source (tests); null restores HappyRewards::getRequest.
  static void setPageFetcher(PageFetcher fetcher);

  // The cell of record `row` (reuse identifier "ResultCell").
  virtual std::shared_ptr<platform::TableViewCell> recordCell(platform::TableView& table,
                                                              int32_t row) = 0;
  virtual platform::ActivityIndicatorViewStyle loadingIndicatorStyle() const = 0;

 private:
  void pageArrived(const platform::Value& reply);
  void reportErrorToDelegate();

  HRDataSourceDelegate* delegate_ = nullptr;
  bool isLoading_ = false;
  bool hasCompletedInitialLoad_ = false;
  platform::Array results_;
  platform::String baseURL_;
  uint32_t currentPage_ = 0;
};

// The last row of a list: "Load More..." or a spinning indicator.
class HRLoadingTableViewCell : public platform::TableViewCell {
 public:
  explicit HRLoadingTableViewCell(const platform::String& reuseIdentifier);
  const char* className() const override { return "HRLoadingTableViewCell"; }
  bool loading() const { return loading_; }
  void setLoading(bool loading);
  void setTitle(const platform::String& title);
  void setActivityIndicatorStyle(platform::ActivityIndicatorViewStyle style);
  void layoutSubviews() override;
  platform::Label& statusTitle() const { return *statusTitle_; }
  platform::ActivityIndicatorView& loadingIndicatorView() const { return *loadingIndicatorView_; }

 private:
  bool loading_ = false;
  std::shared_ptr<platform::ActivityIndicatorView> loadingIndicatorView_;
  std::shared_ptr<platform::Label> statusTitle_;
};

// Images by URL for the whole process (never emptied).
class HRImageCache {
 public:
  static HRImageCache& sharedCache();
  platform::ImagePtr getImage(const platform::String& url) const;
  void cacheImage(platform::ImagePtr image, const platform::String& url);
  void removeAllForTesting();

 private:
  HRImageCache() = default;
  mutable platform::Mutex mutex_;
  std::map<platform::String, platform::ImagePtr> cache_ GUARDED_BY(mutex_);
};

// An icon or screenshot download on a thread of its own. The image reaches `deliver` on the
// main thread, and only while the download has not been cancelled there.
class HRImageDownload {
 public:
  // Reads an image's bytes, blocking (absent on an error).
  using Loader = std::function<std::optional<platform::Data>(const platform::String& url)>;
  // Makes the image from the bytes (null when they are not one).
  using Maker = std::function<platform::ImagePtr(const platform::Data& bytes)>;

  static std::shared_ptr<HRImageDownload> start(platform::String url, double delay, Maker make,
                                                std::function<void(platform::ImagePtr)> deliver);
  // Main thread: nothing is delivered after this.
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

  // The loader of every download (tests); null restores a plain HTTP GET. The delay before
  // each read (the list waits a moment so that fast scrolling starts nothing) likewise.
  static void setLoader(Loader loader);
  static void setDelay(std::optional<double> seconds);
  static double delay(double standard);

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace ombrix
