#pragma once
// Opens an application's page in the store from a referral link: requests the link's path
// and query on the store's referral host, follows the redirects, remembers the URL that
// answered the last redirect, and when loading has finished asks the application to open
// it. A view only by its class; never shown.
//
// Threads: main thread (its HTTP client runs on the main run loop).
// Ownership: keeps itself alive while loading, so a caller may drop it at once.
#include <memory>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/View.h"

namespace ombrix {

class OpeniTunesLinkView : public platform::View, private platform::HttpTaskDelegate {
 public:
  OpeniTunesLinkView();
  ~OpeniTunesLinkView() override;
  const char* className() const override { return "OpeniTunesLinkView"; }

  // The store's referral host ("host" or "host:port"); tests point it at a loopback server.
  static platform::String referralHost();
  static void setReferralHost(const platform::String& host);
  static void resetReferralHostForTesting();

  // http://<referral host><path of url>?<query of url>, loaded at once.
  void openReferralURL(const platform::URL& url);

  const std::optional<platform::String>& iTunesURL() const { return iTunesURL_; }
  void setITunesURL(std::optional<platform::String> url) { iTunesURL_ = std::move(url); }

 private:
  bool httpTaskWillRedirect(platform::HttpTask& task, const platform::HttpResponse& redirect,
                            platform::HttpRequest& next) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;
  void endLoading();

  std::optional<platform::String> iTunesURL_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> task_;
  std::shared_ptr<platform::View> loadingSelf_;  // the loading system's hold on the view
};

}  // namespace ombrix
