/*
 * Builds the banner wrappers for four ad sources and keeps them fresh. newAdViewWithType picks a
 * create(), which makes the wrapper, gets the source's banner and adds it as a subview. Moving the
 * wrapper to a superview then docks it and, except for Vantage, may ask for another ad. The
 * refresh times belong to the kind and not to the wrapper, so a new wrapper inherits the wait of
 * the one before. Reziza and Plexa wrappers can be made only after their initialize call has set
 * the started flag.
 */
#include "Ads/OMXAdWrapperView.h"

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "analytics/Plexa/Plexa.h"
#include "analytics/Vantage/VantageAPI.h"
#include "core/ClientShell.h"
#include "core/Tracer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/TabBarController.h"

namespace ombrix {
namespace {

// The last refresh of each kind of wrapper (absolute seconds; 0: none yet in this run).
double ardent_refresh_time = 0;
double reziza_refresh_time = 0;
double plexa_refresh_time = 0;

// The started flags of the offer SDK and of Plexa.
bool rezizaStarted = false;
bool plexaStarted = false;

// A function-local static is built on first use, so it does not depend on the start-up order of
// other globals. An empty optional means that no theme colour is set.
std::optional<platform::Color>& themeTextColor() {
  static std::optional<platform::Color> color;
  return color;
}
std::optional<platform::Color>& themeBackgroundColor() {
  static std::optional<platform::Color> color;
  return color;
}

// The offer wall and the Vantage hook belong to the application's tab bar controller.
std::shared_ptr<platform::TabBarController> applicationTabBar() {
  return clientServices().tabBarController();
}

}  // namespace

// Null can come back for a known type too: the Reziza and Plexa create() functions refuse before
// their start, and Reziza also when there is no shared facade. Callers have to check the result
// for every code.
std::shared_ptr<OMXAdWrapperView> OMXAdWrapperView::newAdViewWithType(int32_t type) {
  switch (type) {
    case AdViews::kAdArdent:
      return OMXAdArdentView::create();
    case AdViews::kAdReziza:
      return OMXAdRezizaView::create();
    case AdViews::kAdVantage:
      return OMXAdVantageView::create();
    case AdViews::kAdPlexa:
      return OMXAdPlexaView::create();
    default:
      OMX_LOG_WARN("unknown ad type %d", type);
      return nullptr;
  }
}

// With a superview 480 high and a fitting size of 320 x 50, the frame becomes (0, 430, 320, 50).
// The fitting size is read at this moment only, so a later change of banner size or display mode
// needs another call.
void OMXAdWrapperView::relayout() {
  OMBRIX_CHECK_MAIN_THREAD();
  View* parent = superview();
  if (!parent || displayMode() != kDisplayFloat) return;
  const platform::Size size = fittingSize();
  setFrame(platform::Rect(0, parent->bounds().size.height - size.height, size.width, size.height));
}

// The caller passes its kind's own time by reference, and it is updated here. If the first call
// comes at 1000 s, the time becomes 1000 and the answer is false; a call at 1060 is still false,
// since exactly 60 s is not enough; a call at 1061 is true and restarts the wait from 1061.
bool OMXAdWrapperView::refreshDue(double& lastRefreshTime) {
  OMBRIX_CHECK_MAIN_THREAD();  // the refresh times have no lock
  const double now = platform::Clock::shared().now();
  if (lastRefreshTime < 1.0) lastRefreshTime = now;
  if (now - lastRefreshTime > kRefreshInterval) {
    lastRefreshTime = now;
    return true;
  }
  return false;
}

void OMXAdWrapperView::fadeIn(platform::View& banner, bool tellDelegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Made transparent before the wrapper is unhidden, so the banner does not flash at full strength
  // before the fade.
  banner.setAlpha(0);
  setHidden(false);
  // Told after setHidden(false), because a delegate that asks isAdViewAvailable() on an Ardent
  // wrapper gets its answer from the hidden flag.
  if (tellDelegate && delegate()) delegate()->adViewAvailable(*this);
  // The animation block gets a weak reference, so a banner destroyed before the block runs is
  // skipped instead of being touched.
  std::weak_ptr<View> weak = banner.weak_from_this();
  View::animate(kFadeInDuration, [weak] {
    if (auto shown = weak.lock()) shown->setAlpha(1.0f);
  });
}

void OMXAdWrapperView::resetForTesting() {
  ardent_refresh_time = reziza_refresh_time = plexa_refresh_time = 0;
  themeTextColor().reset();
  themeBackgroundColor().reset();
}

// ---- Ardent ----

std::shared_ptr<OMXAdArdentView> OMXAdArdentView::create() {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<OMXAdArdentView> wrapper(new OMXAdArdentView());
  // The banner gets a plain pointer to the wrapper as its delegate, which is why the destructor
  // has to clear it. ardentView_ is still null while this call runs, hence the check in
  // didReceiveAd.
  wrapper->ardentView_ = ArdentView::requestAdWithDelegate(wrapper.get());
  wrapper->setHidden(true);
  wrapper->ardentView_->sizeToFit();
  wrapper->setBackgroundColor(platform::Color::clear());
  wrapper->addSubview(wrapper->ardentView_);
  return wrapper;
}

OMXAdArdentView::~OMXAdArdentView() {
  // The banner may outlive the wrapper (an animation holds it): it must not call back.
  if (ArdentController* controller = ardentView_ ? ardentView_->controller() : nullptr)
    controller->setDelegate(nullptr);
}

platform::Size OMXAdArdentView::fittingSize() const {
  return ardentView_ ? ardentView_->sizeThatFits({0, 0}) : platform::Size{0, 0};
}

void OMXAdArdentView::didMoveToSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  OMXAdWrapperView::didMoveToSuperview();
  // refreshDue stands first on purpose: it records the time even when there is no banner to
  // refresh.
  if (refreshDue(ardent_refresh_time) && ardentView_) ardentView_->requestFreshAd();
}

