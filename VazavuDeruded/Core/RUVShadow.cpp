/*
 * Holds the offer SDK's central state: the app's credentials, the parameters sent with requests
 * and the progress of the ad order. loadDataFromDelegate copies the host's answers in;
 * genericParameters joins them with a fresh timestamp and key, and the forwarders hand the result
 * to the web service object. Ad order replies come back as notifications and move the state from
 * none or waiting to arrived, which releases a preload asked for too early. Banner and full-page
 * calls go on to the installed mediation. Credentials must be loaded before a request, since an
 * unset one cuts the parameters short.
 */
#include "VazavuDeruded/Core/RUVShadow.h"

#include <cmath>

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/Database/SqliteController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/net/Md5.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

namespace {

// Never destroyed: the core must not be torn down at exit after the statics it reaches.
std::unique_ptr<RUVShadow>& sharedShadowSlot() {
  static auto* shadow = new std::unique_ptr<RUVShadow>();
  return *shadow;
}

// The fraction is dropped, so 1000.9 gives 1000; connect keys are stamped in these whole seconds.
int64_t shadowWholeSecondsNow() {
  return static_cast<int64_t>(std::floor(platform::Clock::shared().now()));
}

// Unset and empty count alike as missing here, whereas genericParameters stops only at an unset
// text.
bool shadowHasText(const std::optional<platform::String>& text) {
  return text && !text->empty();
}

// Only A to Z change: "AbÉ1" becomes "abÉ1". The result is hashed into the connect key, so
// lowering more letters would change the key of a password that contains them.
platform::String shadowLowered(platform::StringView text) {
  platform::String out(text);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

}  // namespace

// The slot is filled only after the constructor has returned, so nothing the constructor calls may
// come back here: it would find the slot still empty and build a second core.
RUVShadow& RUVShadow::sharedInstance() {
  auto& slot = sharedShadowSlot();
  if (!slot) slot = std::make_unique<RUVShadow>();
  return *slot;
}

void RUVShadow::resetSharedInstanceForTesting() {
  sharedShadowSlot().reset();
}

// Screen services and mediation should be installed before the first sharedInstance() call: the
// download queue is taken from the services once, here, and only the mediation in place now gets
// its registry initialized. The observers are added before an order can be requested, so that its
// reply is heard.
RUVShadow::RUVShadow()
    : timeStamp_(shadowWholeSecondsNow()),
      webServiceCntlObj_(std::make_unique<RUVWebServiceInterface>()) {
  RUVAdMediation::shared().initialize();
  addObservers();
  SqliteController::sharedInstance();
  vgController_ = RUVScreenServices::shared().makeDownloadQueue();
  LocalPurchasedItems::sharedInstance();
}

RUVShadow::~RUVShadow() {
  adOrderObservers_.clear();  // first: the replies drive the mediation torn down below
  // The alert was given this object as its delegate and may outlive it. The comparison leaves
  // alone a delegate that was set by someone else in the meantime.
  if (auto alert = startUpAlert_.lock(); alert && alert->delegate() == this)
    alert->setDelegate(nullptr);
  // The full-page network is torn down only if a controller was made here; the banner registry is
  // emptied in either case.
  if (fullPageAdControllerObj_) {
    RUVAdMediation::shared().destroyFullPageAds();
    fullPageAdControllerObj_.reset();
  }
  RUVAdMediation::shared().destroy();
}

SqliteController& RUVShadow::sqliteControllerObj() {
  return SqliteController::sharedInstance();
}

LocalPurchasedItems& RUVShadow::localPurchasedItemController() {
  return LocalPurchasedItems::sharedInstance();
}

// Null is allowed: loadDataFromDelegate then logs and returns, and shown ads are reported to
// nobody. Setting a delegate loads nothing by itself.
void RUVShadow::setAppDelegate(VazavuDerudedDelegate* delegate) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  appDelegate_ = delegate;
}

// While set, these values replace the real device's in deviceFields; nullopt brings the real
// device back.
void RUVShadow::setTestParametres(std::optional<platform::Dictionary> parameters) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  testParameters_ = std::move(parameters);
}

