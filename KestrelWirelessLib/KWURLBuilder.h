#pragma once
// The request side of the Kestrel SDK: the request information keys and the device part of
// that dictionary, the user agent, the SDK's HTTP headers (KWMisc), one entry of an ad request
// (KWAdRequest) and the builder of the ad request and action-report URLs.
//
// The information dictionary holds strings under the string keys below, numbers for
// ethnicity, age bracket, income, education, latitude and longitude, and the birth date as
// a number of seconds since 1970.
// Threads: any thread. The device part is made once (call_once) and copied on every call.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpMessage.h"

namespace ombrix {

inline constexpr const char16_t* KWSDKVersion = u"2.0.0";
inline constexpr const char16_t* KWSDKAgentString = u"KestrelWirelessSDK/2.0.0";

// Request information keys; each value is its own name.
inline constexpr const char16_t* KWAdRequestDeviceIDKey = u"KWAdRequestDeviceIDKey";
inline constexpr const char16_t* KWAdRequestSystemNameKey = u"KWAdRequestSystemNameKey";
inline constexpr const char16_t* KWAdRequestSystemVersionKey = u"KWAdRequestSystemVersionKey";
inline constexpr const char16_t* KWAdRequestSystemModelKey = u"KWAdRequestSystemModelKey";
inline constexpr const char16_t* KWAdRequestUserAgentKey = u"KWAdRequestUserAgentKey";
inline constexpr const char16_t* KWAdRequestPublisherIDKey = u"KWAdRequestPublisherIDKey";
inline constexpr const char16_t* KWAdRequestSiteIDKey = u"KWAdRequestSiteIDKey";
inline constexpr const char16_t* KWAdRequestPlacementKey = u"KWAdRequestPlacementKey";
inline constexpr const char16_t* KWAdRequestSectionKey = u"KWAdRequestSectionKey";
inline constexpr const char16_t* KWAdRequestZipcodeKey = u"KWAdRequestZipcodeKey";
inline constexpr const char16_t* KWAdRequestDMAKey = u"KWAdRequestDMAKey";
inline constexpr const char16_t* KWAdRequestAreaKey = u"KWAdRequestAreaKey";
inline constexpr const char16_t* KWAdRequestMDNKey = u"KWAdRequestMDNKey";
inline constexpr const char16_t* KWAdRequestEthnicityKey = u"KWAdRequestEthnicityKey";
inline constexpr const char16_t* KWAdRequestAgeKey = u"KWAdRequestAgeKey";
inline constexpr const char16_t* KWAdRequestBirthDateKey = u"KWAdRequestBirthDateKey";
inline constexpr const char16_t* KWAdRequestLocationLatitudeKey = u"KWAdRequestLocationLatitudeKey";
inline constexpr const char16_t* KWAdRequestLocationLongitudeKey =
    u"KWAdRequestLocationLongitudeKey";
inline constexpr const char16_t* KWAdRequestGenderKey = u"KWAdRequestGenderKey";
inline constexpr const char16_t* KWAdRequestIncomeKey = u"KWAdRequestIncomeKey";
inline constexpr const char16_t* KWAdRequestEducationKey = u"KWAdRequestEducationKey";

// "<model>; <system name> <system version>; <locale> <display name>/<version> <SDK agent>".
platform::String KWAgentString();
// The device id, system name and version, model and (when non-empty) the user agent; the
// first call fixes it for the process, every call hands out a fresh copy.
platform::Dictionary KWUserInfoWithDeviceInfo();

struct KWAdRequest {
  int32_t adType = 0;      // KWAdType
  uint32_t batchSize = 0;  // 0: ads to show at once; more: that many ads to cache
  int32_t size = 999;      // largest creative width; 999 for any

  static KWAdRequest adRequestsForType(int32_t type, uint32_t batchSize, int32_t msize = 999) {
    return KWAdRequest{type, batchSize, msize};
  }
};

class KWURLBuilder {
 public:
  std::optional<platform::URL> urlForAdType(int32_t type, uint32_t batchSize,
                                            const platform::Dictionary& userInfo,
                                            int32_t msize) const;
  // The ad request URL on the ad server (the batch server when any entry is a batch);
  // absent in a run mode without servers.
  std::optional<platform::URL> urlForAdRequests(const std::vector<KWAdRequest>& requests,
                                                const platform::Dictionary& userInfo) const;
  // "<ad server>/logAction?advid=...&udid=..."; absent in a run mode without servers.
  std::optional<platform::URL> urlForReportingAction(const platform::Dictionary& userInfo) const;
};

// The SDK's headers and the two address tests. Stateless; one shared instance.
class KWMisc {
 public:
  static KWMisc& sharedKWMisc();
  // "User-Agent", "x-udid", "x-kestrel-iphone-os", "x-kestrel-iphone-devicemodel" from the
  // information dictionary; without one, a logged warning and nothing added.
  void addKWHeaders(platform::HttpRequest& request, const platform::Dictionary* userInfo) const;
  bool isITunesURL(const platform::URL& url) const;
  bool isCloseURL(const platform::URL& url) const;
};

// The dictionary's string under the key, or empty.
platform::String KWStringForKey(const platform::Dictionary& info, const char16_t* key);

}  // namespace ombrix
