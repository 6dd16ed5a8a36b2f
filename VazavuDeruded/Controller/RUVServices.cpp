/*
 * Keeps one process-wide instance of each of the three services and gives the ad mediation its
 * default behaviour. install() replaces an instance; shared() hands it out and makes a default one
 * when none is set. The mediation's registry of slots is read and changed under its recursive
 * lock.
 */
#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "VazavuDeruded/Controller/RUVScreenServices.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace {

// Never destroyed: the core may still reach them while the process ends.
template <class Service>
std::shared_ptr<Service>& ruvInstalledService() {
  static auto* service = new std::shared_ptr<Service>();
  return *service;
}

template <class Service>
Service& ruvSharedService() {
  // The slot is empty at first use and after install(nullptr); a plain Service then fills it. The
  // slot gives up its hold at the next install(), so callers should ask again and not keep the
  // reference.
  auto& service = ruvInstalledService<Service>();
  if (!service) service = std::make_shared<Service>();
  return *service;
}

}  // namespace

RUVScreenServices& RUVScreenServices::shared() {
  return ruvSharedService<RUVScreenServices>();
}
void RUVScreenServices::install(std::shared_ptr<RUVScreenServices> services) {
  ruvInstalledService<RUVScreenServices>() = std::move(services);
}

RUVBeaconService& RUVBeaconService::shared() {
  return ruvSharedService<RUVBeaconService>();
}
void RUVBeaconService::install(std::shared_ptr<RUVBeaconService> service) {
  ruvInstalledService<RUVBeaconService>() = std::move(service);
}

RUVAdMediation& RUVAdMediation::shared() {
  return ruvSharedService<RUVAdMediation>();
}
void RUVAdMediation::install(std::shared_ptr<RUVAdMediation> mediation) {
  ruvInstalledService<RUVAdMediation>() = std::move(mediation);
}

void RUVAdMediation::initialize() {
  platform::RecursiveMutexLock lock(mutex_);
  controllers_.clear();
}

void RUVAdMediation::destroy() {
  platform::RecursiveMutexLock lock(mutex_);
  controllers_.clear();
}

void RUVAdMediation::resetAdController(int32_t eventID) {
  std::shared_ptr<RUVBannerController> fresh = newAdController();
  platform::RecursiveMutexLock lock(mutex_);
  // For an event id not seen before this creates a null entry, so only the final assignment
  // applies.
  auto& slot = controllers_[eventID];
  if (slot) {
    slot->markDead();
    std::shared_ptr<RUVBannerView> view = slot->iRUVAdView();
    if (view) {
      while (!view->subviews().empty()) view->subviews().back()->removeFromSuperview();
      // The old controller lets go before the new one takes the view, so two controllers never
      // share it. A host that already shows the view keeps the same object across a reset.
      slot->setAdView(nullptr);
      fresh->setAdView(std::move(view));
    }
  }
  slot = std::move(fresh);
}

std::shared_ptr<RUVBannerController> RUVAdMediation::getAdController(int32_t eventID) {
  platform::RecursiveMutexLock lock(mutex_);
  auto it = controllers_.find(eventID);
  return it == controllers_.end() ? nullptr : it->second;
}

void RUVFullPageAds::showFullScreenAd() {
  platform::NotificationCenter::defaultCenter().postNotification(kFailureNotification);
}

}  // namespace ombrix
