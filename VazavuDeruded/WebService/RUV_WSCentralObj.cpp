/*
 * Turns a call's path and parameters into a running fetch, and a finished fetch into a parsed
 * reply. A caller builds its URL with serviceURL() and passes it to one of the request methods,
 * which differ only in timeout and attached object and meet in wsStartFetch(). When the fetch
 * ends, its handler gives the fetcher to parseReturnObject() and that result to replyRoot(). The
 * host is the one piece of state kept here; it is read when a URL is built, so changing it leaves
 * fetches already started alone.
 */
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"

namespace ombrix {

namespace {

// Built on first use, so the host is ready even for a caller that runs during static
// initialisation.
platform::String& wsServiceHostSlot() {
  static platform::String host = RUV_WSCentralObj::kDefaultServiceHost;
  return host;
}

std::shared_ptr<VDGWebServiceFetcher> wsStartFetch(const platform::String& url,
                                                   std::optional<platform::Dictionary> params,
                                                   RUV_WSCentralObj::ResultHandler handler,
                                                   double timeout, platform::Value object) {
  // Everything is set before the fetch starts, because starting builds the request at once from
  // the values then held.
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(timeout);
  fetcher->setBaseURL(url);
  fetcher->setBindings(std::move(params));
  fetcher->setObject(std::move(object));
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      [handler = std::move(handler)](VDGWebServiceFetcher& finished) {
        // Calling an empty std::function throws, so a request without a handler simply ends here.
        if (handler) handler(finished);
      });
  return fetcher;
}

}  // namespace

platform::String RUV_WSCentralObj::serviceHost() {
  return wsServiceHostSlot();
}

void RUV_WSCentralObj::setServiceHost(platform::String host) {
  wsServiceHostSlot() = std::move(host);
}

platform::String RUV_WSCentralObj::serviceURL(platform::StringView path) {
  return u"http://" + wsServiceHostSlot() + platform::String(path);
}

std::shared_ptr<VDGWebServiceFetcher> RUV_WSCentralObj::makeGenericRequestWithURL(
    const platform::String& url, std::optional<platform::Dictionary> params,
    ResultHandler handler) {
  return wsStartFetch(url, std::move(params), std::move(handler), kRequestTimeout, {});
}

std::shared_ptr<VDGWebServiceFetcher> RUV_WSCentralObj::makeGenericRequestWithURL(
    const platform::String& url, std::optional<platform::Dictionary> params, ResultHandler handler,
    platform::Value object) {
  return wsStartFetch(url, std::move(params), std::move(handler), kRequestTimeout,
                      std::move(object));
}

std::shared_ptr<VDGWebServiceFetcher> RUV_WSCentralObj::makeGenericRequestWithURLPerCall(
    const platform::String& url, std::optional<platform::Dictionary> params,
    ResultHandler handler) {
  return wsStartFetch(url, std::move(params), std::move(handler), kPerCallRequestTimeout, {});
}

std::optional<RUVReplyDictionary> RUV_WSCentralObj::parseReturnObject(
    const VDGWebServiceFetcher& fetcher) {
  // The error comes first because a fetch can fail after a 200 and part of the body have arrived;
  // testing the status first would let a cut-off body reach the parser.
  if (fetcher.hasError()) {
    RUVLog::logWithLevel(3, "%s: %d; %s; Error while attempting to fetch data from server: %@",
                         __FILE__, __LINE__, "parseReturnObject",
                         fetcher.error()->localizedDescription());
    return std::nullopt;
  }
  if (fetcher.responseStatusCode() != 200) {
    RUVLog::logWithLevel(3,
                         "%s: %d; %s; Unexpected HTTP response status code while attempting to "
                         "fetch data from server:: Status Code = %d",
                         __FILE__, __LINE__, "parseReturnObject", fetcher.responseStatusCode());
    return std::nullopt;
  }
  if (!fetcher.data() || fetcher.data()->empty()) {
    RUVLog::logWithLevel(3,
                         "%s: %d; %s; No data received while attempting to fetch data from server.",
                         __FILE__, __LINE__, "parseReturnObject");
    return std::nullopt;
  }
  return RUVParser::sharedParserInstance().parseXMLData(&*fetcher.data());
}

const platform::Dictionary* RUV_WSCentralObj::replyRoot(const RUVReplyDictionary& reply) {
  // The pointer is borrowed from the reply, so the caller must keep the reply alive while reading
  // the root.
  const platform::Value& root = reply.get(platform::Value(kReturnObjectKey));
  return root.isDictionary() ? &root.dictionary() : nullptr;
}

}  // namespace ombrix
