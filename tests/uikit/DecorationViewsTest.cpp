// The progress box, the badge, the tap flash and the indicator: sizes, and their timing on
// the run loop's clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/ui/Animation.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PSimpleProgressView.h"

namespace {

using ombrix::OmbrixnIndicatorView;
using ombrix::PSimpleBadgeView;
using ombrix::PSimpleProgressView;
using ombrix::PSimpleTapHighlightView;
using platform::AnimationLog;
using platform::Rect;
using platform::Size;
using uikittest::screen;

using DecorationViewsTest = uikittest::WidgetTest;

float widthOf(const platform::AnimatedValue& v) {
  return std::get<Rect>(v).size.width;
}

TEST_F(DecorationViewsTest, ProgressBarGrowsOverFourSecondsPerRange) {
  auto view = screen(320, 460);
  auto progress = std::make_shared<PSimpleProgressView>();
  progress->showInView(*view);
  // Logo 120 x 40 over a bar background of 215 x 37, centred.
  EXPECT_EQ(progress->contentView().frame(), Rect(52.5f, 191.5f, 215, 77));
  // These frames are relative to the content view, whose height is 40 + 37 = 77. The logo is
  // centred in its width: (215 - 120) / 2 = 47.5.
  EXPECT_EQ(progress->titleView().frame(), Rect(47.5f, 0, 120, 40));
  EXPECT_EQ(progress->backgroundView().frame(), Rect(0, 40, 215, 37));

  progress->updateProgress(0.5f, false);
  // The full bar is 215 - 2 x 20 = 175 wide, so half is 87.5; its top is (37 - 15) / 2 = 11.
  EXPECT_EQ(progress->barView().frame(), Rect(20, 11, 87.5f, 15));
  EXPECT_EQ(AnimationLog::lastAnimationOf(&progress->barView()), nullptr);
  progress->updateProgress(1.0f, true);
  auto grow = AnimationLog::lastAnimationOf(&progress->barView(), "frame");
  ASSERT_TRUE(grow);
  // Four seconds for the whole range, so going from 0.5 to 1.0 takes 4 x 0.5 = 2.
  EXPECT_DOUBLE_EQ(grow->duration, 2.0);
  EXPECT_TRUE(grow->beginsFromCurrentState);
  const auto changes = grow->changesOf(&progress->barView(), "frame");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_FLOAT_EQ(widthOf(changes[0].from), 87.5f);
  EXPECT_FLOAT_EQ(widthOf(changes[0].to), 175);
  EXPECT_FLOAT_EQ(progress->progress(), 1);
  progress->updateProgress(1.0f, true);
  // No distance is left, so the duration is 0, yet an animation is still logged; that is why the
  // newest entry is looked at.
  EXPECT_DOUBLE_EQ(AnimationLog::animations().back()->duration, 0);
  testsupport::saveRenderForInspection(*view, "progress");
  auto image = testsupport::renderView(*view);
  // The logo spans x from 52.5 + 47.5 = 100 to 220 and starts at y = 191.5, so this pixel is just
  // inside its top edge. (5, 5) is outside the content view.
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 192, {120, 73, 205, 255}, 3));  // the logo
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, {102, 102, 102, 255}, 3));     // dimmed
  progress->hide();
  EXPECT_EQ(progress->superview(), nullptr);
}

TEST_F(DecorationViewsTest, BadgeSizesToItsTextKeepingItsCentre) {
  auto cell = screen(320, 44);
  auto badge = std::make_shared<PSimpleBadgeView>();
  badge->setFrame(Rect(100, 10, 10, 10));
  cell->addSubview(badge);
  badge->updateBadgeValue(u"12");                  // bold 14: 14 x 17
  // The label's 14 x 17 plus 8 at each side and 6 above and below makes 30 x 29. Around the centre
  // that gives x = 105 - 15 = 90 and y = 15 - 14.5 = 0.5, which becomes 1.
  EXPECT_EQ(badge->frame(), Rect(90, 1, 30, 29));  // centre (105, 15), rounded up
  EXPECT_EQ(badge->contentSize(), (Size{26, 25}));
  EXPECT_EQ(badge->label().frame(), Rect(8, 6, 14, 17));
  EXPECT_FALSE(badge->isHidden());
  testsupport::saveRenderForInspection(*cell, "badge");
  auto image = testsupport::renderView(*cell);
  // Three pixels in from the left edge at mid-height, and left of the text, which starts at x =
  // 98.
  EXPECT_TRUE(testsupport::pixelIs(*image, 93, 15, platform::RGBA{255, 0, 0, 255}, 3));

  // No value hides the badge and drops the old text; the next value has to show it again.
  badge->updateBadgeValue(std::nullopt);
  EXPECT_TRUE(badge->isHidden());
  EXPECT_EQ(badge->label().text(), u"");
  badge->updateBadgeValue(u"3");
  EXPECT_FALSE(badge->isHidden());
  EXPECT_EQ(badge->label().text(), u"3");
}

