/*
 * Sends the wall's list requests to the SDK core and turns the notifications that answer them into
 * calls on the host. Names wait in calls_; makeNextWebserviceCall takes one off and startRequest
 * picks the core call for the current mode. Each kind of reply has its own observer group, and
 * list replies meet in listOutcome, which moves the queue on, drops the finished group and tells
 * the host. Taking a name from the queue registers no observers, so they must be in place before
 * its reply comes.
 */
#include "VazavuDeruded/Offers/OfferWallRequests.h"

#include <initializer_list>
#include <utility>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
namespace names = RUVServiceNotificationNames;

void OfferWallRequests::setPublisherUserId(const String& publisherUserId) {
  // This flag alone picks the mode in startRequest; a store item set earlier is kept but no longer
  // used.
  publisher_ = true;
  publisherUserId_ = publisherUserId;
}

void OfferWallRequests::setStoreItem(std::shared_ptr<RUVAllVGStoreItemClass> storeItem) {
  publisher_ = false;
  storeItem_ = std::move(storeItem);
}

// ---- The queue

void OfferWallRequests::makeNextWebserviceCall() {
  if (calls_.empty()) return;
  // Copied because erasing the front element would leave a reference dangling. The name leaves the
  // queue before its request starts, so a reply that came at once would find the next name in
  // front.
  const String head = calls_.front();
  calls_.erase(calls_.begin());
  startRequest(head);
}

void OfferWallRequests::startRequest(const String& name) {
  RUVShadow& shadow = RUVShadow::sharedInstance();
  // Without a store item the id is empty, which matters only in store-item mode, as the publisher
  // calls do not use it.
  const String itemID = storeItem_ ? storeItem_->VGStoreItemID : String();
  if (name == kAppData) {
    if (publisher_)
      shadow.GetAppsDataWithType(publisherUserId_, 1);
    else
      shadow.GetAppsDataWithTypeWithVGStoreItemID(1, itemID);
  } else if (name == kOffersData) {
    if (publisher_)
      shadow.GetOffersDataWithType(publisherUserId_, 0);
    else
      shadow.GetOffersDataWithTypeWithVGStoreItemID(0, itemID);
  } else if (name == kStatusData) {
    if (publisher_)
      shadow.getUserOfferStatus(publisherUserId_);
    else
      shadow.GetUserOfferStatusForVGStoreItem(itemID);
  } else if (name == kVideoData) {
    if (publisher_)
      shadow.getAllVideoItemswithPublisherID(publisherUserId_);
    else
      shadow.getAllVideoItemswithVGStoreItemID(itemID);
  }
}

void OfferWallRequests::requestList(OfferWallTab::Kind kind) {
  // Indexed by kind, so the order must follow the enum's values: kind 1 gives kAppData. This is
  // not the order of the wall's segments, where Applications is 0 and Offers is 1.
  static constexpr const char16_t* kRequests[] = {kOffersData, kAppData, kStatusData, kVideoData};
  // Goes past the queue and leaves calls_ untouched. The reply still runs through listOutcome, so
  // for any kind but videos it also starts the next waiting name.
  startRequest(kRequests[kind]);
  if (kind == OfferWallTab::kOffers) addObserversForOffers();
  if (kind == OfferWallTab::kApps) addObserversForUserApps();
  if (kind == OfferWallTab::kStatus) addObserversForUserStatus();
  if (kind == OfferWallTab::kVideos) addObserversForVideoItems();
}

void OfferWallRequests::requestPublisherOffers() {
  // Registered before the call, so an outcome posted while the call is still running is heard.
  addObserversForOffers();
  RUVShadow::sharedInstance().GetOffersForPublisherCurrency(publisherUserId_);
}

// ---- Observers

void OfferWallRequests::observe(platform::ObserverGroup& group, const char16_t* name,
                                void (OfferWallRequests::*handler)()) {
  // The callback holds a plain pointer to this object. The groups are its members, and clearing a
  // group ends its registrations.
  group.add(name, [this, handler](const platform::Notification&) {
    OMBRIX_CHECK_MAIN_THREAD();
    (this->*handler)();
  });
}

