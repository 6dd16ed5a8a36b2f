/*
 * Builds the addresses of ad and action requests from a user-info dictionary, leaving out entries
 * that are absent. The device entries for such a dictionary are gathered once per process, and
 * some of them feed both the query and the HTTP headers. For an ad request the path and query are
 * written first, because only the walk over the requests shows whether a batch server has to be
 * asked for. The caller gets no URL when there is no server or the finished text does not parse.
 */
#include "KestrelWirelessLib/KWURLBuilder.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWServers.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/PercentEscape.h"

namespace ombrix {
namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

const Value& kwValueFor(const Dictionary& info, const char16_t* key) {
  return info.get(Value(String(key)));
}

// What "%@" prints for a request value: strings as they are, numbers in decimal.
String kwText(const Value& value) {
  if (value.isString()) return value.string();
  return value.description();
}

String kwEscaped(const String& text) {
  return platform::fromUtf8(platform::percentEscape(platform::StringView(text)));
}

String kwInfoString(const Value& value) {
  return value.isString() ? value.string() : String();
}

}  // namespace

// A number stored under the key comes back empty, just like a missing entry. Values that may be
// numeric are therefore read with kwValueFor() and printed with kwText().
String KWStringForKey(const Dictionary& info, const char16_t* key) {
  return kwInfoString(kwValueFor(info, key));
}

String KWAgentString() {
  const platform::DeviceIdentity device = platform::DeviceIdentity::current();
  const Value displayName = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleDisplayName");
  Value version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleShortVersionString");
  // The bundle version is only a fallback for a missing short version; if both are missing,
  // "(null)" is printed in its place.
  if (!version) version = platform::Bundle::objectForInfoDictionaryKey(u"CFBundleVersion");
  const auto textOrNull = [](const Value& v) { return v ? kwText(v) : String(u"(null)"); };
  return platform::format(u"%@; %@ %@; %@ %@/%@ %@", device.model, device.systemName,
                          device.systemVersion, platform::Locale::currentIdentifier(),
                          textOrNull(displayName), textOrNull(version), String(KWSDKAgentString));
}

Dictionary KWUserInfoWithDeviceInfo() {
  static std::once_flag once;
  static Dictionary* deviceInfo = nullptr;
  // Concurrent first callers wait here until the dictionary is complete. The agent string built
  // inside includes the locale, so a later locale change does not show until the process restarts.
  std::call_once(once, [] {
    const platform::DeviceIdentity device = platform::DeviceIdentity::current();
    auto* info = new Dictionary();  // kept for the life of the process
    info->set(Value(String(KWAdRequestDeviceIDKey)), Value(device.uniqueIdentifier));
    info->set(Value(String(KWAdRequestSystemNameKey)), Value(device.systemName));
    info->set(Value(String(KWAdRequestSystemVersionKey)), Value(device.systemVersion));
    info->set(Value(String(KWAdRequestSystemModelKey)), Value(device.model));
    const String agent = KWAgentString();
    if (!agent.empty()) info->set(Value(String(KWAdRequestUserAgentKey)), Value(agent));
    deviceInfo = info;
  });
  return *deviceInfo;
}

std::optional<platform::URL> KWURLBuilder::urlForAdType(int32_t type, uint32_t batchSize,
                                                        const Dictionary& userInfo,
                                                        int32_t msize) const {
  // A single type becomes a list of one, so both entry points share the same URL building.
  return urlForAdRequests({KWAdRequest::adRequestsForType(type, batchSize, msize)}, userInfo);
}

