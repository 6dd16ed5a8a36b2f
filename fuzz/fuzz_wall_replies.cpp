// Feeds arbitrary bytes, as the body of a 200 reply, to the offer SDK's handlers of the offer
// wall's four list requests; the replies reach a wall through the core's notifications, and
// every list is then laid out with its rows built. Nothing may crash. The wall is made once,
// on its videos tab (its own first requests fail from the loop); each input empties its lists
// again, as a close does, so the input's rows go with it.
#include <cstdlib>
#include <memory>

#include "VazavuDeruded/Offers/GetOffersView.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/DeviceIdentity.h"

namespace {

using ombrix::RUVWebServiceInterface;
using ombrix::VDGWebServiceFetcher;
using Handler = void (RUVWebServiceInterface::*)(VDGWebServiceFetcher&);

constexpr Handler kListHandlers[] = {
    &RUVWebServiceInterface::getAvailableAppsDataRequestDidRecieveData,
    &RUVWebServiceInterface::getAvailableOffersDataRequestDidRecieveData,
    &RUVWebServiceInterface::getUserOfferStatusDidRecieveData,
    &RUVWebServiceInterface::getAllVideoItemsRequestDidRecieveData,
};

std::shared_ptr<ombrix::GetOffersView>& wall() {
  static auto* made = new std::shared_ptr<ombrix::GetOffersView>;
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmain::setUp("wall");
  ombrix::RUVLog::setLogThreshold(0);  // every refused reply logs an error
  platform::DeviceIdentity device;
  device.uniqueIdentifier = u"fuzz";
  platform::DeviceIdentity::setCurrent(device);
  // The wall's own requests name a port no address has: they fail from the loop, and no
  // socket is opened.
  ombrix::RUV_WSCentralObj::setServiceHost(u"127.0.0.1:65536");
  wall() = ombrix::GetOffersView::initWithPublisherUserId(u"fuzz", {0, 0, 320, 480});
  wall()->myLoadView();
  wall()->videoBtnAction();
  fuzzmain::settle();
  wall()->emptyLists();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data body(data, data + size);
  ombrix::GetOffersView& wall = *::wall();
  wall.requests().addObserversForOffers();
  wall.requests().addObserversForUserApps();
  wall.requests().addObserversForUserStatus();
  wall.requests().addObserversForVideoItems();
  RUVWebServiceInterface& ws = RUVWebServiceInterface::sharedInstance();
  for (Handler handler : kListHandlers) {
    auto fetcher = VDGWebServiceFetcher::create();
    fetcher->setBindings(platform::Dictionary{{u"AppID", u"fuzz"}});
    fetcher->setFinishedForTesting(200, body);
    (ws.*handler)(*fetcher);
  }
  for (const auto& table : {wall.appsTab().table(), wall.offersTab().table(),
                            wall.statusTab().table(), wall.videosTab().table()}) {
    table->setHidden(false);
    table->reloadData();
    table->layoutSubviews();
    const int32_t rows = table->numberOfRowsInSection(0);
    for (int32_t row = 0; row < rows && row < 64; ++row)
      wall.tableViewCellForRowAtIndexPath(*table, {0, row});
  }
  wall.emptyLists();
  // Icon fetches, layouts and completions posted for the next turn run now, so nothing
  // outlives the input.
  fuzzmain::settle();
  return 0;
}
