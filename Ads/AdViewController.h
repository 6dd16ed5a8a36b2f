#pragma once
// Two adapters of the banner mediation. AdViewController serves the "ardent" network: it is
// the banner view the container gets, requesting one Ardent banner with the publisher id and
// location rules of the ad order. RUVCustomAdViewController serves "custom_ad": an invisible
// placeholder the host draws its own ad over, reported ready a moment after it is made.
// Threads: main thread.
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentView.h"
#include "platform/ui/View.h"

namespace ombrix {

class AdViewController final : public platform::View, public RUVAdAdapter, public ArdentDelegate {
 public:
  static constexpr float kWidth = 320, kHeight = 48;

  static std::shared_ptr<AdViewController> create();
  ~AdViewController() override;
  const char* className() const override { return "AdViewController"; }

  void setAdController(std::shared_ptr<RUVAdAdapterHost> host) { adController_ = std::move(host); }
  const std::shared_ptr<RUVAdAdapterHost>& adController() const { return adController_; }
  // Asks the Ardent SDK for one banner, with this adapter as its delegate.
  void requestAd();
  const std::shared_ptr<ArdentView>& ardentAd() const { return ardentAd_; }

  // ArdentDelegate
  std::optional<platform::String> publisherId() override;
  std::optional<platform::Color> adBackgroundColor() override;
  std::optional<platform::Color> primaryTextColor() override;
  std::optional<platform::Color> secondaryTextColor() override;
  std::optional<bool> mayAskForLocation() override { return false; }
  bool implementsLocation() const override { return true; }
  std::optional<platform::Location> location() override;
  void didReceiveAd(ArdentView& view) override;
  void didFailToReceiveAd(ArdentView& view) override;
  void refreshAd(ArdentView& /*view*/) {}

 private:
  AdViewController() = default;
  std::shared_ptr<RUVAdAdapterHost> adController_;
  std::shared_ptr<ArdentView> ardentAd_;
};

class RUVCustomAdViewController final : public platform::View, public RUVAdAdapter {
 public:
  static constexpr double kReadyDelay = 0.04;

  // Schedules callAdReady on the current run loop.
  static std::shared_ptr<RUVCustomAdViewController> initWithController(
      std::shared_ptr<RUVAdAdapterHost> host);
  ~RUVCustomAdViewController() override;
  const char* className() const override { return "RUVCustomAdViewController"; }

  void callAdReady();
  const std::shared_ptr<RUVAdAdapterHost>& adController() const { return adController_; }
  void setAdController(std::shared_ptr<RUVAdAdapterHost> host) { adController_ = std::move(host); }

 private:
  RUVCustomAdViewController();
  std::shared_ptr<RUVAdAdapterHost> adController_;
};

}  // namespace ombrix
