#pragma once
// A Plexa ad: a web view that asks the Plexa ad server for one ad's HTML (a query of
// application, device, position, keywords and demographics), shows the answer, tells its
// delegate how that went, and opens touched ads in the shared Plexa browser or hands
// "plexa://" actions to the delegate. MDBannerXLAdView (300 x 50) and IABRectangleMAdView
// (300 x 250) fix the size.
//
// Errors reach the delegate in kPXAdsErrorDomain: 0 for a failed connection, a failed page
// load or an answer that is not HTTP; -503 for a status other than 200 and 251; for 251 the
// number in "X-Plexa-Suballocation".
//
// Threads: main thread only; the request and the page load report on the main run loop.
// Ownership: the delegate is not owned; the view owns its request and refresh timer. A
// pending refresh or request never keeps a gone view alive.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class PlexaAdView;

inline constexpr const char16_t* kPXAdsErrorDomain = u"PXAdsErrorDomain";

// Every operation is optional: the defaults stand for a delegate that does not answer.
class PlexaAdViewDelegate {
 public:
  virtual ~PlexaAdViewDelegate() = default;
  virtual void adViewDidFinishLoad(PlexaAdView& /*view*/) {}
  virtual void adViewDidFailLoad(PlexaAdView& /*view*/) {}
  virtual void adViewDidFailLoadWithError(PlexaAdView& /*view*/, const platform::Error& /*e*/) {}
  // False keeps a touched ad from opening.
  virtual bool adViewShouldTouchThrough(PlexaAdView& /*view*/) { return true; }
  // The browser a touched ad opened in was closed again.
  virtual void adViewDidFinishTouchThrough(PlexaAdView& /*view*/) {}
  virtual void adViewDidTouchCustomAdWithString(PlexaAdView& /*view*/,
                                                const platform::String& /*text*/) {}
  // Absent: not answered.
  virtual std::optional<platform::String> keywords() { return std::nullopt; }
  virtual std::optional<platform::String> query() { return std::nullopt; }
};

class PlexaAdView : public platform::WebView,
                    public platform::WebViewDelegate,
                    private platform::HttpTaskDelegate {
 public:
  static constexpr int32_t kErrorFailed = 0;
  static constexpr int32_t kErrorStatus = -503;
  static constexpr int kSuballocationStatus = 251;
  // A "shouldOpen()" answer this long or longer is an address to open.
  static constexpr size_t kShouldOpenMinimumLength = 7;

  static std::shared_ptr<PlexaAdView> create();
  static std::shared_ptr<PlexaAdView> create(const platform::Rect& frame);

  // The ad server's root ("http://host[:port]"); the default names a host under ".invalid".
  static void setAdServerURL(std::string url);
  static std::string adServerURL();
  // The ad views alive now (the shared values live while one does).
  static int32_t livingCount();

  ~PlexaAdView() override;
  const char* className() const override { return "PlexaAdView"; }

  void getAd();
  void cancelAd();
  // Above 0: an ad now and then every `seconds` (a repeating timer); 0 stops refreshing.
  void setRefreshTime(double seconds);
  double refreshTime() const { return refreshTime_; }
  void setAdSize(platform::String size) { adSize_ = std::move(size); }
  const platform::String& adSize() const { return adSize_; }
  void setAdCode(std::optional<platform::String> code) { adCode_ = std::move(code); }
  const std::optional<platform::String>& adCode() const { return adCode_; }
  void setDelegate(PlexaAdViewDelegate* delegate) { adDelegate_ = delegate; }
  PlexaAdViewDelegate* delegate() const { return adDelegate_; }
  // Opens the request in the shared browser unless the delegate says no.
  void openURLRequest(const platform::WebRequest& request);

  // The address getAd asks now, for tests and logs.
  platform::String adRequestAddress();
  bool isRequesting() const { return task_ != nullptr; }

  // WebViewDelegate (the view is its own)
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

 protected:
  explicit PlexaAdView(const platform::Rect& frame);

 private:
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidReceiveData(platform::HttpTask& task, std::span<const uint8_t> bytes) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  void failAd(int32_t code, std::optional<platform::Error> underlying);
  void stopRequest();
  void stopTimer();
  void browserViewClosed();

  PlexaAdViewDelegate* adDelegate_ = nullptr;
  double refreshTime_ = 0;
  std::optional<platform::String> adCode_;
  platform::String adSize_;
  platform::RunLoop::TimerId adTimer_ = 0;
  std::unique_ptr<platform::HttpClient> http_;
  std::unique_ptr<platform::HttpTask> task_;
  platform::Data data_;
  platform::HttpResponse response_;
  // Requests of clicked custom ads, sent with nobody listening; they end with the view.
  std::vector<std::unique_ptr<platform::HttpTask>> pings_;
  platform::ObserverRegistration browserObserver_;  // while the browser shows this ad
  std::shared_ptr<struct PlexaAdShared> shared_;
};

class MDBannerXLAdView final : public PlexaAdView {
 public:
  static constexpr float kWidth = 300, kHeight = 50;
  static constexpr char16_t kSize[] = u"300x50";
  static std::shared_ptr<MDBannerXLAdView> create();
  // At the frame's origin, at the fixed size.
  static std::shared_ptr<MDBannerXLAdView> create(const platform::Rect& frame);
  const char* className() const override { return "MDBannerXLAdView"; }

 private:
  explicit MDBannerXLAdView(const platform::Rect& frame) : PlexaAdView(frame) {}
};

class IABRectangleMAdView final : public PlexaAdView {
 public:
  static constexpr float kWidth = 300, kHeight = 250;
  static constexpr char16_t kSize[] = u"300x250";
  static std::shared_ptr<IABRectangleMAdView> create();
  static std::shared_ptr<IABRectangleMAdView> create(const platform::Rect& frame);
  const char* className() const override { return "IABRectangleMAdView"; }

 private:
  explicit IABRectangleMAdView(const platform::Rect& frame) : PlexaAdView(frame) {}
};

}  // namespace ombrix
