/*
 * Passes the offer SDK's beacon calls on to the shared Tally Media beacon and keeps that beacon's
 * platform exceptions from reaching the caller. Installation registers the beacon first, then the
 * screen services, then the full-page ads. The closing function ends only the row icons' reads and
 * uninstalls none of these.
 */
#include "app/RezizaServices.h"

#include <memory>

#include "VazavuDeruded/GenericViews/customUI/RUVGenericCellImageFetcher.h"
#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"
#include "analytics/TallyMedia/Beacon.h"
#include "app/HalcyonFullPageAds.h"
#include "platform/foundation/Exception.h"

namespace ombrixapp {

// The result is the caller's one sign of failure: the other beacon methods return nothing, so a
// call they drop goes unnoticed.
bool RezizaBeacon::initAndStartBeaconWithApplicationCode(const platform::String& code) {
  try {
    ombrix::Beacon::initAndStartBeaconWithApplicationCode(code, false, false);
    return true;
  } catch (const platform::Exception&) {
    return false;  // a wrong code: nothing is recorded
  }
}

void RezizaBeacon::startSubBeaconWithName(const platform::String& name, bool timeSession) {
  try {
    // shared() is called inside the try, so a platform exception from fetching the beacon is
    // swallowed as well.
    ombrix::Beacon::shared()->startSubBeaconWithName(name, timeSession);
  } catch (const platform::Exception&) {
  }
}

void RezizaBeacon::endSubBeaconWithName(const platform::String& name) {
  try {
    ombrix::Beacon::shared()->endSubBeaconWithName(name);
  } catch (const platform::Exception&) {
  }
}

void RezizaBeacon::setBeaconLocation(const platform::Location& location) {
  try {
    ombrix::Beacon::shared()->setBeaconLocation(location);
  } catch (const platform::Exception&) {
  }
}

void RezizaBeacon::endBeacon() {
  try {
    ombrix::Beacon::endSharedBeacon();
  } catch (const platform::Exception&) {
  }
}

void installRezizaServices() {
  ombrix::RUVBeaconService::install(std::make_shared<RezizaBeacon>());
  // The real offer wall, with the high-score screens and the store over it.
  ombrix::RUVScreenServices::install(std::make_shared<ombrix::RUVVirtualGoodsServices>(
      std::make_shared<ombrix::RUVHighScoreScreens>(
          std::make_shared<ombrix::RUVOfferWallServices>())));
  installHalcyonFullPageAds();
}

// Shell::uninstall calls this after the offer walls have ended and before the ad networks do.
void endRezizaServices() {
  ombrix::RUVCellIcon::endReads();
}

}  // namespace ombrixapp
