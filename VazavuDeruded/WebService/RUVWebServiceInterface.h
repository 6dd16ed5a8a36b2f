#pragma once
// The offer SDK's service calls, one request operation and one reply handler per call, and the
// paging counters of the server-side lists. Each request adds its own parameters to the
// generic ones it is given (keys already there are replaced in place) and returns at once; its
// handler runs later on the main thread, caches the reply's model and only then posts the
// call's outcome name (RUVServiceNotificationNames), so observers find the new model.
//
// Outcomes: a failed fetch, a status other than 200, no body, or a reply without a root
// element (or a root of text only) posts the call's no-data name; "ErrorMessage" in the root
// posts the error name; anything else is ok. Paging counters move only on ok replies.
// Threads: main thread. The paging counters are process-wide, shared by every instance.
#include <cstdint>
#include <memory>
#include <optional>

#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

// The process-wide paging state of the server's lists.
struct RUVPagingCounters {
  static constexpr int32_t kPageSize = 25;

  int32_t startParamForOffers = 0;
  int32_t startParamForApps = 0;
  int32_t startParamForAllVideoItems = 0;
  int32_t startParamForAllVGStoreItems = 0;
  int32_t startParamForPurchasedVGStoreItems = 0;
  int32_t startParamForPendingVGStoreItems = 0;
  int32_t start1 = 0;
  int32_t max1 = kPageSize;
  int32_t moreDataValueForOffers = 0;
  int32_t moreDataValueForApps = 0;
  int32_t moreDataValueForAllVideoItems = 0;
  int32_t moreDataValueForAllVGStoreItems = 0;
  int32_t moreDataValueForPurchasedVGStoreItems = 0;
  int32_t moreDataValueForPendingVGStoreItems = 0;
  int32_t moreDataValue = 0;
  int32_t moreDataValue1 = 0;
  // The user's complete item list of the last start-up check.
  std::shared_ptr<RUVVGStoreArray> allPurchasedVGStoreArray;

  static RUVPagingCounters& shared();
  static void resetForTesting();
};

class RUVWebServiceInterface : public RUV_WSCentralObj {
 public:
  // Page sizes the calls ask for.
  static constexpr int32_t kPurchasedPageMax = 100000;
  static constexpr int32_t kAllPurchasedMax = 10000;
  // The file among the application's resources that call 2 reads.
  static constexpr const char16_t* kScoreAndFilterInfoFile = u"VazavuDerudedInfo.xml";

  static RUVWebServiceInterface& sharedInstance();
  static void resetSharedInstanceForTesting();

  RUVWebServiceInterface() = default;

  // ---- Requests, by call number.
  void connectWithParam(platform::Dictionary param);                        // 1
  void ShowScoreAndFilterInfoWithParam(const platform::Dictionary& param);  // 2
  void getAdOrderWithParam(platform::Dictionary param);                     // 3
  // Absent: the bare call, without any parameter.
  void adShownWithParam(std::optional<platform::Dictionary> param);  // 4
  void getRezizaAdWithParam(platform::Dictionary param);             // 5
  void getPictureWithParam(platform::Dictionary param);              // 6
  void getQuoteWithParam(platform::Dictionary param);                // 7
  void getHighScoresWithParam(platform::Dictionary param, const platform::String& filter1,
                              const platform::String& filter2, const platform::String& filter3,
                              const platform::String& filter4, const platform::String& filter5,
                              const platform::String& filter6, int32_t days);  // 8
  void ShowHighScoresPanelByChallengeWithParam(platform::Dictionary param, int32_t days,
                                               const platform::String& challengeID);  // 9
  struct SubmitHighScore {
    platform::String filters[6];
    int32_t scores[7] = {};
    platform::String screenShot, scoreVerification, playerName, challengeId;
  };
  void submitHighScoresWithParam(platform::Dictionary param, const SubmitHighScore& score);  // 10
  void ShowHighScoresImageWithParam(platform::Dictionary param,
                                    const platform::String& highScoreID);              // 11
  void GetAllVGStoreItems(platform::Dictionary param);                                 // 12
  void GetPurchasedVGStoreItems(platform::Dictionary param);                           // 13
  void GetPurchasedVGStoreItemsWithAllItems(platform::Dictionary param, int32_t max);  // 14
  void GetPendingVGStoreItems(platform::Dictionary param);                             // 15
  void SubmitAppStoreClick(platform::Dictionary param, const platform::String& advertiserAppID,
                           const platform::String& publisherUserRecordID);  // 16
  void submitOfferClick(platform::Dictionary param, const platform::String& cachedOfferId,
                        const platform::String& publisherUserRecordID);             // 17
  void getOffers(platform::Dictionary param, const platform::String& publisherID);  // 18
  // The type given is ignored: offers send 0, apps 1.
  void getOffersDataWithPublisherIDWithType(platform::Dictionary param,
                                            const platform::String& publisherID,
                                            int32_t type);  // 19
  void getAppsDataWithPublisherIDWithType(platform::Dictionary param,
                                          const platform::String& publisherID,
                                          int32_t type);  // 20
  void getOffersDataWithTypeWithVGStoreItemID(platform::Dictionary param, int32_t type,
                                              const platform::String& vgStoreItemID);  // 21
  void getAppsDataWithTypeWithVGStoreItemID(platform::Dictionary param, int32_t type,
                                            const platform::String& vgStoreItemID);  // 22
  void getAllVideoItemsForOffers(platform::Dictionary param, const platform::String& publisherID,
                                 int32_t type);  // 23
  void getAllVideoItemswithVGStoreItemID(platform::Dictionary param,
                                         const platform::String& vgStoreItemID,
                                         int32_t type);  // 24
  // The requesting object rides with the request and is every notification's object.
  void setAppInfoObject(platform::Dictionary param, const platform::String& advertiserAppID,
                        std::shared_ptr<void> classObject);  // 25
  void getUserOfferStatusWithParam(platform::Dictionary param,
                                   const std::optional<platform::String>& publisherUserID);  // 26
  void getUserOfferStatusForVGStoreItemIDWithParam(platform::Dictionary param,
                                                   const platform::String& vgStoreItemID);  // 27
  void getAppIcon(platform::Dictionary param, const platform::String& advertiserAppID);     // 28
  // "http://" + address; the parameters must hold "AppID", under which the icon is filed.
  void getIcon(platform::Dictionary param, const platform::String& address);  // 29
  void sendVGPurchaseItemRequest(platform::Dictionary param,
                                 const platform::String& vgStoreItemID);  // 30
  void updateAccountInfoObjectRequest(platform::Dictionary param);        // 31
  void sendTokenPointRequest(platform::Dictionary param);                 // 32

