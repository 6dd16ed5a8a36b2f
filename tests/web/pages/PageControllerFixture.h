/*
 * Builds one page controller inside a navigation controller and a key window, with five small
 * pages already in the page store so that they can open without a download. SetUp leaves the start
 * page unopened; a test calls open() when it is ready, then click() to move on. Both end in
 * settle(), which drives the loads and the delayed steps after them on the test's own clock.
 */
#pragma once
// Page controllers over the real web layer (web cache, page store, pool, scripted web host)
// in a window and a navigation controller, with recording services.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/web/WebViewLayerSupport.h"
#include "tests/web/pages/PageFakes.h"
#include "web/OmbrixWebHistory.h"
#include "web/OmbrixWebView.h"
#include "web/pages/PAdvancedWebViewController.h"

namespace pagetest {

using ombrix::PAdvancedWebViewController;

class PageControllerFixture : public webtest::WebViewLayerFixture {
 protected:
  static constexpr const char16_t* kHost = u"127.0.0.1:9";

  void SetUp() override {
    WebViewLayerFixture::SetUp();
    client_.setWebHost(kHost);
    PAdvancedWebViewController::setEnvironment({&client_, services});
    // A fixed seed makes the order in which controllers give up web views the same in each run.
    PAdvancedWebViewController::seedRandom(1);
    // Each page's title is its own name, so a test can tell from the controller's title which page
    // is shown.
    for (const char16_t* name :
         {u"static_home", u"static_next", u"static_other", u"static_c", u"static_photos"})
      ASSERT_TRUE(pages_->pageDb()->savePage(name, String(u"<title>") + name + u"</title>", 0, 1));
    pages_->setUpdateStatus(ombrix::kPageUpdateReady);
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    controller = makeController(u"static_home");
    navigation = platform::NavigationController::create(controller);
    window->addSubview(navigation->view());
  }
  void TearDown() override {
    // The controllers go while the environment is still set; it is emptied before the base tears
    // down the client it points to.
    navigation.reset();
    controller.reset();
    services->tabs.clear();
    PAdvancedWebViewController::setEnvironment({});
    WebViewLayerFixture::TearDown();
  }

  static std::shared_ptr<PAdvancedWebViewController> makeController(const String& initUrl) {
    return std::make_shared<PAdvancedWebViewController>(initUrl);
  }
  // The start page, shown and settled.
  void open(PAdvancedWebViewController& c) {
    // Asking for the view loads it; without that, viewWillAppear would not open the start page.
    c.view();
    c.viewWillAppear(false);
    settle();
  }
  // Runs the loads and the after-load steps.
  void settle() {
    env.runUntilIdle();
    // The delay counts from the end of a load, so the loads must run first.
    env.advance(PAdvancedWebViewController::kDidFinishLoadDelay);
  }
  static String page(const char16_t* name) {
    return String(u"http://") + kHost + u"/iphone/" + name + u"?__m=iphone&__v=139";
  }
  // Needs an open page. The result is the top view at the time of the call, so a reference kept
  // across a click may name a covered page.
  ombrix::OmbrixWebView& top() { return *controller->webView(); }
  platform::ScriptedWebHost& topHost() { return host(top()); }
  // A link followed in the top page, then settled.
  bool click(const String& href) {
    const bool loaded = topHost().clickLink(href);
    settle();
    return loaded;
  }
  String topURL() {
    // Empty before a page is open, where top() would dereference null.
    return controller->webView() && top().ombrixURL() ? top().ombrixURL()->absoluteString()
                                                      : String();
  }
  std::vector<std::string> scriptsOf(ombrix::OmbrixWebView& view) {
    std::vector<std::string> out;
    for (const String& s : host(view).evaluatedScripts()) out.push_back(text8(s));
    return out;
  }
  const platform::Transition* transition() {
    return controller->view()->layer().animationForKey(platform::kTransitionKey);
  }

  std::shared_ptr<FakePageServices> services = std::make_shared<FakePageServices>();
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<PAdvancedWebViewController> controller;
  std::shared_ptr<platform::NavigationController> navigation;
};

}  // namespace pagetest