// Copies the host's answers in a fixed order. A missing app ID or password ends the load, and the
// fields after it keep what they held. A delegate method that gives no answer also leaves the
// earlier value, so a repeated load can complete a first one.
void RUVShadow::loadDataFromDelegate() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVLog::logWithLevel(4, "RUV Going to get the data from Delegate");
  if (!appDelegate_) {
    RUVLog::logWithLevel(2, "There is no App Delegate protocol assigned.");
    return;
  }
  if (auto id = appDelegate_->appID()) appID_ = std::move(id);
  if (!shadowHasText(appID_)) {
    RUVLog::logWithLevel(2, "There is no App ID.");
    return;
  }
  if (auto password = appDelegate_->appPassword()) appPassword_ = std::move(password);
  if (!shadowHasText(appPassword_)) {
    RUVLog::logWithLevel(2, "There is no App Password.");
    return;
  }
  if (auto version = appDelegate_->appVersion()) appVersion_ = std::move(version);
  // The answer is nested: no answer keeps the present color, while an answer that holds no color
  // means clear.
  if (auto color = appDelegate_->adsBackGroundColor())
    adsBackGroundColor_ = color->value_or(platform::Color::clear());
  if (auto location = appDelegate_->coreLocation()) coreLocation_ = location;
  // A missing version gets a default instead of ending the load. Left unset, it would make
  // genericParameters stop before the connect key.
  if (!shadowHasText(appVersion_)) {
    RUVLog::logWithLevel(2, "There is no App Version.");
    appVersion_ = u"1.0";
    RUVLog::logWithLevel(2, "PICKED DEFAULT APP VERSION");
  }

  // Cleared first, so that a code from an earlier load does not linger when neither source below
  // gives one.
  tallyMediaApplicationCode_.clear();
  RUVLog::logWithLevel(4, "TALLY: Pick Logic");
  const platform::String stored =
      platform::UserDefaults::standardUserDefaults().stringForKey(kTallyAppIdKey);
  // A stored code wins over the delegate, which is then not asked at all.
  if (!stored.empty()) {
    RUVLog::logWithLevel(4, "TALLY: Getting the Application Id from iPhone Cache =%@", stored);
    tallyMediaApplicationCode_ = stored;
    return;
  }
  if (auto answer = appDelegate_->tallyMediaAppId()) {
    tallyMediaApplicationCode_ = answer->value_or(platform::String());
    RUVLog::logWithLevel(4, "TALLY: Getting the Application Id from Interface =%@",
                         answer->value_or(u"(null)"));
  }
  if (tallyMediaApplicationCode_.empty())
    RUVLog::logWithLevel(3, "TALLY: No Tally Media application code was provided.");
}

// Hashes the UTF-8 bytes, not the UTF-16 units, and answers the digest as hex text.
platform::String RUVShadow::md5sum(platform::StringView text) {
  return platform::fromUtf8(platform::md5Hex(platform::toUtf8(text)));
}

// Test parameters replace all three fields together: a key they lack is not filled in from the
// real device.
RUVShadow::DeviceFields RUVShadow::deviceFields() const {
  if (testParameters_) {
    return {testParameters_->get(platform::Value(u"identifier")),
            testParameters_->get(platform::Value(u"model")),
            testParameters_->get(platform::Value(u"systemVersion"))};
  }
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  return {device.uniqueIdentifier, device.model, device.systemVersion};
}

void RUVShadow::generateConnectKey() {
  // An identifier that is not a string, such as a number among the test parameters, is used
  // through its description.
  const platform::Value identifier = deviceFields().identifier;
  generateConnectKey(identifier.isString() ? identifier.string() : identifier.description());
}

void RUVShadow::generateConnectKey(const platform::String& deviceTag) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  // Each key gets a later timestamp than the one before, even within one second or after the clock
  // was set back. With timeStamp_ at 1000 and the clock at 1000 the key is stamped 1001; if the
  // clock then reads 990, the next is stamped 1002.
  int64_t now = shadowWholeSecondsNow();
  if (timeStamp_ >= now) now = timeStamp_ + 1;
  timeStamp_ = now;
  RUVLog::logWithLevel(4, "THE DEVICE ID IN TEST is %@", deviceTag);
  // The parts are joined without separators, and only the password is lowered: password "AbC",
  // timestamp 1001 and tag "X9" give "abc1001X9", which is then hashed.
  const platform::String keyText = shadowLowered(appPassword_.value_or(platform::String())) +
                                   platform::fromUtf8(std::to_string(timeStamp_)) + deviceTag;
  connectKey_ = md5sum(keyText);
}

