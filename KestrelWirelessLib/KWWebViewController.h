#pragma once
// What a tapped Kestrel ad opens, and the web view that shows expandable and animated banners.
//
// KWWebViewController: a page with a toolbar (a "Close" button that asks the ad view to
// dismiss it); a store link goes to the system, the close URL closes the page, network and
// HTTP failures show "Error Loading Page".
// MediaView: a transparent web view without touches (taps reach the ad view under it) that
// loads a creative through the site proxy or renders an animated one as a small page.
// KWImageFactory: the 27 x 27 close-button and back-arrow images.
// Threads: main thread only. Ownership: the ad view and the media view are not owned.
#include <memory>

#include "platform/foundation/URL.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace ombrix {

class KWAdViewConcrete;
class MediaView;

class KWWebViewController : public platform::ViewController, public platform::WebViewDelegate {
 public:
  KWWebViewController(platform::URL url, KWAdViewConcrete* delegate, MediaView* mediaView);
  ~KWWebViewController() override;
  const char* className() const override { return "KWWebViewController"; }

  void loadView() override;
  std::optional<platform::WebRequest> urlRequest() const;
  std::shared_ptr<platform::BarButtonItem> backButton();
  void openITunesURL(const platform::URL& url);
  static bool isHTMLError(int32_t code) { return code >= 400 && code <= 599; }
  static bool isNetworkError(int32_t code) { return code < 0; }
  bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) override;

  bool webViewShouldStartLoadWithRequestNavigationType(platform::WebView& webView,
                                                       platform::WebRequest& request,
                                                       platform::WebViewNavigationType) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  const platform::URL& url() const { return url_; }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<platform::Toolbar>& toolbar() const { return toolbar_; }
  void clearDelegate() { delegate_ = nullptr; }
  int32_t toolbarStyle = 0;

 private:
  platform::URL url_;
  KWAdViewConcrete* delegate_;
  MediaView* mediaView_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  // The landing page's load, which the tap on the ad started, and its redirects to the store
  // keep the tap's grant until they end, fail, leave for the system or the page closes: the
  // grant waits a few seconds by itself, the load the network's time-out.
  platform::Application::LinkGrantHold clickThrough_;
  void holdClickThrough();
};

class MediaViewDelegate : public platform::WebViewDelegate {
 public:
  // The close URL is refused; everything else loads.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::WebView& webView,
                                                       platform::WebRequest& request,
                                                       platform::WebViewNavigationType) override;
};

class MediaView : public platform::WebView {
 public:
  using WebView::WebView;
  ~MediaView() override;
  const char* className() const override { return "MediaView"; }

  void setup();
  void home(const platform::URL& url);
  platform::URL landing(const platform::URL& url) const;
  void renderAnimated(const platform::URL& url, const platform::String& text,
                      platform::Size imageSize);
  void empty();
  void cleanup();
  std::optional<platform::WebRequest> urlRequest(const platform::URL& url) const;

  // The page renderAnimated loads (text and address escaped for HTML).
  static platform::String animatedPage(const platform::URL& url, const platform::String& text,
                                       platform::Size imageSize, bool blackText);

  KWAdViewConcrete* adView = nullptr;

 private:
  std::unique_ptr<MediaViewDelegate> mediaDelegate_;
};

class KWImageFactory {
 public:
  static std::unique_ptr<platform::BitmapContext> newContext(platform::Size size);
  static std::shared_ptr<platform::Image> newBackArrowImageRef();
  static std::shared_ptr<platform::Image> newDismissImageRef();
  static std::shared_ptr<platform::Image> backArrowImage() { return newBackArrowImageRef(); }
  static std::shared_ptr<platform::Image> dismissImage() { return newDismissImageRef(); }
};

}  // namespace ombrix
