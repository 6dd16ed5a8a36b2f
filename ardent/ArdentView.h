#pragma once
// The public face of the Ardent banner: a 320 x 48 view that loads its first ad at once and
// takes a fresh one when the host asks (at most every 30 seconds), flipping the new ad in; and
// its controller, which owns the ads, builds each ad's view and carries out what the ad server
// answers to a click (browser, canvas, store link, call, contact or the system).
//
// Ownership: the view owns its controller; the controller owns the displayed and the loading
// ad and the last landing screen of each kind. Ads and views know the controller weakly, and
// an ad the controller lets go forgets both its host and its owner. Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentAd.h"
#include "ardent/ArdentAdDelegate.h"
#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentITunesURLCleaner.h"
#include "ardent/ArdentLinkSource.h"
#include "platform/foundation/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace ombrix {

class ArdentController;
class ArdentBrowserController;
class ArdentCanvasController;
class ArdentSearchViewController;
class ArdentSingleAdView;

class ArdentView : public platform::View {
 public:
  static constexpr const char16_t* kVersion = u"20090609";
  // A banner for the host that starts loading its first ad. The host is not owned.
  static std::shared_ptr<ArdentView> requestAdWithDelegate(ArdentDelegate* delegate);
  static platform::String version() { return kVersion; }

  const char* className() const override { return "ArdentView"; }
  void requestFreshAd();
  virtual ArdentController* controller() const = 0;

 protected:
  ArdentView() { setLinkSource(ardentLinkSource()); }
};

class ArdentViewInternal final : public ArdentView {
 public:
  ArdentViewInternal() = default;
  const char* className() const override { return "ArdentViewInternal"; }
  ArdentController* controller() const override { return controller_.get(); }
  void setController(std::shared_ptr<ArdentController> controller) {
    controller_ = std::move(controller);
  }

 private:
  std::shared_ptr<ArdentController> controller_;
};

class ArdentController : public std::enable_shared_from_this<ArdentController>,
                         public ArdentAdDelegate,
                         public ArdentITunesURLCleanerDelegate {
 public:
  static constexpr double kFreshAdInterval = 30;
  static constexpr double kSwapDuration = 0.7;
  static constexpr const char16_t* kSwapAnimationName = u"newArdentAd";
  static constexpr int32_t kAdViewTag = 1;

  ArdentController() = default;
  ~ArdentController() override;
  ArdentController(const ArdentController&) = delete;
  ArdentController& operator=(const ArdentController&) = delete;

  ArdentView* view() const;
  void setView(const std::shared_ptr<ArdentView>& view) { view_ = view; }
  ArdentDelegate* delegate() const { return delegate_; }
  void setDelegate(ArdentDelegate* delegate) { delegate_ = delegate; }

  void startFirstAdRequest();
  void requestFreshAd();

  // Sent by the ad views: forwards the click to the view's ad and starts its animation.
  void click(ArdentSingleAdView& view);
  void clickWithData(ArdentSingleAdView& view, const platform::Dictionary& data);

  std::shared_ptr<platform::View> createSingleAdViewWithAd(const std::shared_ptr<ArdentAd>& ad);
  void launchWebClick(const platform::URL& url) { displayEmbeddedBrowserWithURL(url); }
  void displayEmbeddedBrowserWithURL(const platform::URL& url);
  void displayCanvasWithURL(const platform::URL& url, const ArdentAd& ad);
  void restoreAdAfterClickAnimationIfPossibleForAd(const ArdentAd& ad);

  // ArdentAdDelegate
  platform::Size adSize() override;
  void adDidFailToLoad(ArdentAd& ad) override;
  void adDidLoad(ArdentAd& ad) override;
  void clickDidSucceed(ArdentAd& ad, const platform::Value& response) override;
  void clickDidFail(ArdentAd& ad) override;
  void displaySearchWithAd(ArdentAd& ad, const platform::String& placeholderText,
                           const platform::String& webpageURL) override;

  const std::shared_ptr<ArdentAd>& currentlyDisplayedAd() const { return currentlyDisplayedAd_; }
  const std::shared_ptr<ArdentAd>& loadingAd() const { return loadingAd_; }
  const std::optional<double>& lastRequestForFreshAd() const { return lastRequestForFreshAd_; }
  const std::shared_ptr<ArdentBrowserController>& browserController() const {
    return browserController_;
  }
  const std::shared_ptr<ArdentCanvasController>& canvasController() const {
    return canvasController_;
  }
  const std::shared_ptr<ArdentSearchViewController>& searchController() const {
    return searchController_;
  }
  size_t activeCleanerCount() const { return cleaners_.size(); }

 private:
  std::shared_ptr<ArdentAd> createAdWithInitiatedAdRequest();
  // Forgets the ad's host and owner, then lets it go.
  static void letGo(std::shared_ptr<ArdentAd>& slot);
  void dispatchClick(ArdentAd& ad, const platform::Value& response);
  void cleanerDidGenerateURL(ArdentITunesURLCleaner& cleaner, const platform::URL& url) override;

  std::weak_ptr<ArdentView> view_;
  ArdentDelegate* delegate_ = nullptr;
  std::shared_ptr<ArdentAd> currentlyDisplayedAd_, loadingAd_;
  std::shared_ptr<ArdentCanvasController> canvasController_;
  std::shared_ptr<ArdentBrowserController> browserController_;
  std::shared_ptr<ArdentSearchViewController> searchController_;
  std::optional<double> lastRequestForFreshAd_;
  std::vector<std::unique_ptr<ArdentITunesURLCleaner>> cleaners_;
  // The person's tap on the ad grants one opening; the click request and the store link's
  // redirects after it may take longer than that grant waits by itself, so the click keeps it
  // from the request until what its answer started has opened or failed.
  platform::Application::LinkGrantHold clickStep_;
};

}  // namespace ombrix
