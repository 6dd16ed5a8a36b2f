/*
 * Runs a banner from its first ad request to the outcome of a tap. The controller keeps two slots,
 * the ad on show and one loading: the first request goes straight into the displayed slot, a
 * refresh goes into the loading slot, and adDidLoad flips a refreshed ad into the container before
 * moving it across. Reports are matched to a slot by the ad's address, so an ad in neither slot is
 * ignored. A tap takes a link grant and asks the ad to click; the answer returns through
 * clickDidSucceed or clickDidFail, which opens the right screen or link, or restores the view. All
 * of it belongs to the main thread.
 */
#include "ardent/ArdentView.h"

#include <exception>

#include "ardent/ArdentClickAlerts.h"
#include "ardent/ArdentLandingScreens.h"
#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentSearch.h"
#include "ardent/ArdentSingleAdView.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

std::shared_ptr<ArdentView> ArdentView::requestAdWithDelegate(ArdentDelegate* delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto view = std::make_shared<ArdentViewInternal>();
  view->setFrame({0, 0, 320, 48});
  // Clearing both flexible bits keeps the banner at 320 by 48 when its superview changes size.
  view->setAutoresizingMask(view->autoresizingMask() & ~(platform::Autoresizing::FlexibleWidth |
                                                         platform::Autoresizing::FlexibleHeight));
  view->setBackgroundColor(platform::Color::clear());
  auto controller = std::make_shared<ArdentController>();
  // The view and the delegate must be set before the first request: the new ad is handed the
  // delegate, and its report looks up the view.
  controller->setView(view);
  controller->setDelegate(delegate);
  view->setController(controller);
  controller->startFirstAdRequest();
  return view;
}

void ArdentView::requestFreshAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (ArdentController* c = controller()) c->requestFreshAd();
}

// ---------------------------------------------------------------------------------------------

ArdentController::~ArdentController() {
  // The ads may outlive the controller, so their pointers back to it are cleared; the cleaners
  // hold one too and are cancelled.
  letGo(currentlyDisplayedAd_);
  letGo(loadingAd_);
  for (auto& cleaner : cleaners_) cleaner->cancel();
}

ArdentView* ArdentController::view() const {
  return view_.lock().get();
}

// Both delegates are cleared before the slot is emptied, because another owner, such as the search
// screen, may keep the ad alive and it must not report here any more.
void ArdentController::letGo(std::shared_ptr<ArdentAd>& slot) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!slot) return;
  slot->setDelegate(nullptr);
  slot->setAdDelegate(nullptr);
  slot.reset();
}

// The caller stores the ad in a slot only after this returns, and reports are matched by slot, so
// an ad must report later than request() itself.
std::shared_ptr<ArdentAd> ArdentController::createAdWithInitiatedAdRequest() {
  auto ad = std::make_shared<ArdentAd>(kArdentAdFormatBanner);
  ad->setDelegate(delegate_);
  ad->setAdDelegate(this);
  ad->request();
  return ad;
}

void ArdentController::startFirstAdRequest() {
  OMBRIX_CHECK_MAIN_THREAD();
  currentlyDisplayedAd_ = createAdWithInitiatedAdRequest();
}

void ArdentController::requestFreshAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  const double now = platform::Clock::shared().now();
  // This is now - last < kFreshAdInterval turned round. With the last request at 100 and now at
  // 103 it tests -3 > -interval: an interval of 5 refuses the call, while 3 or less lets it
  // through.
  if (lastRequestForFreshAd_ && *lastRequestForFreshAd_ - now > -kFreshAdInterval) return;
  // The time is noted before the next check, so a call turned down because of a banner image still
  // restarts the interval.
  lastRequestForFreshAd_ = now;
  // A banner image ad in the displayed slot is not replaced by a refresh.
  if (currentlyDisplayedAd_ && currentlyDisplayedAd_->medium() == kArdentMediumBannerImage) return;
  // An ad still loading in the slot is abandoned: it no longer matches either slot.
  letGo(loadingAd_);
  loadingAd_ = createAdWithInitiatedAdRequest();
}

