/*
 * Two hooks into the ad code, one for start-up and one for shutdown; neither keeps any state here.
 */
#include "app/AdMediation.h"

#include "Ads/RUVAdModel.h"
#include "KestrelWirelessLib/KWAdView.h"
#include "ardent/ArdentAd.h"

namespace ombrixapp {

void installAdMediation() {
  ombrix::RUVAdModel::install(ombrix::RUVAdAdapterTable::standard());
}

void endAdNetworks() {
  ombrix::KWAdViewConcrete::endTrackingPixels();
  ombrix::ArdentAd::endParsing();
}

}  // namespace ombrixapp
