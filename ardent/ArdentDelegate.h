#pragma once
// The host's side of the Ardent SDK: what a banner or full-screen ad asks its host, and what it
// tells it. publisherId is required; every other operation is optional, and an absent answer
// (nullopt) counts as an operation the host does not implement. The host's location is the one
// exception: a host that implements it (implementsLocation) decides the location sent, even
// when it answers none, and the SDK's own location service is used only for other hosts.
#include <cstdint>
#include <optional>

#include "platform/foundation/LocationManager.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"

namespace ombrix {

class ArdentView;

class ArdentDelegate {
 public:
  virtual ~ArdentDelegate() = default;

  // Query key "s" of every ad request.
  virtual std::optional<platform::String> publisherId() = 0;

  virtual void didReceiveAd(ArdentView& /*view*/) {}
  virtual void didFailToReceiveAd(ArdentView& /*view*/) {}

  virtual std::optional<platform::Color> adBackgroundColor() { return std::nullopt; }
  virtual std::optional<platform::Color> primaryTextColor() { return std::nullopt; }
  virtual std::optional<platform::Color> secondaryTextColor() { return std::nullopt; }
  virtual std::optional<bool> useGraySpinner() { return std::nullopt; }
  // Only a YES lets a request carry a location.
  virtual std::optional<bool> mayAskForLocation() { return std::nullopt; }
  virtual bool implementsLocation() const { return false; }
  virtual std::optional<platform::Location> location() { return std::nullopt; }
  virtual std::optional<bool> useTestAd() { return std::nullopt; }
  virtual std::optional<platform::String> testAdAction() { return std::nullopt; }
  virtual std::optional<platform::String> postalCode() { return std::nullopt; }
  virtual std::optional<platform::String> areaCode() { return std::nullopt; }
  // Seconds since 1970.
  virtual std::optional<double> dateOfBirth() { return std::nullopt; }
  virtual std::optional<platform::String> gender() { return std::nullopt; }
  virtual std::optional<platform::String> keywords() { return std::nullopt; }
  virtual std::optional<platform::String> searchString() { return std::nullopt; }
  virtual std::optional<int32_t> embeddedWebViewBarStyle() { return std::nullopt; }
  virtual std::optional<platform::Color> embeddedWebViewTintColor() { return std::nullopt; }
  // Declared for hosts; the SDK never sends them.
  virtual void willPresentModalCanvas() {}
  virtual void willPresentWebView() {}
  virtual void didDismissModalCanvas() {}
  virtual void didDismissWebView() {}

  // Outside the protocol proper: an ad-server address that replaces the default one.
  virtual std::optional<platform::String> adserverEndpoint() { return std::nullopt; }
};

}  // namespace ombrix
