/*
 * Turns the service's reply dictionaries into model objects, reading fields by key through the ruv
 * helpers. The promotion, ad and ad order models just hold values, while the connect reply and the
 * user account also have side effects: they save settings to the user defaults, and the connect
 * reply can change the application code held by RUVShadow. A default-constructed account starts
 * from the points, points ID and currency that an earlier one saved, and kTokenPointsUpdated tells
 * listeners about new points.
 */
#include "VazavuDeruded/Models/RUVConnectModels.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace {

using platform::Dictionary;
using platform::String;
using platform::StringView;

// The one store that the connect reply and the account share, so values saved by one object can be
// read by the next.
platform::UserDefaults& modelDefaults() {
  return platform::UserDefaults::standardUserDefaults();
}

}  // namespace

// ---- Promotion code

RUVSubmitPromotionCodeReturn RUVSubmitPromotionCodeReturn::initWithInfo(const Dictionary& info) {
  RUVSubmitPromotionCodeReturn model;
  // The type is tested as well as the flag: a value that is not a string leaves accepted false,
  // whatever ruvFlag makes of it.
  model.accepted = ruvPlainValue(info, u"Accepted").isString() && ruvFlag(info, u"Accepted");
  model.message = ruvText(info, u"Message");
  return model;
}

// ---- Connect

RUVConnectReturn RUVConnectReturn::initWithInfo(const Dictionary& info) {
  RUVConnectReturn model;
  model.welcomeMessage = ruvPlainValue(info, u"WelcomeMessage");
  model.welcomeMessageURL = ruvPlainValue(info, u"WelcomeMessageURL");
  model.featuredGameImage = ruvPlainValue(info, u"FeaturedGameImage");
  model.featuredGameMessage = ruvPlainValue(info, u"FeaturedGameMessage");
  model.featuredGameURL = ruvPlainValue(info, u"FeaturedGameURL");
  model.featuredGameAdImpressionID = ruvImpressionValue(info, u"FeaturedGameAdImpressionID");
  model.featuredSweepstakeImage = ruvPlainValue(info, u"FeaturedSweepstakeImage");
  model.featuredSweepstakeMessage = ruvPlainValue(info, u"FeaturedSweepstakeMessage");
  model.featuredSweepstakeURL = ruvPlainValue(info, u"FeaturedSweepstakeURL");
  model.featuredSweepstakeAdImpressionID =
      ruvImpressionValue(info, u"FeaturedSweepstakeAdImpressionID");
  model.unacceptedFriendChallenges = ruvImpressionValue(info, u"UnacceptedFriendChallenges");
  model.primaryColor = ruvText(info, u"PrimaryColor");
  model.rewardMessage = ruvText(info, u"RewardMessage");
  model.promptForCode = ruvFlag(info, u"PromptForCode");

  platform::UserDefaults& defaults = modelDefaults();
  // An empty or nil-like colour never replaces the stored one, and an equal one is not written
  // again. The second half also covers a first run, when no string is stored yet.
  if (!model.primaryColor.empty() && !ruvIsNilText(model.primaryColor) &&
      (!defaults.objectForKey(RUVUtil::kPrimaryColorKey).isString() ||
       defaults.stringForKey(RUVUtil::kPrimaryColorKey) != model.primaryColor)) {
    RUVLog::logWithLevel(4, "Updating the Color code from connect call");
    defaults.setObject(model.primaryColor, RUVUtil::kPrimaryColorKey);
  }

  const String code = ruvText(info, u"TallyApplicationCode");
  // As with the colour, a missing code changes nothing. A code that differs from the one in use is
  // handed to the core and flagged as overwritten; an equal one leaves the core alone. Either way
  // the code is saved to the defaults.
  if (!code.empty() && !ruvIsNilText(code)) {
    RUVShadow& core = RUVShadow::sharedInstance();
    if (code != core.tallyMediaApplicationCode()) {
      RUVLog::logWithLevel(
          4, "Updating the Tally Media Application code with the code given in Connect Return");
      core.setTallyMediaApplicationCode(code);
      core.setTallyMediaAppIdOverWritten(true);
    }
    defaults.setObject(code, RUVShadow::kTallyAppIdKey);
  }
  return model;
}