std::optional<platform::URL> KWURLBuilder::urlForAdRequests(
    const std::vector<KWAdRequest>& requests, const Dictionary& userInfo) const {
  String url = u"/";
  url += u"render?fmt=xml&sas=true";
  url += u"&fmtver=2.0";
  const String publisher = KWStringForKey(userInfo, KWAdRequestPublisherIDKey);
  if (!publisher.empty()) url += u"&pid=" + kwEscaped(publisher);
  const String site = KWStringForKey(userInfo, KWAdRequestSiteIDKey);
  if (!site.empty()) url += u"&sid=" + kwEscaped(site);

  bool batch = false;
  if (!requests.empty()) {
    // 999 marks "no width yet". Requests of 320 and 300 send w=300, while a list whose sizes are
    // all 999 or more sends no width.
    int32_t smallest = 999;
    for (const KWAdRequest& request : requests) {
      // The escaped comma goes in as an argument so that the formatter does not take its percent
      // sign for a directive. A batch size of 10 gives "%2c10".
      const String count = platform::format(u"%@%u", String(u"%2c"), request.batchSize);
      switch (request.adType) {
        case KWAdTypeBanner:
        case KWAdTypeSmallBanner:
          // A batch size of 0 asks for a single ad and uses a different banner code from a batch:
          // "b,sa" against "bs%2c10".
          url += request.batchSize == 0 ? String(u"&adm=b,sa") : u"&adm=bs" + count;
          break;
        case KWAdTypeText:
          url += u"&adm=t" + (request.batchSize == 0 ? String() : count);
          break;
        case KWAdTypeInterstitial:
          url += u"&adm=i" + (request.batchSize == 0 ? String() : count);
          break;
        // Another type adds no adm part, yet its batch size and width still count below.
        default:
          break;
      }
      // One batched request is enough to put the whole URL in batch mode and to choose the server
      // further down.
      if (request.batchSize != 0) batch = true;
      smallest = std::min(smallest, request.size);
    }
    if (batch) url += u"&mode=b";
    if (smallest != 999) url += platform::format(u"&w=%d", smallest);
  }

  const String placement = KWStringForKey(userInfo, KWAdRequestPlacementKey);
  // The literal "unknown" is treated like a missing placement, and likewise for the section below.
  if (!placement.empty() && placement != u"unknown") url += u"&plc=" + placement;
  const String section = KWStringForKey(userInfo, KWAdRequestSectionKey);
  if (!section.empty() && section != u"unknown") url += u"&cid=" + kwEscaped(section);
  const String device = KWStringForKey(userInfo, KWAdRequestDeviceIDKey);
  if (!device.empty()) url += u"&udid=" + kwEscaped(device);
  const Value& agent = kwValueFor(userInfo, KWAdRequestUserAgentKey);
  if (agent) url += u"&ua=" + kwEscaped(kwText(agent));
  const Value& latitude = kwValueFor(userInfo, KWAdRequestLocationLatitudeKey);
  // One decimal is kept, so 37.7749 goes out as 37.8.
  if (latitude) url += platform::format(u"&qlat=%.1f", latitude.doubleValue());
  const Value& longitude = kwValueFor(userInfo, KWAdRequestLocationLongitudeKey);
  if (longitude) url += platform::format(u"&qlon=%.1f", longitude.doubleValue());

  // Joins items with an escaped ampersand, so the server's query parser sees the group as one
  // value. A zip of 94103 and an area of 415 become "zip%3D94103%26area%3D415".
  const auto join = [](const std::vector<String>& items) {
    String joined;
    for (const String& item : items) {
      if (!joined.empty()) joined += u"%26";
      joined += item;
    }
    return joined;
  };

  std::vector<String> geo;
  const std::pair<const char16_t*, const char16_t*> geoItems[] = {
      {u"zip%3D", KWAdRequestZipcodeKey},
      {u"dma%3D", KWAdRequestDMAKey},
      {u"area%3D", KWAdRequestAreaKey},
      {u"mdn%3D", KWAdRequestMDNKey}};
  for (const auto& [prefix, key] : geoItems) {
    const Value& value = kwValueFor(userInfo, key);
    if (value) geo.push_back(String(prefix) + kwText(value));
  }
  const String geoText = join(geo);
  if (!geoText.empty()) url += u"&geo=" + geoText;

  std::vector<String> demographics;
  const String gender = KWStringForKey(userInfo, KWAdRequestGenderKey);
  if (!gender.empty()) demographics.push_back(u"g%3D" + gender);
  const std::pair<const char16_t*, const char16_t*> counted[] = {
      {u"age%3D", KWAdRequestAgeKey},
      {u"hhi%3D", KWAdRequestIncomeKey},
      {u"edu%3D", KWAdRequestEducationKey}};
  for (const auto& [prefix, key] : counted) {
    const Value& value = kwValueFor(userInfo, key);
    // Here presence is not enough, unlike the location items above: an age of 35 adds "age%3D35",
    // while 0 or a negative number counts as not given.
    if (value && value.intValue() > 0) demographics.push_back(String(prefix) + kwText(value));
  }
  const Value& birthDate = kwValueFor(userInfo, KWAdRequestBirthDateKey);
  if (birthDate) {
    // The birth date is stored as a number for a moment in time; the current calendar decides
    // which day that is.
    const platform::DateComponents day =
        platform::Calendar::current().components(birthDate.doubleValue());
    demographics.push_back(platform::format(u"bday%3D%04d%02d%02d", day.year, day.month, day.day));
  }
  const Value& ethnicity = kwValueFor(userInfo, KWAdRequestEthnicityKey);
  if (ethnicity) {
    const int64_t group = ethnicity.longLongValue();
    // A group outside 0 to 4 is logged and dropped, and the rest of the request still goes out.
    if (group >= 0 && group <= 4)
      demographics.push_back(platform::format(u"eth%3D%lld", static_cast<long long>(group)));
    else
      KW_LOG("Invalid EthnicGroup");
  }
  const String demographicText = join(demographics);
  if (!demographicText.empty()) url += u"&dem=" + demographicText;

  if (KWRunMode() == 1) url += u"&test=1";
  // The clock's fraction is dropped in 64 bits first, because converting a double beyond the
  // 32-bit range straight to int32_t would be undefined behaviour.
  url += platform::format(
      u"&_ts=%d", static_cast<int32_t>(static_cast<int64_t>(platform::Clock::shared().now())));
  // Logged before the server is looked up, so the query can be seen even when no server is found
  // and no URL results.
  KW_LOG("api request (-host) url: %@", url);
  const std::optional<String> server = KWCacheManager::adServer(batch);
  if (!server) return std::nullopt;
  std::optional<platform::URL> result = platform::URL::parse(*server + url);
  if (result) KW_LOG("api request url: %@", result->absoluteString());
  return result;
}

