#pragma once
// The offer SDK's core, its identity half: the host's values taken from its delegate, the
// connect key that signs every request and the generic parameters every request carries.
//
// The connect key is the lower-case hex MD5 of the lower-cased password, the time stamp in
// decimal seconds and the device tag, with nothing between them; the password never leaves
// the device. Time stamps come from the shared clock's wall time and strictly increase, so
// two keys of one second differ. The key and the "DeviceTag" parameter always use the same
// device identifier (the test parameters' "identifier" when set). Host values and the test
// parameters are copies.
//
// The rest of the core: it owns the SDK's web-service client and forwards the facade's and
// the screens' requests to it, each with fresh generic parameters; it runs the ad order
// (fetched once successfully per run; a preload asked for before it arrived runs when it
// comes), hands out banner views, starts full-page ads and reports shown ads.
// Threads: main thread; the ad order's in-flight flag is also guarded by its own lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"

#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class SqliteController;
class LocalPurchasedItems;

class RUVShadow final : public platform::AlertViewDelegate {
 public:
  // Ad-order states.
  enum AdOrderState : int32_t { kAdOrderNone = -1, kAdOrderWaiting = 0, kAdOrderArrived = 1 };
  // The start-up check asks for this many of the user's items.
  static constexpr int32_t kAllPurchasedCount = 10000;
  // The video calls' type.
  static constexpr int32_t kVideoType = 2;

  // The user default that holds the analytics code an earlier Connect reply delivered.
  static constexpr const char16_t* kTallyAppIdKey = u"RUV_TALLY_APP_ID_NAME";
  static constexpr double kConnectLibraryVersion = 3.3;

  static RUVShadow& sharedInstance();
  // Drops the shared instance: the next sharedInstance() makes a new one.
  static void resetSharedInstanceForTesting();

  RUVShadow();
  ~RUVShadow() override;
  RUVShadow(const RUVShadow&) = delete;
  RUVShadow& operator=(const RUVShadow&) = delete;

  // Not owned; must outlive its use (the facade keeps it).
  void setAppDelegate(VazavuDerudedDelegate* delegate);
  VazavuDerudedDelegate* appDelegate() const { return appDelegate_; }
  void loadDataFromDelegate();

  static platform::String md5sum(platform::StringView text);
  void generateConnectKey();
  // In order: DeviceTag, DeviceType, DeviceOSVersion, AppID, AppVersion,
  // ConnectLibraryVersion, ConnectKey, Timestamp; the list ends at the first missing value
  // (no application id: the three device fields). Makes a new connect key.
  platform::Dictionary genericParameters();

  // Keys "identifier", "model", "systemVersion" stand in for the device's values.
  const std::optional<platform::Dictionary>& testParameters() const { return testParameters_; }
  void setTestParametres(std::optional<platform::Dictionary> parameters);

  const std::optional<platform::String>& appID() const { return appID_; }
  const std::optional<platform::String>& appPassword() const { return appPassword_; }
  const std::optional<platform::String>& appVersion() const { return appVersion_; }
  const platform::String& connectKey() const { return connectKey_; }
  int64_t timeStamp() const { return timeStamp_; }
  // Absent: the host does not answer; answered without a colour: clear.
  const std::optional<platform::Color>& adsBackGroundColor() const { return adsBackGroundColor_; }
  const std::optional<platform::Location>& coreLocation() const { return coreLocation_; }
  const platform::String& tallyMediaApplicationCode() const { return tallyMediaApplicationCode_; }
  void setTallyMediaApplicationCode(platform::String code) {
    tallyMediaApplicationCode_ = std::move(code);
  }
  bool tallyMediaAppIdOverWritten() const { return tallyMediaAppIdOverWritten_; }
  void setTallyMediaAppIdOverWritten(bool overWritten) {
    tallyMediaAppIdOverWritten_ = overWritten;
  }

  void connect();
  void getScoreAndFilterInfo();
  // The start-up check's alert: "OK" (1) puts the facade's store screen on the first window.
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;
  // The start-up check's question for the first bought item the device does not hold.
  void showAcquiredItemAlert(const platform::String& itemName);

