#include "app/RezizaAdViews.h"

#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"
#include "VazavuDeruded/Offers/RUVOfferScreens.h"
#include "VazavuDeruded/VirtualGood/GetVirtualGoods.h"
#include "analytics/TallyMedia/Beacon.h"
#include "app/HalcyonFullPageAds.h"
#include "core/OmbrixAppDelegate.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

namespace ombrixapp {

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

void RezizaAdViews::installSdkServices() {
  ombrix::RUVBeaconService::install(std::make_shared<RezizaBeacon>());
  // The real offer wall, with the high-score screens and the store over it.
  ombrix::RUVScreenServices::install(std::make_shared<ombrix::RUVVirtualGoodsServices>(
      std::make_shared<ombrix::RUVHighScoreScreens>(
          std::make_shared<ombrix::RUVOfferWallServices>())));
  installHalcyonFullPageAds();
}

void RezizaAdViews::initializeReziza() {
  // The SDK keeps its delegate for the life of the process.
  ombrix::VazavuDeruded* facade = ombrix::VazavuDeruded::requestVazavuDerudedWithDelegate(
      std::make_shared<VazavuDerudedInterface>());
  facade->getAdOrder();
  facade->preloadAds(1);
  started_ = true;
}

void RezizaAdViews::showOffers() {
  if (!started_) return;
  ombrix::VazavuDeruded* facade = ombrix::VazavuDeruded::sharedVazavuDeruded();
  if (!facade) return;
  auto wall = facade->showOffers(platform::format("%d", ombrix::ombrix().userId()));
  // The headless client has no tab bar: the wall goes where the SDK puts its screens.
  if (platform::View* superview = ombrix::VazavuDeruded::getApplicationSuperView())
    superview->addSubview(wall);
}

}  // namespace ombrixapp