// Prints eleven fields in a fixed order. Format specifiers and arguments must stay in step: %@ for
// the described values, %d for the three integers. The colour, reward message and code prompt are
// not included.
String RUVConnectReturn::description() const {
  return platform::format(
      "| %@ | %@ | %@ | %@ | %@ | %d | %@ | %@ | %@ | %d | %d | ", ruvDescribePlain(welcomeMessage),
      ruvDescribePlain(welcomeMessageURL), ruvDescribePlain(featuredGameImage),
      ruvDescribePlain(featuredGameMessage), ruvDescribePlain(featuredGameURL),
      featuredGameAdImpressionID, ruvDescribePlain(featuredSweepstakeImage),
      ruvDescribePlain(featuredSweepstakeMessage), ruvDescribePlain(featuredSweepstakeURL),
      featuredSweepstakeAdImpressionID, unacceptedFriendChallenges);
}

// ---- User account

RUVUserAccount::RUVUserAccount() {
  platform::UserDefaults& defaults = modelDefaults();
  const platform::Value currency = defaults.objectForKey(kCurrencyKey);
  if (currency.isString()) {
    currencyName = currency.string();
  } else {
    // The default is saved as well as used, so applyCurrencyRule later finds a stored name to fall
    // back on.
    currencyName = kDefaultCurrency;
    defaults.setObject(currencyName, kCurrencyKey);
  }
  // Points are stored as decimal text, as the other constructor and updateWithInfo write them,
  // hence the conversion from a string.
  tokenPoints = static_cast<int32_t>(RUVUtil::getStrLongValue(defaults.stringForKey(kPointsKey)));
  const platform::Value pointsId = defaults.objectForKey(kPointIdKey);
  // Until a points ID has been saved, the device identifier stands in for it; this fallback is not
  // written to the defaults.
  pointsID = pointsId.isString() ? pointsId.string()
                                 : platform::DeviceIdentity::current().uniqueIdentifier;
}

// Builds the account from a full reply. Points and points ID overwrite the stored ones without a
// test for the key, unlike in updateWithInfo, which suits partial replies.
RUVUserAccount::RUVUserAccount(const Dictionary& info) {
  rezizaUsername = ruvText(info, u"RezizaUsername");
  rezizaPassword = ruvText(info, u"RezizaPassword");
  friendlyName = ruvText(info, u"FriendlyName");
  emailAddress = ruvText(info, u"EmailAddress");
  emailAddressVerified = ruvImpressionValue(info, u"EmailAddressVerified") != 0;
  totalTicketsAvailable = ruvImpressionValue(info, u"TotalTicketsAvailable");
  ticketsEnteredInSweepstakes = ruvImpressionValue(info, u"TicketsEnteredInSweepstakes");
  gameRank = ruvImpressionValue(info, u"GameRank");
  tokenPoints = ruvNumber(info, u"TokenPoints");
  pointsID = ruvText(info, u"PointsID");
  platform::UserDefaults& defaults = modelDefaults();
  defaults.setObject(platform::fromUtf8(std::to_string(tokenPoints)), kPointsKey);
  defaults.setObject(pointsID, kPointIdKey);
  applyCurrencyRule(info);
  // Posted last, when the fields and the defaults are already up to date, and without comparing
  // against earlier points.
  platform::NotificationCenter::defaultCenter().postNotification(kTokenPointsUpdated);
}

// Changes only what the reply carries: a dictionary with just TokenPoints leaves the points ID and
// currency as they were. User name, e-mail and ticket fields are not touched here at all.
void RUVUserAccount::updateWithInfo(const Dictionary& info) {
  const int32_t oldPoints = tokenPoints;
  platform::UserDefaults& defaults = modelDefaults();
  if (ruvHas(info, u"TokenPoints")) {
    tokenPoints = ruvNumber(info, u"TokenPoints");
    defaults.setObject(platform::fromUtf8(std::to_string(tokenPoints)), kPointsKey);
  }
  if (ruvHas(info, u"PointsID")) {
    pointsID = ruvText(info, u"PointsID");
    defaults.setObject(pointsID, kPointIdKey);
  }
  if (ruvHas(info, u"CurrencyName")) applyCurrencyRule(info);
  // Listeners hear about a real change only. Going from 100 to 150 posts the notice; a reply that
  // repeats 100 does not.
  if (tokenPoints != oldPoints)
    platform::NotificationCenter::defaultCenter().postNotification(kTokenPointsUpdated);
}

