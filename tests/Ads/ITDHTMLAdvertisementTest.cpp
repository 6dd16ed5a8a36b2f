// The markup banner: its layout, its page, and where tapped links go.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "Ads/AdLinkSources.h"
#include "Ads/ITDAdvertisement.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"

namespace {

using ombrix::ITDHTMLAdvertisement;
using platform::WebViewNavigationType;

class ITDHTMLAdvertisementTest : public ::testing::Test {
 protected:
  ITDHTMLAdvertisementTest() { platform::RunLoop::setMainThisThread(); }
  ~ITDHTMLAdvertisementTest() override {
    platform::Application::resetForTesting();
    platform::RunLoop::resetMainForTesting();
  }
  // What the banner's web view answers for a navigation.
  static bool ask(ITDHTMLAdvertisement& ad, const char16_t* url, WebViewNavigationType type) {
    platform::WebRequest request(*platform::URL::parse(url));
    return ad.webView()->delegate()->webViewShouldStartLoadWithRequestNavigationType(*ad.webView(),
                                                                                     request, type);
  }
  static const std::vector<platform::String>& opened() {
    return platform::Application::shared().openedURLs();
  }
};

TEST_F(ITDHTMLAdvertisementTest, TheAdIsCentredInAStripAndNilMarkupIsAnEmptyPage) {
  auto ad = std::make_shared<ITDHTMLAdvertisement>(std::nullopt, platform::Size(300, 50),
                                                   ombrix::plexaMarkupLinkSource());
  ad->load();
  EXPECT_EQ(ad->frame(), platform::Rect(0, 0, 320, 50));
  EXPECT_EQ(ad->webView()->frame(), platform::Rect(10, 0, 300, 50));
  auto* host = platform::ScriptedWebHost::of(*ad->webView());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->loadedTexts(), (std::vector<platform::String>{u"<html><body></body></html>"}));
}

// Only taps count: the first leaves for the browser, later ones load in the banner; frames
// and redirects the page loads by itself always load and never leave.
TEST_F(ITDHTMLAdvertisementTest, TheFirstTappedLinkOpensInTheBrowser) {
  struct Step {
    const char16_t* url;
    WebViewNavigationType type;
    bool loads;
  };
  const Step steps[] = {
      {u"about:blank", WebViewNavigationType::Other, true},
      {u"http://frame.invalid/f", WebViewNavigationType::Other, true},
      {u"www.ad.invalid/landing", WebViewNavigationType::LinkClicked, false},
      {u"http://ad.invalid/second", WebViewNavigationType::LinkClicked, true},
      {u"http://ad.invalid/third", WebViewNavigationType::LinkClicked, true},
  };
  auto ad = std::make_shared<ITDHTMLAdvertisement>(u"<a href=x>ad</a>", platform::Size(300, 50),
                                                   ombrix::plexaMarkupLinkSource());
  ad->load();
  for (const Step& step : steps) {
    SCOPED_TRACE(platform::toUtf8(step.url));
    EXPECT_EQ(ask(*ad, step.url, step.type), step.loads);
  }
  EXPECT_EQ(opened(), (std::vector<platform::String>{u"http://www.ad.invalid/landing"}));
  // An address that starts with "http" goes as it is.
  auto other = std::make_shared<ITDHTMLAdvertisement>(u"<a href=x>ad</a>", platform::Size(300, 50),
                                                      ombrix::plexaMarkupLinkSource());
  other->load();
  EXPECT_FALSE(ask(*other, u"https://ad.invalid/x", WebViewNavigationType::LinkClicked));
  EXPECT_EQ(opened().back(), u"https://ad.invalid/x");
}

}  // namespace
