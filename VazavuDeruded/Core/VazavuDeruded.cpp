/*
 * Keeps the SDK's process-wide state behind a facade without fields and turns the host's calls
 * into calls on the core, the beacon service and the screen services. The first request builds the
 * facade and runs `start`, which gives the delegate to the core, sends the start-up requests and
 * may start the beacon. The Connect reply comes back later through an observer to
 * `connectReturnActions`. The offer wall, store, high-score panel and submit box share one path:
 * release the current view, build the new one, animate it in with the current transition.
 * `disconnect` drops the state, so the next request runs `start` again.
 */
#include "VazavuDeruded/Core/VazavuDeruded.h"

#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Skins/RUVSettings.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ombrix {

namespace {

// The SDK's process-wide state (the facade itself has no fields).
struct FacadeState {
  // Null means not started; the request methods test it to decide whether to run `start`.
  std::unique_ptr<VazavuDeruded> facade;
  // The core holds a raw pointer to the delegate, so this reference is what keeps it alive.
  std::shared_ptr<VazavuDerudedDelegate> delegate;
  // Held beside the starting delegate, not in place of it, so both stay alive while the state
  // lasts.
  std::shared_ptr<VazavuDerudedDelegate> replacementDelegate;
  RUVFiltersValueInfo filters;
  // Gates the sub-beacon and location calls, and leaves its not-started value only when the beacon
  // service accepts a code.
  int32_t tallyMediaState = VazavuDeruded::kTallyNotStarted;
  int32_t currentTransitionEffect = 0;
  // Derived from the current effect in `setTransitionEffect`, never set on its own.
  int32_t reverseTransitionEffect = 0;
  float transitionDelay = VazavuDeruded::kTransitionDelay;
  std::shared_ptr<platform::ViewController> rootViewController;
  std::shared_ptr<platform::View> fixedView;
  int32_t angle = 0;
  // Set by the high-score panel and the submit box. The offer wall and the store clear it but do
  // not put themselves here.
  std::shared_ptr<platform::View> currentVisibleView;
  // A second reference to the high-score panel, which `releaseCurrentVisibleView` does not clear:
  // the panel lives on until another one replaces it or the state is dropped.
  std::shared_ptr<platform::View> hsfp;
  // Outlives `releaseCurrentVisibleView` as well; it goes with the next store,
  // `releaseVirtualGoodView` or the state.
  std::shared_ptr<RUVStoreScreen> virtualGoodsView;
  // Set when the offer wall was opened for an item, absent after a plain `showOffers`.
  std::optional<platform::String> offersItemName;
  std::shared_ptr<platform::View> quote, picture;
  platform::ObserverRegistration connectObserver;  // dropped with the state
};

// Never destroyed: screens and the core are not torn down at exit after what they reach.
FacadeState& facadeState() {
  static auto* state = new FacadeState();
  return *state;
}

}  // namespace

VazavuDeruded* VazavuDeruded::requestVazavuDerudedWithDelegate(
    std::shared_ptr<VazavuDerudedDelegate> delegate) {
  FacadeState& state = facadeState();
  if (!state.facade) {
    RUVLog::logWithLevel(4, "BUILD VALUE ISSSSSSSS===========%d", 1);
    // Stored before `start` runs, so code reached from there already finds the facade through
    // `sharedVazavuDeruded`.
    state.facade.reset(new VazavuDeruded());
    state.facade->start(std::move(delegate));
  }
  return state.facade.get();
}

VazavuDeruded* VazavuDeruded::requestVazavuDerudedWithAppId(platform::String appID,
                                                            platform::String password,
                                                            platform::String version) {
  // The values go in ahead of the delegate object, which is built without arguments. Once the SDK
  // runs they are left alone, so a second call cannot change them, and the delegate it builds is
  // dropped unused.
  if (!facadeState().facade)
    LocalVazavuDerudedInterface::setAppId(std::move(appID), std::move(password),
                                          std::move(version));
  return requestVazavuDerudedWithDelegate(std::make_shared<LocalVazavuDerudedInterface>());
}

VazavuDeruded* VazavuDeruded::requestVazavuDerudedWithAppId(
    platform::String appID, platform::String password, platform::String version,
    std::optional<platform::Color> backGroundColor, std::optional<platform::Location> location) {
  if (!facadeState().facade)
    LocalVazavuDerudedInterface::setAppId(std::move(appID), std::move(password), std::move(version),
                                          backGroundColor, location);
  return requestVazavuDerudedWithDelegate(std::make_shared<LocalVazavuDerudedInterface>());
}

