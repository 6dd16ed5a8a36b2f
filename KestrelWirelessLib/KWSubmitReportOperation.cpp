/*
 * Walks the ad list once, extending one report address while the batch stays the same and handing
 * it over when the batch changes or the list ends. Without a publisher id or an ad server it stops
 * before building anything. Each finished URL is stored under the operation's own lock and then
 * passed to a process-wide observer, which has a separate lock.
 */
#include "KestrelWirelessLib/KWSubmitReportOperation.h"

#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/Format.h"

namespace ombrix {
namespace {

platform::Mutex& kwObserverMutex() {
  static platform::Mutex mutex;
  return mutex;
}

KWSubmitReportOperation::Observer& kwObserver() {
  static KWSubmitReportOperation::Observer observer;
  return observer;
}

}  // namespace

void KWSubmitReportOperation::start(std::stop_token stop) {
  // Stored before the check below, because isCancelled() reads it.
  stop_ = std::move(stop);
  if (!isCancelled()) main();
  // Set after a cancelled or abandoned run too, so finished means over, not successful.
  finished_.store(true);
}

void KWSubmitReportOperation::main() {
  const std::optional<platform::String> server = KWCacheManager::adServer(false);
  const platform::String publisher = KWStringForKey(userInfo_, KWAdRequestPublisherIDKey);
  if (publisher.empty()) {
    KW_LOG_ERROR("Error: publisher ID is required to submit impressions report.");
    return;
  }
  if (!server) return;
  platform::String base = *server + u"/" + u"reportServeStatus?";
  base += u"pid=" + publisher;
  const platform::String site = KWStringForKey(userInfo_, KWAdRequestSiteIDKey);
  if (!site.empty()) base += u"&sid=" + site;

  std::optional<platform::String> current;
  std::optional<platform::String> currentBatch;
  bool started = false;
  for (const KWAd::Ptr& ad : ads_) {
    if (isCancelled()) return;
    // An ad without a batch id always starts a report of its own.
    if (!started || !ad->batchID || !currentBatch || *ad->batchID != *currentBatch) {
      if (current)
        if (std::optional<platform::URL> url = platform::URL::parse(*current)) submitRequest(*url);
      current = base + u"&batchId=" + ad->batchID.value_or(u"(null)");
      currentBatch = ad->batchID;
      started = true;
    }
    *current += u"&ad=" + ad->adID.value_or(u"(null)") + u"%2c" +
                platform::format(u"%u", ad->impressionsServed);
  }
  // The last run has no following ad to push it out; an empty list leaves nothing to submit.
  if (current && !isCancelled())
    if (std::optional<platform::URL> url = platform::URL::parse(*current)) submitRequest(*url);
}

void KWSubmitReportOperation::submitRequest(const platform::URL& url) {
  KW_LOG("report url: %@", url.absoluteString());
  {
    platform::MutexLock lock(mutex_);
    submitted_.push_back(url);
  }
  // The observer is copied under the lock and called after its release, so it may itself call
  // setObserver() without deadlock.
  Observer observer;
  {
    platform::MutexLock lock(kwObserverMutex());
    observer = kwObserver();
  }
  if (observer) observer(url);
}

std::vector<platform::URL> KWSubmitReportOperation::submittedURLs() const {
  platform::MutexLock lock(mutex_);
  return submitted_;
}

void KWSubmitReportOperation::setObserver(Observer observer) {
  platform::MutexLock lock(kwObserverMutex());
  kwObserver() = std::move(observer);
}

}  // namespace ombrix
