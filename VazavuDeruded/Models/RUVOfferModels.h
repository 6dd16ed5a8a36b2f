#pragma once
// Reply models of the offer wall: a page of offers or apps (three lists sharing their items),
// one offer, an app's details, the status of the offers taken, a page of videos. Read by the
// rules of RUVModelRules.h; "unescaped" fields have their HTML references decoded.
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "VazavuDeruded/Models/RUVModelRules.h"
#include "platform/gfx/Image.h"

namespace ombrix {

struct RUVOfferReturnClass {
  platform::String offerName, description, amount, instructions, imageURL, actionURL;
  bool CreditCardRequired = false;
  platform::String timeDelay, currency, cost, AdvertiserAppID, PublisherUserRecordID;
  int32_t type = 0;  // 0 an offer, else an app
  platform::String ImageData, cacheOfferId, emailURL;

  static RUVOfferReturnClass setValues(const platform::Dictionary& item);
};

using RUVOfferPtr = std::shared_ptr<RUVOfferReturnClass>;

struct RUVAvailableOffersInfoReturn {
  std::vector<RUVOfferPtr> OfferReturnClass;       // every item, in reply order
  std::vector<RUVOfferPtr> OfferReturnAppClass;    // type not 0
  std::vector<RUVOfferPtr> OfferReturnOfferClass;  // type 0
  platform::String offerAppMessage;

  static RUVAvailableOffersInfoReturn initWithInfo(const platform::Dictionary& root);
};

struct RUVAppInfo {
  platform::String name, icon, description;
  float rating = 0;  // whole stars: a fraction is cut
  platform::String cost, company, appStoreURL, screenShot;

  static RUVAppInfo initWithInfo(const platform::Dictionary& info);
};

struct UserOfferStatusReturn {
  float type = 0;
  platform::String name, status, dateInitiated, instructions;
  platform::Value prizmoOfferID;
  platform::String timeDelay, actionURL, supportEmailAddress;
  platform::String canEmail;  // lower case; "" becomes "false"
  platform::String sNUID, statusId, userName;

  static UserOfferStatusReturn initWithInfo(const platform::Dictionary& item);
};

struct RUVUserOfferStatus {
  std::vector<UserOfferStatusReturn> offers;
  static RUVUserOfferStatus initWithInfo(const platform::Dictionary& info);
};

struct RUVVideoItemClass {
  platform::String name, description, amount, videoURL, length, currency, type;
  platform::String publisherUserRecordID;  // not in the reply
  platform::String videoID, creditCardRequired, vgStoreItemID;
  // Set by the offer wall once it has the icon: nothing, text or an image.
  std::variant<std::monostate, platform::String, platform::ImagePtr> videoIcon;

  static RUVVideoItemClass setValuesForAllVideoItem(const platform::Dictionary& item);
};

struct RUVVideoArray {
  std::vector<std::shared_ptr<RUVVideoItemClass>> ruvVideoItemClassObject;
  static RUVVideoArray initWithInfo(const platform::Dictionary& info);
};

}  // namespace ombrix
