#pragma once
// The Kestrel SDK's public view: class operations make an ad view of a kind (banner, small
// banner, text, interstitial), set the run mode and read the SDK's reports; a view fetches
// ads (displayNewAd), shows them with a transition, refreshes or dismisses them on a timer,
// hands a tapped ad's landing page to its delegate, pings the ad's tracking pixels and tells
// its delegate every step.
//
// Threads: the view lives on the main thread. Requests run on operation queues (the view's
// own for single requests, the cache manager's for batches and prefetches); willRequestAd,
// willRefreshCache, failedWithError and prefetchCompleted reach the delegate on the worker,
// everything else on the main thread. Results come back to the main loop through a weak
// handle, so an operation that ends after its view went away finds nothing to tell.
// Ownership: the delegate is not owned; views are shared (std::make_shared).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KestrelWirelessLib/KWAd.h"
#include "KestrelWirelessLib/KWOperations.h"
#include "KestrelWirelessLib/KWURLBuilder.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/ui/View.h"

namespace ombrix {

class KWAdView;
class KWWebViewController;
class MediaView;

// The host's side. The two landing-page calls are required; every other answer is optional:
// an absent answer (the default) counts as not answered.
class KWAdViewDelegate {
 public:
  virtual ~KWAdViewDelegate() = default;
  virtual void adViewDisplayLandingPage(KWAdView& view,
                                        std::shared_ptr<KWWebViewController> controller) = 0;
  virtual void adViewDismiss(KWAdView& view, KWWebViewController& controller) = 0;

  // Worker thread.
  virtual void willRequestAd(KWAdView& /*view*/) {}
  virtual void willRefreshCache(KWAdView& /*view*/) {}
  virtual void adViewPrefetchCompleted(KWAdView& /*view*/) {}
  virtual void adViewFailedWithError(KWAdView& /*view*/, const platform::Error& /*error*/) {}
  // Main thread.
  virtual void adViewWillDisplayAd(KWAdView& /*view*/, const KWAd& /*ad*/) {}
  virtual void adViewDidDisplayAd(KWAdView& /*view*/, const KWAd& /*ad*/) {}
  virtual void adViewWillFollowClick(KWAdView& /*view*/, const KWAd& /*ad*/) {}
  virtual void adViewDidFollowClick(KWAdView& /*view*/, const KWAd& /*ad*/) {}
  virtual void adViewWillCloseAd(KWAdView& /*view*/, const KWAd* /*ad*/) {}
  virtual void adViewDidCloseAd(KWAdView& /*view*/, const KWAd* /*ad*/) {}
  // An interstitial lays itself out: true when the host took the question (it may have
  // moved or resized the view).
  virtual bool adViewProcessingLayout(KWAdView& /*view*/, platform::Rect /*desiredFrame*/) {
    return false;
  }
  virtual std::optional<bool> adViewWebViewShouldAutorotate(KWAdView& /*view*/,
                                                            int32_t /*orientation*/) {
    return std::nullopt;
  }
  virtual KWAd::Ptr defaultAd(KWAdView& /*view*/) { return nullptr; }
  virtual std::optional<platform::String> zipcode(KWAdView&) { return std::nullopt; }
  virtual std::optional<platform::String> dma(KWAdView&) { return std::nullopt; }
  virtual std::optional<platform::String> area(KWAdView&) { return std::nullopt; }
  virtual std::optional<platform::String> mdn(KWAdView&) { return std::nullopt; }
  virtual std::optional<double> latitude(KWAdView&) { return std::nullopt; }
  virtual std::optional<double> longitude(KWAdView&) { return std::nullopt; }
  virtual std::optional<uint32_t> age(KWAdView&) { return std::nullopt; }
  virtual std::optional<uint32_t> income(KWAdView&) { return std::nullopt; }
  virtual std::optional<int32_t> gender(KWAdView&) { return std::nullopt; }
  virtual std::optional<int32_t> education(KWAdView&) { return std::nullopt; }
  virtual std::optional<int32_t> ethnicity(KWAdView&) { return std::nullopt; }
  virtual std::optional<double> birthdate(KWAdView&) { return std::nullopt; }  // since 1970
};

// The age bracket sent for an age: 0 up to 17, then 18-24, 25-34, 35-49, 50-54, 55 and more.
int32_t KWAgeBracket(uint32_t age);
// The click URL with the device id appended ("?quid=" or "&quid=").
platform::String KWLandingURLText(const platform::String& clickURL,
                                  const platform::String& deviceID);

class KWAdView : public platform::View {
 public:
  using View::View;
  const char* className() const override { return "KWAdView"; }

  // ---- class operations ----
  static void setTestMode(bool on);
  static platform::String errorReport();
  static void clearErrorLog();
  static platform::String cacheReport();
  static platform::String libBuildInfo();
  static uint32_t cachedAdsCount(int32_t type, const platform::String& publisherID,
                                 const platform::String& siteID, int32_t placement,
                                 const std::optional<platform::String>& section,
                                 int32_t size = 999);
  // Types 0 to 3; anything else gives null. Orientation 3 or 4 is landscape.
  static std::shared_ptr<KWAdView> adViewWithType(int32_t type, const platform::String& publisherID,
                                                  const platform::String& siteID,
                                                  int32_t orientation, KWAdViewDelegate* delegate);
  static std::shared_ptr<KWAdView> adViewWithType(int32_t type, const platform::String& publisherID,
                                                  const platform::String& siteID, int32_t placement,
                                                  std::optional<platform::String> section,
                                                  int32_t orientation, KWAdViewDelegate* delegate);
  static std::shared_ptr<KWAdView> batchAdViewWithType(int32_t type,
                                                       const platform::String& publisherID,
                                                       const platform::String& siteID,
                                                       uint32_t batchSize, int32_t orientation,
                                                       KWAdViewDelegate* delegate);
  static std::shared_ptr<KWAdView> batchAdViewWithType(
      int32_t type, const platform::String& publisherID, const platform::String& siteID,
      int32_t placement, std::optional<platform::String> section, uint32_t batchSize,
      int32_t orientation, KWAdViewDelegate* delegate);