TEST_F(DecorationViewsTest, TapHighlightFadesInThenOutThenGoes) {
  auto view = screen();
  auto flash = std::make_shared<PSimpleTapHighlightView>();
  flash->setFrame(Rect(10, 10, 40, 40));
  flash->showInView(*view);
  auto in = AnimationLog::lastAnimationOf(flash.get(), "alpha");
  ASSERT_TRUE(in);
  // The literal is a float on purpose: 0.2f widened to double is slightly more than 0.2, and
  // EXPECT_DOUBLE_EQ would tell them apart.
  EXPECT_DOUBLE_EQ(in->duration, 0.2f);
  EXPECT_EQ(in->curve, platform::AnimationCurve::EaseIn);
  // The view holds its final alpha as soon as the animation starts, so the render below shows the
  // full flash with the clock not yet moved.
  EXPECT_FLOAT_EQ(flash->alpha(), 1);
  auto dark = testsupport::renderView(*view);
  const platform::RGBA flashed = dark->pixelAt(30, 30);
  EXPECT_LT(flashed.r, 190);                                             // darkened by the flash
  EXPECT_EQ(dark->pixelAt(5, 5), (platform::RGBA{255, 255, 255, 255}));  // outside it
  env.advance(0.1);
  // The same animation object is still the latest, so no fade-out has been logged yet.
  EXPECT_EQ(AnimationLog::lastAnimationOf(flash.get(), "alpha"), in);  // still fading in
  env.advance(0.1001);  // fully dark (0.2f s): the fade-out begins
  auto out = AnimationLog::lastAnimationOf(flash.get(), "alpha");
  ASSERT_NE(out, in);
  EXPECT_DOUBLE_EQ(out->duration, 1.5 * 0.2f);
  EXPECT_EQ(out->curve, platform::AnimationCurve::EaseOut);
  EXPECT_EQ(flash->superview(), view.get());
  // The fade-out lasts 0.3 s: after 0.29 the view is still in place, and 0.02 more takes it past
  // the end, where it is removed.
  env.advance(0.29);
  EXPECT_EQ(flash->superview(), view.get());
  env.advance(0.02);
  EXPECT_EQ(flash->superview(), nullptr);
}

TEST_F(DecorationViewsTest, IndicatorAlternatesItsTwoFramesEachHalfSecond) {
  OmbrixnIndicatorView small(OmbrixnIndicatorView::kStyleSmall);
  EXPECT_EQ(small.bounds().size, (Size{23, 34}));
  // A style other than kStyleSmall, here 7, gives the indicator at twice the small one's width and
  // height.
  auto large = std::make_shared<OmbrixnIndicatorView>(7);
  EXPECT_EQ(large->bounds().size, (Size{46, 68}));
  ASSERT_EQ(large->animationImages().size(), 2u);
  large->startAnimating();
  EXPECT_EQ(large->currentAnimationFrame(), 0);
  auto image = testsupport::renderView(*large);
  // (23, 34) is the centre of the 46 x 68 view.
  EXPECT_TRUE(testsupport::pixelIs(*image, 23, 34, {120, 73, 205, 255}, 3));
  // The two frames share a cycle of half a second, 0.25 s each: frame 1 after the first step, and
  // frame 0 again after the second.
  env.advance(0.25);
  EXPECT_EQ(large->currentAnimationFrame(), 1);
  env.advance(0.25);
  EXPECT_EQ(large->currentAnimationFrame(), 0);
}

}  // namespace
