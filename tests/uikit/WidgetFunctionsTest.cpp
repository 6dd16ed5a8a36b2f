// The free functions of the widget kit: rounding geometry, measuring with the fixed-width
// measurer, alignment, lookups by class name, rounded-corner paths, bits and URLs.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/gfx/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/WidgetFunctions.h"

namespace {

using namespace ombrix;
using platform::Font;
using platform::PathOp;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::View;

using WidgetFunctionsTest = uikittest::WidgetTest;

// Rounding goes towards positive infinity, so -2.5 becomes -2 and not -3. Offsets are added before
// rounding: moving x = 1 by 0.5 gives 1.5, then 2, and resizing 10 by -0.3 gives 9.7, then 10.
// Moving a rectangle rounds its size as well.
TEST(WidgetGeometryTest, EveryValueIsRoundedUp) {
  struct Case {
    const char* what;
    Rect got, want;
  };
  const Case cases[] = {
      {"make", widgetRectMake(0.2f, 1.5f, 10.01f, -2.5f), Rect(1, 2, 11, -2)},
      {"make whole", widgetRectMake(3, 4, 5, 6), Rect(3, 4, 5, 6)},
      {"make with size", widgetRectMakeWithSize(1.2f, 0, Size{3.5f, 3.5f}), Rect(2, 0, 4, 4)},
      {"move to", widgetRectMoveTo(Rect(0.5f, 0.5f, 3.2f, 4), Point{1.1f, 2}), Rect(2, 2, 4, 4)},
      {"move", widgetRectMove(Rect(1, 1, 10, 10), 0.5f, -0.5f), Rect(2, 1, 10, 10)},
      {"resize", widgetRectResize(Rect(0, 0, 10, 10), 0.3f, -0.3f), Rect(0, 0, 11, 10)},
      {"main frame", widgetGetMainFrame(), Rect(0, 0, 320, 368)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Rounding -0.5 up gives zero. std::ceil would return negative zero here, which compares equal
  // to 0.
  EXPECT_EQ(widgetPointMake(-0.5f, 0.5f), (Point{0, 1}));
  EXPECT_EQ(widgetSizeMake(0.01f, 7), (Size{1, 7}));
  // The margin counts on both sides: 10.2 + 2 * 2 = 14.2, rounded up to 15, and 5 + 2 * 0.5 = 6.
  EXPECT_EQ(widgetSizeWithMargin(Size{10.2f, 5}, 2, 0.5f), (Size{15, 6}));
}

// With the fixed measurer a character is half the font size wide and a line 1.2 sizes high.
TEST_F(WidgetFunctionsTest, LabelAndButtonSizes) {
  struct LabelCase {
    const char16_t* text;
    float fontSize;  // 0: the label's default font (system 17)
    int32_t maxWidth;
    Size want;
  };
  const LabelCase labels[] = {
      {u"", 10, 100, {0, 0}},
      {u"abcd", 10, 100, {20, 12}},
      {u"aaaa bbbb", 10, 100, {45, 12}},
      {u"aaaa bbbb", 10, 30, {20, 24}},  // wrapped at the word
      {u"abc", 0, 100, {26, 21}},        // 25.5 x 20.4, rounded up
  };
  for (const LabelCase& c : labels) {
    SCOPED_TRACE(platform::toUtf8(c.text));
    platform::Label label;
    label.setText(c.text);
    // Size 0 leaves the font unset, so that row measures with the label's own default.
    if (c.fontSize > 0) label.setFont(Font::fontWithName(u"Helvetica", c.fontSize));
    EXPECT_EQ(widgetGetLabelSize(label, c.maxWidth), c.want);
  }

  struct ButtonCase {
    const char16_t* title;
    Size image;  // zero: none
    Size want;
  };
  // The title is padded by 21 across and 10 down. An image adds its width less 3 but no height:
  // the 20 high picture without a title still gives a height of 10. The title's height of 14.4 is
  // rounded up to 15.
  const ButtonCase buttons[] = {
      {u"", {}, {21, 10}},
      {u"OK", {}, {12 + 21, 15 + 10}},             // 12 x 14.4 in Helvetica-Bold 12
      {u"OK", {20, 20}, {12 + 17 + 21, 15 + 10}},  // the image's width less 3
      {u"", {20, 20}, {17 + 21, 10}},
  };
  for (const ButtonCase& c : buttons) {
    SCOPED_TRACE(platform::toUtf8(c.title));
    platform::Button button;
    button.setFont(Font::fontWithName(u"Helvetica-Bold", 12));
    button.setTitle(c.title);
    if (c.image.width > 0)
      button.setImage(platform::Image::create(int(c.image.width), int(c.image.height)));
    EXPECT_EQ(widgetGetButtonSize(button, 200), c.want);
  }
  // Only the normal state's title counts.
  platform::Button button;
  // With a title for the highlighted state only, the result is the bare padding, as for an empty
  // title.
  button.setTitle(u"Pressed", platform::ControlState::Highlighted);
  EXPECT_EQ(widgetGetButtonSize(button, 200), (Size{21, 10}));
}

TEST_F(WidgetFunctionsTest, FrameCeilAndAlignment) {
  auto root = std::make_shared<View>(Rect(0.5f, 0.5f, 10.2f, 10.2f));
  auto child = std::make_shared<View>(Rect(0.1f, 0.9f, 2.5f, 2));
  auto grandchild = std::make_shared<View>(Rect(1.5f, 1.5f, 1.5f, 1.5f));
  root->addSubview(child);
  child->addSubview(grandchild);

  // Without the flag only the view's own frame is rounded, and the child keeps its fractions.
  widgetViewFrameCeil(*root, false);
  EXPECT_EQ(root->frame(), Rect(1, 1, 11, 11));
  EXPECT_EQ(child->frame(), Rect(0.1f, 0.9f, 2.5f, 2));
  // With the flag the rounding goes down through all levels, so the grandchild changes too. The
  // root is already whole and stays as it is.
  widgetViewFrameCeil(*root, true);
  EXPECT_EQ(child->frame(), Rect(1, 1, 3, 2));
  EXPECT_EQ(grandchild->frame(), Rect(2, 2, 2, 2));

  // The odd size of 41 leaves half a point when an even-sized child is centred, which brings the
  // rounding into play.
  auto bar = std::make_shared<View>(Rect(0, 0, 41, 41));
  auto a = std::make_shared<View>(Rect(3, 0, 10, 10));
  auto b = std::make_shared<View>(Rect(30, 5, 6, 6));
  bar->addSubview(a);
  bar->addSubview(b);
  widgetAlignSubviewsVertical(*bar);
  EXPECT_EQ(a->frame(), Rect(3, 16, 10, 10));  // centre y 20.5 -> top 15.5, rounded up
  EXPECT_EQ(b->frame(), Rect(30, 18, 6, 6));   // top 17.5
  // Only x changes now; the y values from the vertical pass stay. Each child is centred on its
  // own, not as part of a row, so the two end up overlapping: (41 - 10) / 2 = 15.5 gives 16, and
  // (41 - 6) / 2 = 17.5 gives 18.
  widgetAlignSubviewsHorizontal(*bar);
  EXPECT_EQ(a->frame(), Rect(16, 16, 10, 10));
  EXPECT_EQ(b->frame(), Rect(18, 18, 6, 6));
}

// The tree is built so that other search orders give other answers. A search by levels would find
// Label 4 before 3 and ImageView 6 before 5. The root is a Label itself, so tag 0 would show that
// it had been tested.
TEST_F(WidgetFunctionsTest, FindSubViewSearchesEachChildsTreeBeforeItsNextSibling) {
  auto tagged = [](std::shared_ptr<View> v, int32_t tag) {
    v->setTag(tag);
    return v;
  };
  //  root (Label)
  //  ├─ 1 View ─ 2 ScrollView ─ 3 Label
  //  ├─ 4 Label ─ 5 ImageView
  //  └─ 6 ImageView
  auto root = tagged(std::make_shared<platform::Label>(), 0);
  auto v1 = tagged(std::make_shared<View>(), 1);
  auto v2 = tagged(std::make_shared<platform::ScrollView>(), 2);
  auto v3 = tagged(std::make_shared<platform::Label>(), 3);
  auto v4 = tagged(std::make_shared<platform::Label>(), 4);
  auto v5 = tagged(std::make_shared<platform::ImageView>(), 5);
  auto v6 = tagged(std::make_shared<platform::ImageView>(), 6);
  // The order in which subviews are added is the order in which siblings are searched, so 1 must
  // come before 4, and 4 before 6.
  root->addSubview(v1);
  v1->addSubview(v2);
  v2->addSubview(v3);
  root->addSubview(v4);
  v4->addSubview(v5);
  root->addSubview(v6);

  struct Case {
    const char16_t* className;
    int32_t tag;  // -1: none found
  };
  const Case cases[] = {{u"View", 1},      {u"ScrollView", 2}, {u"Label", 3},
                        {u"ImageView", 5}, {u"Button", -1},    {u"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::toUtf8(c.className));
    const auto found = widgetFindSubView(*root, c.className);
    // Checks both directions at once: a view where none is wanted fails just as a missing one
    // does.
    ASSERT_EQ(found != nullptr, c.tag >= 0);
    if (found) {
      EXPECT_EQ(found->tag(), c.tag);
    }
  }
  // The view itself is not a candidate; a child is tested before its own subviews.
  EXPECT_EQ(widgetFindSubView(*v3, u"Label"), nullptr);
  // View 4 is now the starting point, so the search stays inside its subtree and cannot reach 6.
  EXPECT_EQ(widgetFindSubView(*v4, u"ImageView"), v5);
}

// Builds the rounded path in a scratch context and returns the operations instead of pixels, so
// the tests can compare the exact order and coordinates.
std::vector<PathOp> recordPath(const Rect& rect, float radius, int32_t mask) {
  auto context = platform::BitmapContext::create(200, 100);
  // Recording is switched on before the path is built, so that the list holds it from its first
  // operation.
  context->setRecordsPath(true);
  CGContextAddRoundedCorners(*context, rect, radius, mask);
  return context->recordedPath();
}

TEST(WidgetRoundedCornerTest, PathsForCornerMasks) {
  // The edges lie at x = 10 and 110 and y = 20 and 70. With radius 8 the straight parts therefore
  // end at x = 18 and 102 and at y = 28 and 62.
  const Rect rect(10, 20, 100, 50);
  const std::vector<PathOp> all = {
      PathOp::beginPath(),
      PathOp::moveTo(10, 28),
      PathOp::arcToPoint(10, 20, 18, 20, 8),
      PathOp::lineTo(102, 20),
      PathOp::arcToPoint(110, 20, 110, 28, 8),
      PathOp::lineTo(110, 62),
      PathOp::arcToPoint(110, 70, 102, 70, 8),
      PathOp::lineTo(18, 70),
      PathOp::arcToPoint(10, 70, 10, 62, 8),
      PathOp::lineTo(10, 28),
      PathOp::close(),
  };
  // 15 = 1 + 2 + 4 + 8 sets the bits of all four corners. CGContextAddRoundedRect, which takes no
  // mask, must give the same operations.
  EXPECT_EQ(recordPath(rect, 8, 15), all);
  auto context = platform::BitmapContext::create(200, 100);
  context->setRecordsPath(true);
  CGContextAddRoundedRect(*context, rect, 8);
  EXPECT_EQ(context->recordedPath(), all);

  // 5: top left and bottom right rounded; the other two corners are square.
  const std::vector<PathOp> five = {
      PathOp::beginPath(),
      PathOp::moveTo(10, 28),
      PathOp::arcToPoint(10, 20, 18, 20, 8),
      PathOp::lineTo(102, 20),
      PathOp::lineTo(110, 20),
      PathOp::lineTo(110, 28),
      PathOp::lineTo(110, 62),
      PathOp::arcToPoint(110, 70, 102, 70, 8),
      PathOp::lineTo(18, 70),
      PathOp::lineTo(10, 70),
      PathOp::lineTo(10, 62),
      PathOp::lineTo(10, 28),
      PathOp::close(),
  };
  // 5 = 1 + 4 picks two opposite corners. A square corner is drawn as two lines through the corner
  // point, ending where its arc would have ended, so the following operations are the same for
  // every mask.
  EXPECT_EQ(recordPath(rect, 8, 5), five);
}

TEST(WidgetRoundedCornerTest, FilledShapeIsRoundedOnlyAtMaskedCorners) {
  auto context = platform::BitmapContext::create(200, 100);
  context->setFillColor(platform::Color::rgb(0, 0, 1));
  // The rectangle covers the pixels 10 to 109 across and 20 to 69 down. The corner pixel's inner
  // edge is 7 * 1.41 = 9.9 from the arc's centre, more than the radius of 8, so the pixel stays
  // fully clear even with smoothed edges.
  CGContextAddRoundedCorners(*context, Rect(10, 20, 100, 50), 8, 5);
  context->fillPath();
  const auto image = context->makeImage();
  const platform::RGBA blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  EXPECT_TRUE(testsupport::pixelIs(*image, 10, 20, clear));   // top left: rounded
  EXPECT_TRUE(testsupport::pixelIs(*image, 109, 69, clear));  // bottom right: rounded
  EXPECT_TRUE(testsupport::pixelIs(*image, 109, 20, blue));   // top right: square
  EXPECT_TRUE(testsupport::pixelIs(*image, 10, 69, blue));    // bottom left: square
  EXPECT_TRUE(testsupport::pixelIs(*image, 60, 45, blue));
}

TEST(WidgetBitsTest, TestBit) {
  struct Case {
    int32_t value, bit;
    bool set;
  };
  // 5 is binary 101, so bits 0 and 2 are set. Bit 31 is the sign bit. Positions outside 0 to 31
  // give false even for -1, which has every bit set; they have to be ruled out before shifting,
  // since C++ leaves such shifts undefined.
  const Case cases[] = {
      {5, 0, true},        {5, 1, false},       {5, 2, true},         {0, 0, false},
      {-1, 31, true},      {INT_MIN, 31, true}, {INT_MAX, 31, false}, {INT_MAX, 30, true},
      {-1, 32, false},     {-1, 33, false},     {-1, 1000, false},    {-1, -1, false},
      {1 << 20, 20, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_bit(c.value, c.bit), c.set) << c.value << " bit " << c.bit;
}

TEST(WidgetURLTest, URLsCompareByAbsoluteText) {
  const auto a = platform::URL::parse(u"http://example.com/a?x=1");
  const auto same = platform::URL::parse(u"http://example.com/a?x=1");
  const auto other = platform::URL::parse(u"http://example.com/a?x=2");
  const auto base = platform::URL::parse(u"http://example.com/dir/");
  const auto resolved = platform::URL::resolve(u"../a?x=1", *base);
  EXPECT_TRUE(isURLEqual(*a, *same));
  EXPECT_TRUE(isURLEqual(*a, *resolved));
  EXPECT_FALSE(isURLEqual(*a, *other));
  // A null URL equals nothing, not even another null.
  EXPECT_FALSE(isURLEqual(&*a, nullptr));
  EXPECT_FALSE(isURLEqual(nullptr, nullptr));
}

}  // namespace
