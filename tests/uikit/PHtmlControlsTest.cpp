// The HTML-subset view's controls: taps, hit areas, images by name and what they draw.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Window.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PHtmlControls.h"

namespace {

using ombrix::htmlImageNamed;
using ombrix::PCheckboxView;
using ombrix::PHrView;
using ombrix::PImageLinkView;
using ombrix::PLinkView;
using ombrix::PRadioButtonView;
using platform::Color;
using platform::PathOp;
using platform::Point;
using platform::Rect;
using testsupport::pixelIs;

// Checks the HTML view's controls from outside, by the view a tap lands on, the image a control
// shows, the path it strokes and the pixels it leaves. The toggle and link tests add controls to
// the shared 320 by 480 window, shown by the constructor before each test body, and tap in window
// coordinates. The rule test needs no window and calls drawRect on a bitmap that records path
// steps. The colour test renders a separate page and samples single pixels.
class PHtmlControlsTest : public uikittest::WidgetTest {
 protected:
  PHtmlControlsTest() { window->makeKeyAndVisible(); }
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
};

TEST_F(PHtmlControlsTest, ImagesByPlainFileNameOnly) {
  // An assertion that stops the test: if both lookups failed, the comparison below would pass on
  // two nulls.
  ASSERT_NE(htmlImageNamed(u"checkbox1.png"), nullptr);
  EXPECT_EQ(htmlImageNamed(u"checkbox1"), htmlImageNamed(u"checkbox1.png"));
  EXPECT_EQ(htmlImageNamed(u"placeholder.png")->size(), (platform::Size{16, 16}));
  // Several of these lead to checkbox1.png, which loads by its plain name above, so it is the path
  // in front that gets them refused.
  for (const char16_t* name : {u"", u".png", u"missing.png", u"../resources/images/checkbox1.png",
                               u"images/checkbox1.png", u"..\\checkbox1.png"})
    EXPECT_EQ(htmlImageNamed(name), nullptr) << platform::toUtf8(name);
}

TEST_F(PHtmlControlsTest, CheckBoxTogglesAndRadioButtonStaysSelected) {
  auto box = std::make_shared<PCheckboxView>();
  box->setFrame(Rect(10, 10, 24, 24));
  auto radio = std::make_shared<PRadioButtonView>();
  radio->setFrame(Rect(50, 10, 24, 24));
  int actions = 0;
  // Captures by reference; a copy of the shared pointer held in its own target would keep the
  // button alive for ever.
  radio->setTarget([&](PRadioButtonView& sender) {
    EXPECT_EQ(&sender, radio.get());
    ++actions;
  });
  window->addSubview(box);
  window->addSubview(radio);

  EXPECT_EQ(box->image(), htmlImageNamed(u"checkbox1.png"));
  // (22, 22) is the middle of the box, whose frame runs from 10 to 34 both ways.
  EXPECT_EQ(window->tap({22, 22}), box.get());
  EXPECT_TRUE(box->checked());
  EXPECT_EQ(box->image(), htmlImageNamed(u"checkbox2.png"));
  window->tap({22, 22});
  EXPECT_FALSE(box->checked());
  EXPECT_EQ(box->image(), htmlImageNamed(u"checkbox1.png"));

  EXPECT_EQ(radio->image(), htmlImageNamed(u"radiobutton1.png"));
  // This tap and the one at (73, 33) fall one point inside opposite corners of the frame, 50 to 74
  // by 10 to 34.
  EXPECT_EQ(window->tap({51, 11}), radio.get());
  EXPECT_TRUE(radio->selected());
  window->tap({73, 33});
  EXPECT_TRUE(radio->selected());
  EXPECT_EQ(radio->image(), htmlImageNamed(u"radiobutton2.png"));
  // The second tap changes no state yet still reaches the target.
  EXPECT_EQ(actions, 2);
}

TEST_F(PHtmlControlsTest, LinksHitStrictlyInsideAndReportTaps) {
  int taps = 0;
  auto link = std::make_shared<PLinkView>(Rect(100, 100, 40, 20), [&](PLinkView&) { ++taps; });
  EXPECT_TRUE(link->isUserInteractionEnabled());
  EXPECT_TRUE(link->drawUnderline());
  // hitTest takes points in the link's own coordinates, so the limits are 0 to 40 and 0 to 20,
  // whatever the frame's origin.
  for (Point p : {Point{1, 1}, Point{39.5f, 19.5f}})
    EXPECT_EQ(link->hitTest(p, nullptr), link.get());
  for (Point p : {Point{0, 5}, Point{40, 5}, Point{5, 0}, Point{5, 20}})
    EXPECT_EQ(link->hitTest(p, nullptr), nullptr) << p.x << ", " << p.y;
  window->addSubview(link);
  window->tap({120, 110});
  EXPECT_EQ(taps, 1);

  // An image link takes the touch over its image too, and insets the image by 2.
  auto imageLink = std::make_shared<PImageLinkView>();
  imageLink->setFrame(Rect(10, 200, 30, 20));
  EXPECT_EQ(imageLink->imageView().frame(), Rect(2, 2, 26, 16));
  // Adding 10 keeps the two targets apart in one counter: 1 + 10 = 11, while a stray call to the
  // first would give 12.
  imageLink->setTarget([&](PImageLinkView&) { taps += 10; });
  window->addSubview(imageLink);
  EXPECT_EQ(window->tap({25, 210}), imageLink.get());
  EXPECT_EQ(taps, 11);
}

TEST_F(PHtmlControlsTest, RuleLineSitsMidHeightWithinItsMargins) {
  struct Case {
    Rect frame;
    int32_t weight, margin;
    PathOp from, to;
  };
  // The line's y is the truncated half of height less weight: (4 - 2) / 2 = 1, and (9 - 4) / 2 =
  // 2.5 becomes 2.
  const Case cases[] = {
      {Rect(0, 0, 20, 4), 2, 0, PathOp::moveTo(0, 1), PathOp::lineTo(20, 1)},
      {Rect(0, 0, 100, 4), 2, 5, PathOp::moveTo(5, 1), PathOp::lineTo(90, 1)},
      {Rect(0, 0, 50, 9), 4, 0, PathOp::moveTo(0, 2), PathOp::lineTo(50, 2)},  // trunc(2.5)
  };
  for (const Case& c : cases) {
    PHrView rule(c.frame);
    rule.setColor(Color::red());
    rule.setWeight(c.weight);
    rule.setMargin(c.margin);
    auto context = platform::BitmapContext::create(c.frame.size);
    context->setRecordsPath(true);
    rule.drawRect(*context, rule.bounds());
    EXPECT_EQ(context->recordedPath(), (std::vector<PathOp>{PathOp::beginPath(), c.from, c.to}));
  }
  // Without a colour nothing is drawn.
  PHrView bare(Rect(0, 0, 20, 4));
  // The frame and weight match the first case above, so the missing colour is the only difference.
  bare.setWeight(2);
  auto context = platform::BitmapContext::create(20, 4);
  // Recording has to be on here, or an empty path would prove nothing.
  context->setRecordsPath(true);
  bare.drawRect(*context, bare.bounds());
  EXPECT_TRUE(context->recordedPath().empty());
}

TEST_F(PHtmlControlsTest, LinkUnderlineAndImageLinkOutlineColours) {
  auto page = uikittest::screen(100, 60);
  // The bottom pixel row is 10 + 21 - 1 = 30. The link has no text, so no glyph can colour the
  // samples.
  auto link = std::make_shared<PLinkView>(Rect(10, 10, 40, 21));
  link->setBackgroundColor(Color::clear());
  link->setTextColor(Color::fromRGB24(ombrix::kHtmlLinkColor));
  auto imageLink = std::make_shared<PImageLinkView>();
  imageLink->setFrame(Rect(60, 10, 30, 30));
  page->addSubview(link);
  page->addSubview(imageLink);
  auto image = testsupport::renderView(*page);
  ASSERT_NE(image, nullptr);
  // The underline is centred on the label's bottom line, 1 point in from each side.
  EXPECT_TRUE(pixelIs(*image, 12, 30, {0xde, 0x80, 0x06, 255}));
  EXPECT_TRUE(pixelIs(*image, 48, 30, {0xde, 0x80, 0x06, 255}));
  EXPECT_TRUE(pixelIs(*image, 10, 30, {255, 255, 255, 255}));
  // The outline runs over the image link's edge.
  EXPECT_TRUE(pixelIs(*image, 60, 20, {0xff, 0x5d, 0x25, 255}));
  EXPECT_TRUE(pixelIs(*image, 75, 25, {255, 255, 255, 255}));

  // Samples the same pixel again from a fresh render, which shows that its colour came from the
  // underline.
  link->setDrawUnderline(false);
  image = testsupport::renderView(*page);
  EXPECT_TRUE(pixelIs(*image, 12, 30, {255, 255, 255, 255}));
}

}  // namespace
