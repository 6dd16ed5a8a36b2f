/*
 * Keeps the latest model of each reply kind in a slot of one shared object. A reply element comes
 * in as a pointer, a model is built from it, and the slot then holds that model for readers. What
 * null or empty input does differs by slot: some are cleared, some keep their model, and the
 * purchase slot is filled regardless. Order counts in two places: banner networks must be cached
 * before the ad order, and the next-page flag must be set before that page of scores arrives.
 */
#include "VazavuDeruded/Models/RUVModelController.h"

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"

namespace ombrix {

namespace {

using platform::Dictionary;

// The static is local to the function, so the slot exists at the first call whatever the order of
// static initialization.
std::unique_ptr<RUVModelController>& sharedModelControllerSlot() {
  static std::unique_ptr<RUVModelController> controller;
  return controller;
}

bool modelsNonEmpty(const Dictionary* info) {
  return info && !info->empty();
}

// Replace: the old model goes first; a new one only when the condition holds.
template <class Model, class Make>
void modelsReplace(std::shared_ptr<Model>& slot, bool condition, Make make) {
  // Clearing first means that null input also drops the old model. The callers' lambdas
  // dereference info, so make may run only when the condition has ruled out null.
  slot.reset();
  if (condition) slot = std::make_shared<Model>(make());
}

}  // namespace

RUVModelController& RUVModelController::sharedInstance() {
  auto& slot = sharedModelControllerSlot();
  if (!slot) slot = std::make_unique<RUVModelController>();
  return *slot;
}

// Destroys the controller, so references from an earlier sharedInstance() must not be used
// afterwards. Shared pointers taken from it stay valid.
void RUVModelController::resetSharedInstanceForTesting() {
  sharedModelControllerSlot().reset();
}

RUVModelController::RUVModelController() : account_(std::make_shared<RUVUserAccount>()) {
  RUVLog::logWithLevel(4, "Custom Init of  RUV Model Controller");
}

// Null keeps the earlier model, unlike the slots that go through modelsReplace; an empty element
// still builds a new one.
void RUVModelController::cacheConnectReturnObjectWithInfo(const Dictionary* info) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (info) connect_ = std::make_shared<RUVConnectReturn>(RUVConnectReturn::initWithInfo(*info));
}

void RUVModelController::cacheUserAccountObjectWithInfo(const Dictionary* info) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (!info) return;
  if (account_) {
    // Changes the object that readers already hold, so they see new points without fetching the
    // account again.
    account_->updateWithInfo(*info);
  } else {
    account_ = std::make_shared<RUVUserAccount>(*info);
  }
}

void RUVModelController::initScoresAndFilterInfoWithPersistedData() {
  scoresAndFilterInfo_ = std::make_shared<RUVscoresAndFilterInfoReturn>();
}

void RUVModelController::cacheScoresAndFilterInfo(const Dictionary* info) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (!info) return;
  // Keeps a copy of the raw element beside the model, for getScoreAndFilterInfoDict.
  scoreAndFilterInfoDict_ = *info;
  // The device sent the fill to an object that might not exist yet: make it.
  if (!scoresAndFilterInfo_)
    scoresAndFilterInfo_ = std::make_shared<RUVscoresAndFilterInfoReturn>();
  // Refills the same object and also writes the user defaults, so the effect outlasts this
  // controller.
  scoresAndFilterInfo_->setWithInfo(*info);
}

void RUVModelController::cacheRezizaAdWithInfo(const Dictionary* info) {
  modelsReplace(rezizaAd_, info != nullptr, [&] { return RUVRezizaAd::initWithInfo(*info); });
}

// Sorts networks by "AdFormat": 1 is full page, anything else a banner. An array with formats 1,
// 0, 0 adds one full-page network and replaces the banner list with the other two. Null or empty
// input leaves both lists alone.
void RUVModelController::cacheAdNetworkArrayWithInfo(const Dictionary* info) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (!modelsNonEmpty(info)) return;
  RUVAdNetworkList banners;
  const platform::Value& networks = info->get(platform::Value(u"AdNetworkClass"));
  const bool single = networks.isDictionary();
  ruvForEachItem(networks, [&](const Dictionary& item) {
    auto network = std::make_shared<RUVAdNetwork>(RUVAdNetwork::initWithInfo(item));
    if (ruvNumber(item, u"AdFormat") == RUVAdNetwork::kFullPageFormat) {
      // A lone full-page network replaces the list, while those from an array are added to what it
      // already holds.
      if (single) fullPageAdNetworks_.clear();
      fullPageAdNetworks_.push_back(std::move(network));
    } else {
      // Must run before the move below, which leaves the local pointer null.
      updateAdNetworkCredentials(*network);
      banners.push_back(std::move(network));
    }
  });
  // A reply with no banner keeps the banners cached earlier.
  if (!banners.empty()) setAdNetworkArray(std::move(banners));
}

