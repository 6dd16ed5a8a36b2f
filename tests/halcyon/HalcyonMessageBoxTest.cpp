// The Halcyon loading box: its stack layout and size, the pop-in and fade-out on the manual
// clock, and the background it draws once per size.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "halcyon/HCMessageBox.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {
namespace {

using platform::Rect;

// Height comes first, as it is what stacking depends on. The origin stays at zero because the
// stack places the view itself.
std::shared_ptr<platform::View> block(float height, float width = 100) {
  return std::make_shared<platform::View>(Rect(0, 0, width, height));
}

class HalcyonMessageBoxTest : public ::testing::Test {
 protected:
  // show() is given no window, and the box is expected to land in this one, so it is made key
  // before any box exists.
  HalcyonMessageBoxTest() { window->makeKeyAndVisible(); }
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
};

TEST_F(HalcyonMessageBoxTest, TheStackLaysOutAndSizesTheBox) {
  auto box = HCMessageBox::messageBox();
  // A new box is 256 square and centred in 320 by 480: (320 - 256) / 2 = 32 and (480 - 256) / 2 =
  // 112.
  EXPECT_EQ(box->view()->frame(), Rect(32, 112, 256, 256));
  box->addView(block(256, 256));
  box->view()->sizeToFit();
  // The box adds 16 on each side of its content: 256 + 32 = 288.
  EXPECT_EQ(box->view()->bounds().size, (platform::Size{288, 288}));

  auto tall = HCMessageBox::messageBox();
  for (float h : {100.0f, 150.0f, 200.0f}) tall->addView(block(h));
  tall->view()->sizeToFit();
  // The blocks add up to 100 + 150 + 200 = 450, more than the box may grow to. Its height stops at
  // 320 while the content keeps its full 450.
  EXPECT_EQ(tall->view()->bounds().size.height, 320);
  EXPECT_EQ(tall->view()->contentView().contentSize().height, 450);

  auto stack = HCMessageBox::messageBox();
  auto a = block(20), b = block(40), c = block(30);
  for (const auto& v : {a, b, c}) stack->addView(v);
  // Views stack without gaps, so the centres are 20 / 2 = 10, 20 + 40 / 2 = 40 and 60 + 30 / 2 =
  // 75.
  EXPECT_EQ(a->center().y, 10);
  EXPECT_EQ(b->center().y, 40);
  EXPECT_EQ(c->center().y, 75);
  stack->removeView(b.get());
  // With b gone, c moves up at once: 20 + 30 / 2 = 35.
  EXPECT_EQ(c->center().y, 35);
  EXPECT_EQ(stack->view()->contentView().contentSize().height, 50);
  EXPECT_EQ(b->superview(), nullptr);
  stack->removeView(b.get());  // not in the stack: nothing
  EXPECT_EQ(stack->view()->stackedViews().size(), 2u);

  // A second title replaces the first, at the end of the stack.
  stack->setTitle(u"One");
  stack->setMessage(u"Loading...");
  stack->setTitle(u"Two");
  const auto& views = stack->view()->stackedViews();
  // Two blocks, the message and one title; a first title left behind would make five.
  ASSERT_EQ(views.size(), 4u);
  auto* title = dynamic_cast<platform::Label*>(views.back().get());
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), u"Two");
}

TEST_F(HalcyonMessageBoxTest, ShowPopsInAndHideFadesOutHoldingTheBox) {
  auto box = HCMessageBox::messageBox();
  // A quarter turn, to show that the pop-in settles on the box's own transform and not on the
  // identity.
  const auto turned = platform::AffineTransform::rotation(1.5707964f);
  box->setTransform(turned);
  box->addView(block(50));
  box->show();
  // This reference keeps the view alive for the checks made after the box is released.
  auto view = box->view();
  EXPECT_EQ(view->superview(), window.get());
  EXPECT_EQ(view->center(), (platform::Point{160, 240}));
  env.advance(0.5);
  EXPECT_EQ(view->transform(), turned);
  EXPECT_EQ(view->alpha(), 1);

  box->hide();
  box.reset();  // the fade keeps it
  // The view is still in the window 0.4 seconds into the fade and has left it by 0.6.
  env.advance(0.4);
  EXPECT_EQ(view->superview(), window.get());
  env.advance(0.2);
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_EQ(view->alpha(), 0);
}

TEST_F(HalcyonMessageBoxTest, TheBackgroundIsARoundedGreyBoxWithAWhiteRim) {
  auto box = HCMessageBox::messageBox();
  // The block is 100 high and 200 wide; with 16 on each side the image becomes 232 by 132.
  box->addView(block(100, 200));
  box->view()->sizeToFit();
  const auto& image = box->view()->backgroundImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (platform::Size{232, 132}));
  EXPECT_EQ(box->view()->cornerRadius(), 16);
  // With a radius of 16 the corner's arc is centred at (16, 16), and this pixel lies about 21 from
  // there.
  EXPECT_EQ(image->pixelAt(1, 1).a, 0);  // outside the rounded corner
  // x = 116 is the middle of the 232 width, so this pixel is on the top rim, away from the
  // corners.
  const platform::RGBA rim = image->pixelAt(116, 1);
  EXPECT_GT(rim.a, 200);
  EXPECT_GT(rim.r, 200);
  const platform::RGBA inside = image->pixelAt(116, 66);
  // 191 is about three quarters of 255, so the fill lets some of what is behind it through.
  EXPECT_NEAR(inside.a, 191, 3);
  EXPECT_LT(inside.r, 80);
  EXPECT_EQ(inside.r, inside.g);
  EXPECT_EQ(inside.g, inside.b);
}

}  // namespace
}  // namespace ombrix
