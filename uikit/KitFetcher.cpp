#include "uikit/KitFetcher.h"

namespace ombrix {

namespace {

class NoKitFetcher final : public KitFetcher {
 public:
  Started fetch(platform::StringView, const platform::URL*, Route,
                std::weak_ptr<KitFetchClient>) override {
    return {};
  }
  void cancel(const std::shared_ptr<KitFetch>&) override {}
};

// Installed at start-up and in tests, read by views on the main thread.
std::shared_ptr<KitFetcher>& sharedKitFetcher() {
  static std::shared_ptr<KitFetcher> fetcher = std::make_shared<NoKitFetcher>();
  return fetcher;
}

}  // namespace

KitFetcher& KitFetcher::shared() {
  return *sharedKitFetcher();
}

void KitFetcher::setShared(std::shared_ptr<KitFetcher> fetcher) {
  sharedKitFetcher() = fetcher ? std::move(fetcher) : std::make_shared<NoKitFetcher>();
}

}  // namespace ombrix
