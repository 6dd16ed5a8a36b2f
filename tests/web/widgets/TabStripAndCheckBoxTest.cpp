// The tab strip and the check box.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/web/widgets/WidgetFixture.h"
#include "web/widgets/OmbrixCheckBox.h"
#include "web/widgets/OmbrixTabBarView.h"

namespace widgettest {
namespace {

using ombrix::OmbrixCheckBox;
using ombrix::OmbrixTabBarView;
using platform::Rect;

// The new index is not passed to the callback but read from the bar, so a recorded pair also
// proves that the bar had already switched when it reported.
class RecordingTabDelegate : public ombrix::OmbrixTabBarViewDelegate {
 public:
  void tabSelectedOldIndex(OmbrixTabBarView& bar, int32_t oldIndex) override {
    calls.emplace_back(bar.activeIndex(), oldIndex);
  }
  std::vector<std::pair<int32_t, int32_t>> calls;  // (new, old)
};

using TabStripTest = WidgetFixture;

// The width is divided by the count and rounded up to whole points: 320 / 3 = 106.67 gives 107,
// 100 / 7 = 14.29 gives 15, and 320 / 2 is exactly 160. Rounding up leaves no gap at the right,
// but the tabs may run past the edge: seven of 15 take 105 points in 100.
TEST_F(TabStripTest, TabsShareTheWidthRoundedUp) {
  struct Case {
    float width;
    int count;
    float tabWidth;
  };
  for (const Case& c : {Case{320, 3, 107}, Case{320, 2, 160}, Case{100, 7, 15}}) {
    std::vector<platform::String> titles(static_cast<size_t>(c.count), u"T");
    auto bar = OmbrixTabBarView::create(Rect(0, 0, c.width, 40), titles);
    ASSERT_EQ(bar->tabViews().size(), static_cast<size_t>(c.count));
    float x = 0;
    // Each tab must begin exactly where the one before it ended, so x grows by the rounded width
    // and not by the exact share.
    for (const auto& tab : bar->tabViews()) {
      EXPECT_EQ(tab->frame(), Rect(x, 0, c.tabWidth, 40)) << c.width << "/" << c.count;
      x += c.tabWidth;
    }
    // The first tab is active from creation, without any tap.
    EXPECT_TRUE(bar->tabViews()[0]->isActive());
    EXPECT_FALSE(bar->tabViews()[1]->isActive());
  }
  // The last of three tabs in 320 points reaches one point past the edge.
  auto bar = OmbrixTabBarView::create(Rect(0, 0, 320, 40), {u"a", u"b", u"c"});
  EXPECT_EQ(bar->tabViews()[2]->frame().maxX(), 321);
  // No titles: no tabs, nothing divides by zero.
  EXPECT_TRUE(OmbrixTabBarView::create(Rect(0, 0, 320, 40), {})->tabViews().empty());
}

TEST_F(TabStripTest, TappingAnotherTabReportsTheOldIndexOnly) {
  auto bar = OmbrixTabBarView::create(Rect(0, 0, 320, 40), {u"Members", u"Invite", u"Ban"});
  RecordingTabDelegate delegate;
  bar->setDelegate(&delegate);
  bar->tabViews()[0]->simulateTap();  // the active tab: nothing
  EXPECT_TRUE(delegate.calls.empty());
  bar->tabViews()[2]->simulateTap();
  bar->tabViews()[1]->simulateTap();
  // The old index of the second report is 2, the tab chosen by the first, so the bar has to update
  // its index on every switch. The tap on the active tab adds no entry.
  EXPECT_EQ(delegate.calls, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 2}}));
  EXPECT_EQ(bar->activeIndex(), 1);
  EXPECT_FALSE(bar->tabViews()[2]->isActive());
  EXPECT_TRUE(bar->tabViews()[1]->isActive());
}

TEST_F(TabStripTest, RendersTheActiveTabRoundedWithItsLine) {
  // Two tabs in 300 points are 150 wide each, so x 75 is the middle of the active tab and x 225
  // the middle of the other.
  auto bar = OmbrixTabBarView::create(Rect(0, 0, 300, 40), {u"One", u"Two"});
  auto image = testsupport::renderView(*bar);
  testsupport::saveRenderForInspection(*bar, "tab_strip");
  ASSERT_TRUE(image);
  const platform::RGBA activeFill{0xef, 0xed, 0xe7, 255};
  EXPECT_TRUE(testsupport::pixelIs(*image, 75, 3, activeFill));    // top middle of the active tab
  EXPECT_FALSE(testsupport::pixelIs(*image, 1, 1, activeFill));    // rounded corner
  EXPECT_FALSE(testsupport::pixelIs(*image, 225, 3, activeFill));  // inactive tab
  // The line: 3 points, 5 below the text (the fixed measurer: 14-point text is 17 high).
  const int textTop = static_cast<int>(std::ceil((40 - 17) / 2.0));
  // The text is centred and rounded up: (40 - 17) / 2 = 11.5 becomes 12. It ends at 12 + 17 = 29,
  // and 5 further down, at 34, is the first row of the line.
  EXPECT_TRUE(testsupport::pixelIs(*image, 75, textTop + 17 + 5, {0x8f, 0xb4, 0x00, 255}));
}

