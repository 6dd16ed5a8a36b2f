#pragma once
// A kit fetcher for tests: answers at once for the addresses given data, else hands back a
// pending fetch that the test ends (on any thread), and records what was asked and withdrawn.
#include <map>
#include <memory>
#include <vector>

#include "platform/gfx/Image.h"
#include "uikit/KitFetcher.h"

namespace uikittest {

class FakeKitFetcher : public ombrix::KitFetcher {
 public:
  struct Pending : ombrix::KitFetch {
    platform::String address;
    std::weak_ptr<ombrix::KitFetchClient> client;
  };
  struct Asked {
    platform::String address;
    Route route;
  };

  Started fetch(platform::StringView text, const platform::URL* base, Route route,
                std::weak_ptr<ombrix::KitFetchClient> client) override {
    platform::String address(text);
    if (base) {
      if (auto url = platform::URL::resolve(text, *base)) address = url->absoluteString();
    }
    asked.push_back(Asked{address, route});
    if (auto it = cached.find(address); it != cached.end()) return Started{it->second, nullptr};
    if (refuse) return {};
    auto pending = std::make_shared<Pending>();
    pending->address = address;
    pending->client = std::move(client);
    this->pending.push_back(pending);
    return Started{std::nullopt, pending};
  }
  void cancel(const std::shared_ptr<ombrix::KitFetch>& fetch) override {
    cancelled.push_back(fetch);
  }

  // Ends a pending fetch as the cache's thread would.
  static void finish(const std::shared_ptr<Pending>& fetch, const platform::Data& data) {
    if (auto client = fetch->client.lock()) client->kitFetchDidFinish(fetch, data);
  }
  static void fail(const std::shared_ptr<Pending>& fetch) {
    if (auto client = fetch->client.lock()) client->kitFetchDidFail(fetch);
  }

  std::map<platform::String, platform::Data> cached;
  bool refuse = false;
  std::vector<Asked> asked;
  std::vector<std::shared_ptr<Pending>> pending;
  std::vector<std::shared_ptr<ombrix::KitFetch>> cancelled;
};

// A PNG of the size, filled with one colour.
inline platform::Data pngOfSize(int width, int height) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 30;
    rgba[i + 1] = 90;
    rgba[i + 2] = 200;
    rgba[i + 3] = 255;
  }
  return *platform::Image::fromRGBA(width, height, rgba.data())->pngData();
}

// Installs a fresh fake for one test and puts back the empty fetcher afterwards.
struct ScopedFakeKitFetcher {
  ScopedFakeKitFetcher() : fetcher(std::make_shared<FakeKitFetcher>()) {
    ombrix::KitFetcher::setShared(fetcher);
  }
  ~ScopedFakeKitFetcher() { ombrix::KitFetcher::setShared(nullptr); }
  FakeKitFetcher* operator->() const { return fetcher.get(); }
  std::shared_ptr<FakeKitFetcher> fetcher;
};

}  // namespace uikittest