VazavuDeruded* VazavuDeruded::sharedVazavuDeruded() {
  return facadeState().facade.get();
}

void VazavuDeruded::resetForTesting() {
  // The icon reads end before the state they may serve is replaced. The core and the model cache
  // are not reset here, as they are in `disconnect`.
  RUVCellIcon::endReads();
  facadeState() = FacadeState();
}

void VazavuDeruded::cancelRequests() {
  VDGWebServiceFetcher::cancelAll();
  RUVCellIcon::endReads();
}

void VazavuDeruded::start(std::shared_ptr<VazavuDerudedDelegate> delegate) {
  FacadeState& state = facadeState();
  // Must come before `setAppDelegate`, which takes a raw pointer out of this reference.
  state.delegate = std::move(delegate);
  RUVShadow& core = RUVShadow::sharedInstance();
  core.setAppDelegate(state.delegate.get());
  // Has to precede the requests below: the generic parameters end at the first missing value, so
  // without the application id they would carry the three device fields alone.
  core.loadDataFromDelegate();
  state.filters = RUVFiltersValueInfo();
  GetAppScoreAndFilterInfo();
  // Registered before `connect` so the reply cannot arrive unheard. The handler looks the facade
  // up instead of capturing `this`; after a `disconnect` it would find null and do nothing.
  state.connectObserver = platform::ObserverRegistration(
      platform::NotificationCenter::defaultCenter(), RUVServiceNotificationNames::kConnectOk,
      [](const platform::Notification&) {
        if (VazavuDeruded* facade = sharedVazavuDeruded()) facade->connectReturnActions();
      });
  connect();
  RUVSettings::loadDefaultSettings();
  // Effect 0 takes the default branch: reverse effect 5 and a delay of 0.5.
  setTransitionEffect(0);
  state.tallyMediaState = kTallyNotStarted;
  const platform::String& code = core.tallyMediaApplicationCode();
  // With no code yet the state stays at not started, which leaves `connectReturnActions` free to
  // start the beacon once the Connect reply brings one.
  if (!code.empty()) {
    RUVLog::logWithLevel(4,
                         "Tally Media Intialized with Application Id given in RezizaInterface Or "
                         "Cached App ID");
    startBeacon(code, kTallyStarted);
  }
  state.quote.reset();
  state.picture.reset();
  core.getAllPurcahsedVGStoreItems();
}

void VazavuDeruded::startBeacon(const platform::String& code, int32_t startedState) {
  // The state moves on success alone. A refused code leaves it unchanged, so the beacon calls stay
  // gated and a later Connect reply can still try again.
  if (RUVBeaconService::shared().initAndStartBeaconWithApplicationCode(code))
    facadeState().tallyMediaState = startedState;
  else
    RUVLog::logWithLevel(3, "Wrong Application Id for Tally Media, No Actions will be recorded");
}

void VazavuDeruded::setVazavuDerudedDelegate(std::shared_ptr<VazavuDerudedDelegate> delegate) {
  // The host values read at start-up stay; the new delegate gets the ad-shown reports.
  facadeState().replacementDelegate = delegate;
  RUVShadow::sharedInstance().setAppDelegate(delegate.get());
}

void VazavuDeruded::connect() {
  RUVShadow::sharedInstance().connect();
}

// Example: the host gave no code and the reply brought one, so the state is 0 and the overwritten
// flag is set; the beacon starts and the state becomes 2. Had `start` already begun it, the state
// would be 1 and nothing would happen.
void VazavuDeruded::connectReturnActions() {
  FacadeState& state = facadeState();
  RUVShadow& core = RUVShadow::sharedInstance();
  if (core.tallyMediaApplicationCode().empty()) {
    RUVLog::logWithLevel(
        3,
        "No Tally Media Actions will be recorded as TallyMediaApplication Code is not "
        "initialized");
    return;
  }
  // A running beacon keeps its code: the one the reply brought is used from the next run.
  if (core.tallyMediaAppIdOverWritten() && state.tallyMediaState == kTallyNotStarted) {
    RUVLog::logWithLevel(4, "Re-Initializing Tally Media Object with App Id of Connect call");
    startBeacon(core.tallyMediaApplicationCode(), kTallyRestarted);
  }
}

void VazavuDeruded::GetAppScoreAndFilterInfo() {
  RUVShadow::sharedInstance().getScoreAndFilterInfo();
}

