#pragma once
// The application's side of the offer SDK: the beacon the SDK's facade records to, the SDK's
// screens and full-page ads. Starting the SDK (command 87's "reziza") and its offer wall
// belong to the ad views (Ads/).
#include <memory>

#include "VazavuDeruded/Controller/RUVBeaconService.h"
#include "app/AppAdViews.h"

namespace ombrixapp {

// The application's delegate object for the offer SDK lives with the ad views.
using VazavuDerudedInterface = ombrix::VazavuDerudedInterface;

// The Tally Media beacon behind the offer SDK's facade.
class RezizaBeacon final : public ombrix::RUVBeaconService {
 public:
  bool initAndStartBeaconWithApplicationCode(const platform::String& code) override;
  void startSubBeaconWithName(const platform::String& name, bool timeSession) override;
  void endSubBeaconWithName(const platform::String& name) override;
  void setBeaconLocation(const platform::Location& location) override;
  void endBeacon() override;
};

// The application's ad seam with the services the offer SDK draws on.
class RezizaAdViews : public AppAdViews {
 public:
  // Installs the beacon behind the SDK, its screens and its full-page ads.
  static void installSdkServices();
};

}  // namespace ombrixapp