  // A house-ad request with the fixed test parameters and the given dictionary's "EventID",
  // "EventSequenceNumber", "AdCampaignID" and "AdType"; nothing in the client sends it.
  static void getRezizaAd(const platform::Dictionary& values);
  static platform::Dictionary genericParameters();
  void testLocalXMLModelCaching() {}

  // ---- Reply handlers (each receives its finished fetcher).
  void connectRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void handleLocalXMLFilterInfoRequestDidRecieveData(const RUVReplyDictionary& reply);
  void getFilterInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAdOrderRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void adShownRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getRezizaAdRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getPictureInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getQuoteInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getHighScoreRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getHighScoreByChallengesRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void submitHighScoresRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void showHighScoresImageRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void GetAllVGStoreItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void GetPurchasedVGStoreItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void GetAllPurchasedVGStoreItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void GetPendingVGStoreItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getSubmitAppStoreClickRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getOfferClickRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAvailableOffersRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAvailableOffersDataRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAvailableAppsDataRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAllVideoItemsRequestDidRecieveData(VDGWebServiceFetcher& fetcher);
  void setAppInfoRequestDidRecieveData(VDGWebServiceFetcher& fetcher,
                                       const std::shared_ptr<void>& classObject);
  void getUserOfferStatusDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getAppIconDidRecieveData(VDGWebServiceFetcher& fetcher);
  void getIconDidRecieveData(VDGWebServiceFetcher& fetcher);
  void vgPurchaseItemResponse(VDGWebServiceFetcher& fetcher);
  void updateAccountResponseReturned(VDGWebServiceFetcher& fetcher);
  void updateTokenPointResponseReturned(VDGWebServiceFetcher& fetcher);

  // ---- Paging operations.
  void updateStartForOffers();
  void updateStartForApps();
  void updateStartForAllVGStoreItems();
  void updateStartForPurchasedVGStoreItems();
  void updateStartForPendingVGStoreItems();
  void updateStartForAllVideoItems();
  void RelaodStartForOffers();
  void RelaodStartForApps();
  void reloadStartForAllVGStoreItems();
  void reloadStartForPurchasedVGStoreItems();
  void reloadStartForPendingVGStoreItems();
  void reloadStartForVideos();
  void reloadStartForAllVideoItems();
  int32_t getMoreDataValueForOffers() const;
  int32_t getMoreDataValueForApps() const;
  int32_t getMoreDataValueForAllVideoItems() const;
  int32_t getMoreDataValueForAllItems() const;
  int32_t getMoreDataValueForPurchasedItems() const;
  int32_t getMoreDataValueForPendingItems() const;
  void setMoreDataValueForOffers(int32_t value);
  void setMoreDataValueForApps(int32_t value);
  void setMoreDataValueForAllVGStoreItems(int32_t value);
  void setMoreDataValueForPurchasedVGStoreItems(int32_t value);
  void setMoreDataValueForPendingVGStoreItems(int32_t value);
  void setmoredatavalue(int32_t value);
  int32_t getmoredatavalue() const;
  void RelaodStartMax1();
  void updateStartMax1();

  // The start-up check of bought items over an ok reply's root (call 14).
  static void checkPurchasedItemsAgainstLocal(const platform::Dictionary& root);

 private:
  struct Outcome {
    const char16_t* noData;  // null: nothing posted
    const char16_t* error;
    const char16_t* ok;
  };
  // Runs the reply pattern; `payload` reads the root (it may cache and move counters).
  // Answers the outcome reached.
  enum class Result { kNoData, kError, kOk };
  Result handleReply(VDGWebServiceFetcher& fetcher, const char* handler, const Outcome& outcome,
                     const std::function<void(const platform::Dictionary&)>& payload,
                     const std::shared_ptr<void>& object = nullptr);
  void send(const char16_t* path, std::optional<platform::Dictionary> param,
            void (RUVWebServiceInterface::*handler)(VDGWebServiceFetcher&));

  friend struct platform::WeakAccess;
  platform::WeakFactory<RUVWebServiceInterface> weakFactory_{this};
};

}  // namespace ombrix
