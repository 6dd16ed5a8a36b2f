#pragma once
// The one entry point of the offer SDK. The host starts it once with its delegate; from then
// on it asks the shared facade for banner ads, the offer wall and the virtual-goods store (and,
// unused by this client, the high-score board, the submit box, the quote and the picture). The
// facade starts the core, connects, loads the skin, starts the analytics beacon when there is
// an application code, and checks for bought items that were never downloaded.
//
// `disconnect` releases the core and the model cache and forgets the started SDK, so a later
// request starts it afresh (the device left its singletons on freed objects); it also stops
// the row icons' reads and waits for their threads, as the reset for tests does.
// `cancelRequests` is the SDK's end for its requests: the service calls running on the main
// loop and the rows' icon reads stop, and none of them reports (item downloads end with the
// queue that owns them).
// Threads: main thread; the state is process-wide.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Font.h"
#include "platform/ui/View.h"

namespace platform {
class ViewController;
}

namespace ombrix {

class VazavuDeruded {
 public:
  // tallyMediaState values.
  enum TallyMediaState : int32_t { kTallyNotStarted = 0, kTallyStarted = 1, kTallyRestarted = 2 };
  static constexpr float kTransitionDelay = 0.5f;

  // The first call starts the SDK with the delegate (kept for the run); later calls only
  // answer the facade.
  static VazavuDeruded* requestVazavuDerudedWithDelegate(
      std::shared_ptr<VazavuDerudedDelegate> delegate);
  static VazavuDeruded* requestVazavuDerudedWithAppId(platform::String appID,
                                                      platform::String password,
                                                      platform::String version);
  static VazavuDeruded* requestVazavuDerudedWithAppId(
      platform::String appID, platform::String password, platform::String version,
      std::optional<platform::Color> backGroundColor, std::optional<platform::Location> location);
  // Null until started (and after disconnect).
  static VazavuDeruded* sharedVazavuDeruded();
  static void resetForTesting();
  static void cancelRequests();

  void setVazavuDerudedDelegate(std::shared_ptr<VazavuDerudedDelegate> delegate);
  void connect();
  // On the Connect reply's ok name: restarts the beacon with a code the reply brought.
  void connectReturnActions();
  void GetAppScoreAndFilterInfo();
  std::optional<platform::Dictionary> getScoreAndFilterInfoDict() const;
  static RUVFiltersValueInfo& getFiltersValueInfo();
  void disconnect();
  static void cDLevel(int32_t level);
  static void setTestParametres(std::optional<platform::Dictionary> parameters);
  void getTokenPoints();
  std::vector<std::shared_ptr<StoreItem>> getPurchasedVGStoreItems();
  static int32_t tallyMediaState();

  // ---- Ads
  void getAdOrder();
  void preloadAds(int32_t eventID);
  std::shared_ptr<RUVBannerView> showAdBox(int32_t eventID, const platform::Rect& rect);
  void showFullPageAd();
  void fullPageAdOrientation(float angle);

  // ---- Beacon
  void startSubBeaconWithName(const platform::String& name, bool timeSession);
  void endSubBeaconWithName(const platform::String& name);
  void setBeaconLocation(const platform::Location& location);

  // ---- Screens: each new screen is animated in with the current transition; the caller adds
  // it to its view tree. Frames are 320 wide and 480 high, 460 when the status bar shows.
  std::shared_ptr<RUVOfferWallScreen> showOffers(const platform::String& publisherUserID);
  std::shared_ptr<RUVOfferWallScreen> showOffersForItems(const platform::String& publisherUserID,
                                                         const platform::String& itemName);
  std::shared_ptr<RUVStoreScreen> GetVirtualGoodsWithTab(int32_t tab);
  std::shared_ptr<RUVStoreScreen> GetVirtualGoodsWithTabWithScrollToRow(int32_t tab, int32_t row);
  std::shared_ptr<RUVStoreScreen> getVirtualGoods();
  std::shared_ptr<platform::View> getHighScoresByFilter(
      const std::array<platform::String, 6>& filters);
  std::shared_ptr<RUVSubmitHighScoreScreen> showSubmitHighScoresBox(
      const RUVSubmitHighScoreParams& params);
  std::shared_ptr<platform::View> GetQuote(const platform::Rect& rect,
                                           const platform::FontPtr& font);
  std::shared_ptr<platform::View> GetPicture(const platform::Rect& rect);

  static std::shared_ptr<RUVStoreScreen> GetVirtualGoodsView();
  void releaseVirtualGoodView();
  const std::optional<platform::String>& getOffersItemName() const;
  void upDateCurrent_PreviousVGController() {}
  void GetHighScoreImage() {}
  static int32_t getCurrentTransitionEffect();
  static int32_t getreverseTransitionEffect();
  static void setTransitionEffect(int32_t transition);
  static float getTransitionDelay();
  static void enableOrientationWithRootViewController(
      std::shared_ptr<platform::ViewController> root);
  static void setFixedOrientation(std::shared_ptr<platform::View> view, int32_t angle);
  // The root controller's view, else the fixed view, else the first window (null: none).
  static platform::View* getApplicationSuperView();
  static bool didApplicationEnabledOrientation();
  static int32_t getApplicationAngel();

 private:
  VazavuDeruded() = default;
  void start(std::shared_ptr<VazavuDerudedDelegate> delegate);
  void startBeacon(const platform::String& code, int32_t state);
  platform::Rect screenFrame() const;
  void releaseCurrentVisibleView();
  std::shared_ptr<RUVStoreScreen> makeVirtualGoods(std::optional<int32_t> tab,
                                                   std::optional<int32_t> row);
};

}  // namespace ombrix
