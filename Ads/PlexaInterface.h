#pragma once
// The Plexa network in the banner mediation: one GET of the Plexa ad server's root with five
// query parameters; an answer of status 200 whose text holds a link tag is the ad's HTML,
// which the controller shows as a 300 x 50 HTML banner. Each request carries the controller
// that started it, so two controllers in flight get their own answers. Bodies are read one
// character per byte. Also MeridianViewController, an adapter view without behaviour.
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "Ads/RUVAdAdapters.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

namespace ombrix {

struct PlexaSettings {
  // "host[:port]" of the ad server.
  platform::String adServerHost = u"ads.plexa.invalid";
};

class PlexaInterface {
 public:
  static constexpr double kRequestTimeout = 10;
  static constexpr const char16_t* kUserAgent =
      u"Mozilla%2F5.0+%28iPhone%3B+U%3B+CPU+iPhone+OS+2_2+like+Mac+OS+X%3B+en-us%29+"
      u"AppleWebKit%2F525.18.1+%28KHTML%2C+like+Gecko%29+Version%2F3.1.1+Mobile%2F5G77+"
      u"Safari%2F525.20";

  static PlexaInterface& sharedInstance();
  static void resetForTesting();
  static PlexaSettings settings();
  static void setSettings(PlexaSettings settings);

  // "http://" and the ad server's host, no path.
  static platform::String baseURL();
  platform::Dictionary bindings(const RUVAdAdapterHost& host) const;
  // Starts the request for the controller; always false.
  bool fetchAd(const std::shared_ptr<RUVAdAdapterHost>& host);
  void processResponse(VDGWebServiceFetcher& fetcher, RUVAdAdapterHost& host);

  // Keeps the text; true when it holds "<a href=" in any case.
  bool _parseAdResponse(const platform::Data& data);
  const platform::String& htmlForAd() const { return htmlString_; }
  void reset();
  bool hasError() const { return error_.has_value(); }
  static std::optional<platform::String> substringBetween(platform::StringView start,
                                                          platform::StringView end,
                                                          bool caseSensitive,
                                                          platform::StringView source);
  // Whether the text holds a link tag, in any letter case.
  static bool containsLinkTag(platform::StringView text);

  const std::optional<platform::Error>& error() const { return error_; }
  int32_t adWidth() const { return adWidth_; }
  int32_t adHeight() const { return adHeight_; }
  bool hasAdAvailable() const { return hasAdAvailable_; }
  const platform::String& clickURL() const { return clickURL_; }
  const platform::String& bannerURL() const { return bannerURL_; }

 private:
  platform::String clickURL_, bannerURL_;
  int32_t adWidth_ = 300, adHeight_ = 50;
  bool hasAdAvailable_ = false;
  std::optional<platform::Error> error_;
  platform::String htmlString_;
};

class MeridianViewController final : public platform::View {
 public:
  const char* className() const override { return "MeridianViewController"; }
  void loadAdView() {}

  // Declared for a Meridian answer; nothing reads or writes them.
  bool errorCaseIsProcessed = false;
  bool successCaseIsProcessed = false;
};

}  // namespace ombrix