std::optional<platform::Dictionary> VazavuDeruded::getScoreAndFilterInfoDict() const {
  return RUVModelController::sharedInstance().getScoreAndFilterInfoDict();
}

// The reference stays valid for the whole process, but `start`, `disconnect` and the reset for
// tests put default values back into the same object.
RUVFiltersValueInfo& VazavuDeruded::getFiltersValueInfo() {
  return facadeState().filters;
}

void VazavuDeruded::disconnect() {
  FacadeState& state = facadeState();
  const bool beaconRunning = state.tallyMediaState != kTallyNotStarted;
  RUVModelController::resetSharedInstanceForTesting();
  // Dropped before the state, so the core with its raw delegate pointer is gone by the time the
  // delegates are released.
  RUVShadow::resetSharedInstanceForTesting();
  RUVSettings::releaseMemory();
  if (beaconRunning) RUVBeaconService::shared().endBeacon();
  RUVCellIcon::endReads();
  // The facade goes last: this object is not touched after its state is dropped.
  std::unique_ptr<VazavuDeruded> self = std::move(state.facade);
  // Also releases the delegates and the kept screens and ends the Connect observer. `self` keeps
  // this object alive until the method returns.
  state = FacadeState();
}

void VazavuDeruded::cDLevel(int32_t level) {
  RUVLog::setLogThreshold(level);
}

// Works before the first request too: the core is made on demand and `start` uses the same one.
// `disconnect` drops the parameters with the core.
void VazavuDeruded::setTestParametres(std::optional<platform::Dictionary> parameters) {
  RUVShadow::sharedInstance().setTestParametres(std::move(parameters));
}

void VazavuDeruded::getTokenPoints() {
  RUVShadow::sharedInstance().getTokenPoints();
}

std::vector<std::shared_ptr<StoreItem>> VazavuDeruded::getPurchasedVGStoreItems() {
  return RUVShadow::sharedInstance().localPurchasedItemController().getPurchasedVGStoreItemsArray();
}

int32_t VazavuDeruded::tallyMediaState() {
  return facadeState().tallyMediaState;
}

void VazavuDeruded::getAdOrder() {
  RUVShadow::sharedInstance().getAdOrder();
}
void VazavuDeruded::preloadAds(int32_t eventID) {
  RUVShadow::sharedInstance().preLoadAdWithEvent(eventID);
}
std::shared_ptr<RUVBannerView> VazavuDeruded::showAdBox(int32_t eventID,
                                                        const platform::Rect& rect) {
  return RUVShadow::sharedInstance().showAdBox(eventID, rect);
}
void VazavuDeruded::showFullPageAd() {
  RUVShadow::sharedInstance().showFullPageAd();
}
void VazavuDeruded::fullPageAdOrientation(float angle) {
  RUVShadow::sharedInstance().fullPageAdOrientation(angle);
}

void VazavuDeruded::startSubBeaconWithName(const platform::String& name, bool timeSession) {
  const int32_t state = facadeState().tallyMediaState;
  // Both tests matter: a code the service refused is still held by the core while the state stays
  // 0.
  if (state != kTallyNotStarted &&
      !RUVShadow::sharedInstance().tallyMediaApplicationCode().empty()) {
    RUVLog::logWithLevel(4, "TALLY (%d):: Recording EVENT= %@", state, name);
    RUVBeaconService::shared().startSubBeaconWithName(name, timeSession);
  } else {
    RUVLog::logWithLevel(
        3, "No TallyMedia data will be recorded until you provide a valid Application Id");
  }
}

void VazavuDeruded::endSubBeaconWithName(const platform::String& name) {
  const int32_t state = facadeState().tallyMediaState;
  // Nothing can have been begun while the beacon was not started, so this returns without a log
  // line. The code is not tested here, unlike at the start of a sub-beacon.
  if (state == kTallyNotStarted) return;
  RUVLog::logWithLevel(4, "TALLY (%d):: Ending EVENT= %@", state, name);
  RUVBeaconService::shared().endSubBeaconWithName(name);
}

void VazavuDeruded::setBeaconLocation(const platform::Location& location) {
  const int32_t state = facadeState().tallyMediaState;
  // A location given too early is dropped, not kept for later; the host has to set it again once
  // the beacon runs.
  if (state != kTallyNotStarted &&
      !RUVShadow::sharedInstance().tallyMediaApplicationCode().empty()) {
    RUVLog::logWithLevel(4, "TALLY (%d):: Setting Location", state);
    RUVBeaconService::shared().setBeaconLocation(location);
  } else {
    RUVLog::logWithLevel(3, "Can not set the Location until you provide a valid Application Id");
  }
}

