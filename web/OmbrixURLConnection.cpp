#include "web/OmbrixURLConnection.h"

#include "core/Tracer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

using platform::String;
using platform::Value;

// --- Telling the delegate

void OmbrixURLConnection::tell(const std::weak_ptr<OmbrixURLConnectionDelegate>& weak,
                               bool finished) {
  std::shared_ptr<OmbrixURLConnectionDelegate> delegate = weak.lock();
  if (!delegate) return;
  const unsigned ops = delegate->implementedOperations();
  const unsigned inMain = finished ? OmbrixURLConnectionDelegate::kDidFinishInMainThread
                                   : OmbrixURLConnectionDelegate::kDidFailInMainThread;
  const unsigned plain =
      finished ? OmbrixURLConnectionDelegate::kDidFinish : OmbrixURLConnectionDelegate::kDidFail;
  if (ops & inMain) {
    // The connection travels with the call; the requester may be gone by then.
    std::shared_ptr<OmbrixURLConnection> self = shared_from_this();
    platform::postToMainThread([weak, self, finished] {
      if (std::shared_ptr<OmbrixURLConnectionDelegate> d = weak.lock())
        finished ? d->connectionDidFinishInMainThread(*self)
                 : d->connectionDidFailInMainThread(*self);
    });
  } else if (ops & plain) {
    finished ? delegate->connectionDidFinish(*this) : delegate->connectionDidFail(*this);
  }
}

void OmbrixURLConnection::tellDelegateFinished() {
  tell(delegate_, true);
}
void OmbrixURLConnection::tellDelegateFailed() {
  tell(delegate_, false);
}
void OmbrixURLConnection::tellRequesterFinished() {
  tell(request_->weakDelegate(), true);
}
void OmbrixURLConnection::tellRequesterFailed() {
  tell(request_->weakDelegate(), false);
}

// --- HTTP

platform::HttpRequest OmbrixURLHttpConnection::buildRequest(const OmbrixURLRequest& request,
                                                            const String& sessionKey,
                                                            const String& webPrefix) {
  platform::HttpRequest http;
  String url;
  if (request.type() == kRequestForm) {
    http = static_cast<const OmbrixFormRequest&>(request).request();
    url = platform::fromUtf8(http.url);
  } else {
    url = request.url().absoluteString();
    http.url = platform::toUtf8(url);
    http.timeout = kTimeout;
  }
  // The session key is the user's credential: only the network's own web host gets it, for
  // the user's fetches (a form's own header for any other host, or of anyone's, is dropped).
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  if (!parsed || !isUnderWebPrefix(*parsed, webPrefix) ||
      request.credential() == FetchCredential::kAnyone)
    http.headers.remove("ombrix-sid");
  else if (!sessionKey.empty())
    http.headers.set("ombrix-sid", platform::toUtf8(sessionKey));
  http.acceptGzip = true;
  // Our pages' requests carry the cookies of our pages' session; what a document not of ours
  // started carries none of them (nor of Orbis's, which share the jar), and keeps none.
  http.cookieJar = request.credential() == FetchCredential::kAnyone ? platform::CookieJar::kNone
                                                                    : platform::CookieJar::kClient;
  return http;
}

std::shared_ptr<OmbrixURLHttpConnection> OmbrixURLHttpConnection::create(
    std::shared_ptr<OmbrixURLRequest> request, std::weak_ptr<OmbrixURLConnectionDelegate> delegate,
    platform::HttpClient& client, const String& sessionKey, const String& webPrefix) {
  if (!request) return nullptr;
  platform::HttpRequest http = buildRequest(*request, sessionKey, webPrefix);
  std::shared_ptr<OmbrixURLHttpConnection> connection(
      new OmbrixURLHttpConnection(std::move(request), std::move(delegate)));
  connection->loop_ = client.runLoop().shared_from_this();
  connection->webPrefix_ = webPrefix;
  connection->task_ = client.start(std::move(http), *connection);
  if (!connection->task_) return nullptr;
  return connection;
}

