#pragma once
// The banner ad views and the offer SDK behind them, as the client core, the page controller,
// the bridge and the messenger create, place and start them. The views themselves live in
// their own subsystem; the application installs the factory through this interface.
#include <cstdint>
#include <memory>

#include "platform/ui/View.h"

namespace ombrix {

class AdWrapperView;

// Told when an ad arrived, when the delegate implements it.
class AdWrapperViewDelegate {
 public:
  virtual ~AdWrapperViewDelegate() = default;
  virtual void adViewAvailable(AdWrapperView& /*view*/) {}
};

// One banner ad view (OMXAdWrapperView): a plain view that callers hide, show and remove
// like any other.
class AdWrapperView {
 public:
  // Display modes: the caller gives the frame, or the view sits at the bottom of its
  // superview with its fitted size.
  enum : int32_t { kDisplayInline = 0, kDisplayFloat = 1 };
  // Content types: 0 Ardent, 1 Reziza (offer SDK), 2 Vantage, 3 Plexa.

  virtual ~AdWrapperView() = default;
  virtual int32_t contentType() const = 0;
  virtual int32_t displayMode() const = 0;
  virtual void setDisplayMode(int32_t mode) = 0;
  // Whether the view has an ad to show.
  virtual bool isAdViewAvailable() const = 0;
  // The size the ad needs, width and height.
  virtual void sizeThatFitsAdView(float& width, float& height) const = 0;
  // Not owned; cleared by the delegate before it goes away.
  virtual AdWrapperViewDelegate* delegate() const = 0;
  virtual void setDelegate(AdWrapperViewDelegate* delegate) = 0;
  // The view itself, to add to a screen's view.
  virtual std::shared_ptr<platform::View> view() { return nullptr; }
};

class AdViews {
 public:
  // Content types: Ardent, Reziza (offer SDK), Vantage, Plexa.
  enum : int32_t { kAdArdent = 0, kAdReziza = 1, kAdVantage = 2, kAdPlexa = 3 };

  virtual ~AdViews() = default;
  // A new ad view of the type (0 to 3), owned by the caller (none while that type's SDK is
  // not available); any other type answers nullptr, with a warning from the views' factory.
  std::shared_ptr<AdWrapperView> newAdViewWithType(int32_t type);
  // Starts the offer SDK's banners and its offer wall.
  virtual void initializeReziza() {}
  // Opens the offer SDK's offer wall for the signed-in user; nothing before initializeReziza.
  virtual void showOffers() {}
  // Starts the Plexa client.
  virtual void initializePlexa() {}

 protected:
  // The view of the type; none by default.
  virtual std::shared_ptr<AdWrapperView> newAdView(int32_t /*type*/) { return nullptr; }
};

}  // namespace ombrix
