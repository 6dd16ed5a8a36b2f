/*
 * Bridges one banner request, and one timed placeholder, to the mediation host. The host has to be
 * set before requestAd(), since the publisher id is read from its current network. Each adapter
 * gives up its host pointer when it reports, so a host that was set once is told once. Both
 * classes take a shared pointer to themselves for that call and so have to be owned by shared_ptr,
 * which their factories see to.
 */
#include "Ads/AdViewController.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

// The private constructor rules out make_shared. The view stays hidden until didReceiveAd().
std::shared_ptr<AdViewController> AdViewController::create() {
  std::shared_ptr<AdViewController> adapter(new AdViewController());
  adapter->setHidden(true);
  return adapter;
}

AdViewController::~AdViewController() {
  if (!ardentAd_) return;
  // The SDK was given a bare pointer to this adapter; left in place, a late answer would call into
  // a destroyed object.
  if (ArdentController* controller = ardentAd_->controller()) controller->setDelegate(nullptr);
  ardentAd_->removeFromSuperview();
}

void AdViewController::requestAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  setFrame(platform::Rect(0, 0, kWidth, kHeight));
  setBackgroundColor(platform::Color::clear());
  ardentAd_ = ArdentView::requestAdWithDelegate(this);
}

// An empty id counts as none. Once an answer has taken the host, this gives nullopt as well.
std::optional<platform::String> AdViewController::publisherId() {
  const std::shared_ptr<RUVAdNetwork> network =
      adController_ ? adController_->getCurrentAdNetwork() : nullptr;
  if (!network || network->AdNetworkGameID1.empty()) return std::nullopt;
  return network->AdNetworkGameID1;
}

std::optional<platform::Color> AdViewController::adBackgroundColor() {
  return RUVShadow::sharedInstance().adsBackGroundColor();
}
std::optional<platform::Color> AdViewController::primaryTextColor() {
  return platform::Color::black();
}
std::optional<platform::Color> AdViewController::secondaryTextColor() {
  return platform::Color::black();
}

// The core location is passed on only when there is no order or the order has hasLocation == 1.
// With hasLocation 0, or no core location, the result is a default Location rather than nullopt.
std::optional<platform::Location> AdViewController::location() {
  const std::optional<platform::Location>& core = RUVShadow::sharedInstance().coreLocation();
  const std::shared_ptr<AdOrderData>& order =
      RUVModelController::sharedInstance().getAdOrderDataObj();
  if (core && (!order || order->hasLocation == 1)) return core;
  return platform::Location{};
}

void AdViewController::didReceiveAd(ArdentView& /*view*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  setHidden(false);
  RUVLog::logWithLevel(4, "Ardent Success so Show Ad");
  // The host may drop this adapter while it is told: keep it for the call.
  const std::shared_ptr<View> self = shared_from_this();
  // Moving the pointer out empties the member, so a second answer finds no host and reports
  // nothing.
  const std::shared_ptr<RUVAdAdapterHost> host = std::move(adController_);
  if (ardentAd_) {
    ardentAd_->setFrame(platform::Rect(0, 0, kWidth, kHeight));
    addSubview(ardentAd_);
  }
  if (host) host->ardentAdReady(self);
}

void AdViewController::didFailToReceiveAd(ArdentView& /*view*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(4, "Ardent Failed so load next Ad");
  const std::shared_ptr<View> self = shared_from_this();
  const std::shared_ptr<RUVAdAdapterHost> host = std::move(adController_);
  if (host) host->loadNextAdInLine();
}

// ---- custom ads ----

RUVCustomAdViewController::RUVCustomAdViewController() : View(platform::Rect(0, 0, 320, 55)) {}

std::shared_ptr<RUVCustomAdViewController> RUVCustomAdViewController::initWithController(
    std::shared_ptr<RUVAdAdapterHost> host) {
  RUVLog::logWithLevel(4, "CustomAds View Generated");
  std::shared_ptr<RUVCustomAdViewController> placeholder(new RUVCustomAdViewController());
  placeholder->setBackgroundColor(platform::Color::rgb(0, 1, 0));
  placeholder->setAlpha(0);
  placeholder->adController_ = std::move(host);
  // The timer fires from the run loop, so the caller holds the placeholder before the host hears
  // of it. callAdReady() checks for the main thread, so this has to be called there.
  platform::RunLoop::current().addTimer(
      kReadyDelay, platform::whileAlive(placeholder.get(),
                                        [shown = placeholder.get()] { shown->callAdReady(); }));
  return placeholder;
}

// The pending ready call holds the placeholder weakly: it finds nothing once it went.
RUVCustomAdViewController::~RUVCustomAdViewController() = default;

void RUVCustomAdViewController::callAdReady() {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<View> self = shared_from_this();
  const std::shared_ptr<RUVAdAdapterHost> host = std::move(adController_);
  if (host) host->customAdReady(self);
}

}  // namespace ombrix
