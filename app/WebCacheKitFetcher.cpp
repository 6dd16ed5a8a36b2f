/*
 * Fetches pictures for kit views through the web cache. fetch() asks the cache first and returns
 * data at hand at once; otherwise it sets up the request the cache made, queues it and returns a
 * WebCacheKitFetch, which turns the request's end into a call on the client. cancel() takes such a
 * fetch back out of the cache.
 */
#include "app/WebCacheKitFetcher.h"

#include "core/OmbrixAppDelegate.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixURLRequest.h"
#include "web/OmbrixWebCache.h"

namespace ombrixapp {

namespace {

// One pending fetch: the cache's request and its delegate (the request holds it weakly, the
// view holds this). The cache performs both ends on the main thread, so the client is only
// ever reached, and released, there.
class WebCacheKitFetch final : public ombrix::KitFetch,
                               public ombrix::OmbrixURLConnectionDelegate,
                               public std::enable_shared_from_this<WebCacheKitFetch> {
 public:
  explicit WebCacheKitFetch(std::weak_ptr<ombrix::KitFetchClient> client)
      : client_(std::move(client)) {}

  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(ombrix::OmbrixURLConnection& connection) override {
    // The client is held weakly, so an end that comes after the view has gone is dropped.
    if (auto client = client_.lock())
      client->kitFetchDidFinish(shared_from_this(), connection.data());
  }
  void connectionDidFailInMainThread(ombrix::OmbrixURLConnection& /*connection*/) override {
    if (auto client = client_.lock()) client->kitFetchDidFail(shared_from_this());
  }

  // Set only once the fetch has to wait; cancel() ignores a fetch without it.
  std::shared_ptr<ombrix::OmbrixURLRequest> request;

 private:
  std::weak_ptr<ombrix::KitFetchClient> client_;
};

}  // namespace

ombrix::KitFetcher::Started WebCacheKitFetcher::fetch(
    platform::StringView text, const platform::URL* base, Route route,
    std::weak_ptr<ombrix::KitFetchClient> client) {
  auto cache = made_->webCache();
  if (!cache) return {};
  auto fetch = std::make_shared<WebCacheKitFetch>(std::move(client));
  std::shared_ptr<ombrix::OmbrixURLRequest> request;
  std::optional<platform::Data> data = cache->newDataFromURLString(
      text, base ? *base : platform::URL(),
      std::weak_ptr<ombrix::OmbrixURLConnectionDelegate>(fetch), &request);
  // The data was at hand, so the unused fetch object dies with this call.
  if (data) return Started{std::move(data), nullptr};
  if (!request) return {};
  // The route is set before the request enters the queue.
  request->setConnectionType(route == Route::kServerConnection ? ombrix::kConnectionTcp
                                                               : ombrix::kConnectionHttp);
  fetch->request = request;
  cache->insertURLRequest(request);
  return Started{std::nullopt, fetch};
}

void WebCacheKitFetcher::cancel(const std::shared_ptr<ombrix::KitFetch>& fetch) {
  auto* pending = dynamic_cast<WebCacheKitFetch*>(fetch.get());
  if (!pending || !pending->request) return;
  // The delegate goes first, so that the removal cannot report back to the fetch.
  pending->request->setDelegate({});
  if (auto cache = made_->webCache()) cache->removeURLRequest(pending->request);
}

}  // namespace ombrixapp
