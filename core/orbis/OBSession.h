#pragma once
// The client's Orbis Connect client: OBSession (the application's API key and secret or
// session proxy, the signed-in user's session kept in the user defaults, its observers and
// the pacing of REST requests), OBRequest (one signed REST call, or a plain request of a URL)
// and parseXMLResponse (the XML reply to a value or an error).
//
// Pacing: at most three requests start within 2 s of the first of a burst; later ones wait in
// the session's queue for a one-shot flush timer on the session's run loop (monotonic clock).
// Hosts are configuration (setApiHost, setLoginHost, setWebHost), defaulting to names under
// ".invalid".
//
// Threads: main thread only. A session, its requests and their delegates belong to the thread
// whose run loop was current when the session was made; every callback comes there.
// Ownership: the caller owns its requests and sessions; a request refers to its session weakly
// (it does nothing once the session is gone), a session holds a queued request by pointer
// only, and a request leaves the queue when it is destroyed. Delegates are not owned.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/net/RequestPacer.h"

namespace ombrix {

class OBRequest;
class OBSession;

class OBRequestDelegate {
 public:
  virtual ~OBRequestDelegate() = default;
  virtual void requestLoading(OBRequest& /*request*/) {}
  virtual void requestDidReceiveResponse(OBRequest& /*request*/,
                                         const platform::HttpResponse& /*response*/) {}
  virtual void requestDidFailWithError(OBRequest& /*request*/, const platform::Error& /*e*/) {}
  virtual void requestDidLoad(OBRequest& /*request*/, const platform::Value& /*result*/) {}
  virtual void requestWasCancelled(OBRequest& /*request*/) {}
};

class OBSessionDelegate {
 public:
  virtual ~OBSessionDelegate() = default;
  virtual void sessionDidLogin(OBSession& session, uint64_t uid) = 0;
  virtual void sessionWillLogout(OBSession& /*session*/, uint64_t /*uid*/) {}
  virtual void sessionDidLogout(OBSession& /*session*/) {}
};

// The reply as a value, or the error: the reader's for malformed XML, and for a document
// "error_response" one with the API host as domain, "error_code" as code, "error_msg" as
// description and "request_args" under that key of its user info.
std::variant<platform::Value, platform::Error> parseXMLResponse(const platform::Data& data);

class OBRequest : public platform::HttpTaskDelegate, public platform::PacedRequest {
 public:
  static constexpr char kStringBoundary[] = "6x5ibRcu7lUPhDkcRfndGuQxEwAQnpUDVcju9n0t";
  static constexpr char kUserAgent[] = "OrbisConnect";
  static constexpr double kTimeout = 180;
  static constexpr float kJpegQuality = 0.75f;
  using Images = std::map<platform::String, std::shared_ptr<const platform::Image>>;

  // A request on the session (the shared one when null).
  static std::unique_ptr<OBRequest> requestWithSession(OBSession* session,
                                                       OBRequestDelegate* delegate);
  ~OBRequest() override;

  // A signed REST call of the method; then sent through the session. Images go into the body
  // as JPEG parts named "photo" and sign with their name only.
  void call(const platform::String& method, const platform::Dictionary& params, Images images = {});
  // A plain GET of the URL with the parameters, percent-escaped, in its query; unsigned.
  void post(const std::string& url, const platform::Dictionary& params);
  void connect();
  void cancel();
  bool loading() const { return connection_ != nullptr; }
  platform::String description() const;

  // The MD5 of the parameter names sorted without case ("name=value"; images and non-string
  // values add "name=" only) followed by the right secret, as 32 lower-case hex digits.
  std::string generateSig() const;
  // The text that is hashed (a "sig" already set is not part of it).
  std::string signatureBase() const;
  // The URL with "?" (or "&") and the "name=value" pairs, both percent-escaped, joined by "&".
  std::string generateGetURL() const;
  // multipart/form-data: a part a string parameter, then a JPEG part an image, each closed by
  // the boundary, and the closing "--boundary--" at the end.
  platform::Data generatePostBody() const;
  // A whole reply: XML to a result, "error_response" to an error.
  void handleResponseData(const platform::Data& data);

