#pragma once
// The beacon's small Orbis REST client: TMOBRequest (one signed API call over HTTP),
// TMOBSession (API key and secret, the user's session kept in the user defaults, request
// pacing) and, in TMOBXMLHandler.h, the XML reply reader.
//
// Pacing: at most three requests start within 2 s of the last paced one; later ones wait in
// the session's queue for a one-shot timer on the session's run loop (monotonic clock).
// Hosts are configuration (setApiHost, setLoginHost), defaulting to names under ".invalid".
//
// Threads: a session, its requests and their delegates belong to the thread whose run loop
// was current when the session was made; every callback comes there.
// Ownership: the caller owns its requests and sessions; a request refers to its session weakly
// (it does nothing once the session is gone), a session holds a queued request by pointer
// only, and a request leaves the queue when it is destroyed. Delegates are not owned.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RequestPacer.h"

namespace platform {
class Image;
}

namespace ombrix {

class TMOBRequest;
class TMOBSession;

class TMOBRequestDelegate {
 public:
  virtual ~TMOBRequestDelegate() = default;
  virtual void requestLoading(TMOBRequest& /*request*/) {}
  virtual void requestDidReceiveResponse(TMOBRequest& /*request*/,
                                         const platform::HttpResponse& /*response*/) {}
  virtual void requestDidFailWithError(TMOBRequest& /*request*/, const platform::Error& /*e*/) {}
  virtual void requestDidLoad(TMOBRequest& /*request*/, const platform::Value& /*result*/) {}
  virtual void requestWasCancelled(TMOBRequest& /*request*/) {}
};

class TMOBSessionDelegate {
 public:
  virtual ~TMOBSessionDelegate() = default;
  virtual void sessionDidLogin(TMOBSession& session, uint64_t uid) = 0;
  virtual void sessionWillLogout(TMOBSession& /*session*/, uint64_t /*uid*/) {}
  virtual void sessionDidLogout(TMOBSession& /*session*/) {}
};

class TMOBRequest : public platform::HttpTaskDelegate, public platform::PacedRequest {
 public:
  static constexpr char kBoundary[] = "6x5ibRcu7lUPhDkcRfndGuQxEwAQnpUDVcju9n0t";
  static constexpr char kUserAgent[] = "OrbisConnect";
  static constexpr double kTimeout = 180;

  // A request on the session (the shared one when null).
  static std::unique_ptr<TMOBRequest> requestWithSession(TMOBSession* session,
                                                         TMOBRequestDelegate* delegate);
  ~TMOBRequest() override;

  // Image parameters, by name: each is sent as a JPEG part of the body and signs with its name
  // only; a query cannot carry one.
  using ImageParams =
      std::vector<std::pair<platform::String, std::shared_ptr<const platform::Image>>>;

  // A signed API call of the method; then sent through the session.
  void call(const platform::String& method, const platform::Dictionary& params,
            ImageParams images = {});
  // A plain GET of the URL with the parameters in its query; then sent through the session.
  void post(const std::string& url, const platform::Dictionary& params, ImageParams images = {});
  void connect();
  void cancel();
  bool loading() const { return connection_ != nullptr; }
  platform::String description() const;

  // The MD5 of the parameters sorted by name without case ("name=value", only string values
  // add a value) followed by the secret, as 32 lower-case hex digits.
  std::string generateSig() const;
  // The URL with "?" or "&" and the parameters as "name=value" joined by "&", unescaped.
  std::string generateGetURL() const;
  // multipart/form-data: one part a parameter, then each image parameter as a "photo" JPEG at
  // quality 0.75, each closed by the boundary, and the closing boundary at the end.
  platform::Data generatePostBody() const;
  // A whole reply: XML to a result, "error_response" to an error.
  void handleResponseData(const platform::Data& data);

  const std::string& url() const { return url_; }
  const platform::String& method() const { return method_; }
  const platform::Dictionary& params() const { return params_; }
  double timestamp() const { return timestamp_; }
  // Null once the session is gone.
  std::shared_ptr<TMOBSession> session() const { return session_.lock(); }