  // ---- Ad order, banners, full-page ads.
  void getAdOrder();
  void addObservers();
  void removeObservers();
  void handleAdOrderSuccess();
  void handleAdOrderFailure();
  void preLoadAdWithEvent(int32_t eventID);
  // Null when the mediation registers no controller for the event.
  std::shared_ptr<RUVBannerView> showAdBox(int32_t eventID, const platform::Rect& rect);
  void showFullPageAd();
  void handleFullPageAdRequests();
  void handleShowFullAdRequest();
  void fullPageAdOrientation(float angle);
  float geFullPageAdAngel() const { return fullPageAngle_; }
  int32_t getAdOrderState() const { return getAdOrderState_; }
  bool adOrderError() const { return adOrderError_; }
  // AdShown with the generic parameters and "CampaignID", then the host is told.
  void adShownWithCampaignID(const platform::String& campaignID);
  // For networks with their own shown-report address: the bare AdShown call, then the host.
  void directAdShownWithCampaignID(const platform::String& campaignID);
  void notifyAdShownToClient(const platform::String& campaignID);
  void getRezizaAd() {}
  void stopAdsRotation(bool /*stop*/) {}
  void startAdsRotation() {}

  // ---- Forwarders (call numbers of the web-service client).
  void getHighScores(const platform::String& filter1, const platform::String& filter2,
                     const platform::String& filter3, const platform::String& filter4,
                     const platform::String& filter5, const platform::String& filter6,
                     int32_t days);
  void showSubmitHighScores(const RUVWebServiceInterface::SubmitHighScore& score);
  void ShowHighScoresPanelByChallenge(int32_t days, const platform::String& challengeID);
  void getHighScoresImage(const platform::String& highScoreID);
  void getPicture();
  void getQuote();
  void getAllVGStoreItems();
  void getPurcahsedVGStoreItems();
  void getPendingVGStoreItems();
  void getAllPurcahsedVGStoreItems();
  void GetOffersForPublisherCurrency(const platform::String& publisherUserID);
  void GetOffersDataWithType(const platform::String& publisherUserID, int32_t type);
  void GetAppsDataWithType(const platform::String& publisherUserID, int32_t type);
  void GetOffersDataWithTypeWithVGStoreItemID(int32_t type, const platform::String& itemID);
  void GetAppsDataWithTypeWithVGStoreItemID(int32_t type, const platform::String& itemID);
  void getAllVideoItemswithPublisherID(const platform::String& publisherUserID);
  void getAllVideoItemswithVGStoreItemID(const platform::String& itemID);
  void getAppDetails(const platform::String& advertiserAppID, std::shared_ptr<void> classObject);
  void SubmitAppStoreClick(const platform::String& advertiserAppID,
                           const platform::String& publisherUserRecordID);
  void SubmitOfferClick(const platform::String& cachedOfferID,
                        const platform::String& publisherUserRecordID);
  void getUserOfferStatus(const std::optional<platform::String>& publisherUserID);
  void GetUserOfferStatusForVGStoreItem(const platform::String& itemID);
  void getAppIcon(const platform::String& advertiserAppID);
  void getTokenPoints();

  RUVWebServiceInterface& webServiceCntlObj() { return *webServiceCntlObj_; }
  SqliteController& sqliteControllerObj();
  const std::shared_ptr<RUVDownloadQueue>& vgController() const { return vgController_; }
  LocalPurchasedItems& localPurchasedItemController();
  std::vector<RUVListMember>& filterValues(int index) { return filterValues_[index]; }

 private:
  struct DeviceFields {
    platform::Value identifier, model, systemVersion;
  };
  DeviceFields deviceFields() const;
  void generateConnectKey(const platform::String& deviceTag);

  VazavuDerudedDelegate* appDelegate_ = nullptr;
  std::optional<platform::String> appID_;
  std::optional<platform::String> appPassword_;
  std::optional<platform::String> appVersion_;
  platform::String connectKey_;
  std::optional<platform::Color> adsBackGroundColor_;
  std::optional<platform::Location> coreLocation_;
  int64_t timeStamp_ = 0;
  std::optional<platform::Dictionary> testParameters_;
  platform::String tallyMediaApplicationCode_;
  bool tallyMediaAppIdOverWritten_ = false;
  std::unique_ptr<RUVWebServiceInterface> webServiceCntlObj_;
  std::vector<RUVListMember> filterValues_[6];
  int32_t getAdOrderState_ = kAdOrderNone;
  int32_t tempPreLoadEventId_ = 0;
  bool adOrderError_ = false;
  platform::Mutex adOrderMutex_;
  bool adOrderFetching_ GUARDED_BY(adOrderMutex_) = false;
  std::shared_ptr<RUVFullPageAds> fullPageAdControllerObj_;
  float fullPageAngle_ = 0;
  std::shared_ptr<RUVDownloadQueue> vgController_;
  std::weak_ptr<platform::AlertView> startUpAlert_;
  platform::ThreadChecker threadChecker_;
  platform::ObserverGroup adOrderObservers_;  // the ad order's replies
};

}  // namespace ombrix
