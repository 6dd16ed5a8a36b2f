#pragma once
// The offer SDK's full-page ad controller: picks the first full-page network named "halcyon"
// from the ad order and passes show requests and the orientation on to it.
// Threads: the main thread.
#include <memory>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/FullPageAds/HalcyonAdViewController.h"

namespace ombrix {

class RUVFullPageAdsController final : public RUVFullPageAds {
 public:
  void initFullScreenAdNetworks() override { selectNetwork(); }
  void selectNetwork();
  void showFullScreenAd() override;
  void performFullScreenAdSelector();
  void setFullPagenNetworkOrientation(float degrees) override;
  static void destroy();

  RUVFullPageAdInterface* currentFullPageNetwork() const { return currentFullPageNetwork_.get(); }
  int32_t currentNetworkIndex() const { return currentNetworkIndex_; }

 private:
  std::shared_ptr<RUVFullPageAdInterface> currentFullPageNetwork_;
  int32_t currentNetworkIndex_ = 0;
};

}  // namespace ombrix
