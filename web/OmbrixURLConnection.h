#pragma once
// A running fetch of the web cache. Two kinds: an HTTP fetch through the platform's HTTP
// client, and a tunnelled fetch carried over the game-server connection as command 400
// (which also hands cached bytes to a requester at once). When a fetch ends, the connection
// itself is what its delegate receives: its data, redirectURL and ombrixRequest.
//
// Threads: an HTTP connection is made, runs and is destroyed on the thread of its client's
// loop (the network thread); a tunnelled one is driven by the web cache under its lock.
// Ownership: connections are shared (the cache's lists and any main-thread delivery in
// flight hold them); the delegate is held weakly.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/OmbrixClient.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpClient.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

// Command 400, the tunnelled web request.
inline constexpr int32_t kCmdHttpTunnel = 400;

class OmbrixURLConnection : public std::enable_shared_from_this<OmbrixURLConnection> {
 public:
  virtual ~OmbrixURLConnection() = default;

  const std::shared_ptr<OmbrixURLRequest>& ombrixRequest() const { return request_; }
  // Where the last redirect led; absent without one, or when the redirect could not be read.
  const std::optional<platform::URL>& redirectURL() const { return redirectURL_; }
  // Whether the fetch was redirected at all: a redirect without a readable redirectURL
  // landed where no one can say.
  bool redirected() const { return redirected_; }
  bool redirectUnreadable() const { return redirected_ && !redirectURL_; }
  // Records a redirect to the target; an absent target is one that could not be read.
  void setRedirect(std::optional<platform::URL> target) {
    redirected_ = true;
    redirectURL_ = std::move(target);
  }
  const platform::Data& data() const { return data_; }
  // The file (UTF-8 path) a cacheable fetch is stored in, as the cache worked it out when it
  // looked for a copy; empty when it did not look.
  const std::string& cacheFilePath() const { return cacheFilePath_; }
  void setCacheFilePath(std::string path) { cacheFilePath_ = std::move(path); }

  std::shared_ptr<OmbrixURLConnectionDelegate> delegate() const { return delegate_.lock(); }

  // Tells the delegate: its InMainThread operation performed on the main thread without
  // waiting when it has one, else its plain operation at once when it has that.
  void tellDelegateFinished();
  void tellDelegateFailed();
  // The same for the request's own delegate (the requester).
  void tellRequesterFinished();
  void tellRequesterFailed();

 protected:
  OmbrixURLConnection(std::shared_ptr<OmbrixURLRequest> request,
                      std::weak_ptr<OmbrixURLConnectionDelegate> delegate)
      : request_(std::move(request)), delegate_(std::move(delegate)) {}

  platform::Data data_;

 private:
  void tell(const std::weak_ptr<OmbrixURLConnectionDelegate>& delegate, bool finished);

  std::shared_ptr<OmbrixURLRequest> request_;
  std::optional<platform::URL> redirectURL_;
  bool redirected_ = false;
  std::weak_ptr<OmbrixURLConnectionDelegate> delegate_;
  std::string cacheFilePath_;
};

class OmbrixURLHttpConnection final : public OmbrixURLConnection,
                                      private platform::HttpTaskDelegate {
 public:
  static constexpr double kTimeout = 60;

  // Starts the fetch at once on the client's loop. A form request is sent as the page built
  // it; anything else is a GET with a 60-second time-out that accepts gzip. The session key
  // goes in "ombrix-sid" only to URLs under the network's web prefix, for the user's
  // requests only, and is taken off a redirect that leaves it. Null when the request cannot
  // be made.
  static std::shared_ptr<OmbrixURLHttpConnection> create(
      std::shared_ptr<OmbrixURLRequest> request,
      std::weak_ptr<OmbrixURLConnectionDelegate> delegate, platform::HttpClient& client,
      const platform::String& sessionKey, const platform::String& webPrefix);
  ~OmbrixURLHttpConnection() override;  // cancels a running fetch

  // Stops the fetch; nothing more is told. Any thread: the platform side stops on the
  // client's loop.
  void cancel();

  // What the platform request would be (exposed for the session-header rule's tests).
  static platform::HttpRequest buildRequest(const OmbrixURLRequest& request,
                                            const platform::String& sessionKey,
                                            const platform::String& webPrefix);

 private:
  using OmbrixURLConnection::OmbrixURLConnection;

  bool httpTaskWillRedirect(platform::HttpTask& task, const platform::HttpResponse& redirect,
                            platform::HttpRequest& next) override;
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  std::unique_ptr<platform::HttpTask> task_;  // the client's loop only
  std::shared_ptr<platform::RunLoop> loop_;
  platform::String webPrefix_;  // a redirect away from it loses the session key
  std::atomic<bool> cancelled_{false};
};

class OmbrixURLSimpleConnection final : public OmbrixURLConnection {
 public:
  // Null for a form request ("tcp connection doesn't support form request", ERROR).
  static std::shared_ptr<OmbrixURLSimpleConnection> create(
      std::shared_ptr<OmbrixURLRequest> request,
      std::weak_ptr<OmbrixURLConnectionDelegate> delegate);
  // A connection that only hands a result to the delegate (cached bytes, or the failure of
  // a request that cannot be sent); never sent.
  static std::shared_ptr<OmbrixURLSimpleConnection> createForDelivery(
      std::shared_ptr<OmbrixURLRequest> request,
      std::weak_ptr<OmbrixURLConnectionDelegate> delegate);

  // Sends [400, absolute URL text, null] and restarts the clock (monotonic seconds).
  void sendRequest(OmbrixClient& client);
  double startTime() const { return startTime_; }

  // The body becomes a copy of the data; the delegate is told the fetch finished.
  void connectionDidFinish(const platform::Data& data);
  // The delegate is told the fetch failed, then the body is dropped. The status is not kept.
  void connectionDidFail(int32_t status);

 private:
  using OmbrixURLConnection::OmbrixURLConnection;
  double startTime_ = 0;
};

}  // namespace ombrix
