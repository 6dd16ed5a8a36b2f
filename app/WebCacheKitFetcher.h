#pragma once
// The kit's fetcher backed by the web cache: a picture at hand comes back at once, otherwise
// a request goes to the front of the cache's queue (tunnelled through the server connection
// when asked) and its end reaches the view on the main thread. Without a web cache (before
// start-up made one) nothing can be fetched.
#include <memory>

#include "app/MadeServices.h"
#include "uikit/KitFetcher.h"

namespace ombrixapp {

class WebCacheKitFetcher final : public ombrix::KitFetcher {
 public:
  explicit WebCacheKitFetcher(std::shared_ptr<MadeServices> made) : made_(std::move(made)) {}
  Started fetch(platform::StringView text, const platform::URL* base, Route route,
                std::weak_ptr<ombrix::KitFetchClient> client) override;
  void cancel(const std::shared_ptr<ombrix::KitFetch>& fetch) override;

 private:
  std::shared_ptr<MadeServices> made_;
};

}  // namespace ombrixapp
