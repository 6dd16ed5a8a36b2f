#include "Ads/ITDRezizaAdvertisement.h"
#include "Ads/RUVAdAdapters.h"
#include "Ads/RezizaAdInterface.h"
#include "Ads/ZorvoAds.h"

namespace ombrix {

const RUVAdAdapterTable& RUVAdAdapterTable::standard() {
  static const RUVAdAdapterTable table = [] {
    RUVAdAdapterTable t;
    // House ads are served by the shared instance; their banner comes back as a model.
    t.add(u"rezizaads", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      RezizaAdInterface::sharedInstance().fetchRezizaAd(host, host->rezizaParameters());
      return std::shared_ptr<RUVAdAdapter>();
    });
    t.setRezizaBannerMaker([](std::shared_ptr<RUVRezizaAd> ad) -> std::shared_ptr<platform::View> {
      return ITDRezizaAdvertisement::makeLoaded(std::move(ad));
    });
    t.add(u"zorvo", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      return std::shared_ptr<RUVAdAdapter>(ZorvoAdViewController::initWithController(host));
    });
    return t;
  }();
  return table;
}

}  // namespace ombrix
