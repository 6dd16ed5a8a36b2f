/*
 * Requests one banner and turns the SDK's notifications into a single report to the host.
 * loadAdView() rearms the flag, builds the transparent banner, subscribes and only then sends the
 * request. Whichever answer comes first drops both subscriptions, sets the flag and takes the host
 * pointer, so later answers have no effect until the next load.
 */
#include "Ads/CalyxAdController.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

std::shared_ptr<CalyxAdController> CalyxAdController::create() {
  return std::shared_ptr<CalyxAdController>(new CalyxAdController());
}

CalyxAdController::~CalyxAdController() {
  removeObserver();
  if (adView_) adView_->removeFromSuperview();
}

void CalyxAdController::loadAdView() {
  OMBRIX_CHECK_MAIN_THREAD();
  {
    platform::MutexLock lock(flagLock_);
    flag_ = 0;
  }
  setFrame(platform::Rect(0, 0, 300, 50));
  const std::shared_ptr<RUVAdNetwork> network =
      adController_ ? adController_->getCurrentAdNetwork() : nullptr;
  platform::Dictionary params;
  // Without a host or a current network both keys are still sent, with empty values.
  params.set(u"publisher", network ? network->AdNetworkGameID1 : platform::String());
  params.set(u"area", network ? network->AdNetworkGameID2 : platform::String());

  adView_ = std::make_shared<AdFrameView>(platform::Rect(0, 0, 300, 50));
  setBackgroundColor(RUVShadow::sharedInstance().adsBackGroundColor());
  addSubview(adView_);
  adView_->setAlpha(0);

  // Any banner's notifications count: the SDK may post without naming the view.
  observers_.add(
      kCXLoadFailure,
      platform::whileAlive(this, [this](const platform::Notification& n) { adLoadFailure(n); }));
  observers_.add(
      kCXLoadSuccess,
      platform::whileAlive(this, [this](const platform::Notification& n) { adLoaded(n); }));
  // Comes last: an answer posted before the observers were added would be lost, and the host would
  // wait for nothing.
  adView_->requestAd(params);
}

// Test and set under one lock: the first call turns 0 into 1 and returns true, the next finds 1
// and returns false.
bool CalyxAdController::takeFirstAnswer() {
  platform::MutexLock lock(flagLock_);
  if (flag_ == 1) return false;
  flag_ = 1;
  return true;
}

void CalyxAdController::adLoaded(const platform::Notification& /*notification*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  removeObserver();
  if (!takeFirstAnswer()) return;
  if (adView_) adView_->setAlpha(1);
  // Keeps the adapter alive if the host drops it during the call.
  const std::shared_ptr<View> self = shared_from_this();
  if (const std::shared_ptr<RUVAdAdapterHost> host = std::move(adController_))
    host->calyxAdReady(self);
}

void CalyxAdController::adLoadFailure(const platform::Notification& /*notification*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  removeObserver();
  if (!takeFirstAnswer()) return;
  const std::shared_ptr<View> self = shared_from_this();
  if (const std::shared_ptr<RUVAdAdapterHost> host = std::move(adController_))
    host->loadNextAdInLine();
}

void CalyxAdController::removeObserver() {
  observers_.clear();
}

}  // namespace ombrix
