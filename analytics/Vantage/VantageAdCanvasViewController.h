#pragma once
// The canvas of a touched banner: a page of the ad server, with a list of five more banners
// sliding under it. The store link inside the page is never loaded in it: the impression
// records result 4, and the link is requested outside the page; the application opens the
// last address that redirected once that request has finished.
// Threads: the main thread.
#include <memory>
#include <optional>

#include "analytics/Vantage/VantageAdParser.h"
#include "analytics/Vantage/VantageSession.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class VantageAdListView;

class VantageAdCanvasViewController : public platform::ViewController,
                                      private platform::WebViewDelegate,
                                      private platform::HttpTaskDelegate {
 public:
  static constexpr int kListBanners = 5;
  static constexpr float kStatusBarHeight = 20;

  VantageAdCanvasViewController(platform::String webUrl,
                                std::shared_ptr<VantageAdImpression> impression,
                                std::shared_ptr<VantageAd> ad);
  ~VantageAdCanvasViewController() override;
  const char* className() const override { return "VantageAdCanvasViewController"; }

  void loadView() override;
  // The first time only: loads the canvas page and records result 3.
  void viewWillAppear(bool animated) override;
  // Back to the application's controller: dismissed when modal, else popped to it.
  void cancel();
  // Requests the store link outside the page (see above).
  void openReferralURL(const platform::String& url);
  // Moves the view 20 points down while the status bar is hidden.
  static void adjustForStatusBar(platform::View& view);

  const platform::String& webUrl() const { return webUrl_; }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<VantageAdListView>& adListView() const { return adListView_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& loadingView() const {
    return loadingView_;
  }
  bool webViewLoaded() const { return webViewLoaded_; }
  const std::optional<platform::String>& iTunesURL() const { return iTunesURL_; }
  std::shared_ptr<platform::ViewController> appViewController() const {
    return appViewController_.lock();
  }
  void setAppViewController(std::shared_ptr<platform::ViewController> controller) {
    appViewController_ = controller;
  }
  bool isModal() const { return isModal_; }
  void setModal(bool modal) { isModal_ = modal; }

 private:
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;

  bool httpTaskWillRedirect(platform::HttpTask& task, const platform::HttpResponse& redirect,
                            platform::HttpRequest& next) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  void buildAdList();

  platform::String webUrl_;
  std::shared_ptr<VantageAdImpression> adImpression_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingView_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<VantageAdListView> adListView_;
  bool webViewLoaded_ = false;
  bool pageRequested_ = false;
  std::optional<platform::String> iTunesURL_;
  std::weak_ptr<platform::ViewController> appViewController_;
  bool isModal_ = false;
  std::shared_ptr<VantageAd> ad_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> referral_;
  // The person's tap on the store link grants one opening; the link's redirects may take
  // longer than that grant waits by itself, so they keep it until they end or fail.
  platform::Application::LinkGrantHold referralStep_;
};

}  // namespace ombrix
