// The kit's HTML banner and page view on the scriptable web host, pages from loopback.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/GenericViews/customUI/RUVUIWebPageView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/KitFixture.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"

namespace ombrix {
namespace {

using platform::Rect;
using platform::String;
using testsupport::HttpReply;

// Exercises an HTML banner and a checking page view against a scripted web host, with one page
// served by a local HTTP server. The fixture makes its window key and registers the page's route
// before each test body runs, so a view built on that address loads, while the refused loopback
// address raises an alert. Network results are awaited by pumping the loop until a condition
// holds; the page view's check is then driven by advancing the fixture's time. Visible alerts are
// static state, so the destructor takes leftovers down before the next test.
class WebPageViewTest : public kittest::KitTest {
 protected:
  WebPageViewTest() {
    window->makeKeyAndVisible();
    server.route("/page", HttpReply::ok("<html><body>offer</body></html>", "text/html"));
  }
  ~WebPageViewTest() override {
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
  }
  // The parse result is dereferenced unchecked, so callers must pass a well-formed address.
  platform::WebRequest request(const std::string& url) {
    return platform::WebRequest(*platform::URL::parse(platform::fromUtf8(url)));
  }

  // Counts calls instead of setting flags, so a report sent twice shows up as 2.
  struct Recorder : RUVUIWebPageViewDelegate {
    int completed = 0, canceled = 0;
    void ruvUIWebPageViewwebRequestCompleted() override { ++completed; }
    void ruvUIWebPageViewwebRequestCanceled() override { ++canceled; }
  };

  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect{0, 0, 320, 480});
  testsupport::HttpTestServer server;
};

TEST_F(WebPageViewTest, BannerShowsItsHtmlAndSendsLinksOut) {
  // A missing text and an empty one must both end in the same empty page, loaded exactly once.
  for (const std::optional<String>& html : {std::optional<String>(), std::optional<String>(u"")}) {
    const auto banner = RUVUIHtmlAdBanner::initWithFrame(Rect{0, 0, 320, 50}, html);
    auto* host = platform::ScriptedWebHost::of(*banner->htmlAdView());
    ASSERT_TRUE(host);
    ui.runUntilIdle();
    EXPECT_EQ(host->loadedTexts(), std::vector<String>{u"<html><body></body></html>"});
    EXPECT_EQ(banner->htmlAdView()->frame(), (Rect{0, 0, 320, 50}));
    EXPECT_EQ(banner->htmlAdView()->backgroundColor(), platform::Color::black());
    EXPECT_EQ(banner->backgroundColor(), platform::Color::clear());
  }
  EXPECT_TRUE(platform::Application::shared().openedURLs().empty());  // its own page is no link

  const auto banner = RUVUIHtmlAdBanner::initWithFrame(
      Rect{0, 0, 320, 50}, String(u"<a href=\"http://ads.invalid/go\">ad</a>"));
  ui.runUntilIdle();
  auto* host = platform::ScriptedWebHost::of(*banner->htmlAdView());
  EXPECT_TRUE(host->clickLink(u"http://ads.invalid/go"));  // the web view loads it as well
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            std::vector<String>{u"http://ads.invalid/go"});
  EXPECT_FALSE(RUVUIHtmlAdBanner().htmlAdView());  // plain init makes no web view
}

