/*
 * Carries a GET from its bindings to its completion. start() builds the request, then marks the
 * fetcher as running in three places that must agree: the self-reference, the process-wide count
 * and this thread's list. The HTTP task's callbacks then fill in the response, body and error, and
 * complete() hands the fetcher to its completion. Both complete() and cancel() leave the running
 * state through stopRunning(), which keeps the three in step. fetchSynchronously() fills the same
 * result fields without entering that state.
 */
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "VazavuDeruded/Core/RUVLinkSource.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpStatusText.h"

namespace ombrix {

namespace {

// Fetches started and not yet completed.
std::atomic<int> vdgRunning{0};

// The fetches running on this thread, each alive while listed (it holds itself).
thread_local std::vector<VDGWebServiceFetcher*> tVdgRunningHere;

// Everything but the unreserved characters: a key or value can never split the query.
constexpr std::string_view kFetcherQueryEscapes = "!#$%&'()*+,/:;=?@[]";

// "%" is in the escape set too, so text that is already encoded is encoded again: "%26" is sent as
// "%2526" and arrives as "%26".
std::string fetcherEscapeComponent(const platform::String& text) {
  return platform::percentEscape(platform::StringView(text), kFetcherQueryEscapes);
}

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The fetcher must be owned by a
// shared_ptr because start() calls shared_from_this().
std::shared_ptr<VDGWebServiceFetcher> VDGWebServiceFetcher::create() {
  return std::shared_ptr<VDGWebServiceFetcher>(new VDGWebServiceFetcher());
}

// A listed fetcher owns itself through running_, so it gets here only after stopRunning() has
// taken its raw pointer off the list.
VDGWebServiceFetcher::~VDGWebServiceFetcher() = default;

platform::String VDGWebServiceFetcher::bindingText(const platform::Value& value) {
  switch (value.type()) {
    case platform::Value::Type::String:
      return value.string();
    case platform::Value::Type::Bool:
    case platform::Value::Type::Integer:
      return platform::fromUtf8(std::to_string(value.longLongValue()));
    case platform::Value::Type::Double: {
      char text[40];
      // Fifteen significant digits hide binary rounding noise: 0.1 is sent as "0.1" and 2.0 as
      // "2".
      std::snprintf(text, sizeof text, "%.15g", value.doubleValue());
      return platform::fromUtf8(text);
    }
    case platform::Value::Type::Decimal:
    case platform::Value::Type::Absent:
    case platform::Value::Type::Null:
    case platform::Value::Type::Data:
    case platform::Value::Type::Array:
    case platform::Value::Type::Dictionary:
      break;
  }
  return value.description();
}

platform::String VDGWebServiceFetcher::urlEncodedBindings() const {
  std::string query;
  if (!bindings_) return {};
  for (const auto& [key, value] : *bindings_) {
    const platform::String keyText = bindingText(key);
    const platform::String valueText = bindingText(value);
    // With a = "" and b = "1", in that order, the result is "&a=&b=1"; with a = "1" and b = "" it
    // is "a=1&b=".
    if (valueText.empty()) {
      RUVLog::logWithLevel(4, "%s: %d; %s; Value for binding, %@, is empty.", __FILE__, __LINE__,
                           __func__, keyText);
      query += '&';
    } else if (!query.empty()) {
      query += '&';
    }
    query += fetcherEscapeComponent(keyText);
    query += '=';
    query += fetcherEscapeComponent(valueText);
  }
  return platform::fromUtf8(query);
}

platform::String VDGWebServiceFetcher::requestURL() const {
  if (baseURL_.empty()) {
    RUVLog::logWithLevel(2, "%s: %d; %s; Precondition violated - [baseURL length] == 0", __FILE__,
                         __LINE__, __func__);
    return {};
  }
  std::string url = platform::percentEscape(platform::StringView(baseURL_));
  // This tests presence, not size: an empty dictionary still adds a bare "?".
  if (bindings_) {
    url += '?';
    url += platform::toUtf8(urlEncodedBindings());
  }
  platform::String text = platform::fromUtf8(url);
  RUVLog::logWithLevel(4, "%s: %d; %s; requestURL created - %@", __FILE__, __LINE__, __func__,
                       text);
  return text;
}

platform::HttpRequest VDGWebServiceFetcher::makeRequest() const {
  platform::HttpRequest request;
  request.cookieJar = platform::CookieJar::kSdk;
  request.source = rezizaSource().allowance();
  request.url = platform::toUtf8(requestURL());
  // A negative timeout becomes 0, which means no limit.
  request.timeout = requestTimeout_ > 0 ? requestTimeout_ : 0;
  request.maxRedirects = kMaxRedirects;
  request.maxBodyBytes = kMaxBodyBytes;
  return request;
}

void VDGWebServiceFetcher::fetchAsynchronouslyWithCompletionInvocation(Completion completion) {
  start(std::move(completion), nullptr);
}

void VDGWebServiceFetcher::fetchAsynchronouslyWithCompletionInvocation(
    Completion completion, const platform::String& userAgent) {
  // The pointer is used only during start(), so the caller's string need not outlive this call. An
  // empty string still sets the header, since start() tests the pointer alone.
  start(std::move(completion), &userAgent);
}

int VDGWebServiceFetcher::runningCount() {
  return vdgRunning.load();
}

void VDGWebServiceFetcher::cancelAll() {
  // Cancelling lets each fetcher go: hold them all until the list is done with.
  std::vector<std::shared_ptr<VDGWebServiceFetcher>> running;
  // cancel() erases from tVdgRunningHere, so the cancelling loop must walk this copy. Each listed
  // fetcher has running_ set, so no entry is null.
  for (VDGWebServiceFetcher* fetcher : tVdgRunningHere) running.push_back(fetcher->running_);
  for (const auto& fetcher : running) fetcher->cancel();
}

void VDGWebServiceFetcher::cancel() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  // `self` may now be the last reference; it must live to the end of this method, which still
  // touches task_ and completion_.
  std::shared_ptr<VDGWebServiceFetcher> self = stopRunning();
  // Nothing is running before a start, after the end, or inside the completion itself, so a cancel
  // there does nothing.
  if (!self) return;
  if (task_) task_->cancel();
  // Dropping the completion also frees whatever it captured.
  completion_ = nullptr;
}

std::shared_ptr<VDGWebServiceFetcher> VDGWebServiceFetcher::stopRunning() {
  // The move leaves running_ null, so a second call returns null and cannot lower the count twice.
  // The list is per thread, so this must run on the thread that started the fetch.
  std::shared_ptr<VDGWebServiceFetcher> self = std::move(running_);
  if (self) {
    --vdgRunning;
    std::erase(tVdgRunningHere, this);
  }
  return self;
}

void VDGWebServiceFetcher::start(Completion completion, const platform::String* userAgent) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  // A start during a running fetch is ignored, and the completion passed with it is dropped
  // without being called.
  if (running_) return;  // one fetch per fetcher
  completion_ = std::move(completion);
  platform::HttpRequest request = makeRequest();
  if (userAgent) request.headers.set("User-Agent", platform::toUtf8(*userAgent));
  RUVLog::logWithLevel(4, "Final URL = %@ ", platform::fromUtf8(request.url));
  // Nothing here caches responses: the client has no URL cache to turn off.
  running_ = shared_from_this();
  ++vdgRunning;
  tVdgRunningHere.push_back(this);
  // Made on the first asynchronous start, so that it is bound to the run loop of the thread that
  // starts the fetch.
  if (!client_) client_ = std::make_unique<platform::HttpClient>(platform::RunLoop::current());
  // A URL the client cannot fetch (an empty base among them) fails from the loop, so the
  // completion always comes on a later turn.
  task_ = client_->start(std::move(request), *this);
}

