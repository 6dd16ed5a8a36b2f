/*
 * Turns the ad server's XML into KWAd objects and maps ad type numbers to words and back. Single
 * and batch answers pass the same gates in the same order: a check of the raw text, the parse,
 * then the server's status; after that, adForXMLAdElement() builds an ad from each element it is
 * given. The type word of the body decides which XML paths are read. Missing data gives an empty
 * optional, zero or an empty list. The image loader is shared by all ads and guarded by a mutex.
 */
#include "KestrelWirelessLib/KWAd.h"

#include <cstdlib>
#include <mutex>

#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "KestrelWirelessLib/MXMLNode.h"
#include "platform/foundation/DatePattern.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/StringCase.h"
#include "platform/foundation/Uuid.h"

namespace ombrix {
namespace {

using platform::String;

std::mutex& kwImageLoaderMutex() {
  static std::mutex mutex;
  return mutex;
}

KWAd::ImageLoader& kwImageLoader() {
  static KWAd::ImageLoader loader;
  return loader;
}

std::shared_ptr<platform::Image> kwLoadImage(const KWAd& ad, const platform::Dictionary& info) {
  KWAd::ImageLoader loader;
  {
    // The loader is copied under the lock and called outside it, so a slow load does not hold up
    // setImageLoader(), and a loader may itself call that without a deadlock. With no loader set,
    // the shared cache manager supplies the image.
    std::lock_guard lock(kwImageLoaderMutex());
    loader = kwImageLoader();
  }
  if (loader) return loader(ad, info);
  return KWCacheManager::sharedKWCacheManager().imageForAd(ad, &info);
}

// The string value of the first node of the path, or nothing.
std::optional<String> kwFirstString(const MXMLNode_& node, const String& path) {
  const MXMLNode_::NodeList found = node.nodesForXPath(path, nullptr);
  if (found.empty()) return std::nullopt;
  return found.front()->stringValue();
}

std::optional<String> kwAttribute(const MXMLNode_& node, const String& name) {
  const auto* element = dynamic_cast<const MXMLElement_*>(&node);
  if (!element) return std::nullopt;
  const std::shared_ptr<MXMLNode_> attribute = element->attributeForName(name);
  return attribute ? attribute->stringValue() : std::nullopt;
}

// The leading integer of a text, as the device's integerValue reads it (0 for none).
int64_t kwIntegerValue(const String& text) {
  const std::string utf8 = platform::toUtf8(text);
  // "12abc" gives 12 and "abc" gives 0; a number beyond 64 bits is clamped to the nearest limit.
  return std::strtoll(utf8.c_str(), nullptr, 10);
}

// Gives the element that holds the creative's url, width and height. Text ads and unknown subtypes
// have none, so callers must test for null before building a path from it.
const char16_t* kwCreativePath(int32_t subtype) {
  switch (subtype) {
    case KWAdSubTypeBannerImage:
      return u"body/banner/image";
    case KWAdSubTypeInterstitialImage:
      return u"body/interstitial/image";
    case KWAdSubTypeAnimatedBanner:
      return u"body/animatedbanner/animatedimage";
    case KWAdSubTypeExpandableBanner:
      return u"body/expandablebanner/data";
    default:
      return nullptr;
  }
}

std::optional<platform::URL> kwURLFromText(const std::optional<String>& text) {
  if (!text) return std::nullopt;
  return platform::URL::parse(*text);
}

std::optional<String> kwUtf8Text(const platform::Data& data) {
  return platform::decodeUtf8(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}  // namespace

// Types and subtypes share this one switch, so their numbers must all differ. Both banner sizes
// give the same word, which means KWAdTypeSmallBanner turned into a word and back comes out as
// KWAdTypeBanner.
std::optional<String> KWStringForAdType(int32_t type) {
  switch (type) {
    case KWAdTypeBanner:
    case KWAdTypeSmallBanner:
      return String(u"banner");
    case KWAdTypeText:
      return String(u"text");
    case KWAdTypeInterstitial:
      return String(u"interstitial");
    case KWAdSubTypeBannerImage:
      return String(u"bannerimage");
    case KWAdSubTypeInterstitialImage:
      return String(u"interstitialimage");
    case KWAdSubTypeTextBanner:
      return String(u"textbanner");
    case KWAdSubTypeExpandableBanner:
      return String(u"expandablebanner");
    case KWAdSubTypeAnimatedBanner:
      return String(u"animatedbanner");
    default:
      return std::nullopt;
  }
}

int32_t KWAdTypeForString(const std::optional<String>& word) {
  if (!word) return KWAdTypeUnknown;
  // Case is ignored, but the whole word must match: "BannerImage" is found, "banner image" is not
  // and gives KWAdTypeUnknown.
  const String lower = platform::lowerCase(*word);
  static constexpr std::pair<const char16_t*, int32_t> kWords[] = {
      {u"banner", KWAdTypeBanner},
      {u"bannerimage", KWAdSubTypeBannerImage},
      {u"animatedbanner", KWAdSubTypeAnimatedBanner},
      {u"expandablebanner", KWAdSubTypeExpandableBanner},
      {u"text", KWAdTypeText},
      {u"textbanner", KWAdSubTypeTextBanner},
      {u"interstitial", KWAdTypeInterstitial},
      {u"interstitialimage", KWAdSubTypeInterstitialImage}};
  for (const auto& [text, number] : kWords)
    if (lower == text) return number;
  return KWAdTypeUnknown;
}

KWAd::KWAd() : dbid(platform::makeUuidString()) {}

// Replaces the loader for all ads in the process. An empty function brings back the cache manager;
// a load that already copied the old loader finishes with it.
void KWAd::setImageLoader(ImageLoader loader) {
  std::lock_guard lock(kwImageLoaderMutex());
  kwImageLoader() = std::move(loader);
}

platform::Error KWAd::errorWithCode(int32_t code, const String& message) {
  return platform::Error(String(KWErrorDomain), code, message);
}

bool reasonableXML(const std::optional<String>& xml) {
  if (!xml) {
    KW_LOG_ERROR("Error: Unable to create xml from NULL data.");
    return false;
  }
  // The header is compared literally: another quote style or a lower-case utf-8 is rejected before
  // any parsing.
  if (xml->find(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>") == String::npos) {
    KW_LOG_ERROR("Error: Invalid XML response, bad header! [%@]", *xml);
    return false;
  }
  // The server reports an empty result as an XML comment, so it is looked for in the text; no
  // error object is produced for it.
  if (xml->find(u"<!-- no qualified ads found for this request -->") != String::npos) {
    KW_LOG_ERROR("Error: No Qualified Ads found for this request.");
    return false;
  }
  return true;
}

std::optional<double> KWExirationDateFromBatchElement(const MXMLNode_& batch) {
  const std::optional<String> expiry = kwAttribute(batch, u"expiry");
  if (!expiry) return std::nullopt;
  return platform::parseDateWithPattern(*expiry, u"yyyy-MM-dd HH:mm z", u"en_US");
}

std::optional<platform::Error> KWAd::logErrorMessagesForRootNode(const MXMLNode_& root) {
  // A status that is missing, repeated or unreadable gives nothing, just like success, so the
  // caller goes on to look for ads. Only a readable status with messages can produce an error.
  const MXMLNode_::NodeList statuses = root.nodesForXPath(u"/kwads/status", nullptr);
  if (statuses.size() != 1) {
    KW_LOG_ERROR("Error invalid number of status nodes.");
    return std::nullopt;
  }
  const MXMLNode_& status = *statuses.front();
  const auto* element = dynamic_cast<const MXMLElement_*>(&status);
  if (!element) {
    KW_LOG_ERROR("Error unable to parse status node.");
    return std::nullopt;
  }
  const std::shared_ptr<MXMLNode_> codeAttribute = element->attributeForName(u"code");
  if (!codeAttribute) {
    KW_LOG_ERROR("Error parsing status code");
    return std::nullopt;
  }
  const std::optional<String> statusCode = codeAttribute->stringValue();
  if (!statusCode) {
    KW_LOG_ERROR("Error parsing status value");
    return std::nullopt;
  }
  const MXMLNode_::NodeList messages = status.nodesForXPath(u"messages/message", nullptr);
  if (messages.empty()) return std::nullopt;
  std::optional<platform::Error> error;
  for (const std::shared_ptr<MXMLNode_>& message : messages) {
    const std::optional<String> code = kwAttribute(*message, u"code");
    // One 2000 message under a success status settles the answer as good, even if earlier messages
    // had set an error. Otherwise the last message provides the returned error.
    if (*statusCode == u"success" && code && *code == u"2000") return std::nullopt;
    // For code 3001, description "Bad site" and content "Try later" the text becomes "ERROR[3001]:
    // Bad site -- Try later", and the error carries 3001. A message without a code gets 0.
    String text = u"ERROR";
    if (code) text += u"[" + *code + u"]";
    if (const std::optional<String> description = kwAttribute(*message, u"description"))
      text += u": " + *description;
    text += u" -- " + message->stringValue().value_or(u"(null)");
    KW_LOG_ERROR("%@", text);
    error = errorWithCode(static_cast<int32_t>(code ? kwIntegerValue(*code) : 0), text);
  }
  return error;
}

// Returns the first ad of an answer, or null. error is written only when the server's own status
// reports one; bad text, a parse failure or an answer without ads leave it untouched, so callers
// have to test the pointer.
KWAd::Ptr KWAd::adForXMLData(const platform::Data& data, platform::Error* error) {
  if (!reasonableXML(kwUtf8Text(data))) return nullptr;
  platform::Error parseError;
  const std::shared_ptr<MXMLDocument_> document = MXMLDocument_::initWithData(data, 0, &parseError);
  if (!document) {
    KW_LOG_ERROR("Error parsing xml document from returned data: %@", parseError.description());
    return nullptr;
  }
  KW_LOG("Single XML: %@", document->description());
  const std::shared_ptr<MXMLElement_> root = document->rootElement();
  if (!root) return nullptr;
  if (std::optional<platform::Error> serverError = logErrorMessagesForRootNode(*root)) {
    if (error) *error = *serverError;
    return nullptr;
  }
  const MXMLNode_::NodeList ads = root->nodesForXPath(u"/kwads/ads/ad", nullptr);
  if (ads.empty()) return nullptr;
  return adForXMLAdElement(*ads.front(), error);
}

// Nothing returned means the answer was unusable or reported an error, while an empty list means
// that it held batches without ads.
std::optional<KWAd::List> KWAd::adsForXMLData(const platform::Data& data, platform::Error* error) {
  if (!reasonableXML(kwUtf8Text(data))) return std::nullopt;
  const std::shared_ptr<MXMLDocument_> document = MXMLDocument_::initWithData(data, 0, nullptr);
  if (!document) {
    KW_LOG_ERROR("Error: Unable to create XML document from data.");
    return std::nullopt;
  }
  KW_LOG("Batch XML: %@", document->description());
  const std::shared_ptr<MXMLElement_> root = document->rootElement();
  if (!root) {
    KW_LOG_ERROR("Error: Unable to located root element in XML document.");
    return std::nullopt;
  }
  if (std::optional<platform::Error> serverError = logErrorMessagesForRootNode(*root)) {
    if (error) *error = *serverError;
    return std::nullopt;
  }
  const MXMLNode_::NodeList batches = root->nodesForXPath(u"/kwads/ads", nullptr);
  if (batches.empty()) {
    KW_LOG_ERROR("Error: Unable to located batch ad elements in XML document.");
    return std::nullopt;
  }
  List ads;
  for (const std::shared_ptr<MXMLNode_>& batch : batches) {
    const std::optional<double> expiry = KWExirationDateFromBatchElement(*batch);
    const std::optional<String> batchID = kwAttribute(*batch, u"batchid");
    for (const std::shared_ptr<MXMLNode_>& element : batch->nodesForXPath(u"ad", nullptr)) {
      // Tested before an ad is built, so exactly kMaxAdsPerAnswer ads pass without a message, and
      // one more ends both loops with the ads collected so far.
      if (ads.size() == kMaxAdsPerAnswer) {
        KW_LOG_ERROR("Error: more than %d ads in one answer; the rest are dropped",
                     static_cast<int32_t>(kMaxAdsPerAnswer));
        return ads;
      }
      Ptr ad = adForXMLAdElement(*element, error);
      // No null test is needed, because adForXMLAdElement() returns an object for every element,
      // even one of unknown type.
      ad->expireDate = expiry;
      ad->batchID = batchID;
      ads.push_back(std::move(ad));
    }
  }
  return ads;
}

KWAd::Ptr KWAd::adForXMLAdElement(const MXMLNode_& element, platform::Error* /*error*/) {
  const platform::Dictionary info = KWUserInfoWithDeviceInfo();
  auto ad = std::make_shared<KWAd>();
  ad->adID = idFromAdElement(element);
  ad->url = urlFromAdElement(element);
  ad->impressionsReserved = impressionsReservedFromAdElement(element);
  const int32_t word = typeFromAdElement(element);
  switch (word) {
    case KWAdTypeBanner:
    case KWAdTypeInterstitial:
    case KWAdSubTypeExpandableBanner:
    case KWAdSubTypeAnimatedBanner: {
      // Splits the word into a type and a subtype: "banner" becomes KWAdTypeBanner with
      // KWAdSubTypeBannerImage, while "animatedbanner" becomes KWAdTypeBanner and keeps
      // KWAdSubTypeAnimatedBanner. The readers below choose their XML paths by the subtype, so it
      // must be set first.
      ad->type = word == KWAdTypeInterstitial ? KWAdTypeInterstitial : KWAdTypeBanner;
      ad->subtype = word == KWAdTypeBanner         ? KWAdSubTypeBannerImage
                    : word == KWAdTypeInterstitial ? KWAdSubTypeInterstitialImage
                                                   : word;
      ad->text = actionTextFromAdElement(element, ad->subtype);
      ad->dataURL = dataURLFromAdElement(element, ad->subtype);
      ad->imageWidth = bannerDimensionFromAdElement(element, 0, ad->subtype);
      ad->imageHeight = bannerDimensionFromAdElement(element, 1, ad->subtype);
      // Loaded last, so that the loader is given an ad whose address and size are already filled
      // in. Expandable banners have a data element in place of an image, so none is loaded.
      if (ad->subtype != KWAdSubTypeExpandableBanner) ad->image = kwLoadImage(*ad, info);
      break;
    }
    case KWAdTypeText:
      ad->text = bodyTextFromAdElement(element);
      ad->headline = headlineFromAdElement(element);
      ad->type = KWAdTypeText;
      ad->subtype = KWAdSubTypeTextBanner;
      break;
    // Other words leave type and subtype as KWAd initialises them; the ad is still returned, with
    // its id, link and impressions.
    default:
      break;
  }
  ad->tracking = trackingPixelsFromAdElement(element, ad->subtype);
  return ad;
}

std::optional<String> KWAd::bodyTextFromAdElement(const MXMLNode_& ad) {
  return kwFirstString(ad, u"body/text/bodyText");
}

std::optional<String> KWAd::headlineFromAdElement(const MXMLNode_& ad) {
  return kwFirstString(ad, u"body/text/headline");
}

int32_t KWAd::typeFromAdElement(const MXMLNode_& ad) {
  const MXMLNode_::NodeList bodies = ad.nodesForXPath(u"body", nullptr);
  if (bodies.empty()) return KWAdTypeUnknown;
  return KWAdTypeForString(kwAttribute(*bodies.front(), u"type"));
}

uint32_t KWAd::impressionsReservedFromAdElement(const MXMLNode_& ad) {
  const std::optional<String> count = kwAttribute(ad, u"availableImpressions");
  return count ? static_cast<uint32_t>(kwIntegerValue(*count)) : 0;
}

std::optional<String> KWAd::idFromAdElement(const MXMLNode_& ad) {
  return kwAttribute(ad, u"id");
}

std::optional<platform::URL> KWAd::urlFromAdElement(const MXMLNode_& ad) {
  return kwURLFromText(kwFirstString(ad, u"clickUrl"));
}

std::optional<String> KWAd::actionTextFromAdElement(const MXMLNode_& ad, int32_t subtype) {
  switch (subtype) {
    case KWAdSubTypeBannerImage:
      return kwFirstString(ad, u"body/banner/actionText");
    case KWAdSubTypeInterstitialImage:
      return kwFirstString(ad, u"body/interstitial/actionText");
    case KWAdSubTypeAnimatedBanner:
      return kwFirstString(ad, u"body/animatedbanner/actionText");
    default:
      return std::nullopt;
  }
}

std::optional<platform::URL> KWAd::dataURLFromAdElement(const MXMLNode_& ad, int32_t subtype) {
  const char16_t* path = kwCreativePath(subtype);
  std::optional<platform::URL> url;
  if (path) url = kwURLFromText(kwFirstString(ad, String(path) + u"/url"));
  if (!url) KW_LOG("dataURL is nil!");
  return url;
}

// Has its own switch because text banners carry pixels too, though kwCreativePath() has no path
// for them, and because the pixels sit beside the creative, not inside it:
// body/banner/trackingPixels next to body/banner/image.
std::vector<String> KWAd::trackingPixelsFromAdElement(const MXMLNode_& ad, int32_t subtype) {
  const char16_t* section = nullptr;
  switch (subtype) {
    case KWAdSubTypeBannerImage:
      section = u"banner";
      break;
    case KWAdSubTypeInterstitialImage:
      section = u"interstitial";
      break;
    case KWAdSubTypeTextBanner:
      section = u"text";
      break;
    case KWAdSubTypeExpandableBanner:
      section = u"expandablebanner";
      break;
    case KWAdSubTypeAnimatedBanner:
      section = u"animatedbanner";
      break;
    default:
      KW_LOG_ERROR("invalid subtype looking for tracking pixels");
      return {};
  }
  std::vector<String> pixels;
  const String path = u"body/" + String(section) + u"/trackingPixels/trackingPixelUrl";
  for (const std::shared_ptr<MXMLNode_>& node : ad.nodesForXPath(path, nullptr))
    if (std::optional<String> value = node->stringValue()) pixels.push_back(std::move(*value));
  return pixels;
}

float KWAd::bannerDimensionFromAdElement(const MXMLNode_& ad, int32_t dimension, int32_t subtype) {
  const char16_t* path = kwCreativePath(subtype);
  if (!path) {
    KW_LOG_ERROR("Unknown subtype in bannerDimensionFromAdElement");
    return 0;
  }
  const String full = String(path) + (dimension == 0 ? u"/width" : u"/height");
  float value = 0;
  for (const std::shared_ptr<MXMLNode_>& node : ad.nodesForXPath(full, nullptr)) {
    const std::optional<String> text = node->stringValue();
    if (!text || text->empty()) continue;
    // The last accepted value wins: after an accepted 50, an empty node or a -5 leaves 50, while a
    // further accepted value replaces it.
    if (const std::optional<float> side =
            creativeSide(std::strtod(platform::toUtf8(*text).c_str(), nullptr)))
      value = *side;
    else
      KW_LOG_ERROR("Error: creative size %@ is out of range", *text);
  }
  return value;
}

std::optional<float> KWAd::creativeSide(double value) {
  // Zero and the limit itself are accepted; negative and larger values are not. Checking before
  // the cast matters, since converting a double too large for float has no defined result.
  if (!(value >= 0 && value <= kMaxCreativeSide)) return std::nullopt;  // NaN fails both
  return static_cast<float>(value);
}

// Only section gets a fallback: missing or empty, it becomes "unknown". pubid and siteid stay
// unset if not given.
KWAdParams::KWAdParams(int32_t type_, std::optional<String> pubid_, std::optional<String> siteid_,
                       int32_t placement_, std::optional<String> section_, int32_t size_)
    : type(type_),
      pubid(std::move(pubid_)),
      siteid(std::move(siteid_)),
      placement(placement_),
      section(section_ && !section_->empty() ? *section_ : String(u"unknown")),
      size(size_) {}

// Numbers outside 0 to 2 give "unknown", the same word the constructor uses for a missing section.
String KWAdParams::placementAsString(int32_t placement) {
  switch (placement) {
    case 0:
      return u"top";
    case 1:
      return u"middle";
    case 2:
      return u"bottom";
    default:
      return u"unknown";
  }
}

}  // namespace ombrix
