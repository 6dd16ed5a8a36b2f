#pragma once
// The Kestrel network in the banner mediation, two ways. ITDKestrelAdvertisement, started for
// "kestrel", is a 320 x 48 view holding a small Kestrel banner of the SDK; it hands itself to
// the controller once the banner shows an ad, and a server error (told on the SDK's worker)
// moves the controller on, on the main thread. KestrelInterface is the direct route: one GET
// of the ad server, the banner and click URLs picked out of the XML answer by marker search,
// for the controller to wrap in an HTML banner.
// Threads: main thread, except the four worker-thread delegate calls of the SDK.
#include <cstdint>
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "KestrelWirelessLib/KWAdView.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Mutex.h"
#include "platform/ui/View.h"

namespace ombrix {

class ITDKestrelAdvertisement final : public platform::View,
                                      public RUVAdAdapter,
                                      public KWAdViewDelegate {
 public:
  static constexpr int32_t kSmallBanner = 1;
  static constexpr int32_t kPortrait = 1;

  // Starts loading at once.
  static std::shared_ptr<ITDKestrelAdvertisement> initWithController(
      std::shared_ptr<RUVAdAdapterHost> host);
  ~ITDKestrelAdvertisement() override;
  const char* className() const override { return "ITDKestrelAdvertisement"; }

  void loadKestrelAd();
  const std::shared_ptr<KWAdView>& adView() const { return adView_; }
  // The ad last shown.
  const KWAd::Ptr& qad() const { return qad_; }
  std::shared_ptr<RUVAdAdapterHost> adController() const EXCLUDES(mutex_);

  // KWAdViewDelegate
  void adViewDisplayLandingPage(KWAdView& view,
                                std::shared_ptr<KWWebViewController> controller) override;
  void adViewDismiss(KWAdView& view, KWWebViewController& controller) override;
  void adViewDidDisplayAd(KWAdView& view, const KWAd& ad) override;
  void adViewFailedWithError(KWAdView& view, const platform::Error& error) override;
  void adViewPrefetchCompleted(KWAdView& view) override;
  void willRefreshCache(KWAdView& view) override;
  void willRequestAd(KWAdView& view) override;

 private:
  ITDKestrelAdvertisement() = default;
  std::shared_ptr<RUVAdAdapterHost> takeController() EXCLUDES(mutex_);

  std::shared_ptr<KWAdView> adView_;
  KWAd::Ptr qad_;
  // Read by the failure report on the worker.
  mutable platform::Mutex mutex_;
  std::shared_ptr<RUVAdAdapterHost> adController_ GUARDED_BY(mutex_);
};

class KestrelInterface {
 public:
  static constexpr double kRequestTimeout = 10;
  static constexpr const char16_t* kUserAgent =
      u"Mozilla/5.0 (iPhone; U; CPU iPhone OS 2_2 like Mac OS X; en-us) AppleWebKit/525.18.1 "
      u"(KHTML, like Gecko) Mobile/5G77";

  static KestrelInterface& sharedInstance();
  static void resetForTesting();

  // The ad server's render address (the Kestrel SDK's ad server setting).
  static platform::String baseURL();
  platform::Dictionary bindings() const;
  // Starts the request; always false.
  bool fetchAd();
  void processResponse(VDGWebServiceFetcher& fetcher);
  // Picks both URLs and the size out of the answer; true when both URLs were found.
  bool _parseAdResponse(const platform::Data& data);
  static std::optional<platform::String> substringBetween(platform::StringView start,
                                                          platform::StringView end,
                                                          bool caseSensitive,
                                                          platform::StringView source);
  void reset();
  bool hasError() const { return error_.has_value(); }

  const platform::String& clickURL() const { return clickURL_; }
  const platform::String& bannerURL() const { return bannerURL_; }
  int32_t adWidth() const { return adWidth_; }
  int32_t adHeight() const { return adHeight_; }
  bool hasAdAvailable() const { return hasAdAvailable_; }
  const std::optional<platform::Error>& error() const { return error_; }
  const std::shared_ptr<RUVAdAdapterHost>& adController() const { return adController_; }
  void setAdController(std::shared_ptr<RUVAdAdapterHost> host) { adController_ = std::move(host); }

 private:
  platform::String clickURL_, bannerURL_;
  std::shared_ptr<RUVAdAdapterHost> adController_;
  int32_t adWidth_ = 300, adHeight_ = 50;
  bool hasAdAvailable_ = false;
  std::optional<platform::Error> error_;
};

// Bytes as text, one character per byte (the answers are read byte for byte).
platform::String RUVAdTextOfBytes(const platform::Data& data);

}  // namespace ombrix