RUVAdNetworkList RUVModelController::defaultAdProvidersInfo() {
  return {std::make_shared<RUVAdNetwork>(RUVAdNetwork::rezizaProvider())};
}

// An id that is already filled in is never the trigger for a default, and networks with other
// names pass unchanged.
void RUVModelController::updateAdNetworkCredentials(RUVAdNetwork& network) {
  const platform::String name = ruvDescribePlain(network.adLibraryName);
  RUVLog::logWithLevel(4, "Updagint the Ad-Networks Credentials of: %@", name);
  if (name == u"calyx") {
    // The two ids go as a pair: an empty first id replaces both.
    if (network.AdNetworkGameID1.empty()) {
      network.AdNetworkGameID1 = u"testpublisher";
      network.AdNetworkGameID2 = u"area";
    }
  } else if (name == u"zorvo") {
    // Here each id is judged alone: with an empty first id and "77" as the second, only the first
    // gets a default.
    if (network.AdNetworkGameID1.empty()) {
      network.AdNetworkGameID1 = u"40718263";
      network.hasAdNetworkGameID1 = true;
    }
    if (network.AdNetworkGameID2.empty()) {
      network.AdNetworkGameID2 = u"581094736";
      network.hasAdNetworkGameID2 = true;
    }
  }
}

// The banner count is taken at this moment; changing the banner list later does not adjust an
// order already cached.
void RUVModelController::cacheAdOrderDataObj(const Dictionary* info) {
  if (modelsNonEmpty(info))
    adOrder_ = std::make_shared<AdOrderData>(AdOrderData::initWithInfo(*info, adNetworks_.size()));
}

void RUVModelController::cachePictureInfo(const Dictionary* info) {
  modelsReplace(picture_, modelsNonEmpty(info),
                [&] { return RUVRezizaPicture::initWithInfo(*info); });
}

void RUVModelController::cacheQuoteInfo(const Dictionary* info) {
  modelsReplace(quote_, modelsNonEmpty(info), [&] { return RUVRezizaQuote::initWithInfo(*info); });
}

// Null clears the outcome, while an empty element builds one with default fields.
void RUVModelController::setHighScoresData(const Dictionary* info) {
  modelsReplace(submitHighScore_, info != nullptr,
                [&] { return RUVSubmitHighScoreReturn::initWithInfo(*info); });
}

// Replaces the whole outcome, so no rank or tickets of an earlier submission remain beside the
// message.
void RUVModelController::setHighScoreErrorValue(platform::String message) {
  submitHighScore_ = std::make_shared<RUVSubmitHighScoreReturn>(
      RUVSubmitHighScoreReturn::initWithErrorStr(std::move(message)));
}

void RUVModelController::cacheUserBestScores(const Dictionary* info) {
  modelsReplace(userBestScore_, modelsNonEmpty(info),
                [&] { return RUVHighScoreReturn::initWithInfo(*info); });
}

// With 25 rows cached and the next-page flag set, 25 new rows extend the same vector to 50, which
// readers holding it see too. Without the flag a new vector starts, and earlier readers keep the
// old one.
void RUVModelController::cacheHighScores(const Dictionary* info) {
  OMBRIX_CHECK_THREAD(threadChecker_);
  if (!moreHighScore_ || !highScores_) {
    releaseHighScoresObject();
    highScores_ = std::make_shared<std::vector<RUVHighScoreReturn>>();
  }
  // The flag serves one call. It is cleared before the empty check, so an empty page uses it up as
  // well.
  moreHighScore_ = false;
  if (!modelsNonEmpty(info)) return;
  const platform::Value& rows = info->get(platform::Value(u"HighScoreClass"));
  if (rows.isArray()) {
    ruvForEachItem(rows, [&](const Dictionary& row) {
      highScores_->push_back(RUVHighScoreReturn::initWithInfo(row));
    });
  } else {
    static const Dictionary kNoRow;
    // A single row arrives as a dictionary instead of an array. Anything else in a non-empty
    // element adds a row of default values.
    highScores_->push_back(
        RUVHighScoreReturn::initWithInfo(rows.isDictionary() ? rows.dictionary() : kNoRow));
  }
}

