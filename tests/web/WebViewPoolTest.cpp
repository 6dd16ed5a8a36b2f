// Page history entries and the web-view pool: reuse of a free view still showing the page,
// the soft limit of 7, inconsistent calls, and the memory warning.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/ConsoleCapture.h"
#include "tests/web/WebViewLayerSupport.h"
#include "web/OmbrixWebHistory.h"

namespace {

using ombrix::OmbrixWebHistory;
using ombrix::OmbrixWebView;
using ombrix::OMXWebViewManager;
using platform::String;
using platform::URL;

class WebViewPoolTest : public webtest::WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    client_.setWebHost(u"h");  // the pages' host is the network's
    ASSERT_TRUE(pages_->pageDb()->savePage(u"static_a", u"page a", 0, 1));
  }
  // What the page controller does once a page has loaded.
  void finishLoads(OmbrixWebView& view) {
    env.runUntilIdle();
    view.setLoadFromString(false);
  }
  OMXWebViewManager& pool() { return OMXWebViewManager::sharedInstance(); }

  const URL pageA = *URL::parse(u"http://h/iphone/static_a");
  webtest::FakePageController controllerA, controllerB;
};

TEST_F(WebViewPoolTest, AFreeViewStillShowingThePageIsReusedWithoutALoad) {
  auto first = std::make_unique<OmbrixWebHistory>(std::nullopt, std::nullopt);
  EXPECT_FALSE(first->openWebViewWithController(&controllerA, pageA, true));  // loads
  const std::shared_ptr<OmbrixWebView> view = first->webView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->controller(), &controllerA);
  finishLoads(*view);
  EXPECT_EQ(first->url()->absoluteString(), u"http://h/iphone/static_a?__m=iphone&__v=139");
  const size_t loads = platform::ScriptedWebHost::of(*view)->loadedTexts().size();

  // Given back: hidden, detached, told it disappeared, and free.
  first->freeWebView();
  EXPECT_TRUE(view->isHidden());
  EXPECT_EQ(view->controller(), nullptr);
  EXPECT_EQ(view->delegate(), nullptr);
  EXPECT_EQ(platform::ScriptedWebHost::of(*view)->evaluatedScripts().back(), u"webdisappeared()");
  ASSERT_EQ(pool().freeViews().size(), 1u);

  // Another entry for the same page (the back road: no address, the remembered one) takes it.
  EXPECT_TRUE(first->openWebViewWithController(&controllerB, std::nullopt, true));
  EXPECT_EQ(first->webView(), view);
  EXPECT_FALSE(view->isHidden());
  EXPECT_EQ(view->controller(), &controllerB);
  EXPECT_EQ(platform::ScriptedWebHost::of(*view)->loadedTexts().size(), loads);

  // The entry's own view, asked again with reuse, is shown as it is; without reuse it loads.
  EXPECT_TRUE(first->openWebViewWithController(&controllerB, std::nullopt, true));
  EXPECT_FALSE(first->openWebViewWithController(&controllerB, std::nullopt, false));
  EXPECT_EQ(platform::ScriptedWebHost::of(*view)->loadedTexts().size(), loads + 1);

  // A view loading from a string, not reusable, or showing another page is not handed out.
  first->freeWebView();
  view->setReusable(false);
  EXPECT_FALSE(pool().findReuseWebViewIndex(OmbrixWebView::newModifiedURL(pageA)));
  view->setReusable(true);
  view->setLoadFromString(true);
  EXPECT_FALSE(pool().findReuseWebViewIndex(OmbrixWebView::newModifiedURL(pageA)));
  view->setLoadFromString(false);
  EXPECT_EQ(pool().findReuseWebViewIndex(OmbrixWebView::newModifiedURL(pageA)), 0u);
  EXPECT_FALSE(pool().findReuseWebViewIndex(pageA));
  EXPECT_FALSE(pool().findReuseWebViewIndex(std::nullopt));

  // A memory warning destroys the free views' pages.
  pool().freeWebViews();
  EXPECT_TRUE(pool().freeViews().empty());
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(platform::ScriptedWebHost::of(*view)->evaluatedScripts().back(), u"webdestroyed()");
}

