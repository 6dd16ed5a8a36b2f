// The sub-tab strip: button frames from the titles, the selected (disabled) button, taps, and
// the end marks that follow the scrolling.
#include "tests/support/TestPrelude.h"

#include "platform/ui/TabStrip.h"

#include <gtest/gtest.h>

#include "platform/gfx/TextMeasurer.h"
#include "tests/support/UiTestEnvironment.h"

namespace platform {
namespace {

// Builds one strip whose buttons all fit and one that has to scroll, because the end marks only
// matter in the second.
TEST(TabStripTest, ButtonsMarksAndSelection) {
  testsupport::UiTestEnvironment ui;
  TabStripStyle style;
  style.font = Font::boldSystemFont(12);
  std::vector<Button*> tapped;
  const std::vector<String> titles = {u"All", u"Games", u"Music"};
  TabStrip strip(titles, 1, style, [&](Button& button) { tapped.push_back(&button); });
  ASSERT_EQ(strip.buttons().size(), 3u);
  float x = 10;
  for (size_t i = 0; i < titles.size(); ++i) {
    // Each button is its title's width plus 20, with 5 points between buttons and 10 before the
    // first.
    const float width = 20 + sizeWithFont(titles[i], *style.font).width;
    EXPECT_EQ(strip.buttons()[i]->frame(), Rect(x, 5, width, 30));
    x += width + 5;
  }
  // x already includes the gap after the last button, so the content ends 15 points past it.
  EXPECT_EQ(strip.tabsContainer().contentSize().width, x + 10);
  EXPECT_EQ(strip.selectedButton(), strip.buttons()[1].get());
  EXPECT_FALSE(strip.buttons()[1]->isEnabled());
  EXPECT_TRUE(strip.leftScrollOverlay().isHidden());
  EXPECT_TRUE(strip.rightScrollOverlay().isHidden());  // everything fits

  strip.buttons()[2]->sendActionsForControlEvents(ControlEvents::TouchUpInside);
  EXPECT_EQ(tapped, std::vector<Button*>{strip.buttons()[2].get()});
  // Selection moves by this call: the old button is enabled again and the new one disabled.
  strip.select(*strip.buttons()[2]);
  EXPECT_TRUE(strip.buttons()[1]->isEnabled());
  EXPECT_FALSE(strip.buttons()[2]->isEnabled());

  // Twelve buttons take 12 x 25 + 20 = 320 points before any text, so the content must be wider
  // than the 320 points on show.
  std::vector<String> many(12, u"Category");
  TabStrip wide(many, 0, style, nullptr);
  EXPECT_FALSE(wide.rightScrollOverlay().isHidden());
  wide.tabsContainer().setContentOffset(Point{40, 0});
  EXPECT_FALSE(wide.leftScrollOverlay().isHidden());
  // The furthest offset: nothing is left beyond the right edge.
  const float end = wide.tabsContainer().contentSize().width - 320;
  wide.tabsContainer().setContentOffset(Point{end, 0});
  EXPECT_TRUE(wide.rightScrollOverlay().isHidden());
  wide.tabsContainer().setContentOffset(Point{0, 0});
  EXPECT_TRUE(wide.leftScrollOverlay().isHidden());
  EXPECT_FALSE(wide.rightScrollOverlay().isHidden());
}

}  // namespace
}  // namespace platform
