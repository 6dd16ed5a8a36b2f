#pragma once
// The one HTTP fetch of the Ardent SDK: every ad request, image, pixel, click, strings file and
// acquisition report goes through it, with the SDK's user agent and device header.
//
// A download reports exactly once to its delegate, always from a later turn of the run loop
// than the one that started it: success when the whole body has arrived, failure with one of
// the codes below. Its owner ends it with cancel() and may destroy it from inside the report.
// Threads: the thread that starts it (the main thread); its reports come on that thread's loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

inline constexpr const char16_t* kArdentURLDownloadErrorDomain = u"kArdentURLDownloadErrorDomain";

enum ArdentURLDownloadError : int32_t {
  kArdentDownloadException = -1,     // starting it raised
  kArdentDownloadNoConnection = -2,  // the address is not one that can be fetched
  kArdentDownloadHttpStatus = -3,    // the server answered 400 or more
  kArdentDownloadFailed = -4,        // the connection failed
};

class ArdentURLDownload;

class ArdentURLDownloadDelegate {
 public:
  virtual ~ArdentURLDownloadDelegate() = default;
  virtual void downloadDidSucceed(ArdentURLDownload& download) = 0;
  virtual void downloadDidFail(ArdentURLDownload& download) = 0;
};

class ArdentURLDownload : private platform::HttpTaskDelegate {
 public:
  static constexpr double kTimeout = 60;

  // A download may have no identifier (std::nullopt), which differs from an empty one.
  ArdentURLDownload(ArdentURLDownloadDelegate* delegate,
                    std::optional<platform::String> identifier);
  ~ArdentURLDownload() override;
  ArdentURLDownload(const ArdentURLDownload&) = delete;
  ArdentURLDownload& operator=(const ArdentURLDownload&) = delete;

  void loadContentsOfURLAtString(platform::StringView address) {
    loadContentsOfURLAtString(address, std::nullopt);
  }
  // A POST of the body when one is given, else a GET. A download started again drops its
  // earlier request, which then never reports.
  void loadContentsOfURLAtString(platform::StringView address,
                                 const std::optional<platform::Data>& postBody);
  // Stops the request and forgets the delegate and the data.
  void cancel();

  // Empty when it has none.
  const platform::String& identifier() const {
    static const platform::String none;
    return identifier_ ? *identifier_ : none;
  }
  bool hasIdentifier() const { return identifier_.has_value(); }
  void setIdentifier(std::optional<platform::String> identifier) {
    identifier_ = std::move(identifier);
  }
  ArdentURLDownloadDelegate* delegate() const { return delegate_; }
  void setDelegate(ArdentURLDownloadDelegate* delegate) { delegate_ = delegate; }
  const platform::Data& data() const { return data_; }
  const std::optional<platform::Error>& error() const { return error_; }
  const platform::String& targetURL() const { return targetURL_; }
  // The status of the answer (0 before one arrived).
  int statusCode() const { return status_; }
  // "<ArdentURLDownload %p identifier:%@ url:%@>"
  platform::String description() const;

  // Mozilla/5.0 (model; U; CPU system version like Mac OS X; HW machine; locale) ... built once.
  static const platform::String& userAgent();
  static void resetUserAgentForTesting();

 private:
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  void failWithCode(int32_t code, platform::String message);
  void reportFailureLater(int32_t code, platform::String message);

  // The thread that makes it, which starts it and hears its reports.
  platform::ThreadChecker thread_;
  ArdentURLDownloadDelegate* delegate_;
  std::optional<platform::String> identifier_;
  platform::String targetURL_;
  platform::Data data_;
  std::optional<platform::Error> error_;
  int status_ = 0;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> task_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<ArdentURLDownload> weakFactory_{this};
};

// Takes the download out of its owner's list (null when it is not there), so that the owner
// decides when it goes.
std::unique_ptr<ArdentURLDownload> takeDownload(
    std::vector<std::unique_ptr<ArdentURLDownload>>& downloads, ArdentURLDownload& download);

}  // namespace ombrix