void VDGWebServiceFetcher::fetchSynchronously() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  platform::HttpResult result = platform::HttpClient::sendSynchronous(makeRequest());
  // Status 0 stands for no response at all; response_ is then left unset.
  if (result.response.status != 0) response_ = std::move(result.response);
  // On an error the body is not kept, unlike an asynchronous fetch, where bytes received before
  // the failure stay in data_.
  if (result.error) {
    error_ = result.error->toError();
  } else if (!result.body.empty()) {
    data_ = std::move(result.body);
  }
  hasFetched_ = true;
}

platform::String VDGWebServiceFetcher::responseStatusCodeString() const {
  return platform::localizedStringForStatusCode(responseStatusCode());
}

void VDGWebServiceFetcher::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                                      const platform::HttpResponse& response) {
  response_ = response;
}

void VDGWebServiceFetcher::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                                  std::span<const uint8_t> bytes) {
  // Skipping empty chunks keeps data_ absent for a reply without a body, as in
  // fetchSynchronously().
  if (bytes.empty()) return;
  if (!data_) data_.emplace();
  data_->insert(data_->end(), bytes.begin(), bytes.end());
}

void VDGWebServiceFetcher::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  complete();
}

void VDGWebServiceFetcher::httpTaskDidFail(platform::HttpTask& /*task*/,
                                           const platform::HttpError& error) {
  // Set before complete() so that the completion sees it. A response and bytes that came earlier
  // remain, so readers must check hasError() before trusting the body.
  error_ = error.toError();
  complete();
}

// Only the result fields change: no completion runs and the running state is untouched.
void VDGWebServiceFetcher::setFinishedForTesting(int32_t status,
                                                 std::optional<platform::Data> data) {
  response_.emplace();
  response_->status = status;
  data_ = std::move(data);
  error_.reset();
  hasFetched_ = true;
}

void VDGWebServiceFetcher::complete() {
  hasFetched_ = true;
  // The completion may drop the caller's last reference: keep this fetcher until it returns.
  std::shared_ptr<VDGWebServiceFetcher> self = stopRunning();
  // Moved to a local so that its captures, which may include this fetcher, are released when this
  // method returns. Declared after `self`, it is destroyed first, while the fetcher is still
  // alive.
  Completion completion = std::move(completion_);
  if (completion) completion(*this);
}

}  // namespace ombrix
