#pragma once
// The offer SDK's full-page network "halcyon": it keeps the Halcyon SDK initialised with the
// network's application id, asks it for an ad, and turns its open and close calls into the
// offer SDK's full-page notifications and its ad-shown report.
//
// The offer SDK cannot reach the Halcyon SDK itself: the application installs its entry
// points (RUVHalcyonEntryPoints). Without them nothing is initialised and shows do nothing.
//
// Threads: the main thread; destroy() holds the shared object's lock.
#include <cstdint>
#include <functional>
#include <memory>

#include "VazavuDeruded/Models/RUVConnectModels.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"

namespace ombrix {

// What the Halcyon SDK tells its host that the offer SDK listens to.
class RUVHalcyonListener {
 public:
  virtual ~RUVHalcyonListener() = default;
  virtual void halcyonDisplayWillOpen() = 0;
  virtual void halcyonDisplayWillClose() = 0;
};

// The Halcyon entry points as the application hands them over. `init` may throw.
struct RUVHalcyonEntryPoints {
  std::function<void(int64_t applicationID)> init;
  std::function<void(RUVHalcyonListener* listener)> setDelegate;
  std::function<void(int seconds)> setTimeout;
  std::function<void(float degrees)> setRelativeRotation;
  std::function<bool()> displayAd;
  std::function<void()> dealloc;

  // Empty entry points: uninstalled.
  static void install(RUVHalcyonEntryPoints entryPoints);
  static const RUVHalcyonEntryPoints& installed();
  bool isComplete() const {
    return init && setDelegate && setTimeout && setRelativeRotation && displayAd && dealloc;
  }
};

// Every full-page network object can be told to show its ad.
class RUVFullPageAdInterface {
 public:
  virtual ~RUVFullPageAdInterface() = default;
  virtual void showFullpageAd() = 0;
  virtual void setFullPagenNetworkOrientation(float degrees) = 0;
};

class HalcyonAdViewController final : public RUVFullPageAdInterface, public RUVHalcyonListener {
 public:
  static constexpr int64_t kBuiltInApplicationId = 390417;
  static constexpr const char16_t* kOpenNotification = u"RUV_FULL_PAGE_AD_OPEN_NOTIFICATION";
  static constexpr const char16_t* kCloseNotification = u"RUV_FULL_PAGE_AD_CLOSE_NOTIFICATION";

  HalcyonAdViewController() = default;
  explicit HalcyonAdViewController(std::shared_ptr<RUVAdNetwork> network);

  // The shared object, made (and Halcyon initialised) on first use; re-initialised when the
  // entry brings another non-zero id.
  static std::shared_ptr<HalcyonAdViewController> sharedObjectWithNetworkInfo(
      const std::shared_ptr<RUVAdNetwork>& network);
  static std::shared_ptr<HalcyonAdViewController> sharedObject();
  static void halcyonInitWithAppId(int64_t applicationId);
  static void destoryHalcyon();
  static void destroy();

  // The text's decimal value; 0 (no number, or 0) means the built-in id.
  void setAppIdFromStr(platform::StringView text);
  int64_t applicationId() const { return applicationId_; }
  const std::shared_ptr<RUVAdNetwork>& networkObj() const { return networkObj_; }
  void setNetworkObj(std::shared_ptr<RUVAdNetwork> network) { networkObj_ = std::move(network); }
  bool halcyonInitialized() const { return halcyonInitialized_; }

  void showFullpageAd() override;
  void setFullPagenNetworkOrientation(float degrees) override;
  void halcyonDisplayWillOpen() override;
  void halcyonDisplayWillClose() override;

 private:
  int64_t applicationId_ = -1;
  std::shared_ptr<RUVAdNetwork> networkObj_;
  bool halcyonInitialized_ = false;
};

}  // namespace ombrix
