#pragma once
// The banner mediation's registry and its container view. The registry is the offer SDK's
// installed mediation: one controller per ad event, replaced on each preload of the event;
// the container the host put on screen passes, emptied, from the old controller to the new,
// so the view on screen stays the same object. The container holds the winning network's
// banner and tells the host's custom-ad delegate about the custom ads the host draws itself.
// Threads: main thread (the registry lock also covers the controllers' display step).
#include <cstdint>
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "VazavuDeruded/Controller/RUVAdMediation.h"
#include "platform/foundation/String.h"

namespace ombrix {

class RUVAdController;
class RUVAdView;

// The host's custom-ad delegate. Both operations are optional: the defaults answer false, "not
// implemented". The container carries the event id and the custom ad's name when they come.
class RUVAdViewDelegate {
 public:
  virtual ~RUVAdViewDelegate() = default;
  // Show your custom ad in this container.
  virtual bool showCustomAd(RUVAdView& /*container*/) { return false; }
  // Your custom ad is being replaced.
  virtual bool endCustomAd(RUVAdView& /*container*/) { return false; }
};

class RUVAdView : public RUVBannerView {
 public:
  // A 320 x 50 strip at the bottom of a 480-point screen.
  static constexpr platform::Rect kDefaultFrame{0, 430, 320, 50};

  explicit RUVAdView(const platform::Rect& frame = kDefaultFrame);
  const char* className() const override { return "RUVAdView"; }
  // Draws nothing: the banner inside draws.
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  // Taken off the screen, the container stops rotating until the host asks for the box again.
  void didMoveToSuperview() override;

  // The controller that owns the container now (not owned).
  void setAdController(std::weak_ptr<RUVAdController> controller) {
    adController_ = std::move(controller);
  }
  std::shared_ptr<RUVAdController> adController() const { return adController_.lock(); }
  void setEventId(int32_t eventId) { eventId_ = eventId; }
  int32_t getEventId() const { return eventId_; }
  void setAdLibraryName(std::optional<platform::String> name) { adLibraryName_ = std::move(name); }
  const std::optional<platform::String>& getAdLibraryName() const { return adLibraryName_; }

  // Keeps the delegate (letting the previous one go), then ends and restarts a custom ad
  // already on the box, so the new delegate hears of it.
  void setDelegate(std::shared_ptr<RUVAdViewDelegate> delegate);
  const std::shared_ptr<RUVAdViewDelegate>& getDelegate() const { return delegate_; }

 private:
  std::weak_ptr<RUVAdController> adController_;
  int32_t eventId_ = 0;
  std::optional<platform::String> adLibraryName_;
  std::shared_ptr<RUVAdViewDelegate> delegate_;
};

// The installed mediation. Its controllers start networks through the adapter table given.
class RUVAdModel : public RUVAdMediation {
 public:
  // The table must outlive the registry and its controllers.
  explicit RUVAdModel(const RUVAdAdapterTable& table = RUVAdAdapterTable::standard())
      : table_(table) {}

  // Installs a registry on the table as the offer SDK's mediation.
  static std::shared_ptr<RUVAdModel> install(
      const RUVAdAdapterTable& table = RUVAdAdapterTable::standard());

  // The event's controller, null when there is none or it is not a mediation controller.
  std::shared_ptr<RUVAdController> getRUVAdController(int32_t eventID);

 protected:
  std::shared_ptr<RUVBannerController> newAdController() override;

 private:
  const RUVAdAdapterTable& table_;
};

}  // namespace ombrix
