/*
 * Reads the cached user account for the store's screens; without an account, the currency name and
 * the wall's user ID both fall back to an empty string.
 */
#include "VazavuDeruded/VirtualGood/RUVStoreCommon.h"

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

namespace ombrix {

platform::String ruvStoreCurrencyName() {
  const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
  return account ? account->currencyName : platform::String();
}

std::shared_ptr<GetOffersView> ruvStoreOfferWall(bool internallyOpened) {
  const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
  auto wall = GetOffersView::initWithPublisherUserId(account ? account->pointsID : u"",
                                                     platform::Rect{0, 0, 320, 480});
  wall->setAnimationMode(kRUVTransitionToLeft);
  wall->setIsInternallyOpened(internallyOpened);
  wall->myLoadView();
  // The slide is set up while the wall has no parent yet; the caller has to add the returned view
  // to one.
  RUVUtil::animateRUVView(*wall, kRUVTransitionFromRight, 0.5f);
  return wall;
}

}  // namespace ombrix