// ---- Screens

platform::Rect VazavuDeruded::screenFrame() const {
  // Asked anew for each screen; one already made is not resized here when the bar changes.
  const float height = platform::Application::shared().isStatusBarHidden() ? 480.0f : 460.0f;
  return platform::Rect(0, 0, 320, height);
}

void VazavuDeruded::releaseCurrentVisibleView() {
  // Released and cleared: nothing keeps pointing at a screen that is gone.
  facadeState().currentVisibleView.reset();
}

std::shared_ptr<RUVOfferWallScreen> VazavuDeruded::showOffers(
    const platform::String& publisherUserID) {
  FacadeState& state = facadeState();
  releaseCurrentVisibleView();
  // Cleared so that `getOffersItemName` does not answer the item of an earlier wall.
  state.offersItemName.reset();
  auto wall = RUVScreenServices::shared().initWithPublisherUserId(publisherUserID, screenFrame());
  wall->myLoadView();
  RUVUtil::animateRUVView(*wall, state.currentTransitionEffect, getTransitionDelay());
  // Gives the wall the counterpart of the effect it came in with: for effect 2 this is 7.
  wall->setAnimationMode(state.reverseTransitionEffect);
  return wall;
}

std::shared_ptr<RUVOfferWallScreen> VazavuDeruded::showOffersForItems(
    const platform::String& publisherUserID, const platform::String& itemName) {
  FacadeState& state = facadeState();
  releaseCurrentVisibleView();
  // Stored before the wall is built, so `getOffersItemName` already answers it while the wall
  // loads.
  state.offersItemName = itemName;
  auto wall = RUVScreenServices::shared().initWithPublisherUserId(publisherUserID, screenFrame());
  wall->myLoadView();
  RUVUtil::animateRUVView(*wall, state.currentTransitionEffect, getTransitionDelay());
  return wall;
}

std::shared_ptr<RUVStoreScreen> VazavuDeruded::makeVirtualGoods(std::optional<int32_t> tab,
                                                                std::optional<int32_t> row) {
  FacadeState& state = facadeState();
  releaseCurrentVisibleView();
  auto store = RUVScreenServices::shared().makeVirtualGoods(screenFrame());
  // Replaces the facade's reference to an earlier store, and is set before loading so
  // `GetVirtualGoodsView` answers the new one during `myLoadView`.
  state.virtualGoodsView = store;
  // Tab and row go in before `myLoadView`, so the first load can use them. An absent value leaves
  // the screen's own default, which is not the same as passing 0.
  if (tab) store->setTabIndex(*tab);
  if (row) store->setScrollToRow(*row);
  store->myLoadView();
  RUVUtil::animateRUVView(*store, state.currentTransitionEffect, getTransitionDelay());
  return store;
}

std::shared_ptr<RUVStoreScreen> VazavuDeruded::GetVirtualGoodsWithTab(int32_t tab) {
  return makeVirtualGoods(tab, std::nullopt);
}

std::shared_ptr<RUVStoreScreen> VazavuDeruded::GetVirtualGoodsWithTabWithScrollToRow(int32_t tab,
                                                                                     int32_t row) {
  return makeVirtualGoods(tab, row);
}

std::shared_ptr<RUVStoreScreen> VazavuDeruded::getVirtualGoods() {
  return makeVirtualGoods(std::nullopt, std::nullopt);
}

std::shared_ptr<platform::View> VazavuDeruded::getHighScoresByFilter(
    const std::array<platform::String, 6>& filters) {
  FacadeState& state = facadeState();
  releaseCurrentVisibleView();
  // This panel is 480 high whatever the status bar does; it does not use `screenFrame`.
  auto panel =
      RUVScreenServices::shared().makeHighScoreFilterPanel(platform::Rect(0, 0, 320, 480), filters);
  state.hsfp = panel;
  state.currentVisibleView = panel;
  RUVUtil::animateRUVView(*panel, state.currentTransitionEffect, getTransitionDelay());
  return panel;
}

