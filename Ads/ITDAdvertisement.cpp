/*
 * Shows ad markup in a web view and decides where its links go. load() builds the views and resets
 * the tap count; the web view then asks the delegate about each navigation, and that count picks
 * between the external browser and the banner itself. Finishing and failing are only logged, so no
 * owner hears of them from here.
 */
#include "Ads/ITDAdvertisement.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

// Only missing markup is replaced by the empty page; an empty string is kept as it is.
ITDHTMLAdvertisement::ITDHTMLAdvertisement(const std::optional<platform::String>& html,
                                           platform::Size adSize, platform::LinkSource network)
    : adHtmlStr_(html ? *html : platform::String(kEmptyPage)), adSize_(adSize), network_(network) {
  setLinkSource(network_);
}

ITDHTMLAdvertisement::~ITDHTMLAdvertisement() {
  // The web view is shared and may outlive this banner, so its bare delegate pointer has to be
  // cleared.
  if (webView_) webView_->setDelegate(nullptr);
}

void ITDHTMLAdvertisement::load() {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::Rect strip(0, 0, kStripWidth, adSize_.height);
  setFrame(strip);
  linkClicks_ = 0;
  auto backing = std::make_shared<platform::View>(strip);
  if (const auto& colour = RUVShadow::sharedInstance().adsBackGroundColor())
    backing->setBackgroundColor(*colour);
  if (webView_) webView_->setDelegate(nullptr);
  // The left edge is half the spare width: an ad 300 wide starts at 10, one 320 wide at 0, and one
  // 340 wide at -10, overhanging both sides equally.
  webView_ = std::make_shared<platform::WebView>(
      platform::Rect((kStripWidth - adSize_.width) / 2, 0, adSize_.width, adSize_.height));
  webView_->setDelegate(this);
  webView_->loadHTMLString(adHtmlStr_, std::nullopt);
  backing->addSubview(webView_);
  addSubview(backing);
}

bool ITDHTMLAdvertisement::webViewShouldStartLoadWithRequestNavigationType(
    platform::WebView& /*webView*/, platform::WebRequest& request,
    platform::WebViewNavigationType type) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(5, "Html Advertisement Requested Page");
  // Only a tap leaves the banner: what the page loads by itself stays inside it.
  if (type != platform::WebViewNavigationType::LinkClicked) return true;
  // The first tap makes the count 1 and goes on to the browser, with false stopping the load here;
  // the second makes it 2 and loads in place.
  if (++linkClicks_ > 1) return true;
  const platform::String address = request.url.absoluteString();
  // The prefix test covers http and https alike; an address without it gets a scheme put in front.
  platform::Application::shared().openURL(
      address.starts_with(u"http") ? address : platform::String(u"http://") + address, network_);
  return false;
}

void ITDHTMLAdvertisement::webViewDidFinishLoad(platform::WebView& /*webView*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(5, "Html Advertisement finished loading");
}

void ITDHTMLAdvertisement::webViewDidFailLoadWithError(
    platform::WebView& /*webView*/, const std::optional<platform::Error>& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(5, "Html Advertisement failed to load with error: %@",
                       error ? error->description() : platform::String(u"(null)"));
}

}  // namespace ombrix
