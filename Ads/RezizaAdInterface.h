#pragma once
// The house ads' request: one GetRezizaAd of the offer SDK's web service (or the URL the ad
// order names for the network), whose reply's "RezizaAdObject" becomes the house-ad model the
// controller shows. A reply that carries no ad, and every fetch, status or server error, sends
// the controller on to its next network, once. One shared instance; the controller travels
// with each request, so several may run at once. Threads: main thread; completions arrive on
// the run loop of the thread that started the request.
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class RezizaAdInterface {
 public:
  static constexpr double kRequestTimeout = 20;
  static constexpr const char16_t* kAdPath = u"/Service1.asmx/GetRezizaAd";
  // "%@" is the device's system version.
  static constexpr const char* kUserAgentFormat =
      "Mozilla/5.0 (iPhone; U; CPU like Mac OS X; en) AppleWebKit/420+ (KHTML, like Gecko) "
      "Version/%@ Mobile/1A543a Safari/419.3";

  static RezizaAdInterface& sharedInstance();

  // The web service's house-ad address on the service host in use now.
  platform::String adBaseURL() const;
  static platform::String userAgent();

  // Starts one request for the controller: the network's GetAdURL as it is when it has one,
  // else the web service's call with the bindings as its query.
  void fetchRezizaAd(std::shared_ptr<RUVAdAdapterHost> controller, platform::Dictionary bindings);
  void rezizaRequestDidReceiveData(VDGWebServiceFetcher& fetcher,
                                   const std::shared_ptr<RUVAdAdapterHost>& controller);
  // The parsed reply, or absent for a failed fetch, a status other than 200 or no body.
  static std::optional<RUVReplyDictionary> parseReturnObject(const VDGWebServiceFetcher& fetcher);
  static platform::Data dataWithBase64EncodedString(platform::StringView text);

  // The model in a reply, when it carries an ad (an image or HTML); absent otherwise.
  static std::shared_ptr<RUVRezizaAd> adInReply(const std::optional<RUVReplyDictionary>& reply);

 private:
  RezizaAdInterface() = default;
};

}  // namespace ombrix