std::shared_ptr<RUVSubmitHighScoreScreen> VazavuDeruded::showSubmitHighScoresBox(
    const RUVSubmitHighScoreParams& params) {
  FacadeState& state = facadeState();
  releaseCurrentVisibleView();
  // Centred on a 320 by 480 screen: 20 + 280 + 20 across and 90 + 300 + 90 down.
  auto box = RUVScreenServices::shared().makeSubmitHighScoreBox(platform::Rect(20, 90, 280, 300));
  // The parameters go in before `initFirstView`, so the first view can be built from them.
  box->setParams(params);
  box->initFirstView();
  box->setTag(1);
  state.currentVisibleView = box;
  RUVUtil::animateRUVView(*box, state.currentTransitionEffect, getTransitionDelay());
  return box;
}

std::shared_ptr<platform::View> VazavuDeruded::GetQuote(const platform::Rect& rect,
                                                        const platform::FontPtr& font) {
  FacadeState& state = facadeState();
  // Lets go of the old view first, so the facade does not hold two while the new one is made;
  // `GetPicture` does the same.
  state.quote.reset();
  state.quote = RUVScreenServices::shared().makeQuoteInfo(rect, font);
  return state.quote;
}

std::shared_ptr<platform::View> VazavuDeruded::GetPicture(const platform::Rect& rect) {
  FacadeState& state = facadeState();
  state.picture.reset();
  state.picture = RUVScreenServices::shared().makePicture(rect);
  return state.picture;
}

std::shared_ptr<RUVStoreScreen> VazavuDeruded::GetVirtualGoodsView() {
  return facadeState().virtualGoodsView;
}

void VazavuDeruded::releaseVirtualGoodView() {
  // Drops the facade's reference only: a store the caller still holds or shows lives on.
  facadeState().virtualGoodsView.reset();
}

const std::optional<platform::String>& VazavuDeruded::getOffersItemName() const {
  return facadeState().offersItemName;
}

int32_t VazavuDeruded::getCurrentTransitionEffect() {
  return facadeState().currentTransitionEffect;
}

int32_t VazavuDeruded::getreverseTransitionEffect() {
  return facadeState().reverseTransitionEffect;
}

void VazavuDeruded::setTransitionEffect(int32_t transition) {
  FacadeState& state = facadeState();
  state.currentTransitionEffect = transition;
  // -1 turns the animation off, with both effects -1 and no delay. The early return is needed,
  // since the code below would restore the delay and set the reverse effect to 5.
  if (transition == -1) {
    state.reverseTransitionEffect = -1;
    state.transitionDelay = 0;
    return;
  }
  // Brings the delay back after an earlier -1.
  state.transitionDelay = kTransitionDelay;
  // Effects 1 to 4 pair with the effect five higher, so 3 gives 8. Any other value, 0 or 12 alike,
  // gets 5, while the current effect keeps the number as passed.
  switch (transition) {
    case 1:
      state.reverseTransitionEffect = 6;
      break;
    case 2:
      state.reverseTransitionEffect = 7;
      break;
    case 3:
      state.reverseTransitionEffect = 8;
      break;
    case 4:
      state.reverseTransitionEffect = 9;
      break;
    default:
      state.reverseTransitionEffect = 5;
      break;
  }
}

float VazavuDeruded::getTransitionDelay() {
  return facadeState().transitionDelay;
}

void VazavuDeruded::enableOrientationWithRootViewController(
    std::shared_ptr<platform::ViewController> root) {
  // A root controller takes precedence over a fixed view in `getApplicationSuperView`; passing
  // null gives the fixed view its turn again.
  facadeState().rootViewController = std::move(root);
}

void VazavuDeruded::setFixedOrientation(std::shared_ptr<platform::View> view, int32_t angle) {
  facadeState().fixedView = std::move(view);
  // Stored even when the view is null, and not cleared when a root controller is set.
  facadeState().angle = angle;
}

platform::View* VazavuDeruded::getApplicationSuperView() {
  FacadeState& state = facadeState();
  // The answer is a raw pointer without ownership. The controller is asked for its view on each
  // call, so a changed view is picked up.
  if (state.rootViewController) return state.rootViewController->view().get();
  if (state.fixedView) return state.fixedView.get();
  const auto windows = platform::Application::shared().windows();
  return windows.empty() ? nullptr : windows.front();
}

bool VazavuDeruded::didApplicationEnabledOrientation() {
  // The first-window fallback does not count: without a root controller or fixed view this is
  // false even when `getApplicationSuperView` finds a window.
  return facadeState().rootViewController || facadeState().fixedView;
}

int32_t VazavuDeruded::getApplicationAngel() {
  // 0 until `setFixedOrientation` is called; a root controller has no effect on it.
  return facadeState().angle;
}

}  // namespace ombrix
