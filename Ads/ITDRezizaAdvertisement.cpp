/*
 * Shows one ad as markup or as a picture and sends its taps to a browser or a landing page. load()
 * picks the form and records it in html_, which also decides who handles taps: a clear button over
 * markup, or the view's own touch handler for a picture. Both ways end in adClicked(). The landing
 * page is made once with the banner and reused for each tap.
 */
#include "Ads/ITDRezizaAdvertisement.h"

#include "Ads/AdLinkSources.h"
#include "Ads/RezizaAdInterface.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/GenericViews/customUI/RUVUIWebPageView.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace ombrix {

ITDRezizaAdvertisement::ITDRezizaAdvertisement()
    : page_(RUVAdLandingPage::create(kPageTitle, {}, rezizaLinkSource())) {
  setLinkSource(rezizaLinkSource());
  page_->setLogsOrientation(true);
}

ITDRezizaAdvertisement::~ITDRezizaAdvertisement() = default;

// The ad has to be set before load(), which returns at once without one. A null ad gives a null
// banner, so callers have to check the result.
std::shared_ptr<ITDRezizaAdvertisement> ITDRezizaAdvertisement::makeLoaded(
    std::shared_ptr<RUVRezizaAd> ad) {
  if (!ad) return nullptr;
  auto banner = std::make_shared<ITDRezizaAdvertisement>();
  banner->setRezIzaAd(std::move(ad));
  banner->load();
  return banner;
}

void ITDRezizaAdvertisement::load() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!rezIzaAd_) return;
  setBackgroundColor(RUVShadow::sharedInstance().adsBackGroundColor());
  setFrame(platform::Rect{0, 0, kWidth, kHeight});
  const platform::Rect bounds = this->bounds();
  // Markup wins when the ad has both markup and a picture.
  if (!rezIzaAd_->adHTML.empty()) {
    html_ = true;
    auto banner = RUVUIHtmlAdBanner::initWithFrame(bounds, rezIzaAd_->adHTML);
    banner->setBackgroundColor(platform::Color::black());
    // Covers the whole banner, so a tap goes to the ad's click URL rather than to the markup.
    // Without a click URL no button is laid over it.
    if (!rezIzaAd_->clickURL.empty()) {
      auto button = platform::Button::create(platform::ButtonType::Custom);
      button->setFrame(bounds);
      button->setBackgroundColor(platform::Color::clear());
      button->addTarget(this,
                        platform::whileAlive(this, [this](platform::Control&) { adClicked(); }),
                        platform::ControlEvents::TouchUpInside);
      banner->addSubview(button);
    }
    addSubview(banner);
    return;
  }
  html_ = false;
  const platform::Data bytes = RezizaAdInterface::dataWithBase64EncodedString(rezIzaAd_->image);
  // Missing or undecodable picture data leaves an image view with an empty frame, while the banner
  // keeps its full size.
  platform::ImagePtr image = bytes.empty() ? nullptr : platform::Image::decode(bytes);
  auto imageView = image ? std::make_shared<platform::ImageView>(image)
                         : std::make_shared<platform::ImageView>(platform::Rect{});
  imageView->setUserInteractionEnabled(true);
  addSubview(imageView);
}

void ITDRezizaAdvertisement::adClicked() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!rezIzaAd_) return;
  // Any other value of openInSafari opens the landing page inside the app.
  if (rezIzaAd_->openInSafari == kOpenInBrowser) {
    platform::Application::shared().openURL(rezIzaAd_->clickURL, rezizaLinkSource());
    return;
  }
  ShowAdDetailedWebView(*this, rezIzaAd_->clickURL);
}

void ITDRezizaAdvertisement::touchesEnded(const platform::TouchSet& /*touches*/,
                                          const platform::Event& /*event*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // In the markup form the button already reports the tap, so handling it here as well could open
  // the link twice.
  if (html_ || !rezIzaAd_ || rezIzaAd_->clickURL.empty()) return;
  adClicked();
}

void ITDRezizaAdvertisement::ShowAdDetailedWebView(platform::View& /*view*/,
                                                   const platform::String& link) {
  OMBRIX_CHECK_MAIN_THREAD();
  // shared_from_this() needs the banner to be owned by a shared_ptr, as makeLoaded() arranges.
  page_->ShowAdDetailedWebView(link, shared_from_this());
}

void ITDRezizaAdvertisement::backtoGameAction() {
  OMBRIX_CHECK_MAIN_THREAD();
  page_->backtoGameAction();
}

}  // namespace ombrix
