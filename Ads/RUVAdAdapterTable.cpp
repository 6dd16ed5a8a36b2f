#include "Ads/AdViewController.h"
#include "Ads/CalyxAdController.h"
#include "Ads/ITDKestrelAdvertisement.h"
#include "Ads/PlexaInterface.h"
#include "Ads/RUVAdAdapters.h"

namespace ombrix {

const RUVAdAdapterTable& RUVAdAdapterTable::standard() {
  static const RUVAdAdapterTable table = [] {
    RUVAdAdapterTable t;
    t.add(u"ardent", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      auto adapter = AdViewController::create();
      adapter->setAdController(host);
      adapter->requestAd();
      return std::shared_ptr<RUVAdAdapter>(adapter);
    });
    t.add(u"kestrel", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
      return std::shared_ptr<RUVAdAdapter>(ITDKestrelAdvertisement::initWithController(host));
    });
    // One shared instance serves every start; the banner comes back as HTML.
    t.add(u"plexa", [](const std::shared_ptr<RUVAdAdapterHost>& host) {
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
    return t;
  }();
  return table;
}

}  // namespace ombrix
