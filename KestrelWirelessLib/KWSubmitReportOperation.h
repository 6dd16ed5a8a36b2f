#pragma once
// Turns the cached ads' impression counts into serve-report URLs: one URL per run of
// consecutive ads of the same batch ("<ad server>/reportServeStatus?pid=..&sid=..&batchId=..
// &ad=<id>%2c<served>..."). The URLs are built and handed to submitRequest(), which records
// them with the operation, tells the observer and sends nothing: the server has no use for
// them and the cache marks the ads as reported either way.
//
// Threads: runs once, on the thread that calls start() (a queue's worker or the caller);
// cancel() and the recorded URLs are safe from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "KestrelWirelessLib/KWAd.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class KWSubmitReportOperation {
 public:
  static std::shared_ptr<KWSubmitReportOperation> operationWithAds(KWAd::List ads,
                                                                   platform::Dictionary userInfo) {
    return std::make_shared<KWSubmitReportOperation>(std::move(ads), std::move(userInfo));
  }
  KWSubmitReportOperation(KWAd::List ads, platform::Dictionary userInfo)
      : ads_(std::move(ads)), userInfo_(std::move(userInfo)) {}

  // Runs main() unless cancelled; `stop` is a queue's cancellation.
  void start(std::stop_token stop = {});
  void main();
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load() || stop_.stop_requested(); }
  bool isFinished() const { return finished_.load(); }

  void submitRequest(const platform::URL& url);
  // This operation's URLs, kept as long as it is.
  std::vector<platform::URL> submittedURLs() const;
  // Where every operation's URLs go once submitted: nowhere unless set (nothing keeps them
  // for the life of the process). Called on the operation's thread; null removes it.
  using Observer = std::function<void(const platform::URL&)>;
  static void setObserver(Observer observer);

  const KWAd::List& ads() const { return ads_; }

 private:
  KWAd::List ads_;
  platform::Dictionary userInfo_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
  std::stop_token stop_;
  mutable platform::Mutex mutex_;
  std::vector<platform::URL> submitted_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
