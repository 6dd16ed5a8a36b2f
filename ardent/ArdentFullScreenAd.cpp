/*
 * Requests a full-screen ad and shows it once loaded. The factory returns an
 * ArdentFullScreenAdInternal, whose overrides replace the base class's log-only operations. It
 * starts an ArdentAd and listens as its ad delegate; a load sets ready_, which readyForDisplay()
 * reports and which the show methods require. Each show builds a new view controller around the
 * shared ad.
 */
#include "ardent/ArdentFullScreenAd.h"

#include "ardent/ArdentLinkSource.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace ombrix {

namespace {

void logMisuse() {
  platform::consoleLog(
      u"Ardent: Use +requestAdWithDelegate: to create an ArdentFullScreenAd. Do not alloc/init "
      u"directly.");
}

}  // namespace

std::shared_ptr<ArdentFullScreenAd> ArdentFullScreenAd::requestAdWithDelegate(
    ArdentDelegate* delegate) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto ad = std::make_shared<ArdentFullScreenAdInternal>(delegate);
  ad->requestAd();
  return ad;
}

void ArdentFullScreenAd::showFromNavigationController(platform::NavigationController&) {
  OMBRIX_CHECK_MAIN_THREAD();
  logMisuse();
}
void ArdentFullScreenAd::showFromViewController(platform::ViewController&) {
  OMBRIX_CHECK_MAIN_THREAD();
  logMisuse();
}
void ArdentFullScreenAd::showFromView(platform::View&) {
  OMBRIX_CHECK_MAIN_THREAD();
  logMisuse();
}
// Also logs, so a host that polls a directly made object sees the message on each poll.
bool ArdentFullScreenAd::readyForDisplay() const {
  logMisuse();
  return false;
}

// The ad is shared with the view controllers and can outlive this object, so its pointer back here
// must be cleared.
ArdentFullScreenAdInternal::~ArdentFullScreenAdInternal() {
  if (ad_) ad_->setAdDelegate(nullptr);
}

// Detaches the old ad and clears ready_ first, so nothing from the earlier request can be shown.
// Both delegates are set before request(), so that no answer can arrive unheard.
void ArdentFullScreenAdInternal::requestAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (ad_) ad_->setAdDelegate(nullptr);
  ready_ = false;
  ad_ = std::make_shared<ArdentAd>(kArdentAdFormatFullScreen);
  ad_->setDelegate(delegate_);
  ad_->setAdDelegate(this);
  ad_->request();
}

void ArdentFullScreenAdInternal::showFromNavigationController(
    platform::NavigationController& navigation) {
  OMBRIX_CHECK_MAIN_THREAD();
  // ready_ also guarantees that ad_ is set, since adDidLoad compares against it. Showing does not
  // clear ready_, so the same ad can be shown again.
  if (!ready_) return;
  if (ad_->medium() == kArdentMediumVideo) playVideo();
  navigation.pushViewController(viewController(), true);
}

void ArdentFullScreenAdInternal::showFromViewController(platform::ViewController& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!ready_) return;
  if (ad_->medium() == kArdentMediumVideo) playVideo();
  controller.presentModalViewController(viewController(), true);
}

void ArdentFullScreenAdInternal::showFromView(platform::View& /*view*/) {}

std::shared_ptr<platform::ViewController> ArdentFullScreenAdInternal::viewController() {
  return std::make_shared<ArdentFullScreenAdViewController>(ad_);
}

void ArdentFullScreenAdInternal::playVideo() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::consoleLog(u"video!");
}

platform::Size ArdentFullScreenAdInternal::adSize() {
  return platform::Screen::mainScreen().applicationFrame().size;
}

// Nothing to do: ready_ is already false from requestAd().
void ArdentFullScreenAdInternal::adDidFailToLoad(ArdentAd& /*ad*/) {}

void ArdentFullScreenAdInternal::adDidLoad(ArdentAd& ad) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The comparison ignores a late answer from an ad that a newer request has replaced.
  if (&ad == ad_.get()) ready_ = true;
}

void ArdentFullScreenAdViewController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  auto view = std::make_shared<platform::View>(platform::Screen::mainScreen().bounds());
  view->setLinkSource(ardentLinkSource());
  view->setBackgroundColor(platform::Color::white());
  auto label = std::make_shared<platform::Label>(platform::Rect(10, 200, 300, 100));
  // An ad without text gets an empty label.
  label->setText(ad_ && ad_->text() ? *ad_->text() : platform::String());
  view->addSubview(label);
  setView(view);
}

}  // namespace ombrix
