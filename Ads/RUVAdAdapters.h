#pragma once
// The banner mediation's side of its network adapters: what an adapter may ask of the
// controller that started it, and the table that tells, by network name, how a network is
// started. Every start hands the adapter its own host; a host the controller has moved past
// (a newer start, a reset, a watchdog) drops what it is told, so an abandoned adapter's late
// answer reaches no one. Threads: main thread; adapters answer on it.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "VazavuDeruded/Models/RUVConnectModels.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

namespace ombrix {

// What an adapter calls back. A null view or model means the network had no ad.
class RUVAdAdapterHost {
 public:
  virtual ~RUVAdAdapterHost() = default;

  // The network most recently chosen; adapters read their ids and URLs from it. Null when
  // the controller has none (or this host is stale).
  virtual std::shared_ptr<RUVAdNetwork> getCurrentAdNetwork() const = 0;
  // The house-ad request's parameters.
  virtual platform::Dictionary rezizaParameters() const = 0;
  // The adapter failed: move on to the next network.
  virtual void loadNextAdInLine() = 0;

  virtual void ardentAdReady(std::shared_ptr<platform::View> view) = 0;
  virtual void kestrelProviderAdReady(std::shared_ptr<platform::View> view) = 0;
  virtual void rezizaAdReady(std::shared_ptr<RUVRezizaAd> ad) = 0;
  virtual void plexaAdReady(std::optional<platform::String> html) = 0;
  virtual void calyxAdReady(std::shared_ptr<platform::View> view) = 0;
  virtual void zorvoAdReady(std::shared_ptr<platform::View> view) = 0;
  virtual void customAdReady(std::shared_ptr<platform::View> placeholder) = 0;
  // The direct Kestrel route's answer: the banner image, where a tap goes and the ad's size.
  virtual void kestrelAdReady(const platform::String& bannerURL, const platform::String& clickURL,
                              platform::Size adSize) = 0;
};

// An adapter object the controller keeps in its slot while the network's request runs.
class RUVAdAdapter {
 public:
  virtual ~RUVAdAdapter() = default;
};

// Starts one network's request for the host; answers the adapter object to keep (null for
// the networks served by a shared instance, whose banner views come back in the callback).
using RUVAdAdapterStarter =
    std::function<std::shared_ptr<RUVAdAdapter>(const std::shared_ptr<RUVAdAdapterHost>& host)>;

// Network name ("ardent", "kestrel", "rezizaads", "plexa", "calyx", "zorvo", "custom_ad") to
// its starter. A name missing from the table has no adapter: the controller skips it.
class RUVAdAdapterTable {
 public:
  // The adapters this client ships.
  static const RUVAdAdapterTable& standard();

  void add(const platform::String& name, RUVAdAdapterStarter starter) {
    starters_[name] = std::move(starter);
  }
  const RUVAdAdapterStarter* find(const platform::String& name) const {
    auto it = starters_.find(name);
    return it == starters_.end() ? nullptr : &it->second;
  }

  // Makes the house-ad banner for a house-ad model and tells it to load; null when it
  // cannot be made (the controller then goes idle).
  using RezizaBannerMaker =
      std::function<std::shared_ptr<platform::View>(std::shared_ptr<RUVRezizaAd> ad)>;
  void setRezizaBannerMaker(RezizaBannerMaker maker) { rezizaBannerMaker_ = std::move(maker); }
  const RezizaBannerMaker& rezizaBannerMaker() const { return rezizaBannerMaker_; }

 private:
  std::map<platform::String, RUVAdAdapterStarter> starters_;
  RezizaBannerMaker rezizaBannerMaker_;
};

}  // namespace ombrix
