#pragma once
// Classes that make one service call each, with the URL and parameters their caller gives
// (40 s), and handle its reply like the web-service client does. Nothing in the client
// creates them. Threads: main thread.
#include <optional>

#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

class RUVPerCallRequest : public RUV_WSCentralObj {
 public:
  void excuteRequestWithURL(const platform::String& url,
                            std::optional<platform::Dictionary> params);
  virtual void requestDidRecieveData(VDGWebServiceFetcher& fetcher) = 0;

 protected:
  // The reply's root, or null (and the no-data name posted when there is one).
  const platform::Dictionary* rootOf(VDGWebServiceFetcher& fetcher, const char16_t* noData,
                                     RUVReplyDictionary& reply);

 private:
  friend struct platform::WeakAccess;
  platform::WeakFactory<RUVPerCallRequest> weakFactory_{this};
};

// As call 1, caching the account before the connect model; "6" / "7" / "1".
class RUV_Connect final : public RUVPerCallRequest {
 public:
  void requestDidRecieveData(VDGWebServiceFetcher& fetcher) override;
};

// The ad networks only; "GetAdOrderDidReceiveData" on ok, nothing otherwise.
class RUV_GetAdOrder final : public RUVPerCallRequest {
 public:
  void requestDidRecieveData(VDGWebServiceFetcher& fetcher) override;
};

class RUV_AdShown final : public RUVPerCallRequest {
 public:
  void requestDidRecieveData(VDGWebServiceFetcher& fetcher) override;
};

// As call 5: the house ad cached, its image saved under "RezizaAd".
class RUV_GetRezizaAd final : public RUVPerCallRequest {
 public:
  void requestDidRecieveData(VDGWebServiceFetcher& fetcher) override;
};

class RUV_ShowAdBox final : public RUVPerCallRequest {
 public:
  void requestDidRecieveData(VDGWebServiceFetcher& /*fetcher*/) override {}
};

}  // namespace ombrix
