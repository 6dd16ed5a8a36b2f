#pragma once
// The banner mediation of one ad event. The ad order (cached by the offer SDK's core) lists
// banner networks with show rules; the controller walks them as a ring, starts the next
// network that is eligible for the event's persistent show counter through the adapter table,
// swaps the banner it delivers into the event's container with a fade and flip, reports the
// shown ad and schedules the next rotation. A failing network moves the ring on, for at most
// one circle; then the controller idles until the event is preloaded again (or rotates).
//
// Each start hands its adapter a fresh host. The host forwards to the controller only while
// it is the current start: a newer start, a failure, the controller's reset (it lost its
// container) or the watchdog (a start still in flight after kStartTimeout seconds fails over
// to the next network) make it stale, and it drops what it is told.
//
// Threads: main thread. Delayed calls run on the current run loop and hold the controller
// weakly. The display step runs under the registry's lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "Ads/RUVAdModel.h"
#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class RUVAdController : public RUVBannerController,
                        public std::enable_shared_from_this<RUVAdController> {
 public:
  // Seconds a start may stay unanswered before the next network is tried.
  static constexpr double kStartTimeout = 60;
  static constexpr const char16_t* kAdOrderNotification = u"GetAdOrderDidReceiveData";
  // The user-defaults key of an event's show counter ("%d": the event id).
  static constexpr const char* kEventCounterKey = "kRUVEventID%d";
  // Request flag values.
  enum : int32_t { kIdle = 0, kInFlight = 1, kMovedOn = 2 };
  // The most networks of an ad order that are walked: the walk runs on the main thread, and a
  // real order names a handful. Networks past it are never tried.
  static constexpr size_t kMaxAdNetworks = 256;

  // A controller with a fresh container, observing the ad order's arrival. The table must
  // outlive it.
  static std::shared_ptr<RUVAdController> create(
      const RUVAdAdapterTable& table = RUVAdAdapterTable::standard());
  ~RUVAdController() override;
  RUVAdController(const RUVAdController&) = delete;
  RUVAdController& operator=(const RUVAdController&) = delete;

  // --- Driven by the offer SDK's core.
  void setCurrentEventID(int32_t eventID) override { currentEventID_ = eventID; }
  void setCurrentAdProviderIndex(int32_t index) override { currentAdProviderIndex_ = index; }
  int32_t currentEventID() const { return currentEventID_; }
  int32_t currentAdProviderIndex() const { return currentAdProviderIndex_; }
  void preLoadAd(int32_t eventID) override;
  // Counts a show of the event, sends a pending report and rotation; answers the container.
  std::shared_ptr<RUVBannerView> broadcastAd(int32_t eventID) override;
  // Whether the ad order rotates banners (RotationTime of 1 or more).
  bool areAdsRotating() const override;
  // The container; null once the registry handed it on.
  std::shared_ptr<RUVAdView> container() const;
  void setAdView(std::shared_ptr<RUVBannerView> view) override;

  // --- The ad order.
  void updateAdProviderList();
  // The next eligible network's name from the ring, moving the position; "noAd" when none.
  platform::String rotationNextAd(int32_t step, int32_t lastNetwork);
  // The network chosen last, from the list the ring walks.
  std::shared_ptr<RUVAdNetwork> getCurrentAdNetwork() const;
  // The house-ad request's parameters.
  platform::Dictionary rezizaParameters() const;
  void startDownloadingAdFor(const platform::String& name);

  // --- Failure and rotation: the next network of the ring.
  // An adapter failed (or the network has none); counts toward the circle.
  void loadNextAdInLine();
  // A rotation: a new circle begins.
  void rotateToNextAd();

  // --- What the adapters deliver (through their hosts); null: the network had no ad.
  void ardentAdReady(std::shared_ptr<platform::View> view);
  void kestrelProviderAdReady(std::shared_ptr<platform::View> view);
  void calyxAdReady(std::shared_ptr<platform::View> view);
  void zorvoAdReady(std::shared_ptr<platform::View> view);
  void rezizaAdReady(std::shared_ptr<RUVRezizaAd> ad);
  void plexaAdReady(std::optional<platform::String> html);
  void customAdReady(std::shared_ptr<platform::View> placeholder);
  void kestrelAdReady(const platform::String& bannerURL, const platform::String& clickURL,
                      platform::Size adSize);
  static platform::String htmlForAdWithImageSourceURL(const platform::String& imageURL,
                                                      const platform::String& clickURL);
  // Display: the banner goes into the container.
  void vazavuDerudedDidReceiveAd(std::shared_ptr<platform::View> view);
  // The ad-shown report to the offer SDK's web service.
  void invokeAdShown();

  // --- Custom ads, with the host's delegate.
  void handleCustomAdStartSelector(const std::shared_ptr<RUVAdViewDelegate>& delegate);
  void handleCustomAdEndSelector(const std::shared_ptr<RUVAdViewDelegate>& delegate);

  // --- State, for the registry and tests.
  int32_t requestFlag() const EXCLUDES(flagMutex_);
  const platform::String& adProviderName() const { return adProviderName_; }
  bool rotationWaiting() const { return rotationWaiting_; }
  // The adapter object kept from the last start of the network (null when none).
  std::shared_ptr<RUVAdAdapter> adapterFor(const platform::String& name) const;

  // Process-wide: -1 until the host first asks for an ad box, 0 once it asked, 1 once a
  // banner was shown. Reports are sent only in state 1.
  static int32_t adShownState();
  static void resetAdShownStateForTesting();
  // The event's show counter, absent when missing or unreadable.
  static std::optional<int64_t> eventCounter(int32_t eventID);

  class Host;

 private:
  explicit RUVAdController(const RUVAdAdapterTable& table);
  void init();

  bool isCurrent(const Host* host) const;
  void retireStart();
  void scheduleRotation(double delay);
  void moveOn(bool failure);
  // One start; startDownloadingAdFor runs them in a loop.
  void startOne(const platform::String& rawName);
  void noAdFromNetwork();
  void loggedViewAdReady(std::shared_ptr<platform::View> view, RUVLogFormat ready,
                         RUVLogFormat showing);
  // The house-ad parameters of this start: its event id and show count.
  platform::Dictionary rezizaRequestParameters() const;
  void watchdogFired(const Host* host);
  int32_t ringSize() const;
  const RUVAdNetworkList& walkedList() const;
  bool takeRequestFlag() EXCLUDES(flagMutex_);
  void setRequestFlag(int32_t value) EXCLUDES(flagMutex_);
  bool isEligible(const RUVAdNetwork& network) const;
  std::shared_ptr<AdOrderData> adOrder() const;
  platform::RunLoop& loop() const { return *loop_; }

  const RUVAdAdapterTable& table_;
  std::shared_ptr<platform::RunLoop> loop_;
  RUVAdNetworkList sequenceOfAdProviders_;
  platform::ObserverRegistration adOrderObserver_;  // until the first ad order
  platform::String adProviderName_;
  int32_t currentAdProviderIndex_ = 0;
  int32_t currentEventID_ = 0;
  // The step and last ring index of the last choice: where the chosen network stands.
  int32_t lastStep_ = 1;
  int32_t lastRingEnd_ = 0;
  bool rotationWaiting_ = false;
  std::map<platform::String, std::shared_ptr<RUVAdAdapter>> adapters_;
  std::shared_ptr<platform::View> rezizaAdCntl_;
  std::shared_ptr<platform::View> plexaAdCntl_;
  std::shared_ptr<platform::View> currentAd_;

  mutable platform::Mutex flagMutex_;
  int32_t anyPreloadActive_ GUARDED_BY(flagMutex_) = kIdle;

  platform::RecursiveMutex customMutex_;
  bool customAdCalled_ GUARDED_BY(customMutex_) = false;
  bool customAdStartSelectorCalled_ GUARDED_BY(customMutex_) = false;
  std::shared_ptr<RUVAdNetwork> lastNetwork_;

  // The current start: its host, and the watchdog that fails it over.
  std::shared_ptr<Host> currentHost_;
  platform::RunLoop::TimerId watchdog_ = 0;
  platform::RunLoop::TimerId rotationTimer_ = 0;
  // Failures since the last banner, preload or timed rotation: one circle, then idle.
  int32_t failuresInCircle_ = 0;
  // A start asked for while one is being made (a network that fails at once, or one without an
  // adapter): the running start makes it when it returns, so a long order of failing networks
  // is walked in a loop, never by recursion.
  bool starting_ = false;
  std::optional<platform::String> nextStart_;
};

}  // namespace ombrix
