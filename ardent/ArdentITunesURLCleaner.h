#pragma once
// Turns a store link, possibly behind an affiliate network's redirects, into a direct address on
// the store's primary host before it is opened. A link already on a store host is opened at
// once in its cleaned form; any other is requested and its redirects followed: the delegate is
// then told the cleaned form of the last redirect's target, or of the link itself when nothing
// redirected, or the link unchanged when the request failed.
// Threads: the main thread; the report comes on its run loop.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpClient.h"

namespace ombrix {

class ArdentITunesURLCleaner;

class ArdentITunesURLCleanerDelegate {
 public:
  virtual ~ArdentITunesURLCleanerDelegate() = default;
  // The cleaner may be destroyed from inside this call.
  virtual void cleanerDidGenerateURL(ArdentITunesURLCleaner& cleaner, const platform::URL& url) = 0;
};

class ArdentITunesURLCleaner : private platform::HttpTaskDelegate {
 public:
  ArdentITunesURLCleaner(platform::URL url, ArdentITunesURLCleanerDelegate* delegate);
  ~ArdentITunesURLCleaner() override;

  // On a store host or the affiliate click host, or of the "itms" scheme.
  static bool isITunesURL(const platform::URL& url);
  // Not on a store host.
  static bool iTunesURLMightHaveRedirects(const platform::URL& url);
  // http, the primary store host, the URL's path, and "?" with its query when it has one.
  static platform::URL cleanITunesURLWithURL(const platform::URL& url);

  void cancel();
  const platform::URL& userProvidedURL() const { return userProvidedURL_; }
  // The last redirect target seen (absent before the first).
  const std::optional<platform::URL>& redirectFreeITunesURL() const { return redirectFree_; }

 private:
  bool httpTaskWillRedirect(platform::HttpTask& task, const platform::HttpResponse& redirect,
                            platform::HttpRequest& next) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  platform::URL userProvidedURL_;
  std::optional<platform::URL> redirectFree_;
  ArdentITunesURLCleanerDelegate* delegate_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> task_;
};

}  // namespace ombrix
