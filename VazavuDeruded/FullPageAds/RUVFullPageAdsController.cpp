/*
 * Turns the ad order into one network object and answers show requests with it. selectNetwork()
 * has to find a match before a show can reach a network; until then each request ends in a failure
 * notification. The RUVAdMediation functions at the end create the controller and tear down what
 * it uses.
 */
#include "VazavuDeruded/FullPageAds/RUVFullPageAdsController.h"

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

void RUVFullPageAdsController::selectNetwork() {
  const RUVAdNetworkList& networks =
      RUVModelController::sharedInstance().getFullPageAdNetworkArray();
  RUVLog::logWithLevel(4, "Network Selection called with number of networks = %d",
                       static_cast<int>(networks.size()));
  // The first match wins. With no match, the network and index of an earlier call stay as they
  // are.
  for (size_t i = 0; i < networks.size(); ++i) {
    const auto& network = networks[i];
    if (!network) continue;
    RUVLog::logWithLevel(4, "Testing Network for Full Page Ad = %@", network->adLibraryName);
    // The name may hold something other than text, so its type is tested before string() reads it.
    if (network->adLibraryName.isString() && network->adLibraryName.string() == u"halcyon") {
      currentNetworkIndex_ = static_cast<int32_t>(i);
      currentFullPageNetwork_ = HalcyonAdViewController::sharedObjectWithNetworkInfo(network);
      return;
    }
  }
}

void RUVFullPageAdsController::showFullScreenAd() {
  RUVLog::logWithLevel(4, "Show Full Screen Ad Request Initiated");
  performFullScreenAdSelector();
}

void RUVFullPageAdsController::performFullScreenAdSelector() {
  RUVLog::logWithLevel(4, "Finalizing Full Screen Ad Request");
  if (currentFullPageNetwork_) {
    RUVLog::logWithLevel(4, "Request Sent from Controller");
    currentFullPageNetwork_->showFullpageAd();
    return;
  }
  platform::NotificationCenter::defaultCenter().postNotification(
      kFailureNotification,
      std::make_shared<platform::Value>(platform::String(u"No Full Ad Network initialized")));
}

void RUVFullPageAdsController::setFullPagenNetworkOrientation(float degrees) {
  if (currentFullPageNetwork_) currentFullPageNetwork_->setFullPagenNetworkOrientation(degrees);
}

// Being static, this leaves the reference that a controller holds in currentFullPageNetwork_
// untouched.
void RUVFullPageAdsController::destroy() {
  HalcyonAdViewController::destroy();
}

std::shared_ptr<RUVFullPageAds> RUVAdMediation::makeFullPageAdsController() {
  return std::make_shared<RUVFullPageAdsController>();
}

void RUVAdMediation::destroyFullPageAds() {
  RUVFullPageAdsController::destroy();
}

}  // namespace ombrix
