#pragma once
// The Kestrel ad record, the request parameter record, the ad type numbers and the readers of
// the ad server's two XML answers (one ad; batches of ads).
//
// Parsing never throws: a bad answer gives nothing with a log line; only a server status
// error comes out through the error pointer ("KestrelWirelessLib", the server's code).
// Threads: the parsers run on any thread; a KWAd is filled by one thread and then read.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"

namespace ombrix {

class MXMLElement_;
class MXMLNode_;

enum KWAdType : int32_t {
  KWAdTypeBanner = 0,
  KWAdTypeSmallBanner = 1,
  KWAdTypeText = 2,
  KWAdTypeInterstitial = 3,
  KWAdTypeUnknown = 4,
  KWAdSubTypeBannerImage = 100,
  KWAdSubTypeInterstitialImage = 101,
  KWAdSubTypeTextBanner = 102,
  KWAdSubTypeExpandableBanner = 103,
  KWAdSubTypeAnimatedBanner = 104,
};

inline constexpr const char16_t* KWErrorDomain = u"KestrelWirelessLib";

// The word of a type number ("banner" for 0 and 1), or nothing.
std::optional<platform::String> KWStringForAdType(int32_t type);
// The number of a word (case ignored); 4 for anything else.
int32_t KWAdTypeForString(const std::optional<platform::String>& word);

class KWAd {
 public:
  // A new ad with a fresh dbid.
  KWAd();

  platform::String dbid;
  std::optional<platform::String> adID;
  std::optional<platform::String> text;
  std::optional<platform::URL> url;
  std::shared_ptr<platform::Image> image;
  float imageHeight = 0;
  float imageWidth = 0;
  int32_t type = 0;
  int32_t subtype = 0;
  std::optional<platform::String> headline;
  std::optional<double> expireDate;  // seconds since 1970
  uint32_t impressionsReserved = 0;
  uint32_t impressionsServed = 0;
  std::optional<platform::String> batchID;
  std::optional<platform::URL> dataURL;
  std::vector<platform::String> tracking;

  using Ptr = std::shared_ptr<KWAd>;
  using List = std::vector<Ptr>;

  static Ptr adForXMLData(const platform::Data& data, platform::Error* error);
  static std::optional<List> adsForXMLData(const platform::Data& data, platform::Error* error);
  static Ptr adForXMLAdElement(const MXMLNode_& adElement, platform::Error* error);
  static platform::Error errorWithCode(int32_t code, const platform::String& message);
  static std::optional<platform::Error> logErrorMessagesForRootNode(const MXMLNode_& root);

  static std::optional<platform::String> bodyTextFromAdElement(const MXMLNode_& ad);
  static std::optional<platform::String> headlineFromAdElement(const MXMLNode_& ad);
  static int32_t typeFromAdElement(const MXMLNode_& ad);
  static uint32_t impressionsReservedFromAdElement(const MXMLNode_& ad);
  static std::optional<platform::String> idFromAdElement(const MXMLNode_& ad);
  static std::optional<platform::URL> urlFromAdElement(const MXMLNode_& ad);
  static std::optional<platform::String> actionTextFromAdElement(const MXMLNode_& ad,
                                                                 int32_t subtype);
  static std::optional<platform::URL> dataURLFromAdElement(const MXMLNode_& ad, int32_t subtype);
  static std::vector<platform::String> trackingPixelsFromAdElement(const MXMLNode_& ad,
                                                                   int32_t subtype);
  // dimension 0 the width, anything else the height: the last value that is a creative side.
  static float bannerDimensionFromAdElement(const MXMLNode_& ad, int32_t dimension,
                                            int32_t subtype);
  // A creative's side as read from the server or the cache: far above any screen an ad is
  // shown on, far below where the views' integer sizes overflow. Anything negative, not a
  // number, infinite or larger is no side (nothing).
  static constexpr float kMaxCreativeSide = 4096;
  static std::optional<float> creativeSide(double value);
  // The most ads read from one batch answer: each banner's creative is one synchronous
  // download on the worker, so the answer's length must not set how long the worker is busy.
  // The ads after them are dropped; the batches the SDK asks for are a few ads.
  static constexpr size_t kMaxAdsPerAnswer = 32;

  // Where parsed ads get their creative: the ad cache unless replaced (tools and fuzzing
  // replace it by one that fetches nothing). An empty function restores the cache.
  using ImageLoader =
      std::function<std::shared_ptr<platform::Image>(const KWAd& ad, const platform::Dictionary&)>;
  static void setImageLoader(ImageLoader loader);
};

class KWAdParams {
 public:
  KWAdParams() = default;
  KWAdParams(int32_t type, std::optional<platform::String> pubid,
             std::optional<platform::String> siteid, int32_t placement,
             std::optional<platform::String> section, int32_t size);

  int32_t type = 0;
  std::optional<platform::String> pubid;
  std::optional<platform::String> siteid;
  int32_t placement = 3;  // 0 top, 1 middle, 2 bottom, anything else unknown
  platform::String section = u"unknown";
  int32_t size = 999;  // largest creative width; 999 for any

  static platform::String placementAsString(int32_t placement);
};

// The "expiry" attribute of a batch ("yyyy-MM-dd HH:mm z", en_US), or nothing.
std::optional<double> KWExirationDateFromBatchElement(const MXMLNode_& batch);
// The first check of an answer (UTF-8 text, header present, not the "no ads" comment).
bool reasonableXML(const std::optional<platform::String>& xml);

}  // namespace ombrix
