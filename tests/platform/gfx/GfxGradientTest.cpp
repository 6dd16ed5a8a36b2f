// Linear and radial gradients (stops, extension), grey masks, and outlines kept apart
// from a context (boxes, containment).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/gfx/Gradient.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/VectorPath.h"

namespace platform {
namespace {

TEST(GfxGradient, StopsAndExtension) {
  // Across x from 10 to 30: red, green at the middle, blue.
  const std::vector<GradientStop> stops = {
      {0, Color::rgb(1, 0, 0)}, {0.5f, Color::rgb(0, 1, 0)}, {1, Color::rgb(0, 0, 1)}};
  for (const bool extend : {false, true}) {
    SCOPED_TRACE(extend);
    auto context = BitmapContext::create(40, 4);
    context->beginPath();
    context->addRect({0, 0, 1, 1});  // the current path is left alone
    drawLinearGradient(*context, {10, 0}, {30, 0}, stops, extend, extend);
    EXPECT_FALSE(context->isPathEmpty());
    // Pixels are sampled at their centres, half a pixel into the gradient.
    EXPECT_GT(context->pixelAt(10, 2).r, 235);
    EXPECT_EQ(context->pixelAt(10, 2).a, 255);
    EXPECT_GT(context->pixelAt(20, 2).g, 235);
    EXPECT_GT(context->pixelAt(29, 2).b, 240);
    EXPECT_EQ(context->pixelAt(2, 2).a, extend ? 255 : 0);
    EXPECT_EQ(context->pixelAt(37, 2).a, extend ? 255 : 0);
  }
  // Only after the end.
  auto context = BitmapContext::create(40, 4);
  drawLinearGradient(*context, {10, 0}, {30, 0}, stops, false, true);
  EXPECT_EQ(context->pixelAt(2, 2).a, 0);
  EXPECT_EQ(context->pixelAt(37, 2), (RGBA{0, 0, 255, 255}));
}

TEST(GfxGradient, RadialFromTheCentreOutwards) {
  const std::vector<GradientStop> stops = {{0, Color::rgb(1, 0, 0)}, {1, Color::rgb(0, 0, 1)}};
  for (const bool extend : {false, true}) {
    SCOPED_TRACE(extend);
    auto context = BitmapContext::create(40, 40);
    drawRadialGradient(*context, {20, 20}, 0, {20, 20}, 10, stops, false, extend);
    EXPECT_GT(context->pixelAt(20, 20).r, 230);
    EXPECT_GT(context->pixelAt(20, 29).b, 200);
    EXPECT_EQ(context->pixelAt(2, 2).a, extend ? 255 : 0);
  }
}

TEST(GfxVectorPath, BoxesHoldControlPointsAndContainmentWinds) {
  VectorPath path;
  path.moveTo({0, 0});
  path.moveTo({10, 10});  // replaces the move before it
  path.quadTo({30, 0}, {20, 10});
  path.lineTo({20, 20});
  path.close();
  EXPECT_EQ(path.boundingBox(), Rect(10, 0, 20, 20));
  EXPECT_EQ(path.currentPoint(), std::optional<Point>(Point{10, 10}));
  EXPECT_TRUE(VectorPath().boundingBox().isNull());
  // Two squares wound the same way, one inside the other: the inner one is inside only
  // by the non-zero rule.
  VectorPath squares;
  for (const float inset : {0.f, 5.f}) {
    squares.moveTo({inset, inset});
    squares.lineTo({20 - inset, inset});
    squares.lineTo({20 - inset, 20 - inset});
    squares.lineTo({inset, 20 - inset});
    squares.close();
  }
  EXPECT_TRUE(squares.contains({10, 10}));
  EXPECT_FALSE(squares.contains({10, 10}, FillRule::EvenOdd));
  EXPECT_TRUE(squares.contains({2, 2}, FillRule::EvenOdd));
  EXPECT_FALSE(squares.contains({25, 10}));
}

TEST(GfxGradient, GreyMaskScalesAlpha) {
  auto picture = BitmapContext::create(4, 4);
  picture->setFillColor(Color::rgb(1, 0, 0));
  picture->fillRect({0, 0, 4, 4});
  // A 1 x 2 mask stretched over the image: white on top, black below.
  auto mask = BitmapContext::create(1, 2);
  mask->setFillColor(Color::white());
  mask->fillRect({0, 0, 1, 1});
  mask->setFillColor(Color::black());
  mask->fillRect({0, 1, 1, 1});
  const auto masked = imageMaskedByGrey(*picture->makeImage(), *mask->makeImage());
  ASSERT_TRUE(masked);
  EXPECT_EQ(masked->pixelAt(1, 0), (RGBA{255, 0, 0, 255}));
  EXPECT_EQ(masked->pixelAt(1, 3).a, 0);
}

}  // namespace
}  // namespace platform
