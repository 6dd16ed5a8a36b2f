/*
 * Serves one ad network by an SDK view and by a plain web request. In the adapter, the display
 * report on the main thread and the failure report on a worker compete for the host pointer under
 * a mutex, and the one that takes it does the reporting. In the direct route, fetchAd() sends the
 * request and processResponse() parses the answer into the shared instance's fields, then passes
 * them to the host or moves it on. That route keeps its host, so one setting serves several
 * fetches.
 */
#include "Ads/ITDKestrelAdvertisement.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWServers.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVStringExtensions.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"

namespace ombrix {

// Each byte becomes the character of the same value, so no input can fail and the length is kept.
// A two-byte UTF-8 letter comes out as two characters.
platform::String RUVAdTextOfBytes(const platform::Data& data) {
  platform::String text;
  text.reserve(data.size());
  for (uint8_t byte : data) text.push_back(static_cast<char16_t>(byte));
  return text;
}

namespace {

// The text's leading number as a float, cut toward zero; 0 when there is none.
int32_t kestrelIntOfFloatText(const platform::String& text) {
  // Only the first 64 characters are read. A non-ASCII character becomes '?', which ends the
  // number. So "320.7" gives 320, "48px" gives 48 and "wide" gives 0.
  std::string ascii;
  for (char16_t c : text.substr(0, 64)) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  const float value = std::strtof(ascii.c_str(), nullptr);
  // Converting a float outside the int32_t range is undefined, so NaN, infinities and magnitudes
  // from 2^31 up give 0 instead.
  if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- the adapter ----

std::shared_ptr<ITDKestrelAdvertisement> ITDKestrelAdvertisement::initWithController(
    std::shared_ptr<RUVAdAdapterHost> host) {
  std::shared_ptr<ITDKestrelAdvertisement> adapter(new ITDKestrelAdvertisement());
  {
    platform::MutexLock lock(adapter->mutex_);
    adapter->adController_ = std::move(host);
  }
  adapter->setFrame(platform::Rect(0, 0, 320, 48));
  adapter->setBackgroundColor(RUVShadow::sharedInstance().adsBackGroundColor());
  // Needs the host in place, because the network ids for the SDK view are read from it.
  adapter->loadKestrelAd();
  return adapter;
}

ITDKestrelAdvertisement::~ITDKestrelAdvertisement() {
  if (!adView_) return;
  // The Kestrel view goes first, while everything else is still here: its end waits for a
  // worker call under way into this adapter, which finds the adapter going and returns.
  adView_->setDelegate(nullptr);
  adView_->removeFromSuperview();
  // Reset by hand because members are destroyed in reverse order of declaration: left to that, the
  // mutex and the host pointer would be gone before the view had waited for its worker.
  adView_.reset();
}

// Returns a copy, so the caller can use the host without holding the lock.
std::shared_ptr<RUVAdAdapterHost> ITDKestrelAdvertisement::adController() const {
  platform::MutexLock lock(mutex_);
  return adController_;
}

// Taking and emptying happen under one lock, so of two competing reports one gets the host and the
// other gets null.
std::shared_ptr<RUVAdAdapterHost> ITDKestrelAdvertisement::takeController() {
  platform::MutexLock lock(mutex_);
  return std::move(adController_);
}

void ITDKestrelAdvertisement::loadKestrelAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  KWAdView::setTestMode(false);
  KWSetLogging(false);
  const std::shared_ptr<RUVAdAdapterHost> host = adController();
  const std::shared_ptr<RUVAdNetwork> network = host ? host->getCurrentAdNetwork() : nullptr;
  adView_ = KWAdView::adViewWithType(kSmallBanner, network ? network->AdNetworkGameID1 : u"",
                                     network ? network->AdNetworkGameID2 : u"", kPortrait, this);
  if (!adView_) return;
  adView_->setBackgroundColor(platform::Color::black());
  adView_->displayNewAd();
}

void ITDKestrelAdvertisement::adViewDidDisplayAd(KWAdView& view, const KWAd& /*ad*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Runs for later ads too: the ad kept here is then replaced, but the host was taken by the first
  // report and is not told again.
  qad_ = view.ad();
  RUVLog::logWithLevel(4, "%s: %d; %s; (KWAdView *)adView didDisplayAd", __FILE__, __LINE__,
                       __func__);
  const std::shared_ptr<View> self = shared_from_this();
  if (adView_) addSubview(adView_);
  if (const std::shared_ptr<RUVAdAdapterHost> host = takeController())
    host->kestrelProviderAdReady(self);
}

void ITDKestrelAdvertisement::adViewFailedWithError(KWAdView& /*view*/,
                                                    const platform::Error& /*error*/) {
  // The controller may let this adapter go while it moves on: the worker keeps it until the
  // main thread has done so, and the last reference is given up on the main thread. An
  // adapter already going was let go by the controller: there is no one to tell.
  std::shared_ptr<View> self = weak_from_this().lock();
  if (!self) return;
  RUVLog::logWithLevel(4, "%s: %d; %s; failedWithError", __FILE__, __LINE__, __func__);
  // takeController() has released the mutex by the time the worker waits. Waiting with it held
  // would deadlock as soon as the main thread called adController().
  if (const std::shared_ptr<RUVAdAdapterHost> host = takeController())
    platform::runOnMainThreadAndWait([host] { host->loadNextAdInLine(); });
  platform::postToMainThread([self = std::move(self)]() mutable { self.reset(); });
}

// An ad without a URL opens nothing.
void ITDKestrelAdvertisement::adViewDisplayLandingPage(
    KWAdView& view, std::shared_ptr<KWWebViewController> /*controller*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The ad's page opens in the system browser; the SDK's landing page is not shown.
  if (view.ad() && view.ad()->url)
    platform::Application::shared().openURL(view.ad()->url->absoluteString(), kestrelLinkSource());
}

void ITDKestrelAdvertisement::adViewDismiss(KWAdView& /*view*/,
                                            KWWebViewController& /*controller*/) {}

void ITDKestrelAdvertisement::adViewPrefetchCompleted(KWAdView& /*view*/) {
  RUVLog::logWithLevel(4, "%s: %d; %s; adViewPrefetchCompleted", __FILE__, __LINE__, __func__);
}
void ITDKestrelAdvertisement::willRefreshCache(KWAdView& /*view*/) {
  RUVLog::logWithLevel(4, "%s: %d; %s; willRefreshCache", __FILE__, __LINE__, __func__);
}
void ITDKestrelAdvertisement::willRequestAd(KWAdView& /*view*/) {
  RUVLog::logWithLevel(4, "%s: %d; %s; willRequestAd", __FILE__, __LINE__, __func__);
}

// ---- the direct route ----

namespace {
// Holds the instance in a pointer rather than as a plain static, so that resetForTesting() can
// destroy it and the next sharedInstance() builds a new one. References taken before a reset
// dangle.
std::unique_ptr<KestrelInterface>& kestrelInstance() {
  static std::unique_ptr<KestrelInterface> instance;
  return instance;
}
}  // namespace

KestrelInterface& KestrelInterface::sharedInstance() {
  std::unique_ptr<KestrelInterface>& instance = kestrelInstance();
  if (!instance) instance = std::make_unique<KestrelInterface>();
  return *instance;
}

void KestrelInterface::resetForTesting() {
  kestrelInstance().reset();
}

platform::String KestrelInterface::baseURL() {
  return KWServers::current().serverAddress + u"/render";
}

platform::Dictionary KestrelInterface::bindings() const {
  const std::shared_ptr<RUVAdNetwork> network =
      adController_ ? adController_->getCurrentAdNetwork() : nullptr;
  platform::Dictionary params;
  params.set(u"pid", network ? network->AdNetworkGameID1 : platform::String());
  params.set(u"ua", kUserAgent);
  params.set(u"uip", u"192.168.1.1");
  params.set(u"fmt", u"xml");
  params.set(u"adm", u"b");
  params.set(u"test", u"1");
  return params;
}

bool KestrelInterface::fetchAd() {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<VDGWebServiceFetcher> fetcher = VDGWebServiceFetcher::create();
  fetcher->setRequestTimeout(kRequestTimeout);
  fetcher->setBaseURL(baseURL());
  fetcher->setBindings(bindings());
  // The completion looks up the shared instance when it runs instead of capturing this, so it
  // holds no pointer that a reset could leave dangling. The answer lands in the instance that
  // exists at that time.
  fetcher->fetchAsynchronouslyWithCompletionInvocation(
      [](VDGWebServiceFetcher& done) { sharedInstance().processResponse(done); });
  return false;
}

void KestrelInterface::processResponse(VDGWebServiceFetcher& fetcher) {
  OMBRIX_CHECK_MAIN_THREAD();
  RUVLog::logWithLevel(3, "In Kestrel ProcessResponse");
  // A local copy keeps the host alive through the calls below, even if it replaces itself here
  // meanwhile.
  const std::shared_ptr<RUVAdAdapterHost> host = adController_;
  if (fetcher.hasError()) {
    // Kept until reset(); the URLs and size of an earlier answer are left as they were.
    error_ = fetcher.error();
    if (host) host->loadNextAdInLine();
    return;
  }
  // An answer without data is parsed as empty text, finds no URLs and so moves the host on.
  // Parsing comes before the host check, so the fields are updated even when no one is listening.
  const bool found = _parseAdResponse(fetcher.data() ? *fetcher.data() : platform::Data());
  if (!host) return;
  if (found)
    host->kestrelAdReady(bannerURL_, clickURL_, platform::Size(float(adWidth_), float(adHeight_)));
  else
    host->loadNextAdInLine();
}

bool KestrelInterface::_parseAdResponse(const platform::Data& data) {
  const platform::String text = RUVAdTextOfBytes(data);
  clickURL_ = substringBetween(u"<clickUrl>", u"</clickUrl>", false, text).value_or(u"");
  // The marker's opening bracket keeps it from matching inside <clickUrl>, although case is
  // ignored.
  bannerURL_ = substringBetween(u"<url>", u"</url>", false, text).value_or(u"");
  hasAdAvailable_ = !clickURL_.empty() && !bannerURL_.empty();
  const std::optional<platform::String> width =
      substringBetween(u"<width>", u"</width>", false, text);
  // A missing or empty size keeps the value already held, 300 by 50 at first. A size that is
  // present but not a number becomes 0.
  if (width && !width->empty()) adWidth_ = kestrelIntOfFloatText(*width);
  const std::optional<platform::String> height =
      substringBetween(u"<height>", u"</height>", false, text);
  if (height && !height->empty()) adHeight_ = kestrelIntOfFloatText(*height);
  return hasAdAvailable_;
}

std::optional<platform::String> KestrelInterface::substringBetween(platform::StringView start,
                                                                   platform::StringView end,
                                                                   bool caseSensitive,
                                                                   platform::StringView source) {
  // The arguments change order: the source moves from last to first. The namespace is needed
  // because the member of the same name hides the free function.
  return ombrix::substringBetween(source, start, end, caseSensitive);
}

// The ad size and the host are left alone, so a following answer without a size uses the last one.
void KestrelInterface::reset() {
  clickURL_.clear();
  bannerURL_.clear();
  hasAdAvailable_ = false;
  error_.reset();
}

}  // namespace ombrix
