/*
 * Fetches a Plexa ad over HTTP and hands its HTML to the mediation host. fetchAd builds the
 * request from the settings and the host's current network, and processResponse later answers that
 * same host, either with the ad's text or by asking for the next network. The instance and the
 * settings are process-wide, while the host travels inside the request's callback.
 */
#include "Ads/PlexaInterface.h"

#include "Ads/ITDKestrelAdvertisement.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {
namespace {

// Held by pointer so that resetForTesting can destroy the instance; a reference taken from
// sharedInstance() earlier is dangling after that.
std::unique_ptr<PlexaInterface>& plexaInstance() {
  static std::unique_ptr<PlexaInterface> instance;
  return instance;
}
PlexaSettings& plexaSettings() {
  static PlexaSettings settings;
  return settings;
}

}  // namespace

PlexaInterface& PlexaInterface::sharedInstance() {
  std::unique_ptr<PlexaInterface>& instance = plexaInstance();
  if (!instance) instance = std::make_unique<PlexaInterface>();
  return *instance;
}

void PlexaInterface::resetForTesting() {
  plexaInstance().reset();
  plexaSettings() = PlexaSettings();
}

PlexaSettings PlexaInterface::settings() {
  return plexaSettings();
}
void PlexaInterface::setSettings(PlexaSettings settings) {
  plexaSettings() = std::move(settings);
}

platform::String PlexaInterface::baseURL() {
  return u"http://" + plexaSettings().adServerHost;
}

platform::Dictionary PlexaInterface::bindings(const RUVAdAdapterHost& host) const {
  // Null when the host is stale or has no network; the id is then sent as empty text.
  const std::shared_ptr<RUVAdNetwork> network = host.getCurrentAdNetwork();
  const platform::String id = network ? network->AdNetworkGameID2 : platform::String();
  RUVLog::logWithLevel(4, "Make Binding with Plexa Id = %@ and name = %@", id,
                       network ? network->adLibraryName : platform::Value());
  platform::Dictionary params;
  params.set(u"a", id);
  params.set(u"u", platform::DeviceIdentity::current().uniqueIdentifier);
  params.set(u"ip", u"123.456.789.123");
  params.set(u"ua", kUserAgent);
  params.set(u"ll", u"12,34");
  return params;
}

// The false result says nothing about success: it is the same for a null host and for a started
// request. The outcome arrives through the host's callbacks.
bool PlexaInterface::fetchAd(const std::shared_ptr<RUVAdAdapterHost>& host) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!host) return false;
  const std::shared_ptr<VDGWebServiceFetcher> fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(kRequestTimeout);
  fetcher->setBaseURL(baseURL());
  fetcher->setBindings(bindings(*host));
  // The controller travels with its own request until the answer has been handled.
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      [host](VDGWebServiceFetcher& done) { sharedInstance().processResponse(done, *host); });
  return false;
}

// Each path makes exactly one host call, plexaAdReady or loadNextAdInLine, so the mediation
// neither stalls nor advances twice for one answer.
void PlexaInterface::processResponse(VDGWebServiceFetcher& fetcher, RUVAdAdapterHost& host) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (fetcher.hasError()) {
    error_ = fetcher.error();
    RUVLog::logWithLevel(3, "Plexa:: processResponse Error =%@", error_->description());
    host.loadNextAdInLine();
    return;
  }
  // An error page that happens to hold a link is no ad.
  if (fetcher.responseStatusCode() != 200) {
    RUVLog::logWithLevel(3, "Plexa:: processResponse Status =%d", fetcher.responseStatusCode());
    host.loadNextAdInLine();
    return;
  }
  // A missing body is read as empty text, which holds no link tag and so leads to the next
  // network. The text stays local, so overlapping answers do not overwrite each other.
  const platform::String text =
      RUVAdTextOfBytes(fetcher.data() ? *fetcher.data() : platform::Data());
  if (containsLinkTag(text)) {
    host.plexaAdReady(text);
  } else {
    RUVLog::logWithLevel(3, "Plexa:: Parsing Failed");
    host.loadNextAdInLine();
  }
}

bool PlexaInterface::containsLinkTag(platform::StringView text) {
  static constexpr platform::StringView kTag = u"<a href=";
  // Folds ASCII letters only, 'A' (65) to 'a' (97), so kTag itself must stay in lower case.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  // Adding to the index, instead of subtracting the tag's 8 characters from the text size, keeps a
  // shorter text from wrapping the unsigned value. "<A HREF=" matches, but a tag with another
  // attribute before href does not.
  for (size_t at = 0; at + kTag.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < kTag.size() && lower(text[at + i]) == kTag[i]) ++i;
    if (i == kTag.size()) return true;
  }
  return false;
}

// The text is kept even when the answer is false, so htmlForAd() alone does not show that an ad
// was found.
bool PlexaInterface::_parseAdResponse(const platform::Data& data) {
  htmlString_ = RUVAdTextOfBytes(data);
  return containsLinkTag(htmlString_);
}

// The banner size and the shared settings are left as they are.
void PlexaInterface::reset() {
  clickURL_.clear();
  bannerURL_.clear();
  htmlString_.clear();
  hasAdAvailable_ = false;
  error_.reset();
}

std::optional<platform::String> PlexaInterface::substringBetween(platform::StringView start,
                                                                 platform::StringView end,
                                                                 bool caseSensitive,
                                                                 platform::StringView source) {
  // The namespace is needed: the bare name would find this member instead of the free function.
  // The source text also moves from last argument to first.
  return ombrix::substringBetween(source, start, end, caseSensitive);
}

}  // namespace ombrix
