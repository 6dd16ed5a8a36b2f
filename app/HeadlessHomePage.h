#pragma once
// The home page of a headless run, until the page controller takes it over: once the page
// store is ready and the client is signed in, "static_home" opens in a web view of the pool
// through a page-history entry (the page store's text, rewritten, in the scriptable host),
// the bridge is plugged in and the page is told "webloading();", and a log line says what
// was shown.
//
// Threads: main thread; the connection callbacks hand themselves over to it.
#include <memory>

#include "core/CmdDelegate.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/View.h"
#include "web/OmbrixWebHistory.h"
#include "web/WebViewPageController.h"

namespace ombrixapp {

class HeadlessHomePage final : public ombrix::WebViewPageController,
                               public ombrix::OmbrixConnectionStateDelegate {
 public:
  HeadlessHomePage();
  ~HeadlessHomePage() override;

  // Opens the page when the store is ready, the session key is there and nothing is open.
  void openIfPossible();

  void configWebView(ombrix::OmbrixWebView& webView) override;
  platform::Rect webViewBounds() override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::WebView& webView,
                                   const std::optional<platform::Error>& error) override;

  void connectionResumed() override {}
  void connectionLost() override {}
  void webDBUpdated() override;
  void sessionKeyUpdated() override;

 private:
  std::shared_ptr<platform::View> root_;
  std::unique_ptr<ombrix::OmbrixWebHistory> history_;
  platform::WeakFactory<HeadlessHomePage> weakFactory_{this};
};

}  // namespace ombrixapp
