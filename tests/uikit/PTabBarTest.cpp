// The horizontal tab bar: button geometry, the offset kept or pulled back on refresh,
// centring, arrows, taps, and icons fetched, failed and withdrawn.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/ViewRender.h"
#include "tests/uikit/FakeKitFetcher.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSimpleInputView.h"
#include "uikit/PTabBar.h"

namespace {

using ombrix::PTabBar;
using platform::Point;
using platform::Rect;
using platform::Value;

using PTabBarTest = uikittest::WidgetTest;

Value tab(const platform::String& text, int active = 0, const platform::String& icon = {}) {
  platform::Dictionary d;
  d.set(Value(u"text"), Value(text));
  if (active) d.set(Value(u"active"), Value(active));
  if (!icon.empty()) d.set(Value(u"icon"), Value(icon));
  return Value(std::move(d));
}

Value tabsCtx(platform::Array tabs) {
  platform::Dictionary d;
  d.set(Value(u"tabs"), Value(platform::Array(tabs.begin(), tabs.end())));
  return Value(std::move(d));
}

// n tabs of six characters: bold 13 is 39 wide, the button 60.
Value sixLetterTabs(int n, int active = -1) {
  platform::Array tabs;
  for (int i = 0; i < n; ++i) tabs.push_back(tab(u"abcdef", i == active ? 1 : 0));
  return tabsCtx(tabs);
}

struct TapRecorder : ombrix::PTabBarDelegate {
  std::vector<std::pair<Value, int32_t>> taps;
  void tabBarButtonClicked(PTabBar&, const Value& ctx, int32_t index) override {
    taps.emplace_back(ctx, index);
  }
};

TEST_F(PTabBarTest, ButtonsLieSideBySideAndRefreshKeepsOrPullsBackTheOffset) {
  auto bar = std::make_shared<PTabBar>();
  bar->refreshWithCtx(tabsCtx({tab(u"ab"), tab(u"abcd"), tab(u"abcdef")}), std::nullopt);
  ASSERT_EQ(bar->tabButtons().size(), 3u);
  EXPECT_EQ(bar->tabButtons()[0]->frame(), Rect(0, 0, 34, 60));
  EXPECT_EQ(bar->tabButtons()[1]->frame(), Rect(35, 0, 47, 60));
  EXPECT_EQ(bar->tabButtons()[2]->frame(), Rect(83, 0, 60, 60));
  EXPECT_EQ(bar->tabButtons()[2]->tag(), 3);
  EXPECT_EQ(bar->scrollView().contentSize().width, 143);
  EXPECT_TRUE(bar->rightArrow().isHidden());

  // Ten tabs end at 609; the offset at the end stays while the row still reaches the edge.
  bar->refreshWithCtx(sixLetterTabs(10), std::nullopt);
  EXPECT_FALSE(bar->rightArrow().isHidden());
  EXPECT_TRUE(bar->leftArrow().isHidden());
  bar->scrollView().setContentOffset(Point{45, 0});
  bar->refreshWithCtx(sixLetterTabs(10), std::nullopt);
  EXPECT_EQ(bar->scrollView().contentOffset().x, 45);
  EXPECT_FALSE(bar->leftArrow().isHidden());
  bar->scrollView().setContentOffset(Point{289, 0});
  bar->refreshWithCtx(sixLetterTabs(6), std::nullopt);  // ends at 365: pulled back
  EXPECT_EQ(bar->scrollView().contentOffset().x, 45);
  bar->refreshWithCtx(sixLetterTabs(3), std::nullopt);  // narrower than the bar
  EXPECT_EQ(bar->scrollView().contentOffset().x, 0);
  bar->refreshWithCtx(Value(), std::nullopt);  // no tabs at all
  EXPECT_TRUE(bar->tabButtons().empty());
  EXPECT_TRUE(bar->rightArrow().isHidden());
}

TEST_F(PTabBarTest, TapsMarkTheContextsAndCentringScrollsTheActiveTab) {
  auto bar = std::make_shared<PTabBar>();
  TapRecorder recorder;
  bar->setTabBarDelegate(&recorder);
  platform::Array tabs;
  for (int i = 0; i < 10; ++i) tabs.push_back(tab(u"abcdef", i == 0 || i == 3 ? 1 : 0));
  bar->refreshWithCtx(tabsCtx(tabs), std::nullopt);
  EXPECT_TRUE(bar->tabButtons()[0]->isSelected());
  EXPECT_TRUE(bar->tabButtons()[3]->isSelected());

  bar->tabButtons()[2]->simulateTap();
  ASSERT_EQ(recorder.taps.size(), 1u);
  EXPECT_EQ(recorder.taps[0].second, 2);
  EXPECT_EQ(recorder.taps[0].first[Value(u"active")].intValue(), 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(bar->tabButtons()[size_t(i)]->isSelected(), i == 2);
    EXPECT_EQ(bar->tabContexts()[size_t(i)][Value(u"active")].intValue(), i == 2 ? 1 : 0);
  }
  EXPECT_EQ(bar->scrollView().contentOffset().x, 0);  // a tap does not scroll

  bar->setActiveButton(7);  // centre 457: as far as the row goes, 289
  EXPECT_EQ(bar->scrollView().contentOffset().x, 289);
  bar->setActiveButton(1);  // centre 91: would be before the start, so the first tab's edge
  EXPECT_EQ(bar->scrollView().contentOffset().x, 0);
  bar->setActiveButton(10);
  for (const auto& button : bar->tabButtons()) EXPECT_FALSE(button->isSelected());
  EXPECT_EQ(ombrix::tabBarPageScript(Value(u"bar1"), 2), u"onHoribarTapped('bar1', 2)");
  bar->setTabBarDelegate(nullptr);
}

// An id a page chose goes into script under the one escaping rule, whatever the caller: a
// quote in it cannot end the literal and run the rest as script.
TEST_F(PTabBarTest, PageChosenIdsAreEscapedInEveryScriptCall) {
  const Value hostile(u"x');steal('\\\n");
  const platform::String escaped = u"x\\');steal(\\'\\\\";
  EXPECT_EQ(ombrix::OmbrixWidget::newEscapedIdForJS(hostile), escaped);
  EXPECT_EQ(ombrix::OmbrixWidget::newEscapedIdForJS(Value(7)), u"7");
  EXPECT_EQ(ombrix::OmbrixWidget::newEscapedIdForJS(Value()), u"");
  EXPECT_EQ(ombrix::tabBarPageScript(hostile, 2), u"onHoribarTapped('" + escaped + u"', 2)");
  EXPECT_EQ(ombrix::inputViewPageScript(Value(platform::Dictionary()), hostile, u"t", false),
            u"onInputView('" + escaped + u"', 't')");
  auto alert = std::make_shared<ombrix::PSimpleAlertView>();
  alert->setAlertId(hostile);
  EXPECT_EQ(ombrix::PageAlertDelegate::scriptForButton(*alert, 0),
            u"onAlertViewButtonTapped('" + escaped + u"', 0)");
}

TEST_F(PTabBarTest, ArrowsScrollOneTabAndIgnorePressesWhileScrolling) {
  auto bar = std::make_shared<PTabBar>();
  bar->refreshWithCtx(sixLetterTabs(10), std::nullopt);
  bar->rightArrow().sendActionsForControlEvents(platform::ControlEvents::TouchDown);
  // Tab 4 (244..304) passes 320 - 22: shown with an arrow's width to spare.
  EXPECT_EQ(bar->scrollView().contentOffset().x, 6);
  EXPECT_TRUE(bar->isScrolling());
  bar->rightClicked();
  bar->leftClicked();
  EXPECT_EQ(bar->scrollView().contentOffset().x, 6);
  env.advance(0.3);
  EXPECT_FALSE(bar->isScrolling());
  bar->leftClicked();  // back to the first tab
  EXPECT_EQ(bar->scrollView().contentOffset().x, 0);
  env.advance(0.3);
  // An arrow press with nowhere to go leaves the arrows free.
  bar->leftClicked();
  EXPECT_FALSE(bar->isScrolling());
}

TEST_F(PTabBarTest, IconsComeThroughTheFetcherAndFailuresAreHandledOnTheMainThread) {
  uikittest::ScopedFakeKitFetcher fetcher;
  fetcher->cached[u"http://pages.test/i/cached.png"] = uikittest::pngOfSize(12, 12);
  auto bar = std::make_shared<PTabBar>();
  const auto base = platform::URL::parse(u"http://pages.test/i/page.html");
  bar->refreshWithCtx(tabsCtx({tab(u"one", 0, u"a.png"), tab(u"two", 0, u"cached.png"),
                               tab(u"three"), tab(u"four", 0, u"b.png")}),
                      base);
  ASSERT_EQ(fetcher->asked.size(), 3u);
  EXPECT_EQ(fetcher->asked[0].address, u"http://pages.test/i/a.png");
  EXPECT_EQ(fetcher->asked[0].route, ombrix::KitFetcher::Route::kServerConnection);
  ASSERT_EQ(fetcher->pending.size(), 2u);
  const auto& requests = bar->iconRequests();
  EXPECT_EQ(requests[0], fetcher->pending[0]);
  EXPECT_EQ(requests[1], nullptr);
  EXPECT_EQ(requests[2], nullptr);
  ASSERT_TRUE(bar->tabButtons()[1]->image());
  EXPECT_EQ(bar->tabButtons()[1]->image()->size(), (platform::Size{12, 12}));
  ASSERT_TRUE(bar->tabButtons()[0]->image());  // the placeholder (16 x 16) meanwhile
  const platform::Size placeholder{16, 16};
  EXPECT_EQ(bar->tabButtons()[0]->image()->size(), placeholder);

  uikittest::FakeKitFetcher::finish(fetcher->pending[0], uikittest::pngOfSize(20, 20));
  std::thread([p = fetcher->pending[1]] { uikittest::FakeKitFetcher::fail(p); }).join();
  EXPECT_EQ(bar->iconRequests()[3], fetcher->pending[1]);  // untouched off the main thread
  env.runUntilIdle();
  EXPECT_EQ(bar->tabButtons()[0]->image()->size(), (platform::Size{20, 20}));
  EXPECT_EQ(bar->iconRequests()[0], nullptr);
  EXPECT_EQ(bar->iconRequests()[3], nullptr);
  ASSERT_TRUE(bar->tabButtons()[3]->image());
  EXPECT_EQ(bar->tabButtons()[3]->image()->size(), placeholder);

  // A refresh withdraws what is pending; a late answer changes nothing.
  bar->refreshWithCtx(tabsCtx({tab(u"x", 0, u"c.png")}), base);
  auto late = fetcher->pending.back();
  bar->refreshWithCtx(tabsCtx({tab(u"y")}), base);
  ASSERT_EQ(fetcher->cancelled.size(), 1u);
  EXPECT_EQ(fetcher->cancelled[0], late);
  uikittest::FakeKitFetcher::finish(late, uikittest::pngOfSize(20, 20));
  env.runUntilIdle();
  EXPECT_EQ(bar->tabButtons()[0]->image(), nullptr);

  auto window = uikittest::screen(320, 60);
  bar->refreshWithCtx(tabsCtx({tab(u"Home", 1), tab(u"Games"), tab(u"Friends")}), base);
  window->addSubview(bar);
  testsupport::saveRenderForInspection(*window, "tab_bar");
  auto image = testsupport::renderView(*window);
  const platform::RGBA selected = image->pixelAt(3, 5), plain = image->pixelAt(50, 5);
  EXPECT_GT(selected.r, 200);  // the lit tab's warm background
  EXPECT_LT(selected.b, 200);
  EXPECT_GT(plain.b, 200);  // a plain tab's light grey
  EXPECT_TRUE(testsupport::pixelIs(*image, 300, 30, image->pixelAt(300, 5), 30));
}

}  // namespace
