#pragma once
// Reply models of the virtual-goods store: item attributes, store items, a page of the store,
// the user's or the pending items (tab types 0, 2, 1), a purchase's outcome; a bought item as
// kept locally (with the places of its files) and as the host application sees it.
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "VazavuDeruded/Models/RUVModelRules.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/gfx/Image.h"

namespace ombrix {

class RUVModelController;

enum RUVStoreTabType : int32_t {
  kRUVStoreTabAll = 0,
  kRUVStoreTabPending = 1,
  kRUVStoreTabPurchased = 2,
};

struct RUVAllVGStoreItemClassAttributeValues {
  platform::String attributeType, attributeValue;
  static RUVAllVGStoreItemClassAttributeValues setValuesForAttributesOfVGClass(
      const platform::Dictionary& item);
};

using RUVAttributePtr = std::shared_ptr<RUVAllVGStoreItemClassAttributeValues>;

struct RUVAllVGStoreItemClass {
  std::vector<RUVAttributePtr> AttributeValues;
  platform::String VGStoreItemID, Name, Description, AppleProductID;
  int32_t Price = 0;
  int32_t NumberOwned = 0;  // from "NumbersOwned"
  platform::String VGStoreItemTypeName, DatafileURL, ThumbImageURL, FullImageURL;
  platform::ImagePtr myThumbNailImage;
  int32_t fileSize = 0;
  int32_t tabType = 0;
  platform::String currencyName;  // the cached account's

  static RUVAllVGStoreItemClass setValuesForAllVGStoreItem(const platform::Dictionary& item,
                                                           int32_t tabType);
  // Price and FileSize read as long; tab type 0.
  static RUVAllVGStoreItemClass setValuesForAllVGStoreItem(const platform::Dictionary& item);
};

struct RUVVGStoreArray {
  std::vector<std::shared_ptr<RUVAllVGStoreItemClass>> RUVAllVGStoreItemClassObject;

  // The root of a list reply: the account it carries is cached first, so every item takes
  // this reply's currency name; the list is PurchasedVGStoreItemsArray for tab type 2, else
  // AllVGStoreItemsArray.
  // `cache`: the model cache that keeps the account (the shared one when null).
  static RUVVGStoreArray initWithInfo(const platform::Dictionary& root, int32_t tabType,
                                      RUVModelController* cache = nullptr);
  // The list element itself (its account, then its items).
  static RUVVGStoreArray initWithInfo(const platform::Dictionary& list,
                                      RUVModelController* cache = nullptr);
};

struct RUVVGPurchaseReturn {
  platform::Value message;
  bool success = false;
  static RUVVGPurchaseReturn initWithInfo(const platform::Dictionary& root);
};

struct RUVLocalVGStoreItem {
  std::vector<RUVAttributePtr> AttributeValues;  // shared with the store item
  platform::String VGStoreItemID, Name, Description, AppleProductID;
  int32_t Price = 0;
  int32_t NumberOwned = 0;
  platform::String VGStoreItemTypeName;
  platform::String dataFileDirPath, thumbImageFilePath, fullImageFilePath;  // "" until known
  platform::String DatafileURL, FullImageURL, ThumbImageURL;
  platform::String currencyName;
  RUVDeallocNote deallocNote{" Local Store Item Dealloc"};

  RUVLocalVGStoreItem() = default;
  explicit RUVLocalVGStoreItem(const RUVAllVGStoreItemClass& item);
};

class StoreItem {
 public:
  explicit StoreItem(const RUVLocalVGStoreItem& item);

  const platform::String& getStoreItemID() const { return StoreItemID_; }
  const platform::String& getAppleProductID() const { return AppleProductID_; }
  const platform::String& getStoreItemType() const { return StoreItemType_; }
  float getPrice() const { return Price_; }  // the item's price / 100
  const platform::String& getTitle() const { return Title_; }
  const platform::String& getDescription() const { return Description_; }
  // "AttributeType<i>" and "AttributeValue<i>" for the i-th attribute, counted from 1.
  const platform::Dictionary& getAttributeValues() const { return AttributeValues_; }
  // Loaded anew at each call; nothing for an empty path or an unreadable file.
  platform::ImagePtr getThumbImage() const;
  platform::ImagePtr getFullImage() const;
  const platform::String& getDatafileLocation() const { return DatafileLocation_; }
  const platform::String& getCurrencyName() const { return CurrencyName_; }

 private:
  static platform::ImagePtr imageAt(const platform::ImagePtr& held, const platform::String& path);

  platform::String StoreItemID_, AppleProductID_, StoreItemType_;
  float Price_ = 0;
  platform::String Title_, Description_;
  platform::Dictionary AttributeValues_;
  platform::ImagePtr ThumbImage_, FullImage_;
  platform::String ThumbImageFilePath_, FullImageFilePath_, DatafileLocation_, CurrencyName_;
};

}  // namespace ombrix
