#pragma once
// The client core's offer walls, filled by the offer-wall SDKs: the StarPoints offer list, and
// the HappyRewards singleton, which takes the key and user id of the start-up command and
// opens its payment window.
#include "core/OfferWalls.h"

namespace ombrixapp {

class OfferWallsAdapter final : public ombrix::OfferWalls {
 public:
  std::unique_ptr<ombrix::OfferListScreen> newOfferListScreen(const platform::String& gameId,
                                                              const platform::String& userId,
                                                              int32_t mode,
                                                              int32_t offersPerPage) override;
  void happyRewardsSetKey(const platform::String& key) override;
  void happyRewardsSetUID(const platform::String& uid) override;
  void happyRewardsDisplayPaymentWindow() override;

  // Ends both SDKs before the process's static objects go: the requests on their threads
  // stop, the threads are waited for, and the HappyRewards singleton goes while the
  // notification center it leaves still stands. Part of the shell's uninstall.
  static void endOfferWalls();
};

}  // namespace ombrixapp
