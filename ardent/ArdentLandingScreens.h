#pragma once
// Landing screens: what a tapped Ardent banner opens over the whole application, in a window
// of its own. ArdentModalViewController takes the screen over from the banner (fade only, the
// background expanding from the banner, or the banner moving to the top), fades its window in,
// keeps one landing screen on screen at a time and gives the screen back the way it came. The
// in-app browser and the canvas build on it. Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentDelegate.h"
#include "ardent/ArdentITunesURLCleaner.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace ombrix {

class ArdentModalViewController : public platform::ViewController {
 public:
  enum Transition : int32_t { kFadeOnly = 0, kBackgroundExpand = 1, kMoveAdToTop = 2 };

  ~ArdentModalViewController() override;
  const char* className() const override { return "ArdentModalViewController"; }

  void commandeerScreenFromAdView(const std::shared_ptr<platform::View>& adView, int32_t animation);
  void relinquishScreen();

  bool isKeyWindow() const;
  platform::Window* previousKeyWindow() const { return previousKeyWindow_; }
  const std::shared_ptr<platform::Window>& modalWindow() const { return modalWindow_; }
  int32_t transitionAnimation() const { return transitionAnimation_; }
  const std::shared_ptr<platform::View>& background() const { return background_; }
  const std::shared_ptr<platform::ImageView>& screenshotOfAd() const { return screenshotOfAd_; }
  // The landing screen on screen now, or null.
  static ArdentModalViewController* onScreen();

 protected:
  virtual void loadViewWithBounds(const platform::Rect& bounds) { (void)bounds; }
  virtual void landingPageDidAppear() {}
  virtual void landingPageDidDisappear() {}

 private:
  void fadeIn();
  void fadeInDidStop();
  void fadeOutDidStop();
  void cleanUp();

  // Weak: the banner owns (through its controller) the landing screens it opened.
  std::weak_ptr<platform::View> adView_;
  platform::Window* previousKeyWindow_ = nullptr;
  std::shared_ptr<platform::Window> modalWindow_;
  int32_t transitionAnimation_ = kFadeOnly;
  std::shared_ptr<platform::View> background_;
  std::shared_ptr<platform::ImageView> screenshotOfAd_;
};

// The canvas page's web view: it loads the Ardent canvas page, hands it the ad's address and
// title, and carries out the page's "ardent:" commands.
class ArdentCanvasWebView : public platform::WebView, private platform::WebViewDelegate {
 public:
  static constexpr int32_t kIndicatorTag = 1;
  explicit ArdentCanvasWebView(const platform::Rect& frame);
  const char* className() const override { return "ArdentCanvasWebView"; }

  void setCanvasUrl(const platform::URL& url);
  const std::optional<platform::URL>& canvasUrl() const { return canvasUrl_; }
  void setCanvasTitle(platform::String title) { canvasTitle_ = std::move(title); }
  void setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }
  void startLoadingCanvas();
  bool webviewIsFromArdent();
  bool initialLoad() const { return initialLoad_; }

  // Parts split at "&"; the first "=" parts key from value; parts without one or starting with
  // it are skipped; both sides are percent-unescaped; a later key wins.
  static platform::Dictionary dictionaryWithQueryString(platform::StringView query);
  // The text as a script string literal between single quotes.
  static platform::String scriptStringLiteral(platform::StringView text);

 private:
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void close();

  std::optional<platform::URL> canvasUrl_;
  platform::String canvasTitle_;
  bool initialLoad_ = true;
  std::function<void()> dismiss_;
};

class ArdentCanvasController : public ArdentModalViewController {
 public:
  static constexpr float kCanvasWidth = 320, kCanvasHeight = 295;
  const char* className() const override { return "ArdentCanvasController"; }
  void presentCanvasFromView(const std::shared_ptr<platform::View>& adView,
                             const platform::URL& url, const platform::String& title);
  const std::shared_ptr<ArdentCanvasWebView>& canvas() const { return canvas_; }

 protected:
  void loadViewWithBounds(const platform::Rect& bounds) override;
  void landingPageDidAppear() override;

 private:
  std::shared_ptr<ArdentCanvasWebView> canvas_;
};

class ArdentBrowserController : public ArdentModalViewController,
                                public platform::WebViewDelegate,
                                public platform::ActionSheetDelegate,
                                public ArdentITunesURLCleanerDelegate {
 public:
  ~ArdentBrowserController() override;
  const char* className() const override { return "ArdentBrowserController"; }

  static const std::vector<platform::String>& browserIcons();
  // The message a load failure shows; none for a cancelled load.
  static std::optional<platform::String> messageForErrorCode(int32_t code);

  void presentBrowserFromView(const std::shared_ptr<platform::View>& adView,
                              const platform::URL& url);
  ArdentDelegate* ardentDelegate() const { return ardentDelegate_; }
  void setArdentDelegate(ArdentDelegate* delegate) { ardentDelegate_ = delegate; }

  void dismissModal();
  void systemAction();
  void launchSafari();
  void mail();
  void refreshBottomToolbar();
  void refreshTopToolbar();

  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<platform::Toolbar>& bottomToolbar() const { return bottomToolbar_; }
  const std::shared_ptr<platform::NavigationBar>& topToolbar() const { return topToolbar_; }
  const std::shared_ptr<platform::ActionSheet>& actionSheet() const { return actionSheet_; }
  const std::shared_ptr<platform::AlertView>& lastAlert() const { return alert_; }
  bool cleanerRunning() const { return cleaner_ != nullptr; }

 protected:
  void loadViewWithBounds(const platform::Rect& bounds) override;

 private:
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  void actionSheetClickedButtonAtIndex(platform::ActionSheet& sheet, int32_t buttonIndex) override;
  void cleanerDidGenerateURL(ArdentITunesURLCleaner& cleaner, const platform::URL& url) override;
  std::shared_ptr<platform::BarButtonItem> imageButton(const char16_t* image,
                                                       const char16_t* disabledImage, bool enabled,
                                                       std::function<void()> action);

  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Toolbar> bottomToolbar_;
  std::shared_ptr<platform::NavigationBar> topToolbar_;
  std::shared_ptr<platform::NavigationItem> topNavItem_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  std::unique_ptr<ArdentITunesURLCleaner> cleaner_;
  std::shared_ptr<platform::ActionSheet> actionSheet_;
  std::shared_ptr<platform::AlertView> alert_;
  ArdentDelegate* ardentDelegate_ = nullptr;
};

}  // namespace ombrix