// Keeps currencyName and the stored name equal when either has a value. With "Coins" stored,
// "Gems" replaces both, while an empty or nil-like name leaves "Coins". If nothing usable arrives
// and nothing is stored, currencyName becomes empty.
void RUVUserAccount::applyCurrencyRule(const Dictionary& info) {
  platform::UserDefaults& defaults = modelDefaults();
  const String newName = ruvText(info, u"CurrencyName");
  const platform::Value stored = defaults.objectForKey(kCurrencyKey);
  if (!newName.empty() && !ruvIsNilText(newName) &&
      (!stored.isString() || stored.string() != newName)) {
    RUVLog::logWithLevel(4, "RUV: Updating Currency Name in Cache");
    defaults.setObject(newName, kCurrencyKey);
    currencyName = newName;
  } else {
    currencyName = stored.isString() ? stored.string() : String();
  }
}

String RUVUserAccount::description() const {
  return platform::format("| %@ | %@ | %@ | %@ | %d | %d | %d | %d |", rezizaUsername,
                          rezizaPassword, friendlyName, emailAddress,
                          static_cast<int32_t>(emailAddressVerified), totalTicketsAvailable,
                          ticketsEnteredInSweepstakes, gameRank);
}

// ---- House ad

RUVRezizaAd RUVRezizaAd::initWithInfo(const Dictionary& info) {
  RUVRezizaAd ad;
  ad.clickURL = ruvText(info, u"ClickURL");
  ad.image = ruvText(info, u"Image");
  // Holds the text of the OpenIn field, not a yes or no.
  ad.openInSafari = ruvText(info, u"OpenIn");
  ad.adMessage = ruvText(info, u"AdMessage");
  ad.adFormat = ruvText(info, u"AdFormat");
  ad.adHTML = ruvText(info, u"AdHTML");
  ad.ticketsForConverting = ruvNumber(info, u"TicketsForConverting");
  ad.canBeShownOffline = ruvFlag(info, u"CanBeShownOffline");
  ad.adID = ruvNumber(info, u"AdID");
  // Kept as text here, whereas the impression IDs in the connect reply are read as numbers.
  ad.adImpressionId = ruvText(info, u"AdImpressionId");
  return ad;
}

// The HTML and the OpenIn text are left out of this line.
String RUVRezizaAd::description() const {
  return platform::format(" | %@ | %@ | %@ | %@ | %d | %d | %d | %@ ", clickURL, image, adMessage,
                          adFormat, ticketsForConverting, static_cast<int32_t>(canBeShownOffline),
                          adID, adImpressionId);
}

// ---- Ad networks