using CheckBoxTest = WidgetFixture;

TEST_F(CheckBoxTest, EveryChangeOfSelectionSendsValueChanged) {
  auto shared = std::make_shared<OmbrixCheckBox>(Rect(0, 0, 24, 24), std::nullopt,
                                                 OmbrixCheckBox::kStyleGreen);
  OmbrixCheckBox& box = *shared;
  int changes = 0;
  // Counts events and not taps, so changes made from code are included. The three are the first
  // tap, the first setSelected(false) and the last tap.
  box.addAction([&](platform::Control&) { ++changes; }, platform::ControlEvents::ValueChanged);
  box.simulateTap();
  EXPECT_TRUE(box.isSelected());
  box.setSelected(false);  // from code, too
  box.setSelected(false);  // no change, no event
  box.simulateTap();
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(box.isSelected());
  // The box only carries this value for its owner and hands it back as it was given.
  box.setData(platform::Value(42));
  EXPECT_EQ(box.data(), platform::Value(42));
}

TEST_F(CheckBoxTest, SwitchStyleChangesTheMarkOnlyWhenTheStyleChanges) {
  OmbrixCheckBox box(Rect(0, 0, 24, 24), std::nullopt, OmbrixCheckBox::kStyleGreen);
  box.setSelected(true);
  const auto green = box.markImage();
  // Taken before the switch to the same style, so any redraw requested by that call would show up
  // as a higher count.
  const uint64_t redraws = box.displayRequestCount();
  // Setting the style already in force must neither make a new mark nor ask for a redraw.
  box.switchStyle(OmbrixCheckBox::kStyleGreen);
  EXPECT_EQ(box.markImage(), green);
  EXPECT_EQ(box.displayRequestCount(), redraws);
  box.switchStyle(7);  // any style but 0 is red
  EXPECT_NE(box.markImage(), green);
  EXPECT_GT(box.displayRequestCount(), redraws);
  auto image = testsupport::renderView(box);
  ASSERT_TRUE(image);
  EXPECT_TRUE(testsupport::pixelIs(*image, 8, 14, {210, 40, 40, 255}, 4));  // on the tick
}

TEST_F(CheckBoxTest, RendersBoxMarkAndTint) {
  OmbrixCheckBox plain(Rect(0, 0, 24, 24), std::nullopt, OmbrixCheckBox::kStyleGreen);
  // The same box is drawn before and after selection, so the mark is the only thing that differs
  // between the two pictures.
  auto off = testsupport::renderView(plain);
  plain.setSelected(true);
  auto on = testsupport::renderView(plain);
  testsupport::saveRenderForInspection(plain, "check_box");
  OmbrixCheckBox tinted(Rect(0, 0, 24, 24), platform::Color::blue(), OmbrixCheckBox::kStyleGreen);
  tinted.setSelected(true);
  auto blue = testsupport::renderView(tinted);
  // All three pictures are dereferenced below, so the test has to stop here if one could not be
  // drawn.
  ASSERT_TRUE(off && on && blue);
  EXPECT_TRUE(testsupport::pixelIs(*off, 8, 14, {255, 255, 255, 255}));  // empty box
  EXPECT_TRUE(testsupport::pixelIs(*off, 0, 12, {120, 120, 120, 255}));  // its border
  EXPECT_TRUE(testsupport::pixelIs(*on, 8, 14, {40, 170, 60, 255}, 4));
  // The check compares channels because the blended shade is not fixed here. The untinted tick is
  // {40, 170, 60} with green above blue, so blue above green can only come from the tint.
  const platform::RGBA tick = blue->pixelAt(8, 14);
  EXPECT_GT(tick.b, tick.g);  // the colour blend takes the tint's hue
  EXPECT_TRUE(testsupport::pixelIs(*blue, 3, 3, {255, 255, 255, 255}));  // box untouched
}

}  // namespace
}  // namespace widgettest