  // HttpTaskDelegate
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;
  // PacedRequest: the session's pacing lets it start.
  void startPacedRequest() override { connect(); }

 private:
  TMOBRequest(TMOBSession* session, TMOBRequestDelegate* delegate);
  bool usesApiSecret(const TMOBSession& session) const;

  std::weak_ptr<TMOBSession> session_;  // not owned: a request may outlive it
  TMOBRequestDelegate* delegate_;
  std::string url_;
  platform::String method_;
  platform::Dictionary params_;
  ImageParams images_;
  double timestamp_ = 0;  // monotonic, when it connected
  std::unique_ptr<platform::HttpTask> connection_;
  platform::Data responseText_;
};

class TMOBSession : public std::enable_shared_from_this<TMOBSession> {
 public:
  static constexpr double kBurstWindow = 2.0;
  static constexpr int kMaxBurst = 3;
  static constexpr char kApiVersion[] = "1.0";
  static constexpr char kFormat[] = "XML";

  // The first session made becomes the shared one.
  static std::shared_ptr<TMOBSession> sessionForApplication(const platform::String& key,
                                                            const platform::String& secret,
                                                            TMOBSessionDelegate* delegate);
  static std::shared_ptr<TMOBSession> sessionForApplicationGetSessionProxy(
      const platform::String& key, const std::string& getSessionProxy,
      TMOBSessionDelegate* delegate);
  static TMOBSession* session();
  static void setSession(const std::shared_ptr<TMOBSession>& session);

  static void setApiHost(std::string host);
  static void setLoginHost(std::string host);
  static std::string apiHost();
  static std::string apiURL();        // http://<api host>/restapi.php
  static std::string apiSecureURL();  // https://<api host>/restapi.php

  ~TMOBSession();

  void begin(uint64_t uid, const platform::String& sessionKey,
             const platform::String& sessionSecret, std::optional<double> expires);
  // False without a stored user or with a stored expiry not in the future; otherwise loads
  // the session and tells every delegate.
  bool resume();
  void logout();
  // Writes "OBUserId" (all 64 bits), "OBSessionKey", "OBSessionSecret", "OBSessionExpires",
  // removing empty ones.
  void save();
  void unsave();
  bool isConnected() const { return !sessionKey_.empty(); }

  bool send(TMOBRequest& request) { return performRequest(request, true); }
  // Connects now, or defers (queued when `enqueue`) when three started in the last 2 s.
  bool performRequest(TMOBRequest& request, bool enqueue);
  // A request going away leaves the queue.
  void forget(TMOBRequest& request);

  void addDelegate(TMOBSessionDelegate* delegate);
  void removeDelegate(TMOBSessionDelegate* delegate);

  uint64_t uid() const { return uid_; }
  const platform::String& apiKey() const { return apiKey_; }
  const platform::String& apiSecret() const { return apiSecret_; }
  const platform::String& sessionKey() const { return sessionKey_; }
  const platform::String& sessionSecret() const { return sessionSecret_; }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  size_t queuedRequestCount() const { return pacer_.queuedCount(); }
  platform::HttpClient& httpClient() { return *client_; }

 private:
  TMOBSession(platform::String key, platform::String secret, std::string proxy,
              TMOBSessionDelegate* delegate);
  static std::shared_ptr<TMOBSession> make(TMOBSession* session);

  std::vector<TMOBSessionDelegate*> delegates_;
  const platform::String apiKey_;
  const platform::String apiSecret_;
  const std::string getSessionProxy_;
  uint64_t uid_ = 0;
  platform::String sessionKey_;
  platform::String sessionSecret_;
  std::optional<double> expirationDate_;  // wall-clock seconds since 1970
  std::shared_ptr<platform::RunLoop> loop_;
  std::unique_ptr<platform::HttpClient> client_;
  platform::RequestPacer pacer_;  // the request queue, burst count and flush timer
};

}  // namespace ombrix