// The grant is taken before the ad is asked to click and is held in clickStep_ until the answer
// has been handled, because the link opens well after the tap. A view whose ad has gone still
// plays the animation.
void ArdentController::click(ArdentSingleAdView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickStep_ = platform::Application::shared().holdLinkGrant(ardentLinkSource());
  if (auto ad = view.ad()) ad->click();
  view.animateForClick();
}

void ArdentController::clickWithData(ArdentSingleAdView& view, const platform::Dictionary& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickStep_ = platform::Application::shared().holdLinkGrant(ardentLinkSource());
  if (auto ad = view.ad()) ad->clickWithData(data);
  view.animateForClick();
}

// A flex ad brings its own container view, so that view is reused; the other kinds get a new view
// of the banner's size, or 320 by 48 when the banner has gone.
std::shared_ptr<platform::View> ArdentController::createSingleAdViewWithAd(
    const std::shared_ptr<ArdentAd>& ad) {
  auto container = view_.lock();
  const platform::Rect bounds = container ? container->bounds() : platform::Rect{0, 0, 320, 48};
  std::shared_ptr<ArdentSingleAdView> adView;
  if (ArdentFlexAd* flex = ad->flexAd())
    adView = flex->containerView();
  else if (ad->medium() == kArdentMediumSearch)
    adView = std::make_shared<ArdentSearchAdView>(bounds);
  else
    adView = std::make_shared<ArdentOldSchoolSingleAdView>(bounds);
  adView->setAd(ad);
  // Passed weakly, since the controller owns ads that may own their views; a strong pointer here
  // could close a cycle.
  adView->setController(weak_from_this());
  return adView;
}

platform::Size ArdentController::adSize() {
  auto container = view_.lock();
  return container ? container->bounds().size : platform::Size{320, 48};
}

void ArdentController::adDidLoad(ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The host may drop the banner inside didReceiveAd, and with it the last other owner of this
  // controller.
  auto keep = shared_from_this();
  auto container = view_.lock();
  if (currentlyDisplayedAd_.get() == &ad) {
    if (container && delegate_) delegate_->didReceiveAd(*container);
    if (currentlyDisplayedAd_.get() != &ad || !container) return;  // the host let it go
    auto adView = createSingleAdViewWithAd(currentlyDisplayedAd_);
    adView->setTag(kAdViewTag);
    container->addSubview(adView);
    return;
  }
  if (loadingAd_.get() != &ad) return;
  if (container) {
    std::shared_ptr<platform::View> oldView = container->sharedViewWithTag(kAdViewTag);
    // A tag search can return the container itself if the host gave it the same tag; removing that
    // would take the whole banner off the screen.
    if (oldView.get() == container.get()) oldView.reset();
    auto newView = createSingleAdViewWithAd(loadingAd_);
    newView->setTag(kAdViewTag);
    // Untagged at once, so that later lookups by tag find the new view while the old one is still
    // held for the flip.
    if (oldView) oldView->setTag(0);
    // The old view lives until the flip has stopped, then leaves the container.
    auto held = std::make_shared<std::shared_ptr<platform::View>>(oldView);
    platform::View::beginAnimations(kSwapAnimationName, oldView.get());
    platform::View::setAnimationDuration(kSwapDuration);
    platform::Transition flip;
    flip.type = platform::kTransitionFlip;
    flip.subtype = platform::kTransitionFromRight;
    flip.duration = kSwapDuration;
    platform::View::setAnimationTransition(flip, *container);
    // The handler shares one holder, so resetting it frees the old view even if copies of the
    // handler live on.
    platform::View::setAnimationDidStopSelector([held](const platform::String&, bool, void*) {
      if (*held) (*held)->removeFromSuperview();
      held->reset();
    });
    container->addSubview(newView);
    if (oldView) oldView->removeFromSuperview();
    platform::View::commitAnimations();
  }
  // The old ad goes only after the new view is in place. The move leaves loadingAd_ null, ready
  // for the next refresh. With no container the slots still change over, but no view is built.
  letGo(currentlyDisplayedAd_);
  currentlyDisplayedAd_ = std::move(loadingAd_);
}

