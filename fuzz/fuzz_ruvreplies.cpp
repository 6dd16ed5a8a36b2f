// Feeds arbitrary bytes, as the body of a 200 reply, to every reply handler of the offer SDK's
// web-service client and its per-call classes (the start-up check of bought items included).
// Nothing may crash; the paging counters move by whole pages only.
#include <cstdlib>
#include <memory>

#include "VazavuDeruded/WebService/RUVPerCallRequests.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/ui/AlertView.h"

namespace {

using ombrix::RUVWebServiceInterface;
using ombrix::VDGWebServiceFetcher;
using Handler = void (RUVWebServiceInterface::*)(VDGWebServiceFetcher&);

constexpr Handler kHandlers[] = {
    &RUVWebServiceInterface::connectRequestDidRecieveData,
    &RUVWebServiceInterface::getFilterInfoRequestDidRecieveData,
    &RUVWebServiceInterface::getAdOrderRequestDidRecieveData,
    &RUVWebServiceInterface::adShownRequestDidRecieveData,
    &RUVWebServiceInterface::getRezizaAdRequestDidRecieveData,
    &RUVWebServiceInterface::getPictureInfoRequestDidRecieveData,
    &RUVWebServiceInterface::getQuoteInfoRequestDidRecieveData,
    &RUVWebServiceInterface::getHighScoreRequestDidRecieveData,
    &RUVWebServiceInterface::getHighScoreByChallengesRequestDidRecieveData,
    &RUVWebServiceInterface::submitHighScoresRequestDidRecieveData,
    &RUVWebServiceInterface::showHighScoresImageRequestDidRecieveData,
    &RUVWebServiceInterface::GetAllVGStoreItemsRequestDidRecieveData,
    &RUVWebServiceInterface::GetPurchasedVGStoreItemsRequestDidRecieveData,
    &RUVWebServiceInterface::GetAllPurchasedVGStoreItemsRequestDidRecieveData,
    &RUVWebServiceInterface::GetPendingVGStoreItemsRequestDidRecieveData,
    &RUVWebServiceInterface::getSubmitAppStoreClickRequestDidRecieveData,
    &RUVWebServiceInterface::getOfferClickRequestDidRecieveData,
    &RUVWebServiceInterface::getAvailableOffersRequestDidRecieveData,
    &RUVWebServiceInterface::getAvailableOffersDataRequestDidRecieveData,
    &RUVWebServiceInterface::getAvailableAppsDataRequestDidRecieveData,
    &RUVWebServiceInterface::getAllVideoItemsRequestDidRecieveData,
    &RUVWebServiceInterface::getUserOfferStatusDidRecieveData,
    &RUVWebServiceInterface::getAppIconDidRecieveData,
    &RUVWebServiceInterface::getIconDidRecieveData,
    &RUVWebServiceInterface::vgPurchaseItemResponse,
    &RUVWebServiceInterface::updateAccountResponseReturned,
    &RUVWebServiceInterface::updateTokenPointResponseReturned,
};

std::shared_ptr<VDGWebServiceFetcher> finished(const platform::Data& body) {
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setBindings(platform::Dictionary{{u"AppID", u"fuzz"}});
  fetcher->setFinishedForTesting(200, body);
  return fetcher;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Models keep values in the user defaults, the check reads the local database: a sandbox.
  fuzzmain::setUp("ruvreplies");
  platform::DeviceIdentity device;
  device.uniqueIdentifier = u"fuzz";
  platform::DeviceIdentity::setCurrent(device);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Data body(data, data + size);
  RUVWebServiceInterface& ws = RUVWebServiceInterface::sharedInstance();
  for (Handler handler : kHandlers) {
    auto fetcher = finished(body);
    (ws.*handler)(*fetcher);
  }
  auto fetcher = finished(body);
  ws.setAppInfoRequestDidRecieveData(*fetcher, nullptr);
  ombrix::RUV_Connect connect;
  connect.requestDidRecieveData(*fetcher);
  ombrix::RUV_GetAdOrder order;
  order.requestDidRecieveData(*fetcher);
  ombrix::RUV_GetRezizaAd houseAd;
  houseAd.requestDidRecieveData(*fetcher);

  const ombrix::RUVPagingCounters& counters = ombrix::RUVPagingCounters::shared();
  if (counters.startParamForAllVGStoreItems % ombrix::RUVPagingCounters::kPageSize != 0)
    std::abort();
  // The start-up check's questions are answered, so none piles up.
  for (const auto& alert : platform::AlertView::visibleAlerts())
    alert->dismissWithClickedButtonIndex(0, false);
  return 0;
}