// Not a plain getter: each call moves timeStamp_ on and replaces connectKey_, so a dictionary
// should serve one request.
platform::Dictionary RUVShadow::genericParameters() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  const DeviceFields device = deviceFields();
  const platform::String deviceTag =
      device.identifier.isString() ? device.identifier.string() : device.identifier.description();
  RUVLog::logWithLevel(4, "THE DEVICE ID is %@", deviceTag);
  // Must come before the value list, which copies connectKey_ and timeStamp_; built earlier, the
  // list would carry the previous pair.
  generateConnectKey(deviceTag);

  const auto optionalValue = [](const std::optional<platform::String>& text) {
    return text ? platform::Value(*text) : platform::Value();
  };
  // Value i belongs to key i of kKeys, so the two lists must keep the same order and length.
  const platform::Value values[] = {
      device.identifier,
      device.model,
      device.systemVersion,
      optionalValue(appID_),
      optionalValue(appVersion_),
      platform::Value(kConnectLibraryVersion),
      platform::Value(connectKey_),
      platform::Value(static_cast<long long>(timeStamp_)),
  };
  static const char16_t* const kKeys[] = {
      u"DeviceTag",  u"DeviceType", u"DeviceOSVersion",
      u"AppID",      u"AppVersion", u"ConnectLibraryVersion",
      u"ConnectKey", u"Timestamp",
  };
  platform::Dictionary parameters;
  // Built as a list that a missing value ends: every later key is left out.
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    // With no app version, for example, only DeviceTag, DeviceType, DeviceOSVersion and AppID are
    // sent, and ConnectKey and Timestamp are lost as well. An empty string is a value and does not
    // end the list.
    if (values[i].isAbsent() || values[i].isNull()) break;
    parameters.set(platform::Value(kKeys[i]), values[i]);
  }
  return parameters;
}

void RUVShadow::connect() {
  webServiceCntlObj_->connectWithParam(genericParameters());
}

void RUVShadow::getScoreAndFilterInfo() {
  webServiceCntlObj_->ShowScoreAndFilterInfoWithParam(genericParameters());
}

void RUVShadow::alertViewClickedButtonAtIndex(platform::AlertView& /*alert*/, int32_t buttonIndex) {
  // Index 1 stands for the OK button of showAcquiredItemAlert; any other index leaves the store
  // closed.
  if (buttonIndex != 1) return;
  std::shared_ptr<RUVStoreScreen> store = VazavuDeruded::GetVirtualGoodsView();
  const auto windows = platform::Application::shared().windows();
  // The store goes into the first window; without a store or a window the tap does nothing.
  if (store && !windows.empty()) windows.front()->addSubview(store);
}

void RUVShadow::showAcquiredItemAlert(const platform::String& itemName) {
  auto alert = std::make_shared<platform::AlertView>(
      platform::String(),
      platform::format("You have successfully acquired item %@. Would you like to download it now?",
                       itemName),
      this, u"Cancel", std::vector<platform::String>{u"OK"});
  // Kept so that the destructor can detach itself as delegate; it takes lock() to reach the alert,
  // so this does not keep it alive.
  startUpAlert_ = alert;
  alert->show();
}

// ---- Ad order

void RUVShadow::getAdOrder() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  {
    platform::MutexLock lock(adOrderMutex_);
    // A waiting state does not stop the request: it means that an event id is parked, not that an
    // order is on its way. Only adOrderFetching_ tells that, and either reply handler clears it.
    if (getAdOrderState_ == kAdOrderArrived || adOrderFetching_) return;
    adOrderFetching_ = true;
  }
  // Sent after the lock is released, because the reply handlers take the same lock and a reply
  // could come during this call.
  webServiceCntlObj_->getAdOrderWithParam(genericParameters());
}

void RUVShadow::addObservers() {
  // The handlers hold a bare this, so the group must be emptied before the object goes, as the
  // destructor does.
  adOrderObservers_.add(RUVServiceNotificationNames::kAdOrderOk,
                        [this](const platform::Notification&) { handleAdOrderSuccess(); });
  adOrderObservers_.add(RUVServiceNotificationNames::kAdOrderError,
                        [this](const platform::Notification&) { handleAdOrderFailure(); });
}

