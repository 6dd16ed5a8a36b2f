// Feeds arbitrary bytes, as the body of a 200 reply, to a reply handler of the offer SDK's
// web-service client or of its per-call classes (the start-up check of bought items included):
// the leading byte picks the handler, the rest is the body. Nothing may crash; the paging
// counters move by whole pages only. One handler an input: each reads the body on its own,
// so running every handler on each input only repeated the reading.
#include <cstdlib>
#include <memory>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/WebService/RUVPerCallRequests.h"
#include "VazavuDeruded/WebService/RUVWebServiceInterface.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/ui/AlertView.h"

namespace {

using ombrix::RUVWebServiceInterface;
using ombrix::VDGWebServiceFetcher;
using Handler = void (*)(VDGWebServiceFetcher&);

RUVWebServiceInterface& ws() {
  return RUVWebServiceInterface::sharedInstance();
}

// The seeds' leading bytes are places in this table: add new handlers at its end.
constexpr Handler kHandlers[] = {
    [](VDGWebServiceFetcher& f) { ws().connectRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getFilterInfoRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAdOrderRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().adShownRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getRezizaAdRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getPictureInfoRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getQuoteInfoRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getHighScoreRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getHighScoreByChallengesRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().submitHighScoresRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().showHighScoresImageRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().GetAllVGStoreItemsRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().GetPurchasedVGStoreItemsRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().GetAllPurchasedVGStoreItemsRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().GetPendingVGStoreItemsRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getSubmitAppStoreClickRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getOfferClickRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAvailableOffersRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAvailableOffersDataRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAvailableAppsDataRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAllVideoItemsRequestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getUserOfferStatusDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getAppIconDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().getIconDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ws().vgPurchaseItemResponse(f); },
    [](VDGWebServiceFetcher& f) { ws().updateAccountResponseReturned(f); },
    [](VDGWebServiceFetcher& f) { ws().updateTokenPointResponseReturned(f); },
    [](VDGWebServiceFetcher& f) { ws().setAppInfoRequestDidRecieveData(f, nullptr); },
    [](VDGWebServiceFetcher& f) { ombrix::RUV_Connect().requestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ombrix::RUV_GetAdOrder().requestDidRecieveData(f); },
    [](VDGWebServiceFetcher& f) { ombrix::RUV_GetRezizaAd().requestDidRecieveData(f); },
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Models keep values in the user defaults, the check reads the local database: a sandbox.
  fuzzmain::setUp("ruvreplies");
  ombrix::RUVLog::setLogThreshold(0);  // every refused reply logs an error
  platform::DeviceIdentity device;
  device.uniqueIdentifier = u"fuzz";
  platform::DeviceIdentity::setCurrent(device);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Handler handler = kHandlers[data[0] % std::size(kHandlers)];
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setBindings(platform::Dictionary{{u"AppID", u"fuzz"}});
  fetcher->setFinishedForTesting(200, platform::Data(data + 1, data + size));
  handler(*fetcher);

  const ombrix::RUVPagingCounters& counters = ombrix::RUVPagingCounters::shared();
  if (counters.startParamForAllVGStoreItems % ombrix::RUVPagingCounters::kPageSize != 0)
    std::abort();
  // The start-up check's questions are answered, so none piles up.
  for (const auto& alert : platform::AlertView::visibleAlerts())
    alert->dismissWithClickedButtonIndex(0, false);
  return 0;
}
