#pragma once
// The application's side of the offer SDK: the beacon the SDK's facade records to, the SDK's
// screens and full-page ads. Starting the SDK (command 87's "reziza") and its offer wall
// belong to the ad views (Ads/, made by AppAdViews).
#include "VazavuDeruded/Controller/RUVBeaconService.h"

namespace ombrixapp {

// The Tally Media beacon behind the offer SDK's facade.
class RezizaBeacon final : public ombrix::RUVBeaconService {
 public:
  bool initAndStartBeaconWithApplicationCode(const platform::String& code) override;
  void startSubBeaconWithName(const platform::String& name, bool timeSession) override;
  void endSubBeaconWithName(const platform::String& name) override;
  void setBeaconLocation(const platform::Location& location) override;
  void endBeacon() override;
};

// Installs the beacon behind the offer SDK, its screens and its full-page ads.
void installRezizaServices();
// The offer SDK's own background work ends before the process's static objects go: the row
// icons' reads stop and their threads are joined.
void endRezizaServices();

}  // namespace ombrixapp