RUVAdNetwork RUVAdNetwork::initWithInfo(const Dictionary& info) {
  RUVAdNetwork network;
  network.adLibraryName = ruvPlainValue(info, u"AdLibraryName");
  network.adCampaignId = ruvPlainValue(info, u"AdCampaignId");
  network.adFormat = ruvNumber(info, u"AdFormat");
  network.customAd = ruvFlag(info, u"CustomAd");
  // A custom ad gives up its library name for the fixed "custom_ad". The real name has to be
  // copied to customAdName first, or it would be lost.
  if (network.customAd) {
    network.customAdName = network.adLibraryName;
    network.adLibraryName = platform::Value(u"custom_ad");
  }
  network.getAdURL = ruvText(info, u"GetAdURL");
  network.adShownURL = ruvText(info, u"AdShownURL");
  network.AdNetworkGameID1 = ruvText(info, u"AdNetworkGameID1");
  network.AdNetworkGameID2 = ruvText(info, u"AdNetworkGameID2");
  network.AdNetworkGameID3 = ruvText(info, u"AdNetworkGameID3");
  // Taken from the raw lookup and not from the text read above, so the presence of an ID is
  // recorded apart from its content. Only the first two IDs have such a flag.
  network.hasAdNetworkGameID1 = bool(info.get(platform::Value(u"AdNetworkGameID1")));
  network.hasAdNetworkGameID2 = bool(info.get(platform::Value(u"AdNetworkGameID2")));
  network.maxTimesToShowAdOnDevice = ruvNumber(info, u"MaxTimesToShowAdOnDevice");
  network.callAdShown = ruvFlag(info, u"CallAdShown");
  network.eventInterval1 = ruvIntervalValue(info, u"EventInterval1");
  network.eventInterval2 = ruvIntervalValue(info, u"EventInterval2");
  network.eventInterval3 = ruvIntervalValue(info, u"EventInterval3");
  network.eventInterval4 = ruvIntervalValue(info, u"EventInterval4");
  network.eventInterval5 = ruvIntervalValue(info, u"EventInterval5");
  return network;
}

// Makes an entry without any server data: an empty campaign ID, the shown callback on and the five
// intervals at 1. Fields not set here keep their defaults from the struct.
RUVAdNetwork RUVAdNetwork::provider(const char16_t* libraryName) {
  RUVAdNetwork network;
  network.adLibraryName = platform::Value(libraryName);
  network.adCampaignId = platform::Value(u"");
  network.maxTimesToShowAdOnDevice = -1;
  network.callAdShown = true;
  network.eventInterval1 = network.eventInterval2 = network.eventInterval3 =
      network.eventInterval4 = network.eventInterval5 = 1;
  return network;
}

// This and the five factories below differ only in the library name they pass to provider.
RUVAdNetwork RUVAdNetwork::rezizaProvider() {
  return provider(u"rezizaads");
}
RUVAdNetwork RUVAdNetwork::kestrelProvider() {
  return provider(u"kestrel");
}
RUVAdNetwork RUVAdNetwork::halcyonProvider() {
  return provider(u"halcyon");
}
RUVAdNetwork RUVAdNetwork::groveProvider() {
  return provider(u"grovead");
}
RUVAdNetwork RUVAdNetwork::plexaProvider() {
  return provider(u"plexa");
}
RUVAdNetwork RUVAdNetwork::calyxProvider() {
  return provider(u"calyx");
}

// Covers the name, campaign, show limit, callback flag and intervals; URLs and game IDs are not
// printed.
String RUVAdNetwork::description() const {
  return platform::format(
      "| %@ | %@ | %d | %d | %d | %d | %d | %d | %d |", ruvDescribePlain(adLibraryName),
      ruvDescribePlain(adCampaignId), maxTimesToShowAdOnDevice, static_cast<int32_t>(callAdShown),
      eventInterval1, eventInterval2, eventInterval3, eventInterval4, eventInterval5);
}

// ---- Ad order

AdOrderData AdOrderData::initWithInfo(const Dictionary& info, size_t bannerNetworkCount) {
  AdOrderData order;
  order.rotationTime = ruvNumber(info, u"RotationTime");
  order.rotationDirection = ruvNumber(info, u"RotationDirection");
  order.hasLocation = ruvNumber(info, u"HasLocation");
  order.lastNetwork = ruvNumber(info, u"LastNetwork");
  // The cast to unsigned turns a negative index into a huge one, so a single comparison catches
  // both ends. With 6 networks, 9 becomes 5, -1 is seen as 4294967295 and also becomes 5, and 3
  // stays. With no networks at all the result is -1, so callers must not use it as an index
  // unchecked.
  if (static_cast<uint64_t>(static_cast<uint32_t>(order.lastNetwork)) >= bannerNetworkCount)
    order.lastNetwork = static_cast<int32_t>(bannerNetworkCount) - 1;
  // A direction of 0 is replaced by 1; other values, negative ones included, pass through.
  if (order.rotationDirection == 0) order.rotationDirection = 1;
  return order;
}

}  // namespace ombrix