// A task still held here was never started or ends with the connection on the client's loop;
// an ended fetch has already let go of its task there (a main-thread delivery may hold the
// connection longer, and the task must not be destroyed on that thread).
OmbrixURLHttpConnection::~OmbrixURLHttpConnection() = default;

void OmbrixURLHttpConnection::cancel() {
  cancelled_.store(true);
  if (!loop_) return;
  // The task belongs to the loop's thread: it is cancelled there, and the connection, held
  // by the posted task, is released there too.
  std::shared_ptr<OmbrixURLConnection> self = shared_from_this();
  loop_->post([self] {
    auto& http = static_cast<OmbrixURLHttpConnection&>(*self);
    http.task_.reset();  // cancels
  });
}

bool OmbrixURLHttpConnection::httpTaskWillRedirect(platform::HttpTask&,
                                                   const platform::HttpResponse&,
                                                   platform::HttpRequest& next) {
  const std::optional<platform::URL> target = platform::URL::parse(platform::fromUtf8(next.url));
  // A redirect that leaves the network's host goes on without the session key.
  if (!target || !isUnderWebPrefix(*target, webPrefix_)) next.headers.remove("ombrix-sid");
  setRedirect(target);
  return true;
}

void OmbrixURLHttpConnection::httpTaskDidReceiveResponse(platform::HttpTask& task,
                                                         const platform::HttpResponse& response) {
  if (cancelled_.load()) return;
  if (response.status != 200) {
    OMX_LOG_WARN("http response %d", response.status);
    // Keeps this connection alive through the delegate's call, which may drop it.
    std::shared_ptr<OmbrixURLConnection> self = shared_from_this();
    task.cancel();
    data_.clear();
    tellDelegateFailed();
    task_.reset();
    return;
  }
  data_.clear();
}

void OmbrixURLHttpConnection::httpTaskDidReceiveData(platform::HttpTask&,
                                                     std::span<const uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
}

void OmbrixURLHttpConnection::httpTaskDidFinish(platform::HttpTask&) {
  if (cancelled_.load()) return;
  std::shared_ptr<OmbrixURLConnection> self = shared_from_this();
  tellDelegateFinished();
  task_.reset();
}

void OmbrixURLHttpConnection::httpTaskDidFail(platform::HttpTask&,
                                              const platform::HttpError& error) {
  if (cancelled_.load()) return;
  std::shared_ptr<OmbrixURLConnection> self = shared_from_this();
  OMX_LOG_WARN("failed to get %@", platform::fromUtf8(error.message));
  // What arrived before the failure (up to the body cap, counted after inflation) is no page.
  data_.clear();
  data_.shrink_to_fit();
  tellDelegateFailed();
  task_.reset();
}

// --- Tunnelled

std::shared_ptr<OmbrixURLSimpleConnection> OmbrixURLSimpleConnection::create(
    std::shared_ptr<OmbrixURLRequest> request,
    std::weak_ptr<OmbrixURLConnectionDelegate> delegate) {
  if (!request) return nullptr;
  if (request->type() == kRequestForm) {
    OMX_LOG_ERROR("tcp connection doesn't support form request");
    return nullptr;
  }
  return createForDelivery(std::move(request), std::move(delegate));
}

std::shared_ptr<OmbrixURLSimpleConnection> OmbrixURLSimpleConnection::createForDelivery(
    std::shared_ptr<OmbrixURLRequest> request,
    std::weak_ptr<OmbrixURLConnectionDelegate> delegate) {
  return std::shared_ptr<OmbrixURLSimpleConnection>(
      new OmbrixURLSimpleConnection(std::move(request), std::move(delegate)));
}

void OmbrixURLSimpleConnection::sendRequest(OmbrixClient& client) {
  client.send(Value::array({Value(kCmdHttpTunnel), Value(ombrixRequest()->url().absoluteString()),
                            Value(platform::kNull)}));
  startTime_ = platform::Clock::shared().monotonic();
}

void OmbrixURLSimpleConnection::connectionDidFinish(const platform::Data& data) {
  data_ = data;
  tellDelegateFinished();
}

void OmbrixURLSimpleConnection::connectionDidFail(int32_t) {
  tellDelegateFailed();
  data_.clear();
}

}  // namespace ombrix
