/*
 * Builds ad views of four kinds and runs the life of one view: request, display, tap, landing page
 * and dismissal. displayNewAd queues a request; its end comes back to the main loop in
 * operationFinished, which passes the ad to setAd and arms the timer that dismisses the view or
 * asks for the next ad. Layout then draws the ad as an image or through the media view, and a tap
 * leads to the landing page. Queued work holds a link or a weak handle instead of the view, so the
 * destructor must cut the link before it tears the rest down.
 */
#include "KestrelWirelessLib/KWAdView.h"

#include "KestrelWirelessLib/KWAdViewKinds.h"
#include "KestrelWirelessLib/KWCacheManager.h"
#include "KestrelWirelessLib/KWLinkSource.h"
#include "KestrelWirelessLib/KWLog.h"
#include "KestrelWirelessLib/KWWebViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/Application.h"

namespace ombrix {

using platform::Dictionary;
using platform::String;
using platform::Value;

namespace {

// Lives for the process and is never destroyed: a static queue would be joined at exit, after
// the SDK's end. endTrackingPixels() stops it instead.
platform::OperationQueue& kwPixelQueue() {
  static auto* const queue = new platform::OperationQueue("KWTrackingPixels", 1);
  return *queue;
}

// An absent value and an empty one are treated alike: the key is left out, so the dictionary does
// not carry an empty string from here.
void kwSetIfPresent(Dictionary& info, const char16_t* key, const std::optional<String>& value) {
  if (value && !value->empty()) info.set(Value(String(key)), Value(*value));
}

}  // namespace

// The tests run upward, so each needs only its upper bound: 24 fails the first test and gives 1,
// 25 fails two and gives 2, 55 fails them all and gives 5. Reordering them would break the
// brackets.
int32_t KWAgeBracket(uint32_t age) {
  if (age <= 17) return 0;
  if (age <= 24) return 1;
  if (age <= 34) return 2;
  if (age <= 49) return 3;
  if (age <= 54) return 4;
  return 5;
}

// The separator depends on whether the address already has a query: with device id D7, "page"
// becomes "page?quid=D7" and "page?x=1" becomes "page?x=1&quid=D7".
String KWLandingURLText(const String& clickURL, const String& deviceID) {
  const bool hasQuery = clickURL.find(u'?') != String::npos;
  return clickURL + platform::format(hasQuery ? u"&quid=%@" : u"?quid=%@", deviceID);
}

// ---- class operations ----

void KWAdView::setTestMode(bool on) {
  KWSetTestMode(on ? 1 : 0);
}

String KWAdView::errorReport() {
  return KWCacheManager::sharedKWCacheManager().errorReport();
}

void KWAdView::clearErrorLog() {
  KWCacheManager::sharedKWCacheManager().clearErrorLog();
}

String KWAdView::cacheReport() {
  return KWCacheManager::sharedKWCacheManager().cacheReport();
}

String KWAdView::libBuildInfo() {
  return platform::format(u"KestrelWireless iPhone SDK %@ Version %@ Built %@ %@",
                          String(u"(simulator)"), String(KWSDKVersion), String(u"Jul  9 2009"),
                          String(u"18:31:02"));
}

uint32_t KWAdView::cachedAdsCount(int32_t type, const String& publisherID, const String& siteID,
                                  int32_t placement, const std::optional<String>& section,
                                  int32_t size) {
  return KWCacheManager::sharedKWCacheManager().cachedAdsCount(
      KWAdParams(type, publisherID, siteID, placement, section, size));
}

// The short form fills in placement 3 (unknown, which userInfoDictionary leaves out), no section
// and batch size 0, which makes displayNewAd send single requests.
std::shared_ptr<KWAdView> KWAdView::adViewWithType(int32_t type, const String& publisherID,
                                                   const String& siteID, int32_t orientation,
                                                   KWAdViewDelegate* delegate) {
  return KWAdViewConcrete::adViewWithType(type, publisherID, siteID, 3, std::nullopt, 0,
                                          orientation, delegate);
}

std::shared_ptr<KWAdView> KWAdView::adViewWithType(int32_t type, const String& publisherID,
                                                   const String& siteID, int32_t placement,
                                                   std::optional<String> section,
                                                   int32_t orientation,
                                                   KWAdViewDelegate* delegate) {
  return KWAdViewConcrete::adViewWithType(type, publisherID, siteID, placement, std::move(section),
                                          0, orientation, delegate);
}

// Differs from adViewWithType only in the batch size passed on. A size of 0 here gives a view that
// behaves like a single-request one.
std::shared_ptr<KWAdView> KWAdView::batchAdViewWithType(int32_t type, const String& publisherID,
                                                        const String& siteID, uint32_t batchSize,
                                                        int32_t orientation,
                                                        KWAdViewDelegate* delegate) {
  return KWAdViewConcrete::adViewWithType(type, publisherID, siteID, 3, std::nullopt, batchSize,
                                          orientation, delegate);
}

std::shared_ptr<KWAdView> KWAdView::batchAdViewWithType(int32_t type, const String& publisherID,
                                                        const String& siteID, int32_t placement,
                                                        std::optional<String> section,
                                                        uint32_t batchSize, int32_t orientation,
                                                        KWAdViewDelegate* delegate) {
  return KWAdViewConcrete::adViewWithType(type, publisherID, siteID, placement, std::move(section),
                                          batchSize, orientation, delegate);
}

// Without an ad the frame is empty. The size of a loaded image wins over the sizes in the ad
// record, which serve only when there is no image.
platform::Rect KWAdView::desiredFrame() const {
  platform::Size size;
  if (ad_) {
    size = ad_->image ? ad_->image->size() : platform::Size{ad_->imageWidth, ad_->imageHeight};
  }
  if (!hideActionText && realType != KWAdTypeSmallBanner && ad_ && ad_->text && font) {
    // The text adds its height below the creative and can only widen it. A 320 x 50 creative with
    // text of 100.5 x 12.5 gives width max(320, 100.5) = 320 and height 62.5, cut to 62.
    const platform::Size text = platform::sizeWithFont(*ad_->text, *font);
    size.width = std::max(static_cast<float>(static_cast<int>(size.width)), text.width);
    size.height = static_cast<float>(static_cast<int>(size.height + text.height));
  }
  return platform::Rect{0, 0, size.width, size.height};
}

// ---- the concrete view ----

KWAdViewConcrete::KWAdViewConcrete(const platform::Rect& frame)
    : link_(std::make_shared<KWAdViewLink>(this)),
      requestQueue_(std::make_unique<platform::OperationQueue>("KWAdView", 1)) {
  setFrame(frame);
  setAutoresizingMask(platform::Autoresizing::FlexibleWidth);
  setBackgroundColor(platform::Color::clear());
  setLinkSource(kestrelLinkSource());
  setOpaque(false);
  adTransition.type = platform::kTransitionFade;
}

// The order matters. The link is cut first so that operations ending during the teardown find no
// view to notify; then the timer and the operations are cancelled, and the view's own queue goes
// while the other members still exist.
KWAdViewConcrete::~KWAdViewConcrete() {
  // Operations still running tell no one from here on.
  link_->cut();
  if (timer_ != 0) platform::RunLoop::main().cancelTimer(timer_);
  // Batch operations sit in the cache manager's shared queue, which outlives this view, so they
  // are cancelled one by one instead of through the queue.
  for (const std::shared_ptr<KWOperation>& operation : runningBatchOps_) operation->cancel();
  requestQueue_->cancelAllOperations();
  requestQueue_.reset();
  // The host may still hold the controller after the view is gone, so its pointer back to this
  // view has to be cleared.
  if (webViewController_) webViewController_->clearDelegate();
  if (mediaView_) mediaView_->cleanup();
}

// All the public factories end here. The type picks the subclass and an unknown type gives null
// before anything is set, so callers must check the result.
std::shared_ptr<KWAdView> KWAdViewConcrete::adViewWithType(int32_t type, const String& publisherID,
                                                           const String& siteID, int32_t placement,
                                                           std::optional<String> section,
                                                           uint32_t batchSize, int32_t orientation,
                                                           KWAdViewDelegate* delegate) {
  std::shared_ptr<KWAdViewConcrete> view;
  switch (type) {
    case KWAdTypeBanner:
      view = KWBannerAdView::bannerAdViewWithOrientation(orientation);
      break;
    case KWAdTypeSmallBanner:
      view = KWSmallBannerAdView::smallBannerAdViewWithOrientation(orientation);
      break;
    case KWAdTypeText:
      view = KWTextAdView::textAdViewWithOrientation(orientation);
      break;
    case KWAdTypeInterstitial:
      view = KWInterstitialAdView::interstitialAdViewWithOrientation(orientation);
      break;
    default:
      return nullptr;
  }
  view->publisherID = publisherID;
  view->siteID = siteID;
  view->setDelegate(delegate);
  view->batchSize = batchSize;
  view->placement = placement;
  view->section = std::move(section);
  // Keeps the type the host asked for; desiredFrame reads it to leave the action text out of a
  // small banner's size.
  view->realType = type;
  return view;
}

std::shared_ptr<platform::Image> KWAdViewConcrete::newContentImageRef(const platform::Rect&) {
  return nullptr;
}

// Starts from the device's values, then adds the view's own and last the delegate's answers. It
// calls the delegate's optional questions, so it belongs on the main thread; callers build the
// dictionary there and hand the finished copy to an operation.
Dictionary KWAdViewConcrete::userInfoDictionary() {
  Dictionary info = KWUserInfoWithDeviceInfo();
  kwSetIfPresent(info, KWAdRequestPublisherIDKey, publisherID);
  kwSetIfPresent(info, KWAdRequestSiteIDKey, siteID);
  // Placement 3 is the default for "unknown" and is not sent.
  if (placement != 3)
    info.set(Value(String(KWAdRequestPlacementKey)),
             Value(KWAdParams::placementAsString(placement)));
  kwSetIfPresent(info, KWAdRequestSectionKey, section);
  KWAdViewDelegate* host = delegate();
  if (!host) return info;
  kwSetIfPresent(info, KWAdRequestZipcodeKey, host->zipcode(*this));
  kwSetIfPresent(info, KWAdRequestDMAKey, host->dma(*this));
  kwSetIfPresent(info, KWAdRequestAreaKey, host->area(*this));
  kwSetIfPresent(info, KWAdRequestMDNKey, host->mdn(*this));
  if (const std::optional<int32_t> ethnicity = host->ethnicity(*this))
    info.set(Value(String(KWAdRequestEthnicityKey)), Value(*ethnicity));
  // The bracket number is sent, never the age itself: an age of 30 goes out as 2.
  if (const std::optional<uint32_t> age = host->age(*this))
    info.set(Value(String(KWAdRequestAgeKey)), Value(KWAgeBracket(*age)));
  if (const std::optional<double> birth = host->birthdate(*this))
    info.set(Value(String(KWAdRequestBirthDateKey)), Value(*birth));
  if (const std::optional<double> latitude = host->latitude(*this))
    info.set(Value(String(KWAdRequestLocationLatitudeKey)), Value(*latitude));
  if (const std::optional<double> longitude = host->longitude(*this))
    info.set(Value(String(KWAdRequestLocationLongitudeKey)), Value(*longitude));
  // Only 0 and 1 have a letter; any other answer leaves the key out.
  if (const std::optional<int32_t> gender = host->gender(*this)) {
    if (*gender == 0) info.set(Value(String(KWAdRequestGenderKey)), Value(String(u"f")));
    if (*gender == 1) info.set(Value(String(KWAdRequestGenderKey)), Value(String(u"m")));
  }
  // An income of 0 counts as no answer, as does an education of 3 below; both keys are then left
  // out.
  if (const std::optional<uint32_t> income = host->income(*this); income && *income != 0)
    info.set(Value(String(KWAdRequestIncomeKey)), Value(*income));
  if (const std::optional<int32_t> education = host->education(*this); education && *education != 3)
    info.set(Value(String(KWAdRequestEducationKey)), Value(*education));
  return info;
}

// Runs an operation on the shared queue (batch) or on the view's own, and reports its end on the
// main loop. The work part captures the operation and the link but not the view, since it may
// still be running on a worker when the view is destroyed.
void KWAdViewConcrete::queueOperation(const std::shared_ptr<KWOperation>& operation, bool batch) {
  const bool prefetch = dynamic_cast<KWPrefetchOperation*>(operation.get()) != nullptr;
  std::shared_ptr<KWAdViewLink> link = link_;
  auto work = [operation, prefetch, link](std::stop_token stop) {
    operation->start(std::move(stop));
    // The prefetch notice is sent from the worker, through the link, and not for a cancelled
    // operation. Other operations get their end handled in operationFinished only.
    if (prefetch && !operation->isCancelled())
      link->with([](KWAdViewNotices& view) { view.notifyDelegatePrefetchCompleted(); });
  };
  auto done = platform::whileAlive(
      this, [this, operation](bool cancelled) { operationFinished(operation, cancelled); });
  if (batch) {
    // Listed before it is queued, so that the destructor can cancel it and operationFinished finds
    // it to remove.
    runningBatchOps_.push_back(operation);
    KWCacheManager::sharedKWCacheManager().requestQueue().addOperation(work, done,
                                                                       &platform::RunLoop::main());
  } else {
    requestQueue_->addOperation(work, done, &platform::RunLoop::main());
  }
}

void KWAdViewConcrete::operationFinished(const std::shared_ptr<KWOperation>& operation,
                                         bool cancelled) {
  // Comes before the cancel check so that cancelled operations leave the list too. For an
  // operation from the view's own queue there is nothing to erase, which does no harm.
  std::erase(runningBatchOps_, operation);
  // Either side may have cancelled: the queue passes its own flag, and the operation carries one
  // set by cancel(). A late result is dropped in both cases.
  if (cancelled || operation->isCancelled()) return;
  if (auto* request = dynamic_cast<KWAdRequestOperation*>(operation.get())) {
    // A prefetch has no ad to show and a request may end without one; then neither the display nor
    // the timer is touched.
    if (KWAd::Ptr ad = request->ad()) {
      setAd(std::move(ad));
      scheduleNextAd();
    }
  }
}

// Main thread only, as it asks the delegate for user data and may call setAd. It returns at once;
// the fetched ad arrives later through operationFinished.
void KWAdViewConcrete::displayNewAd() {
  // Looks at the view's own queue, where single requests run. Batch requests and prefetches are in
  // the shared queue and do not count here.
  if (requestQueue_->operationCount() > 0) {
    KW_LOG("KWADView already busy, returning with out requesting new ads.");
    return;
  }
  // The launch is registered along with the first request that finds it not yet done. The
  // operation has no completion handler and does not refer to the view, so it can finish after the
  // view is gone.
  if (!KWRegisterAppLaunchOperation::alreadyRegistered()) {
    auto registration = std::make_shared<KWRegisterAppLaunchOperation>(userInfoDictionary());
    KWCacheManager::sharedKWCacheManager().requestQueue().addOperation(
        [registration](std::stop_token stop) { registration->start(std::move(stop)); });
  }
  KWAdParams params(requestAdType(), publisherID, siteID, placement, section, msize);
  std::shared_ptr<KWAdRequestOperation> operation =
      batchSize != 0
          ? KWAdRequestOperation::batchRequestWithParams(std::move(params), link_, batchSize,
                                                         userInfoDictionary())
          : KWAdRequestOperation::requestWithParams(std::move(params), link_, userInfoDictionary());
  if (!operation) {
    KW_LOG_ERROR("Error: Failed to create a new ad request operation.");
    return;
  }
  queueOperation(operation, batchSize != 0);
  // The host's default ad fills the view only while it has never shown an ad; the requested ad
  // replaces it on arrival.
  if (!ad_)
    if (KWAdViewDelegate* host = delegate())
      if (KWAd::Ptr fallback = host->defaultAd(*this)) setAd(std::move(fallback));
}

// Has no busy check, unlike displayNewAd: each call queues one more operation on the shared queue.
// An empty list queues nothing, so no completion notice follows.
void KWAdViewConcrete::prefetchAds(const std::vector<KWAdRequest>& requests) {
  if (requests.empty()) return;
  KWAdParams params(requestAdType(), publisherID, siteID, placement, section, msize);
  queueOperation(KWPrefetchOperation::prefetchRequest(requests, link_, userInfoDictionary(),
                                                      std::move(params)),
                 true);
}

void KWAdViewConcrete::submitReport() {
  KWCacheManager::sharedKWCacheManager().submitReport(userInfoDictionary());
}

void KWAdViewConcrete::submitSynchronousReport() {
  KWCacheManager::sharedKWCacheManager().submitSynchronousReport(userInfoDictionary());
}

// This and the next three notices arrive on worker threads through the link. The atomic delegate
// pointer is read once into a local, so the null check and the call use the same value.
void KWAdViewConcrete::notifyDelegateWillRequestAd() {
  if (KWAdViewDelegate* host = delegate()) host->willRequestAd(*this);
}

void KWAdViewConcrete::notifyDelegateWillRefreshCache() {
  if (KWAdViewDelegate* host = delegate()) host->willRefreshCache(*this);
}

void KWAdViewConcrete::notifyDelegateFailedWithError(const platform::Error& error) {
  if (KWAdViewDelegate* host = delegate()) host->adViewFailedWithError(*this, error);
}

void KWAdViewConcrete::notifyDelegatePrefetchCompleted() {
  if (KWAdViewDelegate* host = delegate()) host->adViewPrefetchCompleted(*this);
}

// ---- rotation ----

void KWAdViewConcrete::scheduleNextAd() {
  // Arms at most one timer: a timer already pending keeps its time. A mode other than 1 or 2, or
  // an interval of 0 or less, means the ad stays.
  if (displayMode == 0 || adInterval <= 0 || (displayMode != 1 && displayMode != 2) || timer_ != 0)
    return;
  const bool dismissing = displayMode == 1;
  timer_ =
      platform::RunLoop::main().addTimer(adInterval, platform::whileAlive(this, [this, dismissing] {
                                           if (dismissing)
                                             dismissTimerFired();
                                           else
                                             displayNewAdTimerFired();
                                         }));
}

void KWAdViewConcrete::dismissTimerFired() {
  // The timer has fired, so its id is cleared; scheduleNextAd refuses to arm another while the id
  // is not 0.
  timer_ = 0;
  dismiss();
}

void KWAdViewConcrete::displayNewAdTimerFired() {
  timer_ = 0;
  // An open landing page must not have its ad replaced underneath, so this turn is skipped and the
  // timer armed again for another full interval.
  if (openWebview_) {
    KW_LOG("Webview open, skip setting new ad");
    scheduleNextAd();
    return;
  }
  displayNewAd();
}

// ---- showing an ad ----

void KWAdViewConcrete::setAd(KWAd::Ptr ad) {
  // A null ad or a network that is down leaves the current ad in place, with no delegate calls and
  // no tracking pixels.
  if (!ad) return;
  if (!KWCacheManager::sharedKWCacheManager().networkReachable()) {
    KW_LOG("network down, not setting ad");
    return;
  }
  clickedOn_ = false;
  touched_ = false;
  KWAdViewDelegate* host = delegate();
  if (host) host->adViewWillDisplayAd(*this, *ad);
  // Set between the "will" and "did" calls, so a host that reads ad() in the first still sees the
  // previous ad. The media view is emptied before the new layout fills it.
  ad_ = ad;
  if (mediaView_) mediaView_->empty();
  setNeedsDisplay();
  layer().addAnimation(adTransition, u"subviews");
  setNeedsLayout();
  // The delegate is read again because the host may have changed or cleared it during the first
  // call.
  if ((host = delegate())) host->adViewDidDisplayAd(*this, *ad);
  touchTrackingPixels(ad);
  KWCacheManager::sharedKWCacheManager().cleanupExpired();
}

void KWAdViewConcrete::touchTrackingPixels(const KWAd::Ptr& ad) {
  if (!ad) {
    KW_LOG("invalid ad in touch tracking pixels");
    return;
  }
  if (ad->tracking.empty()) return;
  // The lambda shares ownership of the ad, so the pixel list stays valid if the view moves to
  // another ad or is destroyed meanwhile.
  kwPixelQueue().addOperation([ad](std::stop_token stop) {
    // A stop ends the download under way and skips the rest.
    const KWOperation::StopScope scope(stop);
    const Dictionary info = KWUserInfoWithDeviceInfo();
    for (const String& pixel : ad->tracking) {
      if (stop.stop_requested()) return;
      KW_LOG("ping tracking pixel:%@", pixel);
      platform::Error error;
      const std::optional<platform::URL> url = platform::URL::parse(pixel);
      // A failed pixel is logged and the loop goes on, so one bad address does not hold back the
      // others.
      if (!KWCacheManager::sharedKWCacheManager().downloadURL(url, &info, &error))
        KW_LOG_ERROR("Error pinging tracking pixel URL:%@ Error:%@", pixel,
                     error.domain().empty() ? String(u"(null)") : error.description());
    }
  });
}

void KWAdViewConcrete::waitForTrackingPixels() {
  kwPixelQueue().waitUntilAllOperationsAreFinished();
}

void KWAdViewConcrete::endTrackingPixels() {
  // Cancelling first keeps the wait short, because the queued work is dropped. The queue also
  // carries the click fetches of expandable ads, so those end here too.
  kwPixelQueue().cancelAllOperations();
  kwPixelQueue().waitUntilAllOperationsAreFinished();
}

void KWAdViewConcrete::ensureMediaView() {
  // Made on first need and kept for later ads; dismiss() takes it out of the view, so it is added
  // again when it has another parent or none.
  if (!mediaView_) {
    mediaView_ = std::make_shared<MediaView>(bounds());
    mediaView_->setup();
    mediaView_->adView = this;
  }
  if (mediaView_->superview() != this) addSubview(mediaView_);
}

// Two ways to show an ad: expandable and animated banners go to the media view, everything else is
// one image from newContentImageRef. Each way first clears what the other or an earlier layout
// drew.
void KWAdViewConcrete::layoutSubviews() {
  if (ad_ &&
      (ad_->subtype == KWAdSubTypeExpandableBanner || ad_->subtype == KWAdSubTypeAnimatedBanner)) {
    layer().removeAllSublayers();
    contentImage_.reset();
    ensureMediaView();
    mediaView_->setFrame(bounds());
    if (ad_->subtype == KWAdSubTypeExpandableBanner) {
      if (ad_->dataURL) mediaView_->home(*ad_->dataURL);
      mediaView_->setHidden(false);
    } else if (ad_->dataURL) {
      mediaView_->renderAnimated(*ad_->dataURL,
                                 hideActionText ? String() : ad_->text.value_or(String()),
                                 platform::Size{ad_->imageWidth, ad_->imageHeight});
    }
    return;
  }
  layer().removeAllSublayers();
  contentImage_ = newContentImageRef(bounds());
  if (contentImage_) layer().addImageSublayer(bounds(), contentImage_);
}

// ---- taps and landing pages ----

void KWAdViewConcrete::touchesEnded(const platform::TouchSet&, const platform::Event&) {
  clickedOn_ = true;
  // A copy keeps the ad alive and the same for both delegate calls, even if the host replaces the
  // view's ad in between.
  const KWAd::Ptr ad = ad_;
  if (ad)
    if (KWAdViewDelegate* host = delegate()) host->adViewWillFollowClick(*this, *ad);
  displayLandingPage();
  if (ad)
    if (KWAdViewDelegate* host = delegate()) host->adViewDidFollowClick(*this, *ad);
}

void KWAdViewConcrete::displayLandingPage() {
  // Without a click address nothing opens, though touchesEnded still tells the delegate about the
  // click.
  if (!ad_ || !ad_->url || ad_->url->absoluteString().empty()) return;
  const String deviceID = KWStringForKey(KWUserInfoWithDeviceInfo(), KWAdRequestDeviceIDKey);
  const String landing = KWLandingURLText(ad_->url->absoluteString(), deviceID);
  const bool expandable = ad_->subtype == KWAdSubTypeExpandableBanner;
  // An expandable ad ignores openInSafari, since its page is shown by a controller that works with
  // the media view.
  if (openInSafari && !expandable) {
    KW_LOG("open in Safari:%@", landing);
    platform::Application::shared().openURL(landing, kestrelLinkSource());
    return;
  }
  const std::optional<platform::URL> landingURL = platform::URL::parse(landing);
  // A controller still held is handed out again; dismissWebview drops it, and the next tap then
  // builds a new one.
  if (!webViewController_) {
    if (expandable && ad_->dataURL)
      webViewController_ =
          std::make_shared<KWWebViewController>(*ad_->dataURL, this, mediaView_.get());
    else if (landingURL)
      webViewController_ = std::make_shared<KWWebViewController>(*landingURL, this, nullptr);
  }
  if (webViewController_) {
    webViewController_->toolbarStyle = webToolbarStyle;
    if (KWAdViewDelegate* host = delegate()) {
      // Set before the call, so that a host dismissing the page from inside it leaves the flag
      // false. Without a delegate nobody shows the page and the flag stays as it was.
      openWebview_ = true;
      host->adViewDisplayLandingPage(*this, webViewController_);
    }
  }
  if (expandable && landingURL) {
    // The click is counted by fetching the landing address; off the main thread.
    const Dictionary info = userInfoDictionary();
    const platform::URL url = *landingURL;
    kwPixelQueue().addOperation([url, info](std::stop_token stop) {
      const KWOperation::StopScope scope(stop);
      KWCacheManager::sharedKWCacheManager().downloadURL(url, &info, nullptr);
    });
  }
}

void KWAdViewConcrete::dismissWebview(KWWebViewController& controller) {
  openWebview_ = false;
  // Holds the controller through this method: the host may release its own reference in
  // adViewDismiss, and the reset below drops the view's, while the argument is still in use.
  const std::shared_ptr<KWWebViewController> keep = webViewController_;
  if (KWAdViewDelegate* host = delegate()) host->adViewDismiss(*this, controller);
  controller.clearDelegate();
  if (webViewController_.get() == &controller) webViewController_.reset();
}

void KWAdViewConcrete::dismiss() {
  // Removing the view from its parent can release the last outside reference; this one keeps the
  // object alive for the lines after it. The view must therefore be owned by a shared_ptr.
  const std::shared_ptr<platform::View> self = shared_from_this();
  if (mediaView_) {
    mediaView_->empty();
    mediaView_->removeFromSuperview();
  }
  platform::View* parent = superview();
  // A view that is not on screen only has its media view emptied; the delegate gets no close
  // calls.
  if (!parent) return;
  if (KWAdViewDelegate* host = delegate()) host->adViewWillCloseAd(*this, ad_.get());
  // The transition goes on the parent's layer, because it is the parent's subviews that change.
  parent->layer().addAnimation(adTransition, u"subviews");
  removeFromSuperview();
  layer().removeAllSublayers();
  contentImage_.reset();
  if (KWAdViewDelegate* host = delegate()) host->adViewDidCloseAd(*this, ad_.get());
}

// The host's answer decides; with no delegate or no answer, rotation is allowed.
bool KWAdViewConcrete::shouldAutorotateToInterfaceOrientation(int32_t orientation) {
  if (KWAdViewDelegate* host = delegate())
    if (const std::optional<bool> answer = host->adViewWebViewShouldAutorotate(*this, orientation))
      return *answer;
  return true;
}

}  // namespace ombrix