  // ---- instance operations ----
  virtual void displayNewAd() = 0;
  virtual void prefetchAds(const std::vector<KWAdRequest>& requests) = 0;
  virtual void submitReport() = 0;
  virtual void submitSynchronousReport() = 0;
  // The creative's size plus, unless hidden (or for a small banner), the action text's.
  platform::Rect desiredFrame() const;

  // ---- properties ----
  platform::String publisherID, siteID;
  int32_t placement = 3;
  std::optional<platform::String> section;
  KWAdViewDelegate* delegate() const { return delegate_.load(); }
  void setDelegate(KWAdViewDelegate* delegate) { delegate_.store(delegate); }
  platform::Transition adTransition;
  double adInterval = 0;
  platform::FontPtr font = platform::Font::systemFont(10);
  platform::Color textColor = platform::Color::black();
  const KWAd::Ptr& ad() const { return ad_; }
  bool openInSafari = false;
  int32_t displayMode = 0;  // 0 keep, 1 dismiss after adInterval, 2 refresh every adInterval
  int32_t webToolbarStyle = 0;
  int32_t realType = 0;
  bool closeButton = true;
  bool hideActionText = false;
  int32_t msize = 999;

 protected:
  KWAd::Ptr ad_;

 private:
  std::atomic<KWAdViewDelegate*> delegate_{nullptr};
};

class KWAdViewConcrete : public KWAdView, public KWAdViewNotices {
 public:
  explicit KWAdViewConcrete(const platform::Rect& frame = {});
  ~KWAdViewConcrete() override;
  const char* className() const override { return "KWAdViewConcrete"; }

  static std::shared_ptr<KWAdView> adViewWithType(int32_t type, const platform::String& publisherID,
                                                  const platform::String& siteID, int32_t placement,
                                                  std::optional<platform::String> section,
                                                  uint32_t batchSize, int32_t orientation,
                                                  KWAdViewDelegate* delegate);

  // The ad type this kind asks for.
  virtual int32_t requestAdType() const { return KWAdTypeBanner; }
  // The content drawn for the bounds, or null (the base draws nothing).
  virtual std::shared_ptr<platform::Image> newContentImageRef(const platform::Rect& rect);

  void displayNewAd() override;
  void prefetchAds(const std::vector<KWAdRequest>& requests) override;
  void submitReport() override;
  void submitSynchronousReport() override;
  platform::Dictionary userInfoDictionary();

  void setAd(KWAd::Ptr ad);
  void scheduleNextAd();
  void dismissTimerFired();
  void displayNewAdTimerFired();
  void displayLandingPage();
  void dismissWebview(KWWebViewController& controller);
  void dismiss();
  bool shouldAutorotateToInterfaceOrientation(int32_t orientation);

  void layoutSubviews() override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;

  // KWAdViewNotices (worker threads).
  void notifyDelegateWillRequestAd() override;
  void notifyDelegateWillRefreshCache() override;
  void notifyDelegateFailedWithError(const platform::Error& error) override;
  void notifyDelegatePrefetchCompleted() override;

  // State, for hosts and tests.
  uint32_t batchSize = 0;
  bool clickedOn() const { return clickedOn_; }
  bool isWebviewOpen() const { return openWebview_; }
  bool hasPendingTimer() const { return timer_ != 0; }
  size_t runningBatchOperations() const { return runningBatchOps_.size(); }
  platform::OperationQueue& requestQueue() { return *requestQueue_; }
  const std::shared_ptr<KWWebViewController>& webViewController() const {
    return webViewController_;
  }
  const std::shared_ptr<MediaView>& mediaView() const { return mediaView_; }
  const std::shared_ptr<platform::Image>& contentImage() const { return contentImage_; }

  // Tracking pixels are fetched on a queue of their own; tests wait for it.
  static void waitForTrackingPixels();
  // The SDK's end: drops the pixels not yet fetched, stops the one under way and waits for it.
  // Later pixels are fetched as before.
  static void endTrackingPixels();

 private:
  void touchTrackingPixels(const KWAd::Ptr& ad);
  void queueOperation(const std::shared_ptr<KWOperation>& operation, bool batch);
  void operationFinished(const std::shared_ptr<KWOperation>& operation, bool cancelled);
  void ensureMediaView();

  std::shared_ptr<KWAdViewLink> link_;
  std::unique_ptr<platform::OperationQueue> requestQueue_;
  std::vector<std::shared_ptr<KWOperation>> runningBatchOps_;
  std::shared_ptr<KWWebViewController> webViewController_;
  std::shared_ptr<MediaView> mediaView_;
  std::shared_ptr<platform::Image> contentImage_;
  platform::RunLoop::TimerId timer_ = 0;
  bool clickedOn_ = false;
  bool touched_ = false;
  bool openWebview_ = false;
};

}  // namespace ombrix
