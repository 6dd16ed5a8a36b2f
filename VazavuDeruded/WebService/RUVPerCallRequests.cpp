/*
 * Handles the replies of single service calls whose URL and parameters the caller supplies. A
 * request goes out through the inherited generic sender, its reply comes back to
 * requestDidRecieveData, and rootOf parses it into a dictionary that the handler owns. Depending
 * on the call, the handler then only logs the root, or passes child elements to the shared model
 * cache. Where a name is posted for success, it goes out after the cache writes, so an observer
 * already finds the new models.
 */
#include "VazavuDeruded/WebService/RUVPerCallRequests.h"

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"

namespace ombrix {

namespace {

// The result points into root, so it lasts no longer than the reply dictionary the handler holds.
// A missing key or a plain text value gives null, and the handlers pass that null on to the cache.
const platform::Dictionary* perCallChild(const platform::Dictionary& root, const char16_t* key) {
  const platform::Value& value = root.get(platform::Value(key));
  return value.isDictionary() ? &value.dictionary() : nullptr;
}

void perCallPost(const char16_t* name) {
  platform::NotificationCenter::defaultCenter().postNotification(name);
}

}  // namespace

void RUVPerCallRequest::excuteRequestWithURL(const platform::String& url,
                                             std::optional<platform::Dictionary> params) {
  RUVLog::logWithLevel(4, "%s: %d; %s; URL=%@ \n Parameters=%@", __FILE__, __LINE__,
                       "excuteRequestWithURL", url,
                       params ? platform::Value(*params).description() : platform::String());
  // The callback captures a bare this, so whileAlive ties it to the object's weak factory. The
  // caller has to keep the request object until the reply is in.
  makeGenericRequestWithURLPerCall(
      url, std::move(params), platform::whileAlive(this, [this](VDGWebServiceFetcher& fetcher) {
        requestDidRecieveData(fetcher);
      }));
}

const platform::Dictionary* RUVPerCallRequest::rootOf(VDGWebServiceFetcher& fetcher,
                                                      const char16_t* noData,
                                                      RUVReplyDictionary& reply) {
  std::optional<RUVReplyDictionary> parsed = parseReturnObject(fetcher);
  if (parsed) reply = std::move(*parsed);
  // The optional still counts as engaged after its value was moved out, so this test still tells
  // whether parsing succeeded. The root points into the caller's reply, not into the local one.
  const platform::Dictionary* root = parsed ? replyRoot(reply) : nullptr;
  if (!root && noData) perCallPost(noData);
  return root;
}

void RUV_Connect::requestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  RUVReplyDictionary reply;
  const platform::Dictionary* root =
      rootOf(fetcher, RUVServiceNotificationNames::kConnectClassNoData, reply);
  if (!root) return;
  if (root->contains(platform::Value(u"ErrorMessage"))) {
    RUVLog::logWithLevel(3, "%@  ---- Error returned from server",
                         platform::String(u"RUV_Connect"));
    perCallPost(RUVServiceNotificationNames::kConnectClassError);
    return;
  }
  RUVModelController& cache = RUVModelController::sharedInstance();
  cache.cacheUserAccountObjectWithInfo(perCallChild(*root, u"UserAccountObject"));
  cache.cacheConnectReturnObjectWithInfo(perCallChild(*root, u"ConnectReturnObject"));
  perCallPost(RUVServiceNotificationNames::kConnectOk);
}

void RUV_GetAdOrder::requestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  RUVReplyDictionary reply;
  // With null as the no-data name, a failed fetch ends here without a notification.
  const platform::Dictionary* root = rootOf(fetcher, nullptr, reply);
  if (!root || root->contains(platform::Value(u"ErrorMessage"))) return;
  RUVModelController::sharedInstance().cacheAdNetworkArrayWithInfo(
      perCallChild(*root, u"AdNetworkArray"));
  perCallPost(RUVServiceNotificationNames::kAdOrderOk);
}

void RUV_AdShown::requestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  RUVReplyDictionary reply;
  if (const platform::Dictionary* root = rootOf(fetcher, nullptr, reply))
    RUVLog::logWithLevel(4, "%s: %d; %s; Response =%@", __FILE__, __LINE__, "requestDidRecieveData",
                         platform::Value(*root).description());
}

void RUV_GetRezizaAd::requestDidRecieveData(VDGWebServiceFetcher& fetcher) {
  RUVReplyDictionary reply;
  const platform::Dictionary* root = rootOf(fetcher, nullptr, reply);
  if (!root || root->contains(platform::Value(u"ErrorMessage"))) return;
  RUVModelController& cache = RUVModelController::sharedInstance();
  cache.cacheRezizaAdWithInfo(perCallChild(*root, u"RezizaAdObject"));
  // The image is taken from the cached model, so the caching has to come first; no ad, or one
  // without an image, saves nothing.
  const auto& ad = cache.rezizaAdInfo();
  if (ad && !ad->image.empty())
    RUVUtil::saveImageData(RUVUtil::dataWithBase64EncodedString(ad->image), u"RezizaAd");
}

}  // namespace ombrix