// The colours are shared by all Ardent wrappers and only stored here; a banner sees them when it
// next asks its delegate.
void OMXAdArdentView::setThemeColors(std::optional<platform::Color> textColor,
                                     std::optional<platform::Color> backgroundColor) {
  OMBRIX_CHECK_MAIN_THREAD();
  themeTextColor() = std::move(textColor);
  themeBackgroundColor() = std::move(backgroundColor);
}

std::optional<platform::Color> OMXAdArdentView::primaryTextColor() {
  return themeTextColor();
}
std::optional<platform::Color> OMXAdArdentView::adBackgroundColor() {
  return themeBackgroundColor();
}

void OMXAdArdentView::didReceiveAd(ArdentView& /*view*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (ardentView_) fadeIn(*ardentView_, true);
}

// ---- Reziza ----

std::shared_ptr<OMXAdRezizaView> OMXAdRezizaView::create() {
  if (!rezizaStarted) return nullptr;
  VazavuDeruded* facade = VazavuDeruded::sharedVazavuDeruded();
  if (!facade) return nullptr;
  std::shared_ptr<OMXAdRezizaView> wrapper(new OMXAdRezizaView());
  // The box is requested with an empty rectangle and then given the 320 x 50 that fittingSize
  // reports; keep the two sizes equal, or docking will not match the box. If no box comes back,
  // the wrapper is still returned, without a subview.
  wrapper->rezizaView_ = facade->showAdBox(kAdEvent, platform::Rect());
  if (wrapper->rezizaView_) {
    wrapper->rezizaView_->setFrame(platform::Rect(0, 0, 320, 50));
    wrapper->addSubview(wrapper->rezizaView_);
  }
  return wrapper;
}

void OMXAdRezizaView::didMoveToSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  OMXAdWrapperView::didMoveToSuperview();
  if (!refreshDue(reziza_refresh_time)) return;
  if (VazavuDeruded* facade = VazavuDeruded::sharedVazavuDeruded()) facade->preloadAds(kAdEvent);
}

void OMXAdRezizaView::initializeReziza() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Every call starts over: a later ad-networks command asks for the ad order and preloads
  // again. Each call's delegate is kept for the life of the process, the earlier ones too
  // (never ended at exit, when the console it would write to may be gone already).
  static auto* const kept = new std::vector<std::shared_ptr<VazavuDerudedInterface>>();
  kept->push_back(std::make_shared<VazavuDerudedInterface>());
  VazavuDeruded* facade = VazavuDeruded::requestVazavuDerudedWithDelegate(kept->back());
  if (!facade) return;
  facade->getAdOrder();
  facade->preloadAds(kAdEvent);
  // Set only once the facade exists, so after a failed first start create() and showOffers() keep
  // doing nothing.
  rezizaStarted = true;
}

void OMXAdRezizaView::showOffers() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!rezizaStarted) return;
  VazavuDeruded* facade = VazavuDeruded::sharedVazavuDeruded();
  if (!facade) return;
  // The user id is passed as decimal text, so 42 becomes "42". The wall is requested even when
  // there is no tab bar controller, but then it is not added to a view here.
  auto wall = facade->showOffers(platform::format("%d", clientAccount().userId()));
  if (const std::shared_ptr<platform::TabBarController> tabs = applicationTabBar())
    tabs->view()->addSubview(wall);
}

bool OMXAdRezizaView::started() {
  return rezizaStarted;
}
// Clears the flag only; the delegates kept by initializeReziza stay alive.
void OMXAdRezizaView::resetForTesting() {
  rezizaStarted = false;
}

// ---- Vantage ----

std::shared_ptr<OMXAdVantageView> OMXAdVantageView::create() {
  std::shared_ptr<OMXAdVantageView> wrapper(new OMXAdVantageView());
  wrapper->vantageView_ =
      VantageAPI::getHook(u"ombrix", 0, 0, applicationTabBar(), false, std::nullopt);
  wrapper->setBackgroundColor(platform::Color::clear());
  if (wrapper->vantageView_) wrapper->addSubview(wrapper->vantageView_);
  return wrapper;
}

platform::Size OMXAdVantageView::fittingSize() const {
  return vantageView_ ? vantageView_->sizeThatFits({0, 0}) : platform::Size{0, 0};
}

void OMXAdVantageView::didMoveToSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  // This kind has no refresh time: every move to or from a superview asks the hook to redraw, with
  // no minute's wait.
  if (vantageView_) vantageView_->setNeedsDisplay();
  OMXAdWrapperView::didMoveToSuperview();
}

// ---- Plexa ----

std::shared_ptr<OMXAdPlexaView> OMXAdPlexaView::create() {
  if (!plexaStarted) return nullptr;
  std::shared_ptr<OMXAdPlexaView> wrapper(new OMXAdPlexaView());
  wrapper->plexaView_ = MDBannerXLAdView::create();
  // Set before getAd so that the answer has a receiver. The pointer does not own the wrapper, and
  // the destructor clears it.
  wrapper->plexaView_->setDelegate(wrapper.get());
  wrapper->plexaView_->setFrame(platform::Rect(0, 0, 320, 50));
  wrapper->plexaView_->getAd();
  wrapper->addSubview(wrapper->plexaView_);
  return wrapper;
}

OMXAdPlexaView::~OMXAdPlexaView() {
  if (plexaView_) plexaView_->setDelegate(nullptr);
}

void OMXAdPlexaView::didMoveToSuperview() {
  OMBRIX_CHECK_MAIN_THREAD();
  OMXAdWrapperView::didMoveToSuperview();
  if (refreshDue(plexa_refresh_time) && plexaView_) plexaView_->getAd();
}

void OMXAdPlexaView::initializePlexa() {
  OMBRIX_CHECK_MAIN_THREAD();
  Plexa::start();
  plexaStarted = true;
}

bool OMXAdPlexaView::started() {
  return plexaStarted;
}
void OMXAdPlexaView::resetForTesting() {
  plexaStarted = false;
}

void OMXAdPlexaView::adViewDidFinishLoad(PlexaAdView& /*view*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  OMX_LOG_WARN("*********************** didload plexa finish load");
  // Passing false means the wrapper's delegate gets no adViewAvailable call for a Plexa ad, unlike
  // an Ardent one.
  if (plexaView_) fadeIn(*plexaView_, false);
}

// A failure changes nothing on screen and starts no retry; the next request comes from a later
// move once the kind's refresh is due.
void OMXAdPlexaView::adViewDidFailLoadWithError(PlexaAdView& /*view*/,
                                                const platform::Error& error) {
  OMBRIX_CHECK_MAIN_THREAD();
  OMX_LOG_WARN("*********************** didload plexa failed with error ,%@", error);
}

}  // namespace ombrix
