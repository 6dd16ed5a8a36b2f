/*
 * Fetches a house ad for a controller and answers it with either a ready ad or a request to move
 * on. The fetch picks the address, and its completion passes through parsing and adInReply(),
 * which reduces each kind of unusable reply to null. Nothing about a request is stored in the
 * shared object: the controller travels inside the completion.
 */
#include "Ads/RezizaAdInterface.h"

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

RezizaAdInterface& RezizaAdInterface::sharedInstance() {
  // Left allocated on purpose, so a completion arriving during shutdown still finds a live object.
  static RezizaAdInterface* shared = new RezizaAdInterface();  // never destroyed
  return *shared;
}

platform::String RezizaAdInterface::adBaseURL() const {
  return RUV_WSCentralObj::serviceURL(kAdPath);
}

platform::String RezizaAdInterface::userAgent() {
  return platform::format(kUserAgentFormat, platform::DeviceIdentity::current().systemVersion);
}

void RezizaAdInterface::fetchRezizaAd(std::shared_ptr<RUVAdAdapterHost> controller,
                                      platform::Dictionary bindings) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!controller) return;
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(kRequestTimeout);
  const std::shared_ptr<RUVAdNetwork> network = controller->getCurrentAdNetwork();
  // A network with its own URL is called with that URL alone and the bindings are dropped; they go
  // only to the web service's address.
  if (!network || network->getAdURL.empty()) {
    RUVLog::logWithLevel(4, "Reziza Direct Own Server Case :DEFAULT IMPLEMENTAION");
    fetcher->setBaseURL(adBaseURL());
    fetcher->setBindings(std::move(bindings));
  } else {
    RUVLog::logWithLevel(4, "Reziza Direct URL Case");
    fetcher->setBaseURL(network->getAdURL);
  }
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      [controller = std::move(controller)](VDGWebServiceFetcher& finished) {
        sharedInstance().rezizaRequestDidReceiveData(finished, controller);
      },
      userAgent());
}

std::optional<RUVReplyDictionary> RezizaAdInterface::parseReturnObject(
    const VDGWebServiceFetcher& fetcher) {
  return RUV_WSCentralObj::parseReturnObject(fetcher);
}

platform::Data RezizaAdInterface::dataWithBase64EncodedString(platform::StringView text) {
  return RUVUtil::dataWithBase64EncodedString(text);
}

// Null stands for every outcome without an ad: no parsed reply, no root, a server error or an
// empty ad object. Only the log tells them apart.
std::shared_ptr<RUVRezizaAd> RezizaAdInterface::adInReply(
    const std::optional<RUVReplyDictionary>& reply) {
  if (!reply) {
    RUVLog::logWithLevel(
        3, "%s: %d; %s; No data received while attempting to fetch the data from the server",
        __FILE__, __LINE__, "rezizaRequestDidReceiveData");
    return nullptr;
  }
  const platform::Dictionary* root = RUV_WSCentralObj::replyRoot(*reply);
  RUVLog::logWithLevel(4, "%s: %d; %s; Response =%@", __FILE__, __LINE__,
                       "rezizaRequestDidReceiveData",
                       root ? platform::Value(*root).description() : platform::String(u"(null)"));
  if (!root) return nullptr;
  // Checked before the ad object, so a reply carrying both an error and an ad counts as an error.
  if (root->get(platform::Value(u"ErrorMessage"))) {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error returned from server", __FILE__, __LINE__,
                         "rezizaRequestDidReceiveData");
    return nullptr;
  }
  const platform::Value& object = root->get(platform::Value(u"RezizaAdObject"));
  // A missing or wrongly typed object becomes an empty dictionary, leaving the content check below
  // to decide.
  auto ad = std::make_shared<RUVRezizaAd>(RUVRezizaAd::initWithInfo(
      object.isDictionary() ? object.dictionary() : platform::Dictionary()));
  // Either one is enough: an ad with HTML and no image passes, and so does the reverse.
  if (ad->image.empty() && ad->adHTML.empty()) {
    RUVLog::logWithLevel(4, "%s: %d; %s;No Data found ", __FILE__, __LINE__,
                         "rezizaRequestDidReceiveData");
    return nullptr;
  }
  return ad;
}

void RezizaAdInterface::rezizaRequestDidReceiveData(
    VDGWebServiceFetcher& fetcher, const std::shared_ptr<RUVAdAdapterHost>& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!controller) return;
  // The return keeps the two answers exclusive; without it a delivered ad would also send the
  // controller on to the next network.
  if (std::shared_ptr<RUVRezizaAd> ad = adInReply(parseReturnObject(fetcher))) {
    controller->rezizaAdReady(std::move(ad));
    return;
  }
  controller->loadNextAdInLine();
}

}  // namespace ombrix
