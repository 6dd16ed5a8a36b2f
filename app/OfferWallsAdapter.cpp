/*
 * Forwards the core's offer-wall calls to two SDKs. A StarPoints list is built afresh for each
 * request and wrapped in a screen object that the caller owns, while the HappyRewards calls all go
 * to one shared instance, so the key and user id set there apply to the whole process.
 */
#include "app/OfferWallsAdapter.h"

#include "offerwalls/HappyRewards/HappyRewards.h"
#include "offerwalls/StarPoints/SPDataSource.h"
#include "offerwalls/StarPoints/SPTableViewController.h"

namespace ombrixapp {

namespace {
// The StarPoints list behind the core's offer-list screen.
class StarPointsListScreen final : public ombrix::OfferListScreen {
 public:
  explicit StarPointsListScreen(std::shared_ptr<ombrix::SPTableViewController> list)
      : list_(std::move(list)) {}
  // Returns the same list on each call and shares its ownership, so a caller that keeps the
  // pointer can outlast this wrapper.
  platform::ViewControllerPtr viewController() override { return list_; }

 private:
  std::shared_ptr<ombrix::SPTableViewController> list_;
};
}  // namespace

std::unique_ptr<ombrix::OfferListScreen> OfferWallsAdapter::newOfferListScreen(
    const platform::String& gameId, const platform::String& userId, int32_t mode,
    int32_t offersPerPage) {
  return std::make_unique<StarPointsListScreen>(
      std::make_shared<ombrix::SPTableViewController>(gameId, userId, mode, offersPerPage));
}

void OfferWallsAdapter::happyRewardsSetKey(const platform::String& key) {
  ombrix::HappyRewards::shared().setKey(key);
}

void OfferWallsAdapter::happyRewardsSetUID(const platform::String& uid) {
  ombrix::HappyRewards::shared().setUID(uid);
}

void OfferWallsAdapter::happyRewardsDisplayPaymentWindow() {
  ombrix::HappyRewards::shared().displayPaymentWindow();
}

void OfferWallsAdapter::endOfferWalls() {
  ombrix::SPDataSource::endLoaders();
  ombrix::HappyRewards::end();
}

}  // namespace ombrixapp