// Also clears the next-page flag, so the next cached page starts a new board.
void RUVModelController::releaseHighScoresObject() {
  if (highScores_) {
    RUVLog::logWithLevel(4, " Release memory of rezizaHighScore Object");
    RUVLog::logWithLevel(4, "removing %d objects", static_cast<int32_t>(highScores_->size()));
    highScores_.reset();
  }
  moreHighScore_ = false;
}

// There is no paging here: each non-null element starts a new list, and null keeps the old one.
void RUVModelController::cacheHighScoresdatabychallenge(const Dictionary* info) {
  if (!info) return;
  challengeScores_ = std::make_shared<std::vector<RUVHighScoreByChallengeReturn>>();
  ruvForEachItem(info->get(platform::Value(u"HighScoreClass")), [&](const Dictionary& row) {
    challengeScores_->push_back(RUVHighScoreByChallengeReturn::initWithInfo(row));
  });
}

void RUVModelController::cacheHighScoresImage(const Dictionary* info) {
  modelsReplace(highScoreImage_, info != nullptr,
                [&] { return RUVHighScoreImageReturn::initWithInfo(*info); });
}

void RUVModelController::setIconsData(platform::String icon, platform::String advertiserAppId) {
  // The app id is the key and the icon the value, the reverse of the parameter order. Entries for
  // different apps collect in one dictionary.
  icons_.set(std::move(advertiserAppId), std::move(icon));
}

// Null and empty both clear the slot. It is already empty while the new array is built, which
// matters to code reaching it through the controller passed in.
void RUVModelController::cacheAllVGStoreArray(const Dictionary* info) {
  modelsReplace(allStore_, modelsNonEmpty(info),
                [&] { return RUVVGStoreArray::initWithInfo(*info, kRUVStoreTabAll, this); });
}

void RUVModelController::cachePurchasedVGStoreArray(const Dictionary* info) {
  modelsReplace(purchasedStore_, modelsNonEmpty(info),
                [&] { return RUVVGStoreArray::initWithInfo(*info, kRUVStoreTabPurchased, this); });
}

void RUVModelController::cachePendingVGStoreArray(const Dictionary* info) {
  modelsReplace(pendingStore_, modelsNonEmpty(info),
                [&] { return RUVVGStoreArray::initWithInfo(*info, kRUVStoreTabPending, this); });
}

// An empty element still builds a video array; only null leaves the slot empty.
void RUVModelController::cacheAllVideoArray(const Dictionary* info) {
  modelsReplace(videos_, info != nullptr, [&] { return RUVVideoArray::initWithInfo(*info); });
}

void RUVModelController::cacheAppInfoObj(const Dictionary* info) {
  modelsReplace(appInfo_, modelsNonEmpty(info), [&] { return RUVAppInfo::initWithInfo(*info); });
}

void RUVModelController::cacheAvailableOffersInfo(const Dictionary* info) {
  modelsReplace(offers_, info != nullptr,
                [&] { return RUVAvailableOffersInfoReturn::initWithInfo(*info); });
}

void RUVModelController::cacheUserOfferStatusObj(const Dictionary* info) {
  modelsReplace(offerStatus_, modelsNonEmpty(info),
                [&] { return RUVUserOfferStatus::initWithInfo(*info); });
}

// Always leaves a model, even for null, so after this call readers find a purchase result with
// default fields rather than a null pointer.
void RUVModelController::cacheVGPurchaseReturnObj(const Dictionary* info) {
  static const Dictionary kNoReply;
  purchase_ = std::make_shared<RUVVGPurchaseReturn>(
      RUVVGPurchaseReturn::initWithInfo(info ? *info : kNoReply));
}

}  // namespace ombrix
