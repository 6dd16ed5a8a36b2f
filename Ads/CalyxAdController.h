#pragma once
// The Calyx network in the banner mediation: a 300 x 50 view holding a Calyx banner, invisible
// until the SDK posts that it loaded; the first of the SDK's two notifications (from any
// banner) decides: success hands the adapter to the controller, failure moves it on.
// Threads: main thread (the notifications are posted there).
#include <cstdint>
#include <memory>

#include "Ads/RUVAdAdapters.h"
#include "calyx/AdFrameView.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"

namespace ombrix {

class CalyxAdController final : public platform::View, public RUVAdAdapter {
 public:
  static constexpr int32_t kPortrait = 1;

  static std::shared_ptr<CalyxAdController> create();
  ~CalyxAdController() override;
  const char* className() const override { return "CalyxAdController"; }

  void setAdController(std::shared_ptr<RUVAdAdapterHost> host) { adController_ = std::move(host); }
  const std::shared_ptr<RUVAdAdapterHost>& adController() const { return adController_; }
  const std::shared_ptr<AdFrameView>& adView() const { return adView_; }

  void loadAdView() EXCLUDES(flagLock_);
  void adLoaded(const platform::Notification& notification);
  void adLoadFailure(const platform::Notification& notification);
  void removeObserver();
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation) const {
    return orientation == kPortrait;
  }

 private:
  CalyxAdController() = default;
  // True for the first notification only.
  bool takeFirstAnswer() EXCLUDES(flagLock_);

  std::shared_ptr<AdFrameView> adView_;
  std::shared_ptr<RUVAdAdapterHost> adController_;
  platform::Mutex flagLock_;
  int32_t flag_ GUARDED_BY(flagLock_) = 0;
  platform::ObserverGroup observers_;  // the SDK's two answers, until the first
};

}  // namespace ombrix