void RUVShadow::removeObservers() {
  adOrderObservers_.clear();
}

void RUVShadow::handleAdOrderSuccess() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVLog::logWithLevel(4, "adOrder returned with SUCCESS and tested PreLoad");
  // Observing ends with the first success, but goes on after a failure so that a retry's reply is
  // still heard.
  removeObservers();
  // Cleared before the pending preload runs, since preLoadAdWithEvent asks for the order again
  // while this flag is set.
  adOrderError_ = false;
  if (getAdOrderState_ == kAdOrderWaiting) {
    RUVLog::logWithLevel(4, "Pending Prelaod Called");
    // Set before the call below, which would otherwise find the state still waiting and preload
    // nothing.
    getAdOrderState_ = kAdOrderArrived;
    preLoadAdWithEvent(tempPreLoadEventId_);
  } else if (getAdOrderState_ == kAdOrderNone) {
    RUVLog::logWithLevel(4, "NO Pending Prelaod Do Nothing");
    getAdOrderState_ = kAdOrderArrived;
  }
  platform::MutexLock lock(adOrderMutex_);
  adOrderFetching_ = false;
}

void RUVShadow::handleAdOrderFailure() {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVLog::logWithLevel(4, "adOrder returned with Status = Failed");
  // The state stays as it is: a parked event id is kept and preloaded when a later attempt
  // succeeds. The flag makes the next preLoadAdWithEvent or showAdBox ask again; nothing is
  // retried from here.
  adOrderError_ = true;
  platform::MutexLock lock(adOrderMutex_);
  adOrderFetching_ = false;
}

void RUVShadow::preLoadAdWithEvent(int32_t eventID) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVAdMediation& mediation = RUVAdMediation::shared();
  // Done whatever the order's state, so the event has a slot and a view to show even before there
  // are ads to fill it.
  mediation.resetAdController(eventID);
  if (adOrderError_) {
    RUVLog::logWithLevel(4, "Attempting to re get the Ad Order Data");
    getAdOrder();
  }
  switch (getAdOrderState_) {
    case kAdOrderArrived:
      // An order without networks leaves the slot registered but not filled.
      if (!RUVModelController::sharedInstance().adNetworkArray().empty()) {
        RUVLog::logWithLevel(4, "GetAdOrder successfull so test PreLoad");
        RUVLog::logWithLevel(4, "Going to call actual Preload");
        if (auto controller = mediation.getAdController(eventID)) {
          controller->setCurrentEventID(eventID);
          controller->setCurrentAdProviderIndex(0);
          controller->preLoadAd(eventID);
        }
      }
      break;
    case kAdOrderNone:
      // Only one id is parked: if events 3 and 5 are asked for before the order arrives, 3 is
      // preloaded on arrival and 5 merely has its slot.
      tempPreLoadEventId_ = eventID;
      getAdOrderState_ = kAdOrderWaiting;
      break;
    default:
      break;  // a preload waits already: the first event id stays
  }
}

// Can be called before the order has arrived. For a new event 7, preLoadAdWithEvent registers a
// slot and, if no order has arrived and no id is parked, parks 7; the slot's view is returned at
// once. On arrival the slot is reset, but its view passes to the new controller, so the host goes
// on showing the right one.
std::shared_ptr<RUVBannerView> RUVShadow::showAdBox(int32_t eventID, const platform::Rect& rect) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  RUVAdMediation& mediation = RUVAdMediation::shared();
  std::shared_ptr<RUVBannerController> controller = mediation.getAdController(eventID);
  if (!controller) {
    preLoadAdWithEvent(eventID);
    controller = mediation.getAdController(eventID);
  } else if (adOrderError_) {
    // Needed only for a slot that exists already; in the branch above preLoadAdWithEvent does the
    // same retry.
    getAdOrder();
  }
  if (!controller) return nullptr;
  std::shared_ptr<RUVBannerView> view = controller->broadcastAd(eventID);
  if (view) {
    view->setUserInteractionEnabled(true);
    view->setFrame(rect);
  }
  // The flag goes on the view the controller holds, which a subclass's broadcastAd need not have
  // returned.
  if (auto slotView = controller->iRUVAdView()) slotView->setCanRotateFlagAndReturn();
  controller->areAdsRotating();
  return view;
}

