// The rounded box: where it goes in the view, which paths it fills and strokes, and what it
// paints.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gfx/GraphicsContext.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/WidgetFunctions.h"

namespace {

using ombrix::PRoundedCornerView;
using platform::Color;
using platform::PathOp;
using platform::Rect;
using platform::RGBA;
using platform::Size;
using testsupport::pixelIs;

using PRoundedCornerViewTest = uikittest::WidgetTest;

// With no content size, the box is the view's bounds less the whole part of each shadow offset on
// both sides, whatever its sign: 100 wide with an offset of 3 leaves 100 - 2 x 3 = 94. With a
// content size, the box is centred and the offset no longer affects it. One non-zero side is
// enough to count as a content size, as the last case shows with its zero height.
TEST_F(PRoundedCornerViewTest, BoxLeavesRoomForTheShadowOrTakesTheContentSize) {
  struct Case {
    Size frameSize, shadowOffset, contentSize;
    Rect box;
  };
  const Case cases[] = {
      {{100, 60}, {0, 0}, {0, 0}, Rect(0, 0, 100, 60)},
      {{100, 60}, {3, -4.7f}, {0, 0}, Rect(3, 4, 94, 52)},  // offsets cut to whole points
      {{100, 60}, {-2.5f, 0}, {0, 0}, Rect(2, 0, 96, 60)},
      {{101, 61}, {1, 1}, {0, 0}, Rect(1, 1, 99, 59)},
      {{100, 60}, {3, 3}, {41, 21}, Rect(30, 20, 41, 21)},  // 29.5 and 19.5, rounded up
      {{100, 60}, {0, 0}, {50, 0}, Rect(25, 30, 50, 0)},
  };
  for (const Case& c : cases) {
    // The frame starts at (7, 9) so that a box worked out in the parent's coordinates would miss
    // the expected origin.
    PRoundedCornerView view(Rect(7, 9, c.frameSize.width, c.frameSize.height));
    view.setShadowOffset(c.shadowOffset);
    view.setContentSize(c.contentSize);
    EXPECT_EQ(view.boxRect(), c.box) << c.frameSize.width << " x " << c.frameSize.height;
  }
}

TEST_F(PRoundedCornerViewTest, FillsInsideTheBorderAndStrokesOnIt) {
  PRoundedCornerView view(Rect(0, 0, 100, 60));
  view.setShadowOffset({3, 4});
  view.setFillColor(Color::red());
  view.setBorderColor(Color::blue());
  view.setBorderSize(2);
  view.setRadius(6);

  auto context = platform::BitmapContext::create(100, 60);
  context->setRecordsPath(true);
  view.drawRect(*context, view.bounds());

  // The expected paths are added to a second recording context, so the comparison also pins their
  // order: fill first, then border. Both use the radius of 6 unchanged, although their rectangles
  // differ.
  auto expected = platform::BitmapContext::create(100, 60);
  expected->setRecordsPath(true);
  ombrix::CGContextAddRoundedRect(*expected, Rect(5, 6, 90, 48), 6);  // box (3, 4, 94, 52) less 2
  ombrix::CGContextAddRoundedRect(*expected, Rect(4, 5, 92, 50), 6);  // less half the border
  EXPECT_EQ(context->recordedPath(), expected->recordedPath());
  // The second context has had no drawRect, so equal depths mean that drawRect restored every
  // graphics state it saved.
  EXPECT_EQ(context->gStateDepth(), expected->gStateDepth());

  // No fill colour and a thin border: nothing is drawn at all.
  PRoundedCornerView empty(Rect(0, 0, 100, 60));
  empty.setBorderSize(0.5f);
  // The context is used again, so the first view's paths have to go before emptiness can mean
  // anything.
  context->clearRecordedPath();
  empty.drawRect(*context, empty.bounds());
  EXPECT_TRUE(context->recordedPath().empty());
}

TEST_F(PRoundedCornerViewTest, RendersFillBorderAndShadowInsideItsBox) {
  auto view = std::make_shared<PRoundedCornerView>(Rect(0, 0, 100, 60));
  view->setFillColor(Color::red());
  view->setBorderColor(Color::blue());
  view->setBorderSize(2);
  view->setRadius(8);
  view->setShadowOffset({4, 4});
  view->setShadowColor(Color::black());
  view->setShadow(true);
  ASSERT_EQ(view->boxRect(), Rect(4, 4, 92, 52));

  const auto image = testsupport::renderView(*view);
  testsupport::saveRenderForInspection(*view, "PRoundedCornerView");
  ASSERT_TRUE(image);
  // The samples follow from the sums. The fill ends at x 94 and y 54, so its shadow ends at 98 and
  // 58, while the box ends at 96 and 56. That leaves x 97 and y 57 in the shadow alone, and x 98
  // already clear. Point (4, 4) is inside the box's rectangle but cut off by the corner radius of
  // 8.
  const RGBA red{255, 0, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255}, clear{0, 0, 0, 0};
  EXPECT_TRUE(pixelIs(*image, 50, 30, red));
  EXPECT_TRUE(pixelIs(*image, 5, 30, blue));  // the border, on the box's left edge
  // The fill (6, 6, 88, 48) casts its shadow 4 points right and down, past the border.
  EXPECT_TRUE(pixelIs(*image, 97, 30, black));
  EXPECT_TRUE(pixelIs(*image, 50, 57, black));
  for (const auto& [x, y] : {std::pair{1, 1}, {50, 1}, {1, 30}, {4, 4}, {99, 1}, {1, 59}, {98, 30}})
    EXPECT_TRUE(pixelIs(*image, x, y, clear)) << x << ", " << y;
}

}  // namespace
