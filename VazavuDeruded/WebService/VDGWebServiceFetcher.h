#pragma once
// One HTTP GET of the offer SDK: a base URL and a dictionary of query bindings joined into one
// URL, fetched on the calling thread's run loop (or synchronously), with the response, the body
// and any failure kept for the completion. No parsing, no retrying, no caching.
//
// The query is built in the bindings' own order; each key and value is percent-encoded apart
// (only A-Z a-z 0-9 - . _ ~ stay as they are), so "&", "=", "+" and "/" inside a value arrive
// as sent; the base URL is escaped alone with the platform's URL escape set. A value that is
// empty still sends its pair, with a leading "&" even as the first pair.
//
// A fetch ends exactly once: the completion runs on the loop, after the last byte or the
// failure (a refused or lost connection, a stall past `requestTimeout`, more than 5
// redirects, a base URL that cannot be fetched: an error on the next turn). Any HTTP status is
// a finished fetch: the caller reads `responseStatusCode`. The body is capped at
// kMaxBodyBytes. A running fetch keeps itself alive until its completion has run, or until it
// is cancelled: then no completion runs and it lets go of itself at once.
// Threads: a fetcher belongs to the thread that starts it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

class VDGWebServiceFetcher : public std::enable_shared_from_this<VDGWebServiceFetcher>,
                             private platform::HttpTaskDelegate {
 public:
  // The completion invocation: called with the fetcher, which it reads.
  using Completion = std::function<void(VDGWebServiceFetcher&)>;

  static constexpr int kMaxRedirects = 5;
  // Far above any reply of the service (a store page is a few hundred KB).
  static constexpr size_t kMaxBodyBytes = 8 * 1024 * 1024;

  static std::shared_ptr<VDGWebServiceFetcher> create();
  // Fetches started and not yet completed, in the process (each holds itself meanwhile).
  static int runningCount();
  // Cancels every fetch running on the calling thread's loop (the SDK's end).
  static void cancelAll();
  ~VDGWebServiceFetcher() override;
  VDGWebServiceFetcher(const VDGWebServiceFetcher&) = delete;
  VDGWebServiceFetcher& operator=(const VDGWebServiceFetcher&) = delete;

  // The full URL; "" (and a level-2 line) for an empty base URL.
  platform::String requestURL() const;
  platform::String urlEncodedBindings() const;

  void fetchAsynchronouslyWithCompletionInvocation(Completion completion);
  void fetchAsynchronouslyWithCompletionInvocation(Completion completion,
                                                   const platform::String& userAgent);
  // Blocks until the GET has ended; no completion runs.
  void fetchSynchronously();
  // Stops the fetch under way, if any: its completion never runs.
  void cancel();

  bool hasError() const { return error_.has_value(); }
  int32_t responseStatusCode() const { return response_ ? response_->status : 0; }
  platform::String responseStatusCodeString() const;

  bool hasFetched() const { return hasFetched_; }
  const platform::String& baseURL() const { return baseURL_; }
  void setBaseURL(platform::String url) { baseURL_ = std::move(url); }
  // Absent: no bindings (the base URL alone).
  const std::optional<platform::Dictionary>& bindings() const { return bindings_; }
  void setBindings(std::optional<platform::Dictionary> bindings) {
    bindings_ = std::move(bindings);
  }
  const std::optional<platform::Error>& error() const { return error_; }
  // Absent until the first body byte.
  const std::optional<platform::Data>& data() const { return data_; }
  const std::optional<platform::HttpResponse>& response() const { return response_; }
  double requestTimeout() const { return requestTimeout_; }  // seconds; 0: no limit
  void setRequestTimeout(double seconds) { requestTimeout_ = seconds; }
  const platform::Value& object() const { return object_; }
  void setObject(platform::Value object) { object_ = std::move(object); }

  // One binding value as sent: text as it is, numbers in decimal (a flag 0 or 1), anything
  // else its description.
  static platform::String bindingText(const platform::Value& value);

  // A finished fetch made without the network (status and body as given), so that reply
  // handlers can be driven by fuzzers.
  void setFinishedForTesting(int32_t status, std::optional<platform::Data> data);

 private:
  VDGWebServiceFetcher() = default;

  void start(Completion completion, const platform::String* userAgent);
  platform::HttpRequest makeRequest() const;
  void complete();
  // Ends the running state: out of the count and this thread's list; the self-reference.
  std::shared_ptr<VDGWebServiceFetcher> stopRunning();

  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  bool hasFetched_ = false;
  platform::String baseURL_;
  std::optional<platform::Dictionary> bindings_;
  std::optional<platform::Error> error_;
  std::optional<platform::Data> data_;
  std::optional<platform::HttpResponse> response_;
  double requestTimeout_ = 0;
  platform::Value object_;
  Completion completion_;
  std::shared_ptr<VDGWebServiceFetcher> running_;  // self, while a fetch runs
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> task_;  // after client_: goes first
  platform::ThreadChecker threadChecker_;
};

}  // namespace ombrix
