/*
 * Fetches one address over HTTP and hands the outcome to a delegate. Starting a load clears what
 * the previous one left pending, builds the request with the shared user agent and device header,
 * and gives it to a client bound to the current run loop, whose callbacks then fill in the status
 * and body or end in an error. Failures found while starting are posted to the loop; those from
 * the callbacks go straight to the delegate. Since the delegate may destroy the download during
 * its report, the report is the last step of every path that makes one.
 */
#include "ardent/ArdentURLDownload.h"

#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentLocalizer.h"
#include "ardent/ArdentSettings.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/net/HttpUrl.h"

namespace ombrix {

namespace {

platform::Guarded<std::optional<platform::String>>& userAgentCache() {
  static platform::Guarded<std::optional<platform::String>> value;
  return value;
}

// Changes A to Z only, so "en_US" becomes "en_us" whatever the device's language rules; other
// characters pass through as they are.
platform::String asciiLowercase(platform::String text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// Dots in the system version become underscores, so 1.2.3 is sent as 1_2_3. A device without a
// locale sends the text "(null)" in its place.
platform::String makeUserAgent() {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  platform::String version = device.systemVersion;
  for (char16_t& c : version)
    if (c == u'.') c = u'_';
  const std::optional<platform::String> locale = ArdentLocalizer::currentLocale();
  return platform::format(
      u"Mozilla/5.0 (%@; U; CPU %@ %@ like Mac OS X; HW %@; %@) AppleWebKit/525.18.1 (KHTML, like "
      u"Gecko) (Ardent-iSDK-%@)",
      device.model, device.systemName, version, device.machine,
      locale ? asciiLowercase(*locale) : platform::String(u"(null)"),
      platform::String(ArdentSettings::kVersion));
}

}  // namespace

// The delegate is a bare pointer that is not owned: it must outlive the download or be cleared
// first through cancel() or setDelegate().
ArdentURLDownload::ArdentURLDownload(ArdentURLDownloadDelegate* delegate,
                                     std::optional<platform::String> identifier)
    : delegate_(delegate), identifier_(std::move(identifier)) {}

// The task was started by the client, so it goes first.
ArdentURLDownload::~ArdentURLDownload() {
  task_.reset();
  client_.reset();
}

// The string is built under the lock by the first caller, and the reference stays good after the
// lock is released because nothing but resetUserAgentForTesting() clears the cache. Do not hold
// the reference across that call.
const platform::String& ArdentURLDownload::userAgent() {
  return userAgentCache().with([](std::optional<platform::String>& cache) -> platform::String& {
    if (!cache) cache = makeUserAgent();
    return *cache;
  });
}

void ArdentURLDownload::resetUserAgentForTesting() {
  userAgentCache().with([](std::optional<platform::String>& cache) { cache.reset(); });
}

void ArdentURLDownload::loadContentsOfURLAtString(platform::StringView address,
                                                  const std::optional<platform::Data>& postBody) {
  OMBRIX_CHECK_THREAD(thread_);
  try {
    targetURL_ = platform::String(platform::trimWhitespaceAndNewlines(address));
    task_.reset();  // an earlier request of this download never reports
    // A failure of the earlier load may still be waiting on the loop; without this it would be
    // reported as the outcome of the new one.
    weakFactory_.invalidate();
    error_.reset();
    status_ = 0;
    platform::HttpRequest request;
    request.cookieJar = platform::CookieJar::kSdk;
    request.source = ardentSource().allowance();
    request.url = platform::toUtf8(targetURL_);
    if (!platform::HttpUrl::parse(request.url)) {
      reportFailureLater(kArdentDownloadNoConnection, u"The address cannot be fetched.");
      return;
    }
    request.timeout = kTimeout;
    request.headers.set("USER-AGENT", platform::toUtf8(userAgent()));
    const platform::String isu = platform::DeviceIdentity::current().uniqueIdentifier;
    if (!isu.empty()) request.headers.set("X-ARDENT-ISU", platform::toUtf8(isu));
    if (postBody) {
      request.method = "POST";
      request.body = *postBody;
    }
    // Made on the first load and reused by later ones, so callbacks keep coming on the loop of the
    // thread that first started it.
    if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
    data_.clear();
    task_ = client_->start(std::move(request), *this);
  } catch (const std::exception& e) {
    task_.reset();
    reportFailureLater(kArdentDownloadException, platform::fromUtf8(e.what()));
  }
}

// No report can follow: the task is gone, a posted failure is invalidated and the delegate is
// null. To use the download again, set a delegate first.
void ArdentURLDownload::cancel() {
  OMBRIX_CHECK_THREAD(thread_);
  task_.reset();
  weakFactory_.invalidate();
  data_.clear();
  delegate_ = nullptr;
}

platform::String ArdentURLDownload::description() const {
  return platform::format(u"<ArdentURLDownload %p identifier:%@ url:%@>",
                          static_cast<const void*>(this),
                          identifier_ ? *identifier_ : platform::String(u"(null)"), targetURL_);
}

// The caller has not stored the download yet when it starts one: the failure waits for the
// next turn of the loop, like every other report.
void ArdentURLDownload::reportFailureLater(int32_t code, platform::String message) {
  platform::RunLoop::current().post(platform::whileAlive(
      this, [this, code, message = std::move(message)]() mutable { failWithCode(code, message); }));
}

void ArdentURLDownload::failWithCode(int32_t code, platform::String message) {
  // The error is stored before the report so that the delegate can read it through error().
  error_ = platform::Error(kArdentURLDownloadErrorDomain, code, std::move(message));
  if (delegate_) delegate_->downloadDidFail(*this);  // may destroy this
}

void ArdentURLDownload::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                                   const platform::HttpResponse& response) {
  OMBRIX_CHECK_THREAD(thread_);
  data_.clear();
  status_ = response.status;
  if (response.status >= 400) {
    const int status = response.status;  // the response goes with the task
    // Dropping the task keeps the body of the error answer out of data_ and stops a later finish
    // from making a second report.
    task_.reset();
    failWithCode(kArdentDownloadHttpStatus, platform::format(u"The server answered %d.", status));
  }
}

void ArdentURLDownload::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                               std::span<const uint8_t> bytes) {
  OMBRIX_CHECK_THREAD(thread_);
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

// Reached only with a status below 400, as higher ones drop the task on arrival. An empty body
// still counts as success.
void ArdentURLDownload::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  OMBRIX_CHECK_THREAD(thread_);
  if (delegate_) delegate_->downloadDidSucceed(*this);  // may destroy this
}

void ArdentURLDownload::httpTaskDidFail(platform::HttpTask& /*task*/,
                                        const platform::HttpError& error) {
  OMBRIX_CHECK_THREAD(thread_);
  failWithCode(kArdentDownloadFailed, platform::fromUtf8(error.message));
}

std::unique_ptr<ArdentURLDownload> takeDownload(
    std::vector<std::unique_ptr<ArdentURLDownload>>& downloads, ArdentURLDownload& download) {
  for (auto it = downloads.begin(); it != downloads.end(); ++it) {
    if (it->get() != &download) continue;
    // Ownership moves out before the erase, so erasing the slot destroys an empty pointer and not
    // the download.
    std::unique_ptr<ArdentURLDownload> taken = std::move(*it);
    downloads.erase(it);
    return taken;
  }
  return nullptr;
}

}  // namespace ombrix
