#pragma once
// Reply models of the Connect reply, the user account, the house ad, the ad networks and the
// ad order. Each is filled once from one element of a parsed reply (RUVReplyDictionary) by
// the lenient readers of RUVUtil: text ("" unless text), number, long, flag, or plain (the
// value itself, absent when missing). A field the reply does not fill keeps 0, NO or "".
//
// Impression fields stay 0: a parsed reply holds only text and dictionaries, never the number
// objects they would take. `unacceptedFriendChallenges` reads "UnacceptedFriendChallenges".
// Threads: main thread (the account and the Connect reply touch the user defaults, the
// notification centre and the SDK core).
#include <cstdint>

#include "VazavuDeruded/Models/RUVModelRules.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

struct RUVSubmitPromotionCodeReturn {
  bool accepted = false;
  platform::String message;

  static RUVSubmitPromotionCodeReturn initWithInfo(const platform::Dictionary& info);
};

struct RUVConnectReturn {
  platform::Value welcomeMessage, welcomeMessageURL, featuredGameImage, featuredGameMessage,
      featuredGameURL;
  int32_t featuredGameAdImpressionID = 0;
  platform::Value featuredSweepstakeImage, featuredSweepstakeMessage, featuredSweepstakeURL;
  int32_t featuredSweepstakeAdImpressionID = 0;
  int32_t unacceptedFriendChallenges = 0;
  platform::String primaryColor;
  platform::String rewardMessage;
  bool promptForCode = false;

  // Also stores a new primary colour and the analytics code, and hands the code to the core.
  static RUVConnectReturn initWithInfo(const platform::Dictionary& info);
  const platform::String& getRewardMessage() const { return rewardMessage; }
  platform::String description() const;
};

class RUVUserAccount {
 public:
  static constexpr const char16_t* kPointsKey = u"RUV_POINTS_KEY_NAME";
  static constexpr const char16_t* kPointIdKey = u"RUV_POINT_ID_KEY_NAME";
  static constexpr const char16_t* kCurrencyKey = u"RUV_CURRENCY_KEY_NAME";
  static constexpr const char16_t* kDefaultCurrency = u"Points";
  static constexpr const char16_t* kTokenPointsUpdated = u"RUV_TOKEN_POINTS_UPDATED";

  // From the user defaults: the stored points, points id (else the device identifier, not
  // stored) and currency (else "Points", stored).
  RUVUserAccount();
  // Every field from the element; stores the mirror; always posts the update.
  explicit RUVUserAccount(const platform::Dictionary& info);
  // Token points, points id and currency name, each only when its element is present (an
  // empty account element changes nothing); posts the update when the points changed.
  void updateWithInfo(const platform::Dictionary& info);
  platform::String description() const;

  platform::String rezizaUsername, rezizaPassword, friendlyName, emailAddress;
  bool emailAddressVerified = false;
  int32_t totalTicketsAvailable = 0;
  int32_t ticketsEnteredInSweepstakes = 0;
  int32_t gameRank = 0;
  int32_t tokenPoints = 0;
  platform::String pointsID;
  platform::String currencyName;

 private:
  void applyCurrencyRule(const platform::Dictionary& info);
};

struct RUVRezizaAd {
  platform::String clickURL, image, openInSafari, adMessage, adFormat, adHTML;
  int32_t ticketsForConverting = 0;
  bool canBeShownOffline = false;
  int32_t adID = 0;
  platform::String adImpressionId;

  static RUVRezizaAd initWithInfo(const platform::Dictionary& info);
  platform::String description() const;
};

struct RUVAdNetwork {
  static constexpr int32_t kFullPageFormat = 1;

  platform::Value adLibraryName, adCampaignId;
  int32_t adFormat = 0;
  bool customAd = false;
  platform::Value customAdName;
  platform::String getAdURL, adShownURL;
  platform::String AdNetworkGameID1, AdNetworkGameID2, AdNetworkGameID3;
  // Whether the order named the first two ids at all (an empty one still counts).
  bool hasAdNetworkGameID1 = false, hasAdNetworkGameID2 = false;
  int32_t maxTimesToShowAdOnDevice = 0;
  bool callAdShown = false;
  int32_t eventInterval1 = 0, eventInterval2 = 0, eventInterval3 = 0, eventInterval4 = 0,
          eventInterval5 = 0;

  static RUVAdNetwork initWithInfo(const platform::Dictionary& info);
  static RUVAdNetwork rezizaProvider();
  static RUVAdNetwork kestrelProvider();
  static RUVAdNetwork halcyonProvider();
  static RUVAdNetwork groveProvider();
  static RUVAdNetwork plexaProvider();
  static RUVAdNetwork calyxProvider();
  platform::String description() const;

 private:
  static RUVAdNetwork provider(const char16_t* libraryName);
};

struct AdOrderData {
  int32_t rotationTime = 0;
  int32_t rotationDirection = 0;
  int32_t hasLocation = 0;
  int32_t lastNetwork = 0;

  // `bannerNetworkCount`: the banner networks of the same reply, cached before the order;
  // `lastNetwork` is clamped to them (none: -1).
  static AdOrderData initWithInfo(const platform::Dictionary& info, size_t bannerNetworkCount);
};

}  // namespace ombrix