  const std::string& url() const { return url_; }
  const platform::String& method() const { return method_; }
  const platform::Dictionary& params() const { return params_; }
  double timestamp() const { return timestamp_; }
  OBRequestDelegate* delegate() const { return delegate_; }
  // Any value the caller keeps with the request.
  const platform::Value& userInfo() const { return userInfo_; }
  void setUserInfo(platform::Value userInfo) { userInfo_ = std::move(userInfo); }
  // Null once the session is gone.
  std::shared_ptr<OBSession> session() const { return session_.lock(); }

  // HttpTaskDelegate
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;
  // PacedRequest: the session's pacing lets it start.
  void startPacedRequest() override { connect(); }

 private:
  OBRequest(OBSession* session, OBRequestDelegate* delegate);

  std::weak_ptr<OBSession> session_;  // not owned: a request may outlive it
  OBRequestDelegate* delegate_;
  std::string url_;
  platform::String method_;
  platform::Value userInfo_;
  platform::Dictionary params_;
  Images images_;
  double timestamp_ = 0;  // monotonic, when it connected
  std::unique_ptr<platform::HttpTask> connection_;
  platform::Data responseText_;
};

class OBSession : public std::enable_shared_from_this<OBSession> {
 public:
  static constexpr double kBurstWindow = 2.0;
  static constexpr int kMaxBurst = 3;
  static constexpr char kAPIVersion[] = "1.0";
  static constexpr char kAPIFormat[] = "XML";

  // The first session made becomes the shared one (not owned: cleared when it goes).
  static std::shared_ptr<OBSession> sessionForApplication(const platform::String& key,
                                                          const platform::String& secret,
                                                          OBSessionDelegate* delegate);
  static std::shared_ptr<OBSession> sessionForApplicationGetSessionProxy(
      const platform::String& key, const std::string& getSessionProxy, OBSessionDelegate* delegate);
  static OBSession* session();
  static void setSession(const std::shared_ptr<OBSession>& session);

  static void setApiHost(std::string host);
  static void setLoginHost(std::string host);
  static std::string apiHost();
  static std::string loginHost();     // the web host of the dialogs, whose cookies logout clears
  static std::string apiURL();        // http://<api host>/restapi.php
  static std::string apiSecureURL();  // https://<api host>/restapi.php

  ~OBSession();

  // Stores the four values and saves them; tells no observer.
  void begin(uint64_t uid, const platform::String& sessionKey,
             const platform::String& sessionSecret, std::optional<double> expires);
  // False without a stored user or with a stored expiry not in the future; otherwise loads
  // the session and tells every observer.
  bool resume();
  void logout();
  bool isConnected() const { return !sessionKey_.empty(); }

  bool send(OBRequest& request) { return performRequest(request, true); }
  // Connects now, or refuses (queued when `enqueue`) when three started in the burst.
  bool performRequest(OBRequest& request, bool enqueue);
  // A request going away leaves the queue.
  void forget(OBRequest& request);

  void addDelegate(OBSessionDelegate* delegate);
  void removeDelegate(OBSessionDelegate* delegate);

  uint64_t uid() const { return uid_; }
  const platform::String& apiKey() const { return apiKey_; }
  const platform::String& apiSecret() const { return apiSecret_; }
  const std::string& getSessionProxy() const { return getSessionProxy_; }
  const platform::String& sessionKey() const { return sessionKey_; }
  const platform::String& sessionSecret() const { return sessionSecret_; }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  size_t queuedRequestCount() const { return pacer_.queuedCount(); }
  platform::HttpClient& httpClient() { return *client_; }
  platform::RunLoop& runLoop() { return *loop_; }

  // Told when a dialog on this session that has no delegate of its own cannot load its page
  // (Orbis's web host down or out of reach): the dialog closes at once, and without this the
  // person would have seen nothing happen.
  using Unreachable = std::function<void(const platform::Error& error)>;
  void setUnreachable(Unreachable told) { unreachable_ = std::move(told); }
  const Unreachable& unreachable() const { return unreachable_; }

 private:
  OBSession(platform::String key, platform::String secret, std::string proxy,
            OBSessionDelegate* delegate);
  static std::shared_ptr<OBSession> make(OBSession* session);
  void save();
  void unsave();

  std::vector<OBSessionDelegate*> delegates_;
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
  Unreachable unreachable_;
};

}  // namespace ombrix