void RUVShadow::showFullPageAd() {
  RUVLog::logWithLevel(4, "RUVShadow: showFulPageAd called");
  // Without an arrived order the host gets the failure notification with a text as its object; no
  // order is requested from here.
  if (getAdOrderState_ == kAdOrderArrived) {
    handleShowFullAdRequest();
    return;
  }
  platform::NotificationCenter::defaultCenter().postNotification(
      RUVFullPageAds::kFailureNotification,
      std::make_shared<platform::Value>(platform::String(u"Ad Order data is not returned Yet")));
}

void RUVShadow::handleShowFullAdRequest() {
  RUVLog::logWithLevel(4, "RUVShadow: handleShowFullRequest Called");
  // Must run first: it makes the controller that the next line uses without a null check.
  handleFullPageAdRequests();
  fullPageAdControllerObj_->showFullScreenAd();
}

// The controller is made once and kept, so a mediation installed later does not replace it. Its
// networks are initialized on each call once the order has arrived; before that, the call only
// requests the order.
void RUVShadow::handleFullPageAdRequests() {
  if (!fullPageAdControllerObj_)
    fullPageAdControllerObj_ = RUVAdMediation::shared().makeFullPageAdsController();
  if (getAdOrderState_ == kAdOrderArrived)
    fullPageAdControllerObj_->initFullScreenAdNetworks();
  else
    getAdOrder();
}

void RUVShadow::fullPageAdOrientation(float angle) {
  // Only these four exact values pass: 90 stays 90, while 45, 360 and -90 all become 0.
  if (angle == 0 || angle == 90 || angle == 180 || angle == 270) {
    fullPageAngle_ = angle;
  } else {
    RUVLog::logWithLevel(3,
                         "You can set angle= 0 OR 90 OR 180 OR 270, setting angle to default = 0");
    fullPageAngle_ = 0;
  }
  if (fullPageAdControllerObj_)
    fullPageAdControllerObj_->setFullPagenNetworkOrientation(fullPageAngle_);
}

void RUVShadow::adShownWithCampaignID(const platform::String& campaignID) {
  // A fresh dictionary of its own, so adding the campaign does not affect other requests.
  platform::Dictionary parameters = genericParameters();
  parameters.set(platform::Value(u"CampaignID"), platform::Value(campaignID));
  webServiceCntlObj_->adShownWithParam(std::move(parameters));
  notifyAdShownToClient(campaignID);
}

void RUVShadow::directAdShownWithCampaignID(const platform::String& campaignID) {
  // Sends no parameters, so no connect key is made and timeStamp_ does not move; the host is told
  // just as in adShownWithCampaignID.
  webServiceCntlObj_->adShownWithParam(std::nullopt);
  notifyAdShownToClient(campaignID);
}

void RUVShadow::notifyAdShownToClient(const platform::String& campaignID) {
  // The host gets its own copy.
  if (appDelegate_) appDelegate_->adShownWithCampaignID(platform::String(campaignID));
}

// ---- Forwarders

