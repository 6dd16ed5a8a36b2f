#pragma once
// The Kestrel SDK's background work: one ad for a view (straight from the server, or from the
// batch cache refilled in batches), a prefetch that fills the cache, and the once-per-install
// launch registration. Each runs once, synchronously, in start() on a queue's worker thread.
//
// Operations reach their view only through a KWAdViewLink: the view cuts the link when it
// goes, so an operation that outlives its view tells no one (a notice on a worker waits for
// the link's lock, which the view's destruction takes). The view reads an operation's results
// on the main thread after it finished.
// Threads: start() on one thread; cancel(), isCancelled(), isFinished() and ad() from any.
#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// What an operation tells its view (all called on the operation's thread).
class KWAdViewNotices {
 public:
  virtual ~KWAdViewNotices() = default;
  virtual void notifyDelegateWillRequestAd() = 0;
  virtual void notifyDelegateWillRefreshCache() = 0;
  virtual void notifyDelegateFailedWithError(const platform::Error& error) = 0;
  virtual void notifyDelegatePrefetchCompleted() = 0;
};

// A view handle that the view cuts before it goes away.
class KWAdViewLink {
 public:
  explicit KWAdViewLink(KWAdViewNotices* view) : view_(view) {}
  void cut() {
    platform::MutexLock lock(mutex_);
    view_ = nullptr;
  }
  template <class F>
  void with(F&& f) {
    platform::MutexLock lock(mutex_);
    if (view_) f(*view_);
  }

 private:
  platform::Mutex mutex_;
  KWAdViewNotices* view_ GUARDED_BY(mutex_);
};

class KWOperation {
 public:
  virtual ~KWOperation() = default;
  // Runs main() unless cancelled; `stop` is a queue's cancellation.
  void start(std::stop_token stop = {});
  virtual void main() = 0;
  // Also ends the download under way (see currentStop), so a view that goes away mid-request
  // waits for no server.
  void cancel() { cancelled_.request_stop(); }
  bool isCancelled() const { return cancelled_.stop_requested() || stop_.stop_requested(); }
  bool isFinished() const { return finished_.load(); }

  // The cancellation of the operation running on this thread (none outside one): the cache
  // manager's downloads end with it, however deep in the operation they are made.
  static std::stop_token currentStop();

  // Makes `stop` this thread's current cancellation while it lives, for work that runs on a
  // queue of its own rather than as an operation (the tracking pixels).
  class StopScope {
   public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

   private:
    std::stop_token outer_;
  };

 protected:
  std::stop_token stop_;

 private:
  std::stop_source cancelled_;
  std::atomic<bool> finished_{false};
};

class KWAdRequestOperation : public KWOperation {
 public:
  static std::shared_ptr<KWAdRequestOperation> requestWithParams(
      KWAdParams params, std::shared_ptr<KWAdViewLink> adView, platform::Dictionary userInfo);
  static std::shared_ptr<KWAdRequestOperation> batchRequestWithParams(
      KWAdParams params, std::shared_ptr<KWAdViewLink> adView, uint32_t batchSize,
      platform::Dictionary userInfo);
  KWAdRequestOperation(KWAdParams params, platform::Dictionary userInfo)
      : adParams_(std::move(params)), userInfo_(std::move(userInfo)) {}

  void main() override;
  void makeAdRequest();
  void makeBatchAdRequest();

  KWAd::Ptr ad() const;
  void setAd(KWAd::Ptr ad);
  const KWAdParams& adParams() const { return adParams_; }
  uint32_t batchSize() const { return batchSize_; }
  bool isrequestCompleted() const { return requestCompleted_.load(); }

 private:
  // The answer to the request; nothing (with a log line) when cancelled, failed or not whole.
  std::optional<platform::Data> fetchAnswer(const std::optional<platform::URL>& url);

  KWAdParams adParams_;
  platform::Dictionary userInfo_;
  uint32_t batchSize_ = 0;
  std::shared_ptr<KWAdViewLink> adView_;
  std::atomic<bool> requestCompleted_{false};
  mutable platform::Mutex mutex_;
  KWAd::Ptr ad_ GUARDED_BY(mutex_);
};

class KWPrefetchOperation : public KWOperation {
 public:
  // The fetched ads are stored under `cacheParams` (the view's type, ids, placement,
  // section and size, taken when the prefetch is made).
  static std::shared_ptr<KWPrefetchOperation> prefetchRequest(std::vector<KWAdRequest> requests,
                                                              std::shared_ptr<KWAdViewLink> adView,
                                                              platform::Dictionary userInfo,
                                                              KWAdParams cacheParams);
  KWPrefetchOperation(std::vector<KWAdRequest> requests, std::shared_ptr<KWAdViewLink> adView,
                      platform::Dictionary userInfo, KWAdParams cacheParams);

  void main() override;
  void requestAds(const std::vector<KWAdRequest>& requests);
  // The answer body (whatever its status); nothing when cancelled or failed (error set).
  std::optional<platform::Data> downloadURL(const std::optional<platform::URL>& url,
                                            platform::Error* error);

  std::optional<platform::Error> lastError() const;
  bool isrequestCompleted() const { return requestCompleted_.load(); }

  static constexpr double kTimeout = 10;
  // The longest the worker waits on its loop before looking at the cancellation again.
  static constexpr double kSlice = 5;

 private:
  std::vector<KWAdRequest> adRequests_;
  std::shared_ptr<KWAdViewLink> adView_;
  platform::Dictionary userInfo_;
  KWAdParams cacheParams_;
  std::atomic<bool> requestCompleted_{false};
  mutable platform::Mutex mutex_;
  std::optional<platform::Error> lastError_ GUARDED_BY(mutex_);
};

class KWRegisterAppLaunchOperation : public KWOperation {
 public:
  explicit KWRegisterAppLaunchOperation(platform::Dictionary userInfo)
      : userInfo_(std::move(userInfo)) {}
  void main() override;
  // Whether this installation's launch was registered ("<display name>_KWRegister").
  static bool alreadyRegistered();
  void registerAppInUserPreferences();
  void processActionURLRequest();
  static platform::String registrationKey();

 private:
  platform::Dictionary userInfo_;
};

}  // namespace ombrix
