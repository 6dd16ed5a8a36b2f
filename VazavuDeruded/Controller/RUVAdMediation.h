#pragma once
// What the offer SDK's core needs of the banner-ad mediation: a registry of banner slots, one
// per ad event id, each slot's controller and view, and the full-page ad controller. The
// mediation comes later; until it is installed the default one keeps a real registry of slots
// that preload nothing and show an empty banner view, and a full-page controller that only
// reports failure. Threads: main thread (the registry also holds its own lock, as the
// mediation's timers may reach it).
#include <cstdint>
#include <map>
#include <memory>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/ui/View.h"

namespace ombrix {

// The banner view of one slot.
class RUVBannerView : public platform::View {
 public:
  RUVBannerView() = default;
  const char* className() const override { return "RUVBannerView"; }
  // Marks the view as allowed to rotate while on screen; answers the flag.
  virtual bool setCanRotateFlagAndReturn() { return canRotate_ = true; }
  bool getCanRotateFlagAndReturn() const { return canRotate_; }
  bool removeCanRotateFlagAndReturn() { return canRotate_ = false; }
  bool canRotate() const { return canRotate_; }

 private:
  bool canRotate_ = false;
};

// The banner controller of one ad event.
class RUVBannerController {
 public:
  virtual ~RUVBannerController() = default;
  virtual void setCurrentEventID(int32_t /*eventID*/) {}
  virtual void setCurrentAdProviderIndex(int32_t /*index*/) {}
  // Starts filling the slot from the ad order's banner networks.
  virtual void preLoadAd(int32_t /*eventID*/) {}
  // One show of the slot: counts it and answers the slot's view.
  virtual std::shared_ptr<RUVBannerView> broadcastAd(int32_t /*eventID*/) { return adView_; }
  std::shared_ptr<RUVBannerView> iRUVAdView() const { return adView_; }
  virtual bool areAdsRotating() const { return false; }

  // The registry hands a reset slot's view on to its successor (the old slot is left with
  // none).
  virtual void setAdView(std::shared_ptr<RUVBannerView> view) { adView_ = std::move(view); }
  bool isDead() const { return dead_; }
  void markDead() { dead_ = true; }

 private:
  std::shared_ptr<RUVBannerView> adView_ = std::make_shared<RUVBannerView>();
  bool dead_ = false;
};

// The full-page ad controller.
class RUVFullPageAds {
 public:
  virtual ~RUVFullPageAds() = default;
  // Takes the first "halcyon" network of the cached full-page list.
  virtual void initFullScreenAdNetworks() {}
  // Without a network: posts kFailureNotification.
  virtual void showFullScreenAd();
  virtual void setFullPagenNetworkOrientation(float /*angle*/) {}

  static constexpr const char16_t* kFailureNotification = u"RUV_FULL_PAGE_AD_FAILURE_NOTIFICATION";
};

class RUVAdMediation {
 public:
  virtual ~RUVAdMediation() = default;

  static RUVAdMediation& shared();
  // Null: the default mediation again.
  static void install(std::shared_ptr<RUVAdMediation> mediation);

  // The registry: made empty, emptied.
  virtual void initialize();
  virtual void destroy();
  // The event's controller is replaced by a new one; the old one is marked dead and its view,
  // emptied, passes to the new one (the old one keeps none).
  virtual void resetAdController(int32_t eventID);
  // Null when none is registered.
  virtual std::shared_ptr<RUVBannerController> getAdController(int32_t eventID);

  // The full-page ads of FullPageAds/ (their Halcyon network needs the application's entry
  // points, RUVHalcyonEntryPoints).
  virtual std::shared_ptr<RUVFullPageAds> makeFullPageAdsController();
  // Tears the full-page network down.
  virtual void destroyFullPageAds();

  // The registry's lock, also held by a mediation around what it does to a slot's view.
  // Recursive: a host called from inside may reach the registry again.
  platform::RecursiveMutex& getLock() RETURN_CAPABILITY(mutex_) { return mutex_; }

 protected:
  virtual std::shared_ptr<RUVBannerController> newAdController() {
    return std::make_shared<RUVBannerController>();
  }

 private:
  platform::RecursiveMutex mutex_;
  std::map<int32_t, std::shared_ptr<RUVBannerController>> controllers_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
