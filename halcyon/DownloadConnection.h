#pragma once
// One URL fetched into memory with an optional time-out, ending in exactly one of the
// delegate's downloadFinished, downloadFailed or downloadTimedOut (progress comes with every
// piece of the body before that). The caller's user data rides along unchanged.
// A request that cannot even start fails on a later turn of the loop, like any other failure.
//
// Threads: the thread whose run loop made it (the main thread in the SDK).
// Ownership: the caller keeps the download (dropping it cancels it, and nothing more is
// said); the delegate is not owned. The download is kept alive for the length of each
// delegate call, so a delegate may let go of it there.
#include <cstdint>
#include <memory>

#include "platform/foundation/Data.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

class DownloadConnection;

class DownloadConnectionDelegate {
 public:
  virtual ~DownloadConnectionDelegate() = default;
  virtual void downloadProgress(DownloadConnection& /*download*/) {}
  virtual void downloadFinished(DownloadConnection& /*download*/) {}
  virtual void downloadFailed(DownloadConnection& /*download*/) {}
  virtual void downloadTimedOut(DownloadConnection& /*download*/) {}
};

class DownloadConnection final : public std::enable_shared_from_this<DownloadConnection>,
                                 private platform::HttpTaskDelegate {
 public:
  // Without a time-out of its own: only the request's idle limit (its `timeout`, seconds
  // without a byte) ends a download that stalls.
  static std::shared_ptr<DownloadConnection> connectionWithURLRequest(
      platform::HttpRequest request, DownloadConnectionDelegate* delegate,
      platform::Value userData);
  // A time-out of 0 or less means none; the request's idle limit is not used.
  static std::shared_ptr<DownloadConnection> timedConnectionWithURLRequest(
      platform::HttpRequest request, DownloadConnectionDelegate* delegate, platform::Value userData,
      double timeout);
  ~DownloadConnection() override;

  const platform::Value& userData() const { return userData_; }
  void setUserData(platform::Value userData) { userData_ = std::move(userData); }
  const platform::Data& receivedData() const { return receivedData_; }
  // Lets go of the body (its memory too), once the caller has kept it elsewhere.
  void releaseReceivedData() { platform::Data().swap(receivedData_); }
  // The answer's length as announced; 4294967295 when it did not say.
  uint32_t expectedDataLength() const { return expectedDataLength_; }
  bool isRunning() const { return task_ != nullptr; }

 private:
  DownloadConnection(DownloadConnectionDelegate* delegate, platform::Value userData);
  void start(platform::HttpRequest request, double timeout, bool idleLimit);
  void connectionDidTimeout();
  void end();

  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  DownloadConnectionDelegate* delegate_;
  platform::Value userData_;
  platform::Data receivedData_;
  uint32_t expectedDataLength_ = 0;
  platform::RunLoop* loop_ = nullptr;
  platform::RunLoop::TimerId timeoutTimer_ = 0;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> task_;
};

}  // namespace ombrix
