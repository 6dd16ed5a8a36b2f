#pragma once
// The Zorvo network: one image ad from Zorvo's ad server, asked for in XML with the system web
// view's user agent, then its banner image fetched; the banner (320 x 55) goes to the
// controller inside the adapter view, and a tap opens the ad's link in the landing page titled
// "Zorvo". Zorvo's user id is kept across runs under kUserIdKey and sent back with each
// request. Any failure sends the controller on to its next network, once; so does an answer
// without an image link, which has nothing to fetch.
//
// Ownership: the controller keeps the adapter (ZorvoAdViewController) while it runs and, on
// success, shows it; the adapter owns its fetcher, which owns the banner and the landing page.
// Late answers of a fetcher that is gone are dropped. Threads: main thread only.
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "Ads/RUVAdLandingPage.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"

namespace ombrix {

// The ad of one answer. Missing values read as empty text.
struct ZorvoAdsModel {
  bool adStatus = false;
  platform::String userId, adId, adType, adClickLink, adImgLink;
  std::vector<platform::String> beaconsList;  // nothing fills it

  // From the answer's "response" element.
  static ZorvoAdsModel initWithInfo(const platform::Dictionary& response);
};

class ZorvoAdViewController;

class ZorvoAdsFetcher : public std::enable_shared_from_this<ZorvoAdsFetcher>,
                        public platform::WebViewDelegate {
 public:
  static constexpr const char16_t* kUserIdKey = u"RUV_ZORVO_USER_ID_KEY_NAME";
  static constexpr const char16_t* kDefaultServerHost = u"zorvo.invalid";
  static constexpr const char16_t* kRequestPath = u"/oapi/reqAd.jsp";
  // The address the hidden web view is asked to load only so that its request shows the
  // engine's user agent; the load is refused before anything is fetched.
  static constexpr const char16_t* kUserAgentProbeURL = u"http://127.0.0.1/";
  static constexpr const char16_t* kPageTitle = u"Zorvo";
  static constexpr double kXMLTimeout = 10, kImageTimeout = 20;
  static constexpr float kBannerWidth = 320, kBannerHeight = 55;

  static std::shared_ptr<ZorvoAdsFetcher> create();
  ~ZorvoAdsFetcher() override;
  ZorvoAdsFetcher(const ZorvoAdsFetcher&) = delete;
  ZorvoAdsFetcher& operator=(const ZorvoAdsFetcher&) = delete;

  // The ad server: "host" or "host:port".
  static platform::String serverHost();
  static void setServerHost(platform::String host);
  static platform::String baseURL();

  void setController(std::weak_ptr<ZorvoAdViewController> controller) {
    controller_ = std::move(controller);
  }
  // Starts the user-agent capture, which starts the XML request. Always false.
  bool startZorvoAdRequestWithXMLData();
  void fetchZorvoAdInternal();
  // The query, in this order: adspace, pub (each only when the network names it), beacon,
  // format, position, adcount, user, response, height, width.
  platform::Dictionary bindings() const;
  void processZorvoXMLResponse(VDGWebServiceFetcher& fetcher);
  static std::optional<platform::Dictionary> parseReturnObject(const VDGWebServiceFetcher& fetcher);
  // Always false.
  bool fetchZorvoActualAd();
  void processActualAdResponse(VDGWebServiceFetcher& fetcher);
  // Builds the banner from the image bytes; false without bytes.
  bool parseZorvoActualAdResponse(const std::optional<platform::Data>& data);
  void linkBtnClickAction();
  void ShowAdDetailedWebView(platform::View& view, const platform::String& link);
  void backtoGameAction();

  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;

  const std::shared_ptr<platform::View>& zorvoAdView() const { return zorvoAdView_; }
  const std::optional<ZorvoAdsModel>& model() const { return zorvoAdModelObj_; }
  const platform::String& userAgent() const { return userAgent_; }
  const std::shared_ptr<RUVAdLandingPage>& landingPage() const { return page_; }

 private:
  ZorvoAdsFetcher();
  void fail();
  void succeed();

  std::weak_ptr<ZorvoAdViewController> controller_;
  std::shared_ptr<platform::View> zorvoAdView_;
  std::optional<ZorvoAdsModel> zorvoAdModelObj_;
  platform::String userAgent_;
  std::shared_ptr<platform::WebView> wv_;
  std::shared_ptr<RUVAdLandingPage> page_;
  bool answered_ = false;  // the controller has been told, once
};

class ZorvoAdViewController : public platform::View, public RUVAdAdapter {
 public:
  // Starts the request for the controller.
  static std::shared_ptr<ZorvoAdViewController> initWithController(
      std::shared_ptr<RUVAdAdapterHost> controller);
  ZorvoAdViewController();
  ~ZorvoAdViewController() override;
  const char* className() const override { return "ZorvoAdViewController"; }

  void adSuccessAction();
  void adFailureAction();
  void addObservers();
  void removeObservers();

  const std::shared_ptr<RUVAdAdapterHost>& adController() const { return adController_; }
  void setAdController(std::shared_ptr<RUVAdAdapterHost> controller) {
    adController_ = std::move(controller);
  }
  const std::shared_ptr<ZorvoAdsFetcher>& fetcher() const { return zorvoAdsFetcherObj_; }

 private:
  std::shared_ptr<ZorvoAdsFetcher> zorvoAdsFetcherObj_;
  std::shared_ptr<RUVAdAdapterHost> adController_;
};

}  // namespace ombrix