void RUVShadow::getHighScores(const platform::String& filter1, const platform::String& filter2,
                              const platform::String& filter3, const platform::String& filter4,
                              const platform::String& filter5, const platform::String& filter6,
                              int32_t days) {
  // Like the forwarders below, this builds new generic parameters for its request. Two calls
  // within the same second therefore still carry different Timestamp and ConnectKey values.
  webServiceCntlObj_->getHighScoresWithParam(genericParameters(), filter1, filter2, filter3,
                                             filter4, filter5, filter6, days);
}
void RUVShadow::showSubmitHighScores(const RUVWebServiceInterface::SubmitHighScore& score) {
  webServiceCntlObj_->submitHighScoresWithParam(genericParameters(), score);
}
void RUVShadow::ShowHighScoresPanelByChallenge(int32_t days, const platform::String& challengeID) {
  webServiceCntlObj_->ShowHighScoresPanelByChallengeWithParam(genericParameters(), days,
                                                              challengeID);
}
void RUVShadow::getHighScoresImage(const platform::String& highScoreID) {
  webServiceCntlObj_->ShowHighScoresImageWithParam(genericParameters(), highScoreID);
}
void RUVShadow::getPicture() {
  webServiceCntlObj_->getPictureWithParam(genericParameters());
}
void RUVShadow::getQuote() {
  webServiceCntlObj_->getQuoteWithParam(genericParameters());
}
void RUVShadow::getAllVGStoreItems() {
  webServiceCntlObj_->GetAllVGStoreItems(genericParameters());
}
void RUVShadow::getPurcahsedVGStoreItems() {
  webServiceCntlObj_->GetPurchasedVGStoreItems(genericParameters());
}
void RUVShadow::getPendingVGStoreItems() {
  webServiceCntlObj_->GetPendingVGStoreItems(genericParameters());
}
void RUVShadow::getAllPurcahsedVGStoreItems() {
  // Differs from getPurcahsedVGStoreItems in using the request that also takes a count, here a
  // fixed one.
  webServiceCntlObj_->GetPurchasedVGStoreItemsWithAllItems(genericParameters(), kAllPurchasedCount);
}
void RUVShadow::GetOffersForPublisherCurrency(const platform::String& publisherUserID) {
  webServiceCntlObj_->getOffers(genericParameters(), publisherUserID);
}
void RUVShadow::GetOffersDataWithType(const platform::String& publisherUserID, int32_t type) {
  webServiceCntlObj_->getOffersDataWithPublisherIDWithType(genericParameters(), publisherUserID,
                                                           type);
}
void RUVShadow::GetAppsDataWithType(const platform::String& publisherUserID, int32_t type) {
  webServiceCntlObj_->getAppsDataWithPublisherIDWithType(genericParameters(), publisherUserID,
                                                         type);
}
void RUVShadow::GetOffersDataWithTypeWithVGStoreItemID(int32_t type,
                                                       const platform::String& itemID) {
  RUVLog::logWithLevel(4, "in Shadow Call VG Store Item");
  webServiceCntlObj_->getOffersDataWithTypeWithVGStoreItemID(genericParameters(), type, itemID);
}
void RUVShadow::GetAppsDataWithTypeWithVGStoreItemID(int32_t type, const platform::String& itemID) {
  webServiceCntlObj_->getAppsDataWithTypeWithVGStoreItemID(genericParameters(), type, itemID);
}
void RUVShadow::getAllVideoItemswithPublisherID(const platform::String& publisherUserID) {
  // Both video calls fix the type to kVideoType; they differ in whether a publisher user or a
  // store item is named.
  webServiceCntlObj_->getAllVideoItemsForOffers(genericParameters(), publisherUserID, kVideoType);
}
void RUVShadow::getAllVideoItemswithVGStoreItemID(const platform::String& itemID) {
  webServiceCntlObj_->getAllVideoItemswithVGStoreItemID(genericParameters(), itemID, kVideoType);
}
void RUVShadow::getAppDetails(const platform::String& advertiserAppID,
                              std::shared_ptr<void> classObject) {
  // The caller's share of classObject is moved on to the web service object; none is kept here.
  webServiceCntlObj_->setAppInfoObject(genericParameters(), advertiserAppID,
                                       std::move(classObject));
}
void RUVShadow::SubmitAppStoreClick(const platform::String& advertiserAppID,
                                    const platform::String& publisherUserRecordID) {
  webServiceCntlObj_->SubmitAppStoreClick(genericParameters(), advertiserAppID,
                                          publisherUserRecordID);
}
void RUVShadow::SubmitOfferClick(const platform::String& cachedOfferID,
                                 const platform::String& publisherUserRecordID) {
  webServiceCntlObj_->submitOfferClick(genericParameters(), cachedOfferID, publisherUserRecordID);
}
void RUVShadow::getUserOfferStatus(const std::optional<platform::String>& publisherUserID) {
  // An unset user id is passed on as unset, not turned into an empty string.
  webServiceCntlObj_->getUserOfferStatusWithParam(genericParameters(), publisherUserID);
}
void RUVShadow::GetUserOfferStatusForVGStoreItem(const platform::String& itemID) {
  webServiceCntlObj_->getUserOfferStatusForVGStoreItemIDWithParam(genericParameters(), itemID);
}
void RUVShadow::getAppIcon(const platform::String& advertiserAppID) {
  webServiceCntlObj_->getAppIcon(genericParameters(), advertiserAppID);
}
void RUVShadow::getTokenPoints() {
  webServiceCntlObj_->sendTokenPointRequest(genericParameters());
}

}  // namespace ombrix
