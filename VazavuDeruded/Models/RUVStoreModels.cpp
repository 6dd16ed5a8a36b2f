/*
 * Builds store items from a parsed reply and carries a bought one through two further forms, the
 * local item and the StoreItem given to the host. A page is read in two steps: an account found in
 * the reply goes into the model cache, then the items are built and take their currency name from
 * that cache. The items of a page therefore depend on the cache's state as well as on the reply.
 * StoreItem copies what it needs when constructed and reads image files when asked.
 */
#include "VazavuDeruded/Models/RUVStoreModels.h"

#include <string>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "platform/foundation/FileSystem.h"

namespace ombrix {

namespace {

using platform::Dictionary;
using platform::String;

RUVModelController& storeCache(RUVModelController* cache) {
  return cache ? *cache : RUVModelController::sharedInstance();
}

String storeCurrencyName(RUVModelController& cache) {
  // The cache may hold no account yet; the items then get an empty currency name.
  const auto& account = cache.rezizaUserAccountObj();
  return account ? account->currencyName : String();
}

// Fills what both kinds of list have in common. Price, fileSize and tabType are left at 0 for the
// callers, because the two kinds read them differently.
RUVAllVGStoreItemClass storeItemCommon(const Dictionary& item, String currencyName) {
  RUVAllVGStoreItemClass entry;
  const Dictionary& attributes = ruvElement(item, u"AttributeValues");
  ruvForEachItem(
      ruvPlainValue(attributes, u"VGStoreItemAttributeValueReturnClass"),
      [&](const Dictionary& attribute) {
        entry.AttributeValues.push_back(std::make_shared<RUVAllVGStoreItemClassAttributeValues>(
            RUVAllVGStoreItemClassAttributeValues::setValuesForAttributesOfVGClass(attribute)));
      });
  entry.VGStoreItemID = ruvText(item, u"VGStoreItemID");
  entry.Name = ruvText(item, u"Name");
  entry.Description = ruvText(item, u"Description");
  entry.AppleProductID = ruvText(item, u"AppleProductID");
  entry.NumberOwned = ruvNumber(item, u"NumbersOwned");
  entry.VGStoreItemTypeName = ruvText(item, u"VGStoreItemTypeName");
  entry.DatafileURL = ruvText(item, u"DatafileURL");
  entry.ThumbImageURL = ruvText(item, u"ThumbImageURL");
  entry.FullImageURL = ruvText(item, u"FullImageURL");
  entry.currencyName = std::move(currencyName);
  return entry;
}

// With withTab set, the price is read as a number and the tab type is stored, while fileSize stays
// 0. Otherwise price and file size are read as longs and tabType is ignored.
RUVVGStoreArray storePage(const Dictionary& list, int32_t tabType, bool withTab,
                          RUVModelController& cache) {
  RUVVGStoreArray page;
  // Read once before the loop, so the whole page shares one name; the caller must have cached the
  // reply's account by now.
  const String currency = storeCurrencyName(cache);
  ruvForEachItem(ruvPlainValue(list, u"VGStoreItemReturnClass"), [&](const Dictionary& item) {
    auto entry = std::make_shared<RUVAllVGStoreItemClass>(storeItemCommon(item, currency));
    if (withTab) {
      entry->Price = ruvNumber(item, u"Price");
      entry->tabType = tabType;
    } else {
      entry->Price = ruvLong(item, u"Price");
      entry->fileSize = ruvLong(item, u"FileSize");
    }
    page.RUVAllVGStoreItemClassObject.push_back(std::move(entry));
  });
  return page;
}

void storeCacheAccount(const Dictionary& element, RUVModelController& cache) {
  const platform::Value& account = element.get(platform::Value(u"UserAccountObject"));
  // A reply without an account dictionary leaves the cached account untouched.
  if (account.isDictionary()) cache.cacheUserAccountObjectWithInfo(&account.dictionary());
}

}  // namespace

RUVAllVGStoreItemClassAttributeValues
RUVAllVGStoreItemClassAttributeValues::setValuesForAttributesOfVGClass(const Dictionary& item) {
  return {ruvText(item, u"AttributeType"), ruvText(item, u"AttributeValue")};
}

RUVAllVGStoreItemClass RUVAllVGStoreItemClass::setValuesForAllVGStoreItem(const Dictionary& item,
                                                                          int32_t tabType) {
  // The single-item builders take the currency from the shared cache; a caller with its own cache
  // goes through RUVVGStoreArray.
  RUVAllVGStoreItemClass entry =
      storeItemCommon(item, storeCurrencyName(RUVModelController::sharedInstance()));
  entry.Price = ruvNumber(item, u"Price");
  entry.tabType = tabType;
  return entry;
}

RUVAllVGStoreItemClass RUVAllVGStoreItemClass::setValuesForAllVGStoreItem(const Dictionary& item) {
  RUVAllVGStoreItemClass entry =
      storeItemCommon(item, storeCurrencyName(RUVModelController::sharedInstance()));
  entry.Price = ruvLong(item, u"Price");
  entry.fileSize = ruvLong(item, u"FileSize");
  return entry;
}

RUVVGStoreArray RUVVGStoreArray::initWithInfo(const Dictionary& root, int32_t tabType,
                                              RUVModelController* cache) {
  // Pending items (tab type 1) come under the same element as the full store; the tab type stored
  // on each item tells them apart.
  const Dictionary& list =
      ruvElement(root, tabType == kRUVStoreTabPurchased ? u"PurchasedVGStoreItemsArray"
                                                        : u"AllVGStoreItemsArray");
  RUVModelController& models = storeCache(cache);
  storeCacheAccount(root, models);
  return storePage(list, tabType, true, models);
}

RUVVGStoreArray RUVVGStoreArray::initWithInfo(const Dictionary& list, RUVModelController* cache) {
  RUVModelController& models = storeCache(cache);
  // Here the account is looked up inside the list element, where the other overload looks in the
  // root.
  storeCacheAccount(list, models);
  return storePage(list, 0, false, models);
}

RUVVGPurchaseReturn RUVVGPurchaseReturn::initWithInfo(const Dictionary& root) {
  // The message goes through ruvText, so a missing one becomes a text value of "" and not an
  // absent value.
  return {platform::Value(ruvText(root, u"Message")), ruvFlag(root, u"Success")};
}

// The file paths are not set here and stay empty until the files' places are known. The attributes
// are shared pointers, so editing one changes the store item too. The thumbnail, fileSize and
// tabType are not carried over.
RUVLocalVGStoreItem::RUVLocalVGStoreItem(const RUVAllVGStoreItemClass& item)
    : AttributeValues(item.AttributeValues),
      VGStoreItemID(item.VGStoreItemID),
      Name(item.Name),
      Description(item.Description),
      AppleProductID(item.AppleProductID),
      Price(item.Price),
      NumberOwned(item.NumberOwned),
      VGStoreItemTypeName(item.VGStoreItemTypeName),
      DatafileURL(item.DatafileURL),
      FullImageURL(item.FullImageURL),
      ThumbImageURL(item.ThumbImageURL),
      currencyName(item.currencyName) {}

// Takes a snapshot: paths set on the local item after this do not reach the StoreItem. Dividing by
// 100.0 keeps the fraction, so a price of 199 becomes 1.99.
StoreItem::StoreItem(const RUVLocalVGStoreItem& item)
    : StoreItemID_(item.VGStoreItemID),
      AppleProductID_(item.AppleProductID),
      StoreItemType_(item.VGStoreItemTypeName),
      Price_(static_cast<float>(item.Price / 100.0)),
      Title_(item.Name),
      Description_(item.Description),
      ThumbImageFilePath_(item.thumbImageFilePath),
      FullImageFilePath_(item.fullImageFilePath),
      DatafileLocation_(item.dataFileDirPath),
      CurrencyName_(item.currencyName) {
  size_t number = 0;
  for (const RUVAttributePtr& attribute : item.AttributeValues) {
    // Skipped before the counter moves, so the numbering has no gaps: a list of A, null, B gives
    // AttributeType1 and AttributeType2.
    if (!attribute) continue;
    const String index = platform::fromUtf8(std::to_string(++number));
    AttributeValues_.set(String(u"AttributeType") + index, attribute->attributeType);
    AttributeValues_.set(String(u"AttributeValue") + index, attribute->attributeValue);
  }
}

platform::ImagePtr StoreItem::imageAt(const platform::ImagePtr& held, const String& path) {
  // The path is tested before the held image, so an item without a file gives nothing in either
  // case.
  if (path.empty()) return nullptr;
  if (held) return held;
  return platform::Image::fromFile(std::filesystem::path(platform::toUtf8(path)));
}

platform::ImagePtr StoreItem::getThumbImage() const {
  return imageAt(ThumbImage_, ThumbImageFilePath_);
}

platform::ImagePtr StoreItem::getFullImage() const {
  return imageAt(FullImage_, FullImageFilePath_);
}

}  // namespace ombrix