TEST_F(WebPageViewTest, PageViewTellsItsDelegateOnceAtTheFirstCheckAfterLoading) {
  Recorder recorder;
  auto page = RUVUIWebPageView::initWithFrame(Rect{0, 0, 320, 400}, request(server.url("/page")));
  page->setDelegate(&recorder);
  // Centred in the 320 by 400 view: (320 - 20) / 2 = 150 and (400 - 20) / 2 = 190.
  EXPECT_EQ(page->activityIndicator()->frame(), (Rect{150, 190, 20, 20}));
  EXPECT_EQ(page->activityIndicator()->style(), platform::ActivityIndicatorViewStyle::Gray);
  EXPECT_EQ(page->subviews().back(), page->activityIndicator());
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return !page->activityIndicator()->isAnimating(); }, 10, 0));
  // Nothing at 1.9 seconds and one report at 2.0: the check reports on its next pass, not at the
  // moment the spinner stops.
  ui.advance(1.9);
  EXPECT_EQ(recorder.completed, 0);
  ui.advance(0.1);
  EXPECT_EQ(recorder.completed, 1);
  EXPECT_FALSE(page->isChecking());
  ui.advance(10);
  EXPECT_EQ(recorder.completed, 1);
  // The stopped check let go of the view.
  std::weak_ptr<RUVUIWebPageView> weak = page;
  page.reset();
  EXPECT_TRUE(weak.expired());

  // Without a page the spinner never stops: no report, the check goes on.
  Recorder idle;
  auto empty = RUVUIWebPageView::initWithFrame(Rect{0, 0, 320, 400});
  empty->setDelegate(&idle);
  ui.advance(20);
  EXPECT_EQ(idle.completed, 0);
  EXPECT_TRUE(empty->isChecking());
  // The check still runs here, so the recorder is detached before both go out of scope.
  empty->setDelegate(nullptr);
}

// Takes one view through three failed loads: Retry, then Cancel without a delegate, then Cancel
// with one. The order matters, because the check has to survive the first two answers for the last
// to show that it stops.
TEST_F(WebPageViewTest, FailureOffersRetryAndCancel) {
  auto page =
      RUVUIWebPageView::initWithFrame(Rect{0, 0, 320, 400}, request("http://127.0.0.1:1/refused"));
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [] { return !platform::AlertView::visibleAlerts().empty(); }, 10, 0));
  auto alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->title(), u"");
  EXPECT_EQ(alert->message(), u"Service is unreachable.\nDo you want to try again?");
  EXPECT_EQ(alert->buttonTitleAtIndex(0), u"Cancel");
  EXPECT_EQ(alert->buttonTitleAtIndex(1), u"Retry");
  EXPECT_TRUE(page->activityIndicator()->isAnimating());  // left spinning

  // Retry loads the failed request again; the check goes on.
  auto* host = platform::ScriptedWebHost::of(*page->cWebView());
  // Drops the record of the first load, so the list compared below holds the retry alone.
  host->clearRecords();
  alert->clickButtonAtIndex(1);
  EXPECT_EQ(host->loadedTexts(), std::vector<String>{u"http://127.0.0.1:1/refused"});
  EXPECT_TRUE(page->isChecking());

  // A set message replaces the built-in one; Cancel without a delegate changes nothing.
  page->setAlertErrorMessage(String(u"No offers now"));
  // Relies on the answered alert having left the visible list; otherwise the wait would end at
  // once with the old alert. The message was set after the retry began and still appears, so it is
  // read when the failure arrives.
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [] { return !platform::AlertView::visibleAlerts().empty(); }, 10, 0));
  alert = platform::AlertView::visibleAlerts().back();
  EXPECT_EQ(alert->message(), u"No offers now");
  alert->clickButtonAtIndex(0);
  EXPECT_TRUE(page->isChecking());

  // With a delegate, Cancel tells it and stops the check.
  Recorder recorder;
  page->setDelegate(&recorder);
  // Loads through the host directly, and the page view still hears of the failure and raises its
  // alert.
  host->loadRequest(request("http://127.0.0.1:1/refused"));
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [] { return !platform::AlertView::visibleAlerts().empty(); }, 10, 0));
  platform::AlertView::visibleAlerts().back()->clickButtonAtIndex(0);
  EXPECT_EQ(recorder.canceled, 1);
  EXPECT_FALSE(page->isChecking());
  // Four seconds span two check intervals, so a cancelled load is not reported as completed later
  // on.
  ui.advance(4);
  EXPECT_EQ(recorder.completed, 0);
}

}  // namespace
}  // namespace ombrix
