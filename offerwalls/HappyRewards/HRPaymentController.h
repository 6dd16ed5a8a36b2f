#pragma once
// The payment window: a tab bar controller whose tabs the configuration chooses (offers,
// apps, the "Pay" web page, the in-app store, and the "Status" web page, which is always
// there), each in an HRNavigationController whose "Close" button takes the whole window
// down. Also the two web-page tabs and the browser screen in which an offer is completed.
//
// Threads: main thread.
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace ombrix {

// Tab tags of the payment window.
enum HRTab : int32_t {
  kHROffersTab = 0,
  kHRAppsTab = 1,
  kHRDirectTab = 2,
  kHRInAppTab = 3,
  kHRStatusTab = 4
};

class HRNavigationController : public platform::NavigationController,
                               public platform::NavigationControllerDelegate {
 public:
  static std::shared_ptr<HRNavigationController> navigationControllerWithInstantiatedController(
      std::shared_ptr<platform::ViewController> controller);
  const char* className() const override { return "HRNavigationController"; }
  void viewDidLoad() override;
  void navigationControllerWillShowViewController(platform::NavigationController& nav,
                                                  platform::ViewController& controller,
                                                  bool animated) override;
  // Takes the whole HappyRewards window down.
  void dismissWindow();
  // Puts the "Close" button on the screen.
  void addCloseButton(platform::ViewController& controller);
};

class HRPaymentController : public platform::TabBarController,
                            public platform::TabBarControllerDelegate {
 public:
  static std::shared_ptr<HRPaymentController> create();
  const char* className() const override { return "HRPaymentController"; }
  void viewDidLoad() override;
  void displayConfigError();

  // The tabs shown for the switches, in order, and which one `defaultTab` selects (an index
  // into them); nothing when only the status tab is there. A default naming a tab that is off
  // selects the first one that is on.
  struct TabChoice {
    std::vector<HRTab> tabs;
    std::optional<size_t> selected;
  };
  static TabChoice chooseTabs(bool apps, bool offers, bool direct, bool inApp,
                              const platform::String& defaultTab);
};

// The "Pay" and "Status" tabs: a web page from the configuration. Every request carries the
// configured "User_Agent"; store links are handed to the system.
class HRWebPageTabController : public platform::ViewController, public platform::WebViewDelegate {
 public:
  const char* className() const override { return "HRWebPageTabController"; }
  void viewDidLoad() override;
  void reload();
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;
  platform::WebView* webView() const { return webView_.get(); }
  platform::ActivityIndicatorView* loadingView() const { return loadingView_.get(); }

  // Sets "User_Agent"; hands "itms://" and the store's web links to the system (false: not
  // to be loaded here).
  static bool prepareRequest(platform::WebRequest& request, bool ownView);
  // prepareRequest for a page that a tap may have sent on its way to the store: a load of the
  // own view keeps the tap's grant in `step` (the grant waits a few seconds by itself, a
  // tracking address and its redirects the network's time-out); a store link handed to the
  // system, or the load's end, lets it go.
  static bool prepareTappedRequest(platform::WebRequest& request, bool ownView,
                                   platform::Application::LinkGrantHold& step);

 protected:
  virtual platform::String pageURL() const = 0;

 private:
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingView_;
  platform::Application::LinkGrantHold clickThrough_;
};

class HRDirectViewController : public HRWebPageTabController {
 public:
  const char* className() const override { return "HRDirectViewController"; }

 protected:
  platform::String pageURL() const override;
};

class HRStatusViewController : public HRWebPageTabController {
 public:
  const char* className() const override { return "HRStatusViewController"; }

 protected:
  platform::String pageURL() const override;
};

// The browser screen in which an offer is completed, presented modally.
class HRWebViewController : public platform::ViewController, public platform::WebViewDelegate {
 public:
  HRWebViewController(platform::String urlString, bool zoom)
      : urlString_(std::move(urlString)), zoomEnabled_(zoom) {}
  const char* className() const override { return "HRWebViewController"; }
  void viewDidLoad() override;
  void dismissSelf();
  void actionBack();
  void actionForward();
  void actionStop();
  void actionRefresh();
  bool webViewShouldStartLoadWithRequestNavigationType(
      platform::WebView& webView, platform::WebRequest& request,
      platform::WebViewNavigationType type) override;
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  const platform::String& urlString() const { return urlString_; }
  bool zoomEnabled() const { return zoomEnabled_; }
  platform::WebView* webView() const { return webView_.get(); }
  // The toolbar's items in order (the last is refresh or the activity item).
  const std::vector<std::shared_ptr<platform::BarButtonItem>>& toolbarItems() const {
    return items_;
  }
  platform::Toolbar* toolbar() const { return toolbar_.get(); }
  platform::BarButtonItem* stopButton() const { return stopButton_.get(); }
  platform::BarButtonItem* refreshButton() const { return refreshButton_.get(); }
  platform::BarButtonItem* activityButton() const { return activityButton_.get(); }

 private:
  void setItems(bool loading);

  platform::String urlString_;
  bool zoomEnabled_;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::Toolbar> toolbar_;
  std::shared_ptr<platform::BarButtonItem> flexButton_, backButton_, forwardButton_, stopButton_,
      refreshButton_, activityButton_;
  std::vector<std::shared_ptr<platform::BarButtonItem>> items_;
  platform::Application::LinkGrantHold clickThrough_;
};

}  // namespace ombrix
