/*
 * Fetches a URL into memory through an HTTP client on the current run loop and reports to a
 * delegate. The two factories differ in what limits the time: the client's idle limit or a timer
 * of this class. Finish, failure and time-out each go through end(), which stops the timer and
 * drops the task before the delegate hears of it, so isRunning() is already false in those calls.
 */
#include "halcyon/DownloadConnection.h"

#include "halcyon/HCLog.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

std::shared_ptr<DownloadConnection> DownloadConnection::connectionWithURLRequest(
    platform::HttpRequest request, DownloadConnectionDelegate* delegate, platform::Value userData) {
  // Made with new because make_shared cannot reach the private constructor. start() follows only
  // once the shared_ptr owns the object, which shared_from_this() in the callbacks depends on.
  std::shared_ptr<DownloadConnection> download(
      new DownloadConnection(delegate, std::move(userData)));
  download->start(std::move(request), -1.0, true);
  return download;
}

std::shared_ptr<DownloadConnection> DownloadConnection::timedConnectionWithURLRequest(
    platform::HttpRequest request, DownloadConnectionDelegate* delegate, platform::Value userData,
    double timeout) {
  std::shared_ptr<DownloadConnection> download(
      new DownloadConnection(delegate, std::move(userData)));
  download->start(std::move(request), timeout, false);
  return download;
}

DownloadConnection::DownloadConnection(DownloadConnectionDelegate* delegate,
                                       platform::Value userData)
    : delegate_(delegate), userData_(std::move(userData)) {}

DownloadConnection::~DownloadConnection() {
  // A timer id other than 0 means start() has set loop_, so the pointer needs no test.
  if (timeoutTimer_) loop_->cancelTimer(timeoutTimer_);
}

void DownloadConnection::start(platform::HttpRequest request, double timeout, bool idleLimit) {
  loop_ = &platform::RunLoop::current();
  client_ = std::make_unique<platform::HttpClient>(*loop_);
  // A timed download ends by our own timer; the client's idle limit would only race it.
  if (!idleLimit) request.timeout = 0;
  task_ = client_->start(std::move(request), *this);
  if (timeout > 0) {
    timeoutTimer_ =
        loop_->addTimer(timeout, platform::whileAlive(this, [this] { connectionDidTimeout(); }));
  }
}

void DownloadConnection::end() {
  if (timeoutTimer_) loop_->cancelTimer(timeoutTimer_);
  timeoutTimer_ = 0;
  task_.reset();
}

void DownloadConnection::connectionDidTimeout() {
  // Cleared first, so that end() does not cancel a timer that has already fired.
  timeoutTimer_ = 0;
  if (!task_) return;
  task_->cancel();
  end();
  auto keep = shared_from_this();
  if (delegate_) delegate_->downloadTimedOut(*this);
}

void DownloadConnection::httpTaskDidReceiveResponse(platform::HttpTask& /*task*/,
                                                    const platform::HttpResponse& response) {
  // The cast wraps modulo 2^32, which turns -1 into 4294967295.
  expectedDataLength_ = static_cast<uint32_t>(response.expectedContentLength);
  // A further response starts the body afresh, so bytes of an earlier one do not mix with it.
  receivedData_.clear();
}

void DownloadConnection::httpTaskDidReceiveData(platform::HttpTask& /*task*/,
                                                std::span<const uint8_t> bytes) {
  receivedData_.insert(receivedData_.end(), bytes.begin(), bytes.end());
  auto keep = shared_from_this();
  if (delegate_) delegate_->downloadProgress(*this);
}

void DownloadConnection::httpTaskDidFinish(platform::HttpTask& /*task*/) {
  end();
  auto keep = shared_from_this();
  if (delegate_) delegate_->downloadFinished(*this);
}

void DownloadConnection::httpTaskDidFail(platform::HttpTask& task,
                                         const platform::HttpError& error) {
  // The address is read from the task before end(), which drops the task.
  if (error.code == platform::HttpError::Code::kBadURL)
    HCLogOutside("Network failure for request: %@",
                 HCLogShort(platform::fromUtf8(task.originalRequest().url)));
  end();
  auto keep = shared_from_this();
  if (delegate_) delegate_->downloadFailed(*this);
}

}  // namespace ombrix
