#pragma once
// The offer SDK's one store of reply models: each reply handler hands its element to one
// cache operation, which builds the model and keeps it (the last of its kind); readers take
// shared references, which stay valid after the next reply replaces the slot. The user
// account is made at start from the user defaults and then only updated in place. The ad
// order's networks split into banner and full-page lists; some banner networks get default
// ids where the reply left them empty.
// Threads: main thread.
#include <memory>
#include <optional>
#include <vector>

#include "VazavuDeruded/Models/RUVConnectModels.h"
#include "VazavuDeruded/Models/RUVHighScoreModels.h"
#include "VazavuDeruded/Models/RUVOfferModels.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using RUVAdNetworkList = std::vector<std::shared_ptr<RUVAdNetwork>>;

class RUVModelController {
 public:
  static RUVModelController& sharedInstance();
  // Drops the shared instance: the next sharedInstance() starts again from the defaults.
  static void resetSharedInstanceForTesting();

  RUVModelController();
  RUVModelController(const RUVModelController&) = delete;
  RUVModelController& operator=(const RUVModelController&) = delete;

  // "info" is the reply element; absent (nullptr) and empty are told apart where it matters.
  void cacheConnectReturnObjectWithInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVConnectReturn>& vazavuDerudedionObj() const { return connect_; }
  void setVazavuDerudedionObj(std::shared_ptr<RUVConnectReturn> connect) {
    connect_ = std::move(connect);
  }

  void cacheUserAccountObjectWithInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVUserAccount>& rezizaUserAccountObj() const { return account_; }

  void initScoresAndFilterInfoWithPersistedData();
  void cacheScoresAndFilterInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVscoresAndFilterInfoReturn>& getRUVscoresAndFilterInfoReturn() const {
    return scoresAndFilterInfo_;
  }
  const std::optional<platform::Dictionary>& getScoreAndFilterInfoDict() const {
    return scoreAndFilterInfoDict_;
  }

  void cacheRezizaAdWithInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVRezizaAd>& rezizaAdInfo() const { return rezizaAd_; }

  // The ad order's "AdNetworkArray" element.
  void cacheAdNetworkArrayWithInfo(const platform::Dictionary* info);
  void setAdNetworkArray(RUVAdNetworkList networks) { adNetworks_ = std::move(networks); }
  const RUVAdNetworkList& adNetworkArray() const { return adNetworks_; }
  const RUVAdNetworkList& getFullPageAdNetworkArray() const { return fullPageAdNetworks_; }
  static RUVAdNetworkList defaultAdProvidersInfo();
  static void updateAdNetworkCredentials(RUVAdNetwork& network);
  // Clamped to the banner list cached before it.
  void cacheAdOrderDataObj(const platform::Dictionary* info);
  const std::shared_ptr<AdOrderData>& getAdOrderDataObj() const { return adOrder_; }

  void cachePictureInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVRezizaPicture>& getRezizaPictureReturnObj() const { return picture_; }
  void cacheQuoteInfo(const platform::Dictionary* info);
  const std::shared_ptr<RUVRezizaQuote>& getRezizaQuoteReturnObj() const { return quote_; }

  void setHighScoresData(const platform::Dictionary* info);
  void setHighScoreErrorValue(platform::String message);
  void releaseSubmitHighScoreReturnObj() { submitHighScore_.reset(); }
  const std::shared_ptr<RUVSubmitHighScoreReturn>& getSubmitHighScoreReturnObj() const {
    return submitHighScore_;
  }
  void cacheUserBestScores(const platform::Dictionary* info);
  void releaseCacheBestScores() { userBestScore_.reset(); }
  const std::shared_ptr<RUVHighScoreReturn>& getUserBestScoreObj() const { return userBestScore_; }
  // The board's "HighScoresArray" element: a new board, or the next page when
  // setMoreHighScore(true) came before.
  void cacheHighScores(const platform::Dictionary* info);
  void setMoreHighScore(bool more) { moreHighScore_ = more; }
  void releaseHighScoresObject();
  const std::shared_ptr<std::vector<RUVHighScoreReturn>>& getRezizaHighScoreobj() const {
    return highScores_;
  }
  void cacheHighScoresdatabychallenge(const platform::Dictionary* info);
  const std::shared_ptr<std::vector<RUVHighScoreByChallengeReturn>>&
  getRezizaHighScoreByChallengeobj() const {
    return challengeScores_;
  }
  void cacheHighScoresImage(const platform::Dictionary* info);
  const std::shared_ptr<RUVHighScoreImageReturn>& getHighScoreImageReturnObj() const {
    return highScoreImage_;
  }

