#pragma once
// The house-ad banner: 320 x 55, showing the ad's HTML when it has some, else its image. A tap
// on an ad with a click URL opens it in the system browser when the ad asks for that ("Safari"),
// else in the landing page titled "Reziza". Threads: main thread only.
#include <memory>

#include "Ads/RUVAdLandingPage.h"
#include "VazavuDeruded/Models/RUVConnectModels.h"
#include "platform/ui/View.h"

namespace ombrix {

class ITDRezizaAdvertisement : public platform::View {
 public:
  static constexpr const char16_t* kPageTitle = u"Reziza";
  static constexpr const char16_t* kOpenInBrowser = u"Safari";
  static constexpr float kWidth = 320, kHeight = 55;

  ITDRezizaAdvertisement();
  ~ITDRezizaAdvertisement() override;
  const char* className() const override { return "ITDRezizaAdvertisement"; }

  // The banner made and loaded for the ad, as the controller's banner maker hands it over.
  static std::shared_ptr<ITDRezizaAdvertisement> makeLoaded(std::shared_ptr<RUVRezizaAd> ad);

  const std::shared_ptr<RUVRezizaAd>& rezIzaAd() const { return rezIzaAd_; }
  void setRezIzaAd(std::shared_ptr<RUVRezizaAd> ad) { rezIzaAd_ = std::move(ad); }
  bool isHTML() const { return html_; }

  void load();
  // The HTML banner's button.
  void adClicked();
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void ShowAdDetailedWebView(platform::View& view, const platform::String& link);
  void backtoGameAction();
  void handleOrientation() {}

  const std::shared_ptr<RUVAdLandingPage>& landingPage() const { return page_; }

 private:
  std::shared_ptr<RUVRezizaAd> rezIzaAd_;
  bool html_ = false;
  std::shared_ptr<RUVAdLandingPage> page_;
};

}  // namespace ombrix
