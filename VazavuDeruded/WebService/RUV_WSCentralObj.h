#pragma once
// The base of the offer SDK's service calls: one GET per call through a fetcher, and the
// check of its reply. The service host is one setting ("reziza.invalid" unless the
// application points it elsewhere); every call URL is "http://" + host + the call's path.
// Threads: main thread; completions run on the main thread's loop.
#include <functional>
#include <memory>
#include <optional>

#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class RUV_WSCentralObj {
 public:
  using ResultHandler = std::function<void(VDGWebServiceFetcher&)>;

  static constexpr double kRequestTimeout = 20;
  static constexpr double kPerCallRequestTimeout = 40;
  static constexpr const char16_t* kDefaultServiceHost = u"reziza.invalid";
  // The reply's root element.
  static constexpr const char16_t* kReturnObjectKey = u"VazavuDerudedReturnObject";

  static platform::String serviceHost();
  // "host" or "host:port".
  static void setServiceHost(platform::String host);
  // "http://" + host + path.
  static platform::String serviceURL(platform::StringView path);

  RUV_WSCentralObj() = default;
  virtual ~RUV_WSCentralObj() = default;
  RUV_WSCentralObj(const RUV_WSCentralObj&) = delete;
  RUV_WSCentralObj& operator=(const RUV_WSCentralObj&) = delete;

  // 20 s; no bindings when `params` is absent. The fetcher is kept alive by its fetch.
  static std::shared_ptr<VDGWebServiceFetcher> makeGenericRequestWithURL(
      const platform::String& url, std::optional<platform::Dictionary> params,
      ResultHandler handler);
  // The same with the fetcher's `object` set first.
  static std::shared_ptr<VDGWebServiceFetcher> makeGenericRequestWithURL(
      const platform::String& url, std::optional<platform::Dictionary> params,
      ResultHandler handler, platform::Value object);
  // 40 s; the per-call classes' form.
  static std::shared_ptr<VDGWebServiceFetcher> makeGenericRequestWithURLPerCall(
      const platform::String& url, std::optional<platform::Dictionary> params,
      ResultHandler handler);

  // The parsed reply of a finished fetch; absent (and a level-3 line) for a failed fetch, a
  // status other than 200 or no body.
  static std::optional<RUVReplyDictionary> parseReturnObject(const VDGWebServiceFetcher& fetcher);
  // The reply's root as a dictionary; null when it is missing or holds only text (the
  // handlers read children, so a text root is no root).
  static const platform::Dictionary* replyRoot(const RUVReplyDictionary& reply);
};

}  // namespace ombrix
