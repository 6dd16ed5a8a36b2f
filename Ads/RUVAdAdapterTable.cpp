/*
 * Binds each network name to the code that starts its request, and sets the maker of house-ad
 * banners. A starter either returns an adapter object for the controller to keep, or uses a shared
 * instance and returns null, in which case the answer comes only through the host.
 */
#include "Ads/AdViewController.h"
#include "Ads/CalyxAdController.h"
#include "Ads/ITDKestrelAdvertisement.h"
#include "Ads/ITDRezizaAdvertisement.h"
#include "Ads/PlexaInterface.h"
#include "Ads/RUVAdAdapters.h"
#include "Ads/RezizaAdInterface.h"
#include "Ads/ZorvoAds.h"

namespace ombrix {

const RUVAdAdapterTable& RUVAdAdapterTable::standard() {
  // Built once, on the first call, and constant afterwards, so the returned reference stays good
  // while the program runs.
  static const RUVAdAdapterTable table = [] {
    RUVAdAdapterTable t;
    t.add(u"ardent", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      auto adapter = AdViewController::create();
      // The host is set before the request starts, so the adapter knows whom to answer even if the
      // reply comes at once.
      adapter->setAdController(host);
      adapter->requestAd();
      return std::shared_ptr<RUVAdAdapter>(adapter);
    });
    t.add(u"kestrel", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      return std::shared_ptr<RUVAdAdapter>(ITDKestrelAdvertisement::initWithController(host));
    });
    // One shared instance serves every start; the banner comes back as HTML.
    t.add(u"plexa", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      // The result is ignored because it is always false; null here means that there is no adapter
      // to keep, not that the start failed.
      PlexaInterface::sharedInstance().fetchAd(host);
      return std::shared_ptr<RUVAdAdapter>();
    });
    t.add(u"calyx", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      auto adapter = CalyxAdController::create();
      adapter->setAdController(host);
      adapter->loadAdView();
      return std::shared_ptr<RUVAdAdapter>(adapter);
    });
    t.add(u"custom_ad", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      return std::shared_ptr<RUVAdAdapter>(RUVCustomAdViewController::initWithController(host));
    });
    // House ads are served by the shared instance; their banner comes back as a model.
    t.add(u"rezizaads", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      // The parameters are read from the host at the moment of the start, so each request carries
      // the current ones.
      RezizaAdInterface::sharedInstance().fetchRezizaAd(host, host->rezizaParameters());
      return std::shared_ptr<RUVAdAdapter>();
    });
    // Runs later than the starters, when a house-ad model has arrived and needs a view.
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