  void setIconsData(platform::String icon, platform::String advertiserAppId);
  const platform::Dictionary& getIconsData() const { return icons_; }

  void cacheAllVGStoreArray(const platform::Dictionary* info);
  void cachePurchasedVGStoreArray(const platform::Dictionary* info);
  void cachePendingVGStoreArray(const platform::Dictionary* info);
  void releaseCacheAllVGStoreArray() { allStore_.reset(); }
  void releaseCachePurchasedVGStoreArray() { purchasedStore_.reset(); }
  void releaseCachePendingVGStoreArray() { pendingStore_.reset(); }
  const std::shared_ptr<RUVVGStoreArray>& getAllVGStoreItemsArray() const { return allStore_; }
  const std::shared_ptr<RUVVGStoreArray>& getPurchasedVGStoreItemsArray() const {
    return purchasedStore_;
  }
  const std::shared_ptr<RUVVGStoreArray>& getPendingVGStoreItemsArray() const {
    return pendingStore_;
  }

  void cacheAllVideoArray(const platform::Dictionary* info);
  void releaseCacheAllVideoArray() { videos_.reset(); }
  const std::shared_ptr<RUVVideoArray>& getAllVideoItemsArray() const { return videos_; }
  void cacheAppInfoObj(const platform::Dictionary* info);
  const std::shared_ptr<RUVAppInfo>& getAppInfoObj() const { return appInfo_; }
  void cacheAvailableOffersInfo(const platform::Dictionary* info);
  void releaseAvaialbleOffersInfo() { offers_.reset(); }
  const std::shared_ptr<RUVAvailableOffersInfoReturn>& getAvailableOfferInfoObj() const {
    return offers_;
  }
  void cacheUserOfferStatusObj(const platform::Dictionary* info);
  void releaseUserOfferStatusObj() { offerStatus_.reset(); }
  const std::shared_ptr<RUVUserOfferStatus>& getUserOfferStatusObj() const { return offerStatus_; }
  void cacheVGPurchaseReturnObj(const platform::Dictionary* info);
  const std::shared_ptr<RUVVGPurchaseReturn>& getVGPurchaseReturnObj() const { return purchase_; }

 private:
  std::shared_ptr<RUVConnectReturn> connect_;
  std::shared_ptr<RUVUserAccount> account_;
  std::shared_ptr<RUVscoresAndFilterInfoReturn> scoresAndFilterInfo_;
  std::optional<platform::Dictionary> scoreAndFilterInfoDict_;
  std::shared_ptr<RUVRezizaAd> rezizaAd_;
  RUVAdNetworkList adNetworks_;
  RUVAdNetworkList fullPageAdNetworks_;
  std::shared_ptr<AdOrderData> adOrder_;
  std::shared_ptr<RUVRezizaPicture> picture_;
  std::shared_ptr<RUVRezizaQuote> quote_;
  std::shared_ptr<RUVSubmitHighScoreReturn> submitHighScore_;
  std::shared_ptr<RUVHighScoreReturn> userBestScore_;
  std::shared_ptr<std::vector<RUVHighScoreReturn>> highScores_;
  bool moreHighScore_ = false;
  std::shared_ptr<std::vector<RUVHighScoreByChallengeReturn>> challengeScores_;
  std::shared_ptr<RUVHighScoreImageReturn> highScoreImage_;
  platform::Dictionary icons_;
  std::shared_ptr<RUVVGStoreArray> allStore_, purchasedStore_, pendingStore_;
  std::shared_ptr<RUVVideoArray> videos_;
  std::shared_ptr<RUVAppInfo> appInfo_;
  std::shared_ptr<RUVAvailableOffersInfoReturn> offers_;
  std::shared_ptr<RUVUserOfferStatus> offerStatus_;
  std::shared_ptr<RUVVGPurchaseReturn> purchase_;
  platform::ThreadChecker threadChecker_;
};

}  // namespace ombrix