void ArdentController::adDidFailToLoad(ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  if (currentlyDisplayedAd_.get() == &ad) {
    auto container = view_.lock();
    if (container && delegate_) delegate_->didFailToReceiveAd(*container);
    // Checked again because the host may have changed the slot during its callback.
    if (currentlyDisplayedAd_.get() == &ad) letGo(currentlyDisplayedAd_);
    return;
  }
  // A failed refresh is silent: the host is not told, and the ad on show stays.
  if (loadingAd_.get() == &ad) letGo(loadingAd_);
}

void ArdentController::restoreAdAfterClickAnimationIfPossibleForAd(const ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto container = view_.lock();
  if (!container) return;
  auto* adView = dynamic_cast<ArdentSingleAdView*>(container->viewWithTag(kAdViewTag));
  // The tagged view may already show a newer ad than the one clicked; the answer to the old click
  // must not touch it.
  if (adView && adView->ad().get() == &ad) adView->restoreAdAfterClickAnimation();
}

void ArdentController::clickDidFail(ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  clickStep_.release();
  restoreAdAfterClickAnimationIfPossibleForAd(ad);
  if (searchController_) searchController_->relinquishScreen();
}

void ArdentController::clickDidSucceed(ArdentAd& ad, const platform::Value& response) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto keep = shared_from_this();
  // A higher count afterwards means that dispatchClick kept a cleaner. Going from 0 to 1, for
  // example, leaves the grant held until cleanerDidGenerateURL releases it; an unchanged count
  // releases it here.
  const size_t cleaners = cleaners_.size();
  try {
    dispatchClick(ad, response);
  } catch (const std::exception& e) {
    platform::consoleLogf("Ardent: click answer not handled: %@", platform::fromUtf8(e.what()));
    clickDidFail(ad);
  }
  // A store link still resolving keeps the tap's grant until it opens.
  if (cleaners_.size() == cleaners) clickStep_.release();
}

// Checks the shape of the answer first, then picks a route by action and address. Absent and null
// fields are treated alike, as not given. A failure found on the way goes through clickDidFail, so
// the search screen is dismissed as well.
void ArdentController::dispatchClick(ArdentAd& ad, const platform::Value& response) {
  restoreAdAfterClickAnimationIfPossibleForAd(ad);
  const platform::Value& redirect = response[platform::Value(u"redirect_url")];
  const platform::Value& acquisitionValue = response[platform::Value(u"acquisition_url")];
  const platform::Value& contactValue = response[platform::Value(u"contact")];
  // A wrong-typed or unreadable answer is a failed click, never a guess.
  if ((!redirect.isAbsent() && !redirect.isNull() && !redirect.isString()) ||
      (!acquisitionValue.isAbsent() && !acquisitionValue.isNull() &&
       !acquisitionValue.isString()) ||
      (!contactValue.isAbsent() && !contactValue.isNull() && !contactValue.isDictionary())) {
    platform::consoleLog(u"Ardent: click answer of the wrong shape.");
    clickDidFail(ad);
    return;
  }
  std::optional<platform::URL> url;
  if (redirect.isString()) {
    url = platform::URL::parse(redirect.string());
    if (!url || !url->isAbsolute()) {
      platform::consoleLog(u"Ardent: the click answer's address does not parse.");
      clickDidFail(ad);
      return;
    }
  }
  std::optional<platform::String> acquisition;
  if (acquisitionValue.isString()) acquisition = acquisitionValue.string();
  // An ad without an action gets an empty string, which matches no named route and ends in the
  // plain openURL at the bottom.
  const platform::String action = ad.action().value_or(platform::String());

  // A store address takes this route whatever the action says: a "call" answer with such an
  // address goes to the cleaner, not to the call alert.
  if (action == u"app" || action == u"itunes" ||
      (url && ArdentITunesURLCleaner::isITunesURL(*url))) {
    if (!url) {
      clickDidFail(ad);
      return;
    }
    // A link already on a store host is opened at once; only one that may redirect is kept
    // until it reports.
    auto cleaner = std::make_unique<ArdentITunesURLCleaner>(*url, this);
    if (ArdentITunesURLCleaner::iTunesURLMightHaveRedirects(*url))
      cleaners_.push_back(std::move(cleaner));
    return;
  }
  // Calls and contacts come before the check for a missing address because they can do without
  // one. When create() returns null nothing is shown, and the click does not count as failed.
  if (action == u"call") {
    if (auto alert = ArdentClickToCallAlert::create(url, acquisition)) alert->showOrCall();
    return;
  }
  if (action == u"contact") {
    std::optional<platform::Dictionary> contact;
    if (contactValue.isDictionary()) contact = contactValue.dictionary();
    if (auto alert = ArdentClickToContactsAlert::create(contact, acquisition)) alert->show();
    return;
  }
  if (!url) {
    clickDidFail(ad);
    return;
  }
  if (action == u"url") {
    launchWebClick(*url);
  } else if (action == u"canvas") {
    displayCanvasWithURL(*url, ad);
  } else {
    platform::Application::shared().openURL(url->absoluteString(), ardentLinkSource());
  }
}

