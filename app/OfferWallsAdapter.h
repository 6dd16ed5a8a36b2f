#pragma once
// The client core's offer walls, filled by the offer-wall SDKs: the HappyRewards singleton
// takes the key and user id of the start-up command and opens its payment window. (The
// StarPoints list is not part of the client yet: newOfferListScreen answers null.)
#include "core/OfferWalls.h"

namespace ombrixapp {

class OfferWallsAdapter final : public ombrix::OfferWalls {
 public:
  void happyRewardsSetKey(const platform::String& key) override;
  void happyRewardsSetUID(const platform::String& uid) override;
  void happyRewardsDisplayPaymentWindow() override;
};

}  // namespace ombrixapp
