/*
 * Runs the SDK's network work as cancellable operations: fetching one ad or a batch for a view,
 * filling the ad cache ahead of need, and reporting an app launch. start() puts the operation's
 * stop token in a thread-local slot while main() runs, and code on that thread reads it through
 * currentStop(). Ad answers go from the download through a whole-document check to the ad parser,
 * then into the operation's own ad or the shared cache. Cancellation is tested again after each
 * download, so a cancelled operation drops what it fetched.
 */
#include "KestrelWirelessLib/KWOperations.h"

#include <thread>
#include <utility>

#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWSubmitReportOperation.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlElement.h"

namespace ombrix {

using platform::Data;
using platform::Dictionary;
using platform::String;

namespace {

// An empty domain means that no error was filled in, and such a failure prints as "(null)".
String kwOperationErrorText(const platform::Error& error) {
  return error.domain().empty() ? String(u"(null)") : error.description();
}

// The reader recovers what it can of broken XML; an answer cut short would then give an ad
// made of whatever arrived. Only a whole document is read.
bool kwWholeAnswer(const Data& data) {
  std::string why;
  // The parsed tree is thrown away; only whether there is one counts. The ad parser later reads
  // the same bytes again.
  const bool whole = platform::xml::readXmlDocument(
                         std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                         &why) != nullptr;
  if (!whole)
    KW_LOG_ERROR("Error: the ad server's answer is not a whole XML document: %@",
                 platform::fromUtf8(why));
  return whole;
}

// One slot for each thread, so operations on different workers do not see each other's token. It
// holds the innermost running operation's token, or that of a StopScope.
thread_local std::stop_token kwCurrentStop;

}  // namespace

void KWOperation::start(std::stop_token stop) {
  stop_ = std::move(stop);
  // A queue's stop cancels the operation too, so that one token ends its downloads.
  const std::stop_callback forward(stop_, [this] { cancelled_.request_stop(); });
  // The outer token is kept and put back after main(), because one operation may start another on
  // the same thread. Without that, the outer operation's later downloads would no longer follow
  // its own cancellation. If the queue's token was stopped beforehand, the callback above has
  // already run in its constructor, so main() is skipped.
  const std::stop_token outer = std::exchange(kwCurrentStop, cancelled_.get_token());
  if (!isCancelled()) main();
  kwCurrentStop = outer;
  // Set even when main() was skipped, so finished does not mean that any work was done.
  finished_.store(true);
}

std::stop_token KWOperation::currentStop() {
  return kwCurrentStop;
}

// Lends the thread a different token for the length of a scope; the destructor restores the
// previous one, so scopes must end in the reverse order of their making.
KWOperation::StopScope::StopScope(std::stop_token stop)
    : outer_(std::exchange(kwCurrentStop, std::move(stop))) {}

KWOperation::StopScope::~StopScope() {
  kwCurrentStop = std::move(outer_);
}

// ---- one ad for a view ----

std::shared_ptr<KWAdRequestOperation> KWAdRequestOperation::requestWithParams(
    KWAdParams params, std::shared_ptr<KWAdViewLink> adView, Dictionary userInfo) {
  auto operation = std::make_shared<KWAdRequestOperation>(std::move(params), std::move(userInfo));
  operation->adView_ = std::move(adView);
  return operation;
}

std::shared_ptr<KWAdRequestOperation> KWAdRequestOperation::batchRequestWithParams(
    KWAdParams params, std::shared_ptr<KWAdViewLink> adView, uint32_t batchSize,
    Dictionary userInfo) {
  auto operation = requestWithParams(std::move(params), std::move(adView), std::move(userInfo));
  // A size other than 0 is what makes main() take the batch path; with 0 the operation asks for a
  // single ad.
  operation->batchSize_ = batchSize;
  return operation;
}

KWAd::Ptr KWAdRequestOperation::ad() const {
  platform::MutexLock lock(mutex_);
  return ad_;
}

void KWAdRequestOperation::setAd(KWAd::Ptr ad) {
  platform::MutexLock lock(mutex_);
  ad_ = std::move(ad);
}

void KWAdRequestOperation::main() {
  if (batchSize_ != 0)
    makeBatchAdRequest();
  else
    makeAdRequest();
  // Reached after failures too, so completion does not promise an ad: ad() may still be null.
  requestCompleted_.store(true);
}

std::optional<Data> KWAdRequestOperation::fetchAnswer(const std::optional<platform::URL>& url) {
  platform::Error error;
  std::optional<Data> data =
      KWCacheManager::sharedKWCacheManager().downloadURL(url, &userInfo_, &error);
  // Tested before the missing data, so that a download ended by cancellation is not logged as a
  // server error. The caller gets nothing in either case.
  if (isCancelled()) return std::nullopt;
  if (!data) {
    KW_LOG_ERROR("Error retrieving ad from server: %@", kwOperationErrorText(error));
    return std::nullopt;
  }
  if (!kwWholeAnswer(*data)) return std::nullopt;
  return data;
}

void KWAdRequestOperation::makeAdRequest() {
  if (isCancelled()) return;
  const std::optional<platform::URL> url =
      KWURLBuilder().urlForAdType(adParams_.type, 0, userInfo_, adParams_.size);
  if (!url) {
    KW_LOG_ERROR("Error creating ad request url");
    return;
  }
  // The view is told only once there is a URL, so a request that cannot be built sends no notice.
  if (adView_) adView_->with([](KWAdViewNotices& view) { view.notifyDelegateWillRequestAd(); });
  const std::optional<Data> data = fetchAnswer(url);
  if (!data) return;
  platform::Error parseError;
  KWAd::Ptr ad = KWAd::adForXMLData(*data, &parseError);
  if (isCancelled()) return;
  // Stored before the parse error is looked at: whatever the parser returned, null included,
  // replaces the ad.
  setAd(std::move(ad));
  if (!parseError.domain().empty()) {
    KW_LOG_ERROR("Error retrieving ad from server response: %@", parseError.description());
    if (adView_)
      adView_->with([&](KWAdViewNotices& view) { view.notifyDelegateFailedWithError(parseError); });
  }
}

void KWAdRequestOperation::makeBatchAdRequest() {
  if (isCancelled()) return;
  KWCacheManager& cache = KWCacheManager::sharedKWCacheManager();
  // A qualifying cached ad ends the work without any network traffic. The cache counts it as
  // served in this same call.
  if (KWAd::Ptr cached = cache.adForParams(adParams_)) {
    setAd(std::move(cached));
    return;
  }
  // The cache remembers the ads this call collects, and markAdsReported() works on that memory, so
  // the order matters: collect, start the report from our own list, then mark. Another
  // adsToReport() in between would start the collection afresh.
  const KWAd::List toReport = cache.adsToReport();
  if (!toReport.empty()) {
    KWSubmitReportOperation::operationWithAds(toReport, userInfo_)->start();
    cache.markAdsReported();
  }
  KW_LOG("no cached ads, need to get some.");
  if (adView_) adView_->with([](KWAdViewNotices& view) { view.notifyDelegateWillRefreshCache(); });
  const std::optional<platform::URL> url =
      KWURLBuilder().urlForAdType(adParams_.type, batchSize_, userInfo_, adParams_.size);
  if (!url) {
    KW_LOG_ERROR("Error creating ad request url");
    return;
  }
  const std::optional<Data> data = fetchAnswer(url);
  if (!data) return;
  platform::Error parseError;
  const std::optional<KWAd::List> ads = KWAd::adsForXMLData(*data, &parseError);
  // A parse error ends the batch before anything is cached, unlike in a prefetch.
  if (!parseError.domain().empty()) {
    KW_LOG_ERROR("Error getting ads from server response: %@", parseError.description());
    if (adView_)
      adView_->with([&](KWAdViewNotices& view) { view.notifyDelegateFailedWithError(parseError); });
    return;
  }
  if (!ads || isCancelled()) return;
  KW_LOG("batch ads returned: %d", static_cast<int>(ads->size()));
  cache.cacheAds(*ads, adParams_);
  // The ad is taken back out of the cache instead of from the answer, so that it is picked and
  // counted as served like any cached ad. It is null when none of the new ads qualifies.
  setAd(cache.adForParams(adParams_));
}

// ---- prefetch ----

std::shared_ptr<KWPrefetchOperation> KWPrefetchOperation::prefetchRequest(
    std::vector<KWAdRequest> requests, std::shared_ptr<KWAdViewLink> adView, Dictionary userInfo,
    KWAdParams cacheParams) {
  return std::make_shared<KWPrefetchOperation>(std::move(requests), std::move(adView),
                                               std::move(userInfo), std::move(cacheParams));
}

KWPrefetchOperation::KWPrefetchOperation(std::vector<KWAdRequest> requests,
                                         std::shared_ptr<KWAdViewLink> adView, Dictionary userInfo,
                                         KWAdParams cacheParams)
    : adRequests_(std::move(requests)),
      adView_(std::move(adView)),
      userInfo_(std::move(userInfo)),
      cacheParams_(std::move(cacheParams)) {}

std::optional<platform::Error> KWPrefetchOperation::lastError() const {
  platform::MutexLock lock(mutex_);
  return lastError_;
}

void KWPrefetchOperation::main() {
  requestAds(adRequests_);
}

void KWPrefetchOperation::requestAds(const std::vector<KWAdRequest>& requests) {
  const std::optional<platform::URL> url = KWURLBuilder().urlForAdRequests(requests, userInfo_);
  platform::Error error;
  // Without a URL, downloadURL logs that itself and leaves the error untouched, so the line logged
  // below ends in "(null)".
  const std::optional<Data> data = downloadURL(url, &error);
  if (!data) {
    if (!isCancelled())
      KW_LOG_ERROR("Error retrieving ad from server: %@", kwOperationErrorText(error));
    return;
  }
  if (!kwWholeAnswer(*data)) return;
  platform::Error parseError;
  const std::optional<KWAd::List> ads = KWAd::adsForXMLData(*data, &parseError);
  // The view hears of the error, but the prefetch goes on: if the parser still returned a list,
  // its ads are cached.
  if (!parseError.domain().empty()) {
    KW_LOG_ERROR("Error retrieving ads from prefetch server response: %@",
                 parseError.description());
    if (adView_)
      adView_->with([&](KWAdViewNotices& view) { view.notifyDelegateFailedWithError(parseError); });
  }
  if (!ads || isCancelled()) return;
  KW_LOG("batch ads returned: %d", static_cast<int>(ads->size()));
  // All the ads are stored under the one set of cache parameters, whichever of the requests
  // brought them.
  KWCacheManager::sharedKWCacheManager().cacheAds(*ads, cacheParams_);
}

namespace {

// Collects one answer on the worker's loop; the operation waits for `done`.
class KWPrefetchConnection final : public platform::HttpTaskDelegate {
 public:
  void httpTaskDidReceiveResponse(platform::HttpTask&, const platform::HttpResponse&) override {
    // Each response starts the body anew, so bytes from an earlier response of the same task do
    // not end up in front of the final one.
    data.clear();
  }
  void httpTaskDidReceiveData(platform::HttpTask&, std::span<const uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  void httpTaskDidFinish(platform::HttpTask&) override { done = true; }
  void httpTaskDidFail(platform::HttpTask&, const platform::HttpError& failure) override {
    error = failure.toError();
    done = true;
  }

  Data data;
  std::optional<platform::Error> error;
  bool done = false;
};

}  // namespace

std::optional<Data> KWPrefetchOperation::downloadURL(const std::optional<platform::URL>& url,
                                                     platform::Error* error) {
  if (!url) {
    KW_LOG_ERROR("Error creating prefetch request");
    return std::nullopt;
  }
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = kestrelSource().allowance();
  request.url = platform::toUtf8(url->absoluteString());
  request.timeout = kTimeout;
  KWMisc::sharedKWMisc().addKWHeaders(request, &userInfo_);

  // A loop of the operation's own, so that nothing else of the worker thread runs meanwhile;
  // the request's time-out runs on that loop's clock.
  platform::RunLoop& loop = platform::RunLoop::current();
  // Declared outside the block so that it outlives the client and the task, which report to it,
  // and can still be read once both are gone.
  KWPrefetchConnection connection;
  {
    platform::HttpClient client(loop);
    std::unique_ptr<platform::HttpTask> task = client.start(std::move(request), connection);
    // Cancelling may come from another thread; stopping the loop ends the current slice early, and
    // the loop condition then sees the cancellation. The callback is destroyed before the task and
    // the client.
    std::stop_callback wake(currentStop(), [&loop] { loop.stop(); });
    while (!connection.done && !isCancelled()) {
      // On a manual clock, a slice that returns false is followed by a yield, so that other
      // threads get a turn instead of this one spinning.
      if (!loop.runFor(kSlice) && loop.clock().isManual()) std::this_thread::yield();
    }
    // Reached on both ways out of the wait; after a cancellation this is what ends the transfer.
    if (task) task->cancel();
  }
  if (connection.error) {
    platform::MutexLock lock(mutex_);
    lastError_ = connection.error;
  }
  // Stored after lastError_, so a thread that sees the request completed also finds its error. It
  // is set for success, failure and cancellation alike, but not when there was no URL.
  requestCompleted_.store(true);
  if (isCancelled()) return std::nullopt;
  if (connection.error) {
    if (error) *error = *connection.error;
    return std::nullopt;
  }
  // The explicit move is needed: a member of a local object is not moved by a plain return, and
  // the whole body would be copied.
  return std::move(connection.data);
}

// ---- launch registration ----

String KWRegisterAppLaunchOperation::registrationKey() {
  const platform::Value name = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleDisplayName");
  // A display name of "Demo" gives "Demo_KWRegister". The stored flag is found only under this
  // exact key, so a changed format or display name makes the app count as unregistered.
  return platform::format(u"%@_KWRegister", name.isString() ? name.string() : String(u"(null)"));
}

bool KWRegisterAppLaunchOperation::alreadyRegistered() {
  return platform::UserDefaults::standardUserDefaults().boolForKey(registrationKey());
}

void KWRegisterAppLaunchOperation::registerAppInUserPreferences() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  defaults.setBool(true, registrationKey());
  defaults.synchronize();
}

// Does not ask alreadyRegistered(), so each run reports the launch again; a caller that wants it
// reported once must ask first.
void KWRegisterAppLaunchOperation::main() {
  KW_LOG("KWRegisterAppLaunch Operation Starting");
  processActionURLRequest();
  KW_LOG("Operation Done");
}

void KWRegisterAppLaunchOperation::processActionURLRequest() {
  KW_LOG("Reporting action");
  if (isCancelled()) return;
  const std::optional<platform::URL> url = KWURLBuilder().urlForReportingAction(userInfo_);
  if (!url) {
    KW_LOG_ERROR("Error creating ad request url");
    return;
  }
  platform::Error error;
  int status = 0;
  // The body comes back whatever the status, which is why the status is fetched as well: a 404
  // page arrives as data.
  const std::optional<Data> data =
      KWCacheManager::sharedKWCacheManager().downloadURL(url, &userInfo_, &error, &status);
  if (isCancelled()) return;
  // An error page is no registration: the server did not take the launch.
  if (data && status < 400) {
    KW_LOG("Successfully processed request, response=%@",
           platform::fromUtf8(
               std::string_view(reinterpret_cast<const char*>(data->data()), data->size())));
    // The flag is written only here, after an accepted answer, so a failed or cancelled report
    // leaves the app unregistered and open to another try.
    registerAppInUserPreferences();
    return;
  }
  // An answer with status 500 is logged as an "HTTP 500" error; without an answer, the download's
  // own error is kept.
  if (data) error = platform::Error(KWErrorDomain, status, platform::format(u"HTTP %d", status));
  KW_LOG_ERROR("Error retrieving ad from server: %@", kwOperationErrorText(error));
}

}  // namespace ombrix