void OfferWallRequests::addObserversForOffers() {
  // Clearing first keeps one registration per name when this is called again. With two, a single
  // reply would run the handler twice and take two names off the queue. The other groups are
  // cleared first too.
  offersGroup_.clear();
  observe(offersGroup_, names::kOffersDataOk, &OfferWallRequests::getAvailableOffersSelector);
  // A reply without data is handled like an error: the host hears of a failed list, not of an
  // empty one.
  for (const char16_t* name :
       {names::kAvailableOffersError, names::kOffersDataNoData, names::kOffersDataError})
    observe(offersGroup_, name, &OfferWallRequests::getAvailableOffersSelectorInternetError);
}
void OfferWallRequests::removeObserversForOffers() {
  offersGroup_.clear();
}
void OfferWallRequests::addObserversForUserApps() {
  appsGroup_.clear();
  observe(appsGroup_, names::kAppsDataOk, &OfferWallRequests::getAvailableAppsSelector);
  for (const char16_t* name : {names::kAppsDataError, names::kAppsDataNoData})
    observe(appsGroup_, name, &OfferWallRequests::getAvailableAppsSelectorInternetError);
}
void OfferWallRequests::RemoveObserversForUserApps() {
  appsGroup_.clear();
}
void OfferWallRequests::addObserversForUserStatus() {
  statusGroup_.clear();
  observe(statusGroup_, names::kUserOfferStatusOk,
          &OfferWallRequests::getAvailableUserOffersSelector);
  for (const char16_t* name : {names::kUserOfferStatusError, names::kUserOfferStatusNoData})
    observe(statusGroup_, name, &OfferWallRequests::getAvailableUserOffersSelectorInternetError);
}
void OfferWallRequests::removeObserversForUserStatus() {
  statusGroup_.clear();
}
void OfferWallRequests::addObserversForVideoItems() {
  videosGroup_.clear();
  observe(videosGroup_, names::kAllVideoItemsOk, &OfferWallRequests::getAllVideoItemSelector);
  observe(videosGroup_, names::kAllVideoItemsNoData, &OfferWallRequests::getAllVideoInternetError);
}
void OfferWallRequests::removeObserverForVideoItems() {
  videosGroup_.clear();
}
void OfferWallRequests::addObserversForVideoIcon() {
  videoIconGroup_.clear();
  // This group stays registered after an icon arrives, so later icons are reported too, until it
  // is removed.
  observe(videoIconGroup_, names::kAppIconOk, &OfferWallRequests::getVideoIconSelector);
}
void OfferWallRequests::removeObserversForVideoIcon() {
  videoIconGroup_.clear();
}
void OfferWallRequests::addAppStoreClickObservers() {
  clickGroup_.clear();
  observe(clickGroup_, names::kAppStoreClickOk, &OfferWallRequests::getAppStoreResponse);
  observe(clickGroup_, names::kAppStoreClickError, &OfferWallRequests::getAppStoreErrorResponse);
  observe(clickGroup_, names::kAppStoreClickNoData,
          &OfferWallRequests::getAppStoreInternetErrorResponse);
}
void OfferWallRequests::RemoveAppStoreClickObservers() {
  clickGroup_.clear();
}

void OfferWallRequests::dropObservers() {
  // Leaves calls_ as it is. With no observers left, no reply reaches listOutcome, so the queue
  // stands still until a new call is made.
  for (platform::ObserverGroup* group :
       {&offersGroup_, &appsGroup_, &statusGroup_, &videosGroup_, &videoIconGroup_, &clickGroup_})
    group->clear();
}

// ---- Outcomes

void OfferWallRequests::listOutcome(OfferWallTab::Kind kind, bool arrived) {
  // Videos never move the queue on. After a success their observers stay, so a later video reply
  // is still heard; a failure removes them.
  if (kind == OfferWallTab::kVideos) {
    if (!arrived) removeObserverForVideoItems();
  } else {
    // Runs for failures too, so one failed list does not hold up those behind it. With Offers and
    // Status waiting, an Applications error sends the Offers request and leaves Status in the
    // queue.
    makeNextWebserviceCall();
    if (kind == OfferWallTab::kApps) RemoveObserversForUserApps();
    if (kind == OfferWallTab::kOffers) removeObserversForOffers();
    if (kind == OfferWallTab::kStatus) removeObserversForUserStatus();
  }
  // The host comes last: if it asks for the same list again from inside this call, the observers
  // it adds are not wiped by the removal above.
  if (arrived)
    host_.listArrived(kind);
  else
    host_.listFailed(kind);
}

// observe takes handlers without arguments, so each of these small methods fixes one kind and one
// result for listOutcome.
void OfferWallRequests::getAvailableAppsSelector() {
  listOutcome(OfferWallTab::kApps, true);
}
void OfferWallRequests::getAvailableOffersSelector() {
  listOutcome(OfferWallTab::kOffers, true);
}
void OfferWallRequests::getAvailableUserOffersSelector() {
  listOutcome(OfferWallTab::kStatus, true);
}
void OfferWallRequests::getAllVideoItemSelector() {
  listOutcome(OfferWallTab::kVideos, true);
}
void OfferWallRequests::getAvailableAppsSelectorInternetError() {
  listOutcome(OfferWallTab::kApps, false);
}
void OfferWallRequests::getAvailableOffersSelectorInternetError() {
  listOutcome(OfferWallTab::kOffers, false);
}
void OfferWallRequests::getAvailableUserOffersSelectorInternetError() {
  listOutcome(OfferWallTab::kStatus, false);
}
void OfferWallRequests::getAllVideoInternetError() {
  listOutcome(OfferWallTab::kVideos, false);
}

void OfferWallRequests::getVideoIconSelector() {
  host_.videoIconArrived();
}

void OfferWallRequests::getAppStoreResponse() {
  // Removed before the host is told, so the host may report another click from its callback and
  // keep the new observers.
  RemoveAppStoreClickObservers();
  host_.appStoreClickReported();
}
void OfferWallRequests::getAppStoreErrorResponse() {
  // A failed click report, like one without data, only ends the listening; the host is not told.
  RemoveAppStoreClickObservers();
}
void OfferWallRequests::getAppStoreInternetErrorResponse() {
  RemoveAppStoreClickObservers();
}

}  // namespace ombrix
