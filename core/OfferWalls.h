#pragma once
// The offer walls that the client core and the web layer create, configure and open: the
// StarPoints offer list and the HappyRewards payment window. Their clients live in their own
// subsystem; the application installs them through this interface.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

// The StarPoints offer-wall screen, owned by whoever asked for it; the caller pushes it onto
// a navigation controller. The offer walls' own SPTableViewController stands behind it (that
// class keeps its name; app/ adapts it).
class OfferListScreen {
 public:
  virtual ~OfferListScreen() = default;
  // The screen's controller, to push on a navigation controller.
  virtual platform::ViewControllerPtr viewController() = 0;
};

class OfferWalls {
 public:
  virtual ~OfferWalls() = default;

  // A new StarPoints offer list for the application hash and user id, in the mode with the
  // number of offers a page; nullptr when the offer wall is not available.
  virtual std::unique_ptr<OfferListScreen> newOfferListScreen(const platform::String& /*gameId*/,
                                                              const platform::String& /*userId*/,
                                                              int32_t /*mode*/,
                                                              int32_t /*offersPerPage*/) {
    return nullptr;
  }

  // The HappyRewards singleton (created by its first use): application key and user id...
  virtual void happyRewardsSetKey(const platform::String& /*key*/) {}
  virtual void happyRewardsSetUID(const platform::String& /*uid*/) {}
  // ...and its payment window; does nothing while an earlier request is still loading.
  virtual void happyRewardsDisplayPaymentWindow() {}
};

}  // namespace ombrix