void ArdentController::cleanerDidGenerateURL(ArdentITunesURLCleaner& cleaner,
                                             const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The link is opened while the tap's grant is still held; releasing it first would leave the
  // opening without it.
  platform::Application::shared().openURL(url.absoluteString(), ardentLinkSource());
  clickStep_.release();
  for (auto it = cleaners_.begin(); it != cleaners_.end(); ++it) {
    if (it->get() != &cleaner) continue;
    // The cleaner is inside its own report: it goes on the next turn of the loop.
    std::shared_ptr<ArdentITunesURLCleaner> done(std::move(*it));
    cleaners_.erase(it);
    // The empty task exists only to carry the last reference into the next turn, where the cleaner
    // is destroyed.
    platform::RunLoop::current().post([done] {});
    return;
  }
}

void ArdentController::displayEmbeddedBrowserWithURL(const platform::URL& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto container = view_.lock();
  // Each call replaces the previous browser. The delegate is set before presenting, and without a
  // container nothing is presented.
  browserController_ = std::make_shared<ArdentBrowserController>();
  browserController_->setArdentDelegate(delegate_);
  if (container) browserController_->presentBrowserFromView(container, url);
}

void ArdentController::displayCanvasWithURL(const platform::URL& url, const ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto container = view_.lock();
  canvasController_ = std::make_shared<ArdentCanvasController>();
  if (container)
    canvasController_->presentCanvasFromView(container, url,
                                             ad.userString().value_or(platform::String()));
}

void ArdentController::displaySearchWithAd(ArdentAd& ad, const platform::String& placeholderText,
                                           const platform::String& webpageURL) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto container = view_.lock();
  if (!container) return;
  // The search screen keeps the ad it serves: either slot's ad, the one still loading too.
  std::shared_ptr<ArdentAd> owned;
  // Taking a shared pointer from the slot keeps the ad alive for the search screen after a refresh
  // has emptied that slot. An ad in neither slot opens no screen.
  if (currentlyDisplayedAd_.get() == &ad) owned = currentlyDisplayedAd_;
  if (loadingAd_.get() == &ad) owned = loadingAd_;
  if (!owned) return;
  searchController_ = std::make_shared<ArdentSearchViewController>();
  searchController_->setSearchBarHeight(container->bounds().size.height);
  searchController_->setTileImage(ad.userImage());
  // The ad's own colour is the default; a colour from the host, when it gives one, replaces it.
  searchController_->setTintColor(ad.backgroundColor());
  if (delegate_)
    if (auto tint = delegate_->adBackgroundColor()) searchController_->setTintColor(*tint);
  searchController_->setPlaceholderText(placeholderText);
  searchController_->setWebpageURL(webpageURL);
  searchController_->presentFromView(container, owned);
}

}  // namespace ombrix