std::optional<platform::URL> KWURLBuilder::urlForReportingAction(const Dictionary& userInfo) const {
  // An action report is never part of a batch, so it asks for the ordinary ad server.
  const std::optional<String> server = KWCacheManager::adServer(false);
  if (!server) return std::nullopt;
  String url = *server + u"/" + u"logAction?";
  const String publisher = KWStringForKey(userInfo, KWAdRequestPublisherIDKey);
  if (!publisher.empty()) url += u"advid=" + kwEscaped(publisher);
  const String device = KWStringForKey(userInfo, KWAdRequestDeviceIDKey);
  if (!device.empty()) url += u"&udid=" + kwEscaped(device);
  return platform::URL::parse(url);
}

KWMisc& KWMisc::sharedKWMisc() {
  static KWMisc misc;
  return misc;
}

void KWMisc::addKWHeaders(platform::HttpRequest& request, const Dictionary* userInfo) const {
  KW_LOG("adding KW headers");
  // Without user info the request is left as it was. With it all four headers are set, and a
  // missing or non-string entry gives an empty value.
  if (!userInfo) {
    KW_LOG_ERROR("Warning: no user info provided.");
    return;
  }
  const std::pair<const char*, const char16_t*> headers[] = {
      {"User-Agent", KWAdRequestUserAgentKey},
      {"x-udid", KWAdRequestDeviceIDKey},
      {"x-kestrel-iphone-os", KWAdRequestSystemNameKey},
      {"x-kestrel-iphone-devicemodel", KWAdRequestSystemModelKey}};
  for (const auto& [name, key] : headers)
    request.headers.set(name, platform::toUtf8(KWStringForKey(*userInfo, key)));
}

bool KWMisc::isITunesURL(const platform::URL& url) const {
  return url.host().find(KWServers::current().storeDomain) != String::npos;
}

bool KWMisc::isCloseURL(const platform::URL& url) const {
  // The whole address must be equal: an added query or a missing final slash makes it an ordinary
  // page.
  return url.absoluteString() == KWServers::current().closeURL;
}

}  // namespace ombrix
