/*
 * Drives the Halcyon full-page ad library through a replaceable set of entry points and passes its
 * events on as notifications. One shared controller holds the application id and whether the
 * library is initialised; sharedObjectWithNetworkInfo creates it and has to run before
 * showFullpageAd, which otherwise does nothing. A changed id shuts the library down and starts it
 * again under the same controller, while destroy ends both.
 */
#include "VazavuDeruded/FullPageAds/HalcyonAdViewController.h"

#include <exception>

#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace {

RUVHalcyonEntryPoints& ruvHalcyonEntryPoints() {
  static RUVHalcyonEntryPoints entryPoints;
  return entryPoints;
}

platform::Mutex& ruvHalcyonLock() {
  static platform::Mutex mutex;
  return mutex;
}

std::shared_ptr<HalcyonAdViewController>& ruvHalcyonShared() {
  static std::shared_ptr<HalcyonAdViewController> shared;
  return shared;
}

}  // namespace

void RUVHalcyonEntryPoints::install(RUVHalcyonEntryPoints entryPoints) {
  ruvHalcyonEntryPoints() = std::move(entryPoints);
}

const RUVHalcyonEntryPoints& RUVHalcyonEntryPoints::installed() {
  return ruvHalcyonEntryPoints();
}

HalcyonAdViewController::HalcyonAdViewController(std::shared_ptr<RUVAdNetwork> network)
    : networkObj_(std::move(network)) {
  setAppIdFromStr(networkObj_ ? platform::StringView(networkObj_->AdNetworkGameID1)
                              : platform::StringView());
}

void HalcyonAdViewController::setAppIdFromStr(platform::StringView text) {
  applicationId_ = RUVUtil::getStrLongValue(text);
  // An id that reads as 0 gives way to the built-in one.
  if (applicationId_ == 0) applicationId_ = kBuiltInApplicationId;
}

std::shared_ptr<HalcyonAdViewController> HalcyonAdViewController::sharedObject() {
  return ruvHalcyonShared();
}

std::shared_ptr<HalcyonAdViewController> HalcyonAdViewController::sharedObjectWithNetworkInfo(
    const std::shared_ptr<RUVAdNetwork>& network) {
  auto& shared = ruvHalcyonShared();
  if (!shared) {
    shared = std::make_shared<HalcyonAdViewController>(network);
    // The slot has to be filled by now: halcyonInitWithAppId looks the controller up there and
    // returns at once when it is empty.
    halcyonInitWithAppId(shared->applicationId());
    return shared;
  }
  const int64_t id = network ? RUVUtil::getStrLongValue(network->AdNetworkGameID1) : 0;
  // Here 0 means no new id, and the current one stays instead of falling back to the built-in.
  // Running with 7, an id of 0 or 7 changes nothing, while 9 restarts the library.
  if (id == 0 || id == shared->applicationId()) return shared;
  shared->setAppIdFromStr(network->AdNetworkGameID1);
  // The old session ends before the new one begins. This also clears halcyonInitialized_, so ads
  // stay off if the new start fails.
  destoryHalcyon();
  halcyonInitWithAppId(id);
  return shared;
}

void HalcyonAdViewController::halcyonInitWithAppId(int64_t applicationId) {
  const auto& halcyon = RUVHalcyonEntryPoints::installed();
  auto shared = ruvHalcyonShared();
  if (!shared) return;
  // With an incomplete set no entry point is called at all, and the controller is left marked as
  // not initialised.
  if (!halcyon.isComplete()) {
    RUVLog::logWithLevel(3, "Halcyon threw an exception and not initialized");
    shared->halcyonInitialized_ = false;
    return;
  }
  try {
    halcyon.init(applicationId);
    halcyon.setDelegate(shared.get());
    halcyon.setTimeout(15);
    // Set before the rotation call, yet an exception from that call still reaches the handler
    // below, which clears it again.
    shared->halcyonInitialized_ = true;
    halcyon.setRelativeRotation(RUVShadow::sharedInstance().geFullPageAdAngel());
  } catch (const std::exception&) {
    RUVLog::logWithLevel(3, "Halcyon threw an exception and not initialized");
    shared->halcyonInitialized_ = false;
  }
}

void HalcyonAdViewController::destoryHalcyon() {
  RUVLog::logWithLevel(4, "Going to destroy Halcyon Object");
  auto shared = ruvHalcyonShared();
  // The flag pairs each dealloc with a successful start; a second call finds it false and does
  // nothing.
  if (shared && shared->halcyonInitialized_) {
    RUVLog::logWithLevel(4, "HCDealloc called of HalcyonAdViewController");
    RUVHalcyonEntryPoints::installed().dealloc();
    shared->halcyonInitialized_ = false;
  }
}

void HalcyonAdViewController::destroy() {
  RUVLog::logWithLevel(4, "Static destroy of HalcyonAdViewController");
  platform::MutexLock lock(ruvHalcyonLock());
  // The library must go first: destoryHalcyon reads the flag from the shared controller, and with
  // the slot already empty it would skip the dealloc.
  destoryHalcyon();
  ruvHalcyonShared().reset();
}

void HalcyonAdViewController::showFullpageAd() {
  RUVLog::logWithLevel(4, "Halcyon full page Ad Request");
  auto shared = ruvHalcyonShared();
  if (!shared || !shared->halcyonInitialized_) return;
  const bool shown = RUVHalcyonEntryPoints::installed().displayAd();
  RUVLog::logWithLevel(4, "HC Display Ad Status %d", shown ? 1 : 0);
  // Only the failure is announced here; the open notification is posted by halcyonDisplayWillOpen.
  if (shown) return;
  RUVLog::logWithLevel(3, "Halcyon Ad Failure, Cannot retreive Ad");
  platform::NotificationCenter::defaultCenter().postNotification(
      RUVFullPageAds::kFailureNotification,
      std::make_shared<platform::Value>(platform::String(u"Halcyon: No Ad to display")));
}

void HalcyonAdViewController::setFullPagenNetworkOrientation(float degrees) {
  // Tests just the one entry point it needs, so it can be called before anything is installed.
  if (const auto& halcyon = RUVHalcyonEntryPoints::installed(); halcyon.setRelativeRotation)
    halcyon.setRelativeRotation(degrees);
}

void HalcyonAdViewController::halcyonDisplayWillOpen() {
  RUVLog::logWithLevel(3, "Halcyon Full Page Ad Response Returned");
  platform::NotificationCenter::defaultCenter().postNotification(kOpenNotification);
  // The campaign id may hold something other than text, in which case its description is reported.
  // Without a network there is no campaign to report, though the open notification has still gone
  // out.
  if (networkObj_)
    RUVShadow::sharedInstance().adShownWithCampaignID(
        networkObj_->adCampaignId.isString() ? networkObj_->adCampaignId.string()
                                             : networkObj_->adCampaignId.description());
}

void HalcyonAdViewController::halcyonDisplayWillClose() {
  RUVLog::logWithLevel(3, "Halcyon Full Page Ad Closed");
  platform::NotificationCenter::defaultCenter().postNotification(kCloseNotification);
}

}  // namespace ombrix
