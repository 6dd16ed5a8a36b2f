/*
 * Lets tests drive web views step by step. Before a test the fixture builds a page manager on the
 * inherited client, installs it with the cache as services, and clears the view manager and
 * scripted host; the teardown clears them again, since they are reached through statics that
 * outlast a test. A view configured by the controller goes under its root, and its load callbacks
 * land in one list in the order they came.
 */
#pragma once
// The web views' fixture: a web cache and a page store over a sandbox, installed as the web
// layer's services, on a clean main thread; and a page controller that attaches web views and
// records what they report.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScriptedWebHost.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/web/WebCacheTestSupport.h"
#include "web/OMXWebPageManager.h"
#include "web/OMXWebViewManager.h"
#include "web/OmbrixWebView.h"
#include "web/WebLayer.h"
#include "web/WebViewPageController.h"

namespace webtest {

class FakePageController : public ombrix::WebViewPageController {
 public:
  FakePageController() : root(std::make_shared<platform::View>(platform::Rect(0, 0, 320, 416))) {}
  void configWebView(ombrix::OmbrixWebView& webView) override {
    // A view already under this root is not added again, so configuring it twice is harmless; one
    // coming from elsewhere moves here. shared_from_this needs the view to be owned by a
    // shared_ptr already.
    if (webView.superview() != root.get()) {
      root->addSubview(std::static_pointer_cast<platform::View>(webView.shared_from_this()));
    }
    webView.setFrame(root->bounds());
    webView.setController(this);
    webView.setDelegate(this);
    configured++;
  }
  platform::Rect webViewBounds() override { return root->bounds(); }
  void webViewDidStartLoad(platform::WebView&) override { calls.push_back("start"); }
  void webViewDidFinishLoad(platform::WebView&) override { calls.push_back("finish"); }
  void webViewDidFailLoadWithError(platform::WebView&,
                                   const std::optional<platform::Error>&) override {
    calls.push_back("fail");
  }

  std::shared_ptr<platform::View> root;
  std::vector<std::string> calls;
  int configured = 0;
};

class WebViewLayerFixture : public WebCacheFixture {
 protected:
  void SetUp() override {
    WebCacheFixture::SetUp();
    client_.setSessionKey(u"sid");
    ombrix::OMXWebPageManager::Options options;
    options.resourceDirectory = platform::stringFromPath(resources_);
    pages_ = std::make_shared<ombrix::OMXWebPageManager>(client_, options);
    // The lambdas hold their own copies of the pointers, so the installed services do not depend
    // on the fixture's members staying set.
    ombrix::WebLayer::install(
        {[cache = cache_] { return cache; }, [pages = pages_] { return pages; }, nullptr});
    ombrix::OMXWebViewManager::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
  }
  void TearDown() override {
    ombrix::OMXWebViewManager::resetForTesting();
    ombrix::WebLayer::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
  }

  static platform::ScriptedWebHost& host(const ombrix::OmbrixWebView& view) {
    return *platform::ScriptedWebHost::of(view);
  }
  // Sends what waits in the tunnel and answers `url` with the body (status 200) or `status`.
  void answerTunnel(const platform::String& url, std::string_view body, int status = 200,
                    platform::Value redirect = platform::Value(platform::kNull)) {
    // The waiting request has to go out before its answer is handled. The answer's fields count by
    // position: 400, the address, the redirect (null unless given), the status and the body bytes.
    cache_->startNewCacheConnectionIfPossible();
    cache_->handleServerResponse(platform::Value::array(
        {platform::Value(400), platform::Value(url), redirect, platform::Value(status),
         platform::Value(platform::dataFromBytes(body))}));
    env.runUntilIdle();
  }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<ombrix::OMXWebPageManager> pages_;
};

}  // namespace webtest
