/*
 * Fills a table of callbacks with forwards to the Halcyon SDK's HC functions and installs it for
 * the offer SDK's full-page ads. Control goes down through that table; display events come back up
 * through a delegate object, which passes them to the listener it was made for.
 */
#include "app/HalcyonFullPageAds.h"

#include <map>
#include <memory>

#include "VazavuDeruded/FullPageAds/HalcyonAdViewController.h"
#include "halcyon/HCController.h"

namespace ombrixapp {

namespace {

// The Halcyon delegate for one offer-SDK listener.
class HalcyonListenerDelegate final : public ombrix::HalcyonDelegate {
 public:
  explicit HalcyonListenerDelegate(ombrix::RUVHalcyonListener* listener) : listener_(listener) {}
  void halcyonDisplayWillOpen() override { listener_->halcyonDisplayWillOpen(); }
  void halcyonDisplayWillClose() override { listener_->halcyonDisplayWillClose(); }

 private:
  // Not owned: the listener has to stay alive for as long as Halcyon may call this delegate.
  ombrix::RUVHalcyonListener* listener_;
};

}  // namespace

void installHalcyonFullPageAds() {
  // One delegate per listener, kept for the process (the SDK does not own its delegate).
  auto delegates = std::make_shared<
      std::map<ombrix::RUVHalcyonListener*, std::unique_ptr<HalcyonListenerDelegate>>>();
  ombrix::RUVHalcyonEntryPoints entryPoints;
  entryPoints.init = [](int64_t id) { ombrix::HCInit(static_cast<uint64_t>(id)); };
  entryPoints.setDelegate = [delegates](ombrix::RUVHalcyonListener* listener) {
    auto& delegate = (*delegates)[listener];
    // A listener seen before gets its existing delegate back. A null listener leaves its slot
    // empty, so HCSetDelegate receives null.
    if (!delegate && listener) delegate = std::make_unique<HalcyonListenerDelegate>(listener);
    ombrix::HCSetDelegate(delegate.get());
  };
  entryPoints.setTimeout = [](int seconds) { ombrix::HCSetTimeout(seconds); };
  entryPoints.setRelativeRotation = [](float degrees) { ombrix::HCSetRelativeRotation(degrees); };
  entryPoints.displayAd = [] { return ombrix::HCDisplayAd(); };
  entryPoints.dealloc = [] { ombrix::HCDealloc(); };
  ombrix::RUVHalcyonEntryPoints::install(std::move(entryPoints));
}

}  // namespace ombrixapp