TEST_F(WebViewPoolTest, PastSevenLentViewsAnotherControllersViewIsFreedAndRecycled) {
  std::vector<std::unique_ptr<OmbrixWebHistory>> entriesB;
  for (int i = 0; i < 8; ++i) {
    entriesB.push_back(std::make_unique<OmbrixWebHistory>(std::nullopt, std::nullopt));
    entriesB.back()->openWebViewWithController(&controllerB, pageA, false);
  }
  EXPECT_EQ(pool().workViews().size(), 8u);

  std::vector<std::string> asked;
  std::shared_ptr<OmbrixWebView> freed;
  pool().setFreeWebViewsHandler(
      [&](int32_t count, ombrix::WebViewPageController* ignore, bool force) {
        asked.push_back(std::to_string(count) + (ignore == &controllerA ? " A " : " ? ") +
                        (force ? "force" : "gentle"));
        freed = entriesB.front()->webView();
        entriesB.front()->freeWebView();
        return 1;
      });
  bool reused = true;
  const std::shared_ptr<OmbrixWebView> view = pool().newWebView(&controllerA, pageA, &reused);
  EXPECT_EQ(asked, (std::vector<std::string>{"1 A force"}));
  EXPECT_FALSE(reused);
  EXPECT_EQ(view, freed);  // recycled, not made: the pool stays at 8
  EXPECT_EQ(pool().workViews().size(), 8u);
  EXPECT_TRUE(pool().freeViews().empty());
  EXPECT_EQ(view->controller(), &controllerA);
  EXPECT_EQ(view->superview(), controllerA.root.get());

  // Up to 7 lent and 7 in all, nothing is asked.
  OMXWebViewManager::resetForTesting();
  asked.clear();
  pool().setFreeWebViewsHandler([&](int32_t, ombrix::WebViewPageController*, bool) {
    asked.push_back("asked");
    return 0;
  });
  std::vector<std::shared_ptr<OmbrixWebView>> lent;
  for (int i = 0; i < 8; ++i) lent.push_back(pool().newWebView(&controllerA));
  EXPECT_TRUE(asked.empty());
  // The ninth: more than 7 lent, and then no free view for a run of 9 requests with 8 in all.
  lent.push_back(pool().newWebView(&controllerA));
  EXPECT_EQ(asked, (std::vector<std::string>{"asked", "asked"}));
}

TEST_F(WebViewPoolTest, InconsistentCallsAreLoggedAndTolerated) {
  testsupport::ConsoleCapture console;
  OmbrixWebHistory entry(std::nullopt, std::nullopt);
  EXPECT_FALSE(entry.openWebViewWithController(nullptr, pageA, true));
  EXPECT_TRUE(console.contains("nil controller ?!"));
  EXPECT_FALSE(entry.openWebViewWithController(&controllerA, std::nullopt, true));
  EXPECT_TRUE(console.contains("both urls are nil!!!!"));

  EXPECT_FALSE(entry.openWebViewWithController(&controllerA, pageA, true));
  const std::shared_ptr<OmbrixWebView> view = entry.webView();
  entry.setWebView(pool().newWebView(&controllerA));
  EXPECT_TRUE(console.contains("_webView is not nil!!!"));
  EXPECT_EQ(entry.webView(), view);

  // The entry's view attached elsewhere goes to the controller that opens it.
  EXPECT_FALSE(entry.openWebViewWithController(&controllerB, pageA, true));
  EXPECT_TRUE(console.contains("inconsistent controller of webview !!!"));
  EXPECT_EQ(view->controller(), &controllerB);

  // Title and address changes of the view reach its entry.
  view->setTitle(u"Title");
  EXPECT_EQ(entry.title(), u"Title");
}

}  // namespace
