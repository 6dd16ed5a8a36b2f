#include "app/OfferWallsAdapter.h"

#include "offerwalls/HappyRewards/HappyRewards.h"

namespace ombrixapp {

void OfferWallsAdapter::happyRewardsSetKey(const platform::String& key) {
  ombrix::HappyRewards::shared().setKey(key);
}

void OfferWallsAdapter::happyRewardsSetUID(const platform::String& uid) {
  ombrix::HappyRewards::shared().setUID(uid);
}

void OfferWallsAdapter::happyRewardsDisplayPaymentWindow() {
  ombrix::HappyRewards::shared().displayPaymentWindow();
}

}  // namespace ombrixapp
