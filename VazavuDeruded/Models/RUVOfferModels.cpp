/*
 * Turns dictionaries of a parsed reply into plain structs for offers, app details, offer statuses
 * and videos. Each struct has a static builder that copies named elements into fields through the
 * readers of RUVModelRules, and the page builders run the item builder once per entry of a list. A
 * missing element gives an empty or zero field, not a failure, so callers get a filled struct back
 * whatever the reply holds. No builder keeps state or touches another model's data.
 */
#include "VazavuDeruded/Models/RUVOfferModels.h"

#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"

namespace ombrix {

using platform::Dictionary;
using platform::String;

RUVOfferReturnClass RUVOfferReturnClass::setValues(const Dictionary& item) {
  RUVOfferReturnClass offer;
  offer.offerName = ruvUnescaped(item, u"Name");
  offer.description = ruvUnescaped(item, u"Description");
  offer.amount = ruvText(item, u"Amount");
  // Going through ruvText first turns a value that is not text into "" before decoding, whereas
  // the name and description hand over the raw value.
  offer.instructions = RUVUtil::unEscapeHTMLStr(platform::Value(ruvText(item, u"Instructions")));
  offer.imageURL = ruvText(item, u"ImageURL");
  offer.actionURL = ruvText(item, u"ActionURL");
  // The kind is checked before the flag is read, so an absent element or a dictionary gives false
  // without reaching ruvFlag.
  offer.CreditCardRequired =
      ruvPlainValue(item, u"CreditCardRequired").isString() && ruvFlag(item, u"CreditCardRequired");
  offer.timeDelay = ruvText(item, u"TimeDelay");
  offer.currency = ruvText(item, u"Currency");
  offer.cost = ruvText(item, u"Cost");
  offer.AdvertiserAppID = ruvText(item, u"AdvertiserAppID");
  offer.PublisherUserRecordID = ruvText(item, u"PublisherUserRecordID");
  offer.type = ruvNumber(item, u"Type");
  offer.ImageData = ruvText(item, u"ImageData");
  offer.cacheOfferId = ruvText(item, u"CachedOfferID");
  offer.emailURL = ruvText(item, u"EmailURL");
  return offer;
}

RUVAvailableOffersInfoReturn RUVAvailableOffersInfoReturn::initWithInfo(const Dictionary& root) {
  RUVAvailableOffersInfoReturn page;
  // Without an OfferArray this is the empty dictionary, so the loop below finds no items and the
  // page carries just its message.
  const Dictionary& list = ruvElement(root, u"OfferArray");
  ruvForEachItem(ruvPlainValue(list, u"OfferReturnClass"), [&](const Dictionary& item) {
    auto offer = std::make_shared<RUVOfferReturnClass>(RUVOfferReturnClass::setValues(item));
    // This push copies the pointer and the next one moves it, so the order matters: moving first
    // would leave a null entry here. Both lists then share one object, and a change made through
    // either shows in the other. An item of type 0 lands in the offer list, one of type 3 in the
    // app list.
    page.OfferReturnClass.push_back(offer);
    (offer->type == 0 ? page.OfferReturnOfferClass : page.OfferReturnAppClass)
        .push_back(std::move(offer));
  });
  // The message sits beside OfferArray in the root, not inside it.
  page.offerAppMessage = ruvUnescaped(root, u"Message");
  return page;
}

RUVAppInfo RUVAppInfo::initWithInfo(const Dictionary& info) {
  RUVAppInfo app;
  app.name = ruvText(info, u"Name");
  app.icon = ruvText(info, u"Icon");
  app.description = ruvText(info, u"Description");
  app.rating = static_cast<float>(ruvNumber(info, u"Rating"));
  app.cost = ruvText(info, u"Cost");
  app.company = ruvText(info, u"Company");
  app.appStoreURL = ruvText(info, u"AppStoreURL");
  app.screenShot = ruvText(info, u"Screenshot");
  return app;
}

UserOfferStatusReturn UserOfferStatusReturn::initWithInfo(const Dictionary& item) {
  UserOfferStatusReturn status;
  status.type = static_cast<float>(ruvNumber(item, u"Type"));
  status.name = ruvUnescaped(item, u"Name");
  status.status = ruvText(item, u"Status");
  status.dateInitiated = ruvText(item, u"DateInitiated");
  status.instructions = ruvUnescaped(item, u"Instructions");
  // Kept as the raw value, so absent, text and dictionary can still be told apart later.
  status.prizmoOfferID = ruvPlainValue(item, u"PrizmoOfferID");
  status.timeDelay = ruvText(item, u"TimeDelay");
  status.actionURL = ruvText(item, u"ActionURL");
  status.supportEmailAddress = ruvText(item, u"SupportEmailAddress");
  status.canEmail = ruvText(item, u"CanEmail");
  // Gives the field a definite answer when the element is missing; the loop below then makes
  // "TRUE" into "true", so comparisons need one spelling.
  if (status.canEmail.empty()) status.canEmail = u"false";
  for (char16_t& c : status.canEmail)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  status.sNUID = ruvText(item, u"SNUSERID");
  status.statusId = ruvText(item, u"ID");
  status.userName = ruvText(item, u"UserName");
  return status;
}

RUVUserOfferStatus RUVUserOfferStatus::initWithInfo(const Dictionary& info) {
  RUVUserOfferStatus list;
  // The statuses are stored by value in reply order, unlike offers and videos, which are held by
  // shared pointers.
  ruvForEachItem(ruvPlainValue(info, u"OfferStatusReturnClass"), [&](const Dictionary& item) {
    list.offers.push_back(UserOfferStatusReturn::initWithInfo(item));
  });
  return list;
}

RUVVideoItemClass RUVVideoItemClass::setValuesForAllVideoItem(const Dictionary& item) {
  RUVVideoItemClass video;
  video.name = ruvText(item, u"Name");
  video.description = ruvText(item, u"Description");
  video.amount = ruvText(item, u"Amount");
  video.videoURL = ruvText(item, u"VideoURL");
  video.length = ruvText(item, u"Length");
  video.currency = ruvText(item, u"Currency");
  video.type = ruvText(item, u"Type");
  video.videoID = ruvText(item, u"VideoID");
  // Stays text here, while RUVOfferReturnClass turns the same element into a bool.
  video.creditCardRequired = ruvText(item, u"CreditCardRequired");
  video.vgStoreItemID = ruvText(item, u"VGStoreItemID");
  return video;
}

RUVVideoArray RUVVideoArray::initWithInfo(const Dictionary& info) {
  RUVVideoArray page;
  // The items are looked up directly in info, with no step through OfferArray, so the caller must
  // pass the dictionary that holds OfferReturnClass itself.
  ruvForEachItem(ruvPlainValue(info, u"OfferReturnClass"), [&](const Dictionary& item) {
    page.ruvVideoItemClassObject.push_back(
        std::make_shared<RUVVideoItemClass>(RUVVideoItemClass::setValuesForAllVideoItem(item)));
  });
  return page;
}

}  // namespace ombrix
