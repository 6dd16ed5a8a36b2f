// Drawing through GraphicsContext, checked pixel by pixel where the result is certain.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/VectorPath.h"

using namespace platform;

namespace {

constexpr RGBA kClear{0, 0, 0, 0};
constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kGreen{0, 255, 0, 255};
constexpr RGBA kBlue{0, 0, 255, 255};

std::unique_ptr<BitmapContext> canvas(int w = 40, int h = 40) {
  auto ctx = BitmapContext::create(w, h);
  EXPECT_TRUE(ctx);
  return ctx;
}

// A 5 x 5 picture: red corners (2 x 2), green edges, a blue centre pixel.
std::shared_ptr<Image> ninePatch() {
  auto ctx = BitmapContext::create(5, 5);
  ctx->setFillColor(Color::green());
  ctx->fillRect(Rect(0, 0, 5, 5));
  ctx->setFillColor(Color::red());
  for (Point p : {Point{0, 0}, Point{3, 0}, Point{0, 3}, Point{3, 3}})
    ctx->fillRect(Rect(p.x, p.y, 2, 2));
  ctx->setFillColor(Color::blue());
  ctx->fillRect(Rect(2, 2, 1, 1));
  return ctx->makeImage();
}

}  // namespace

TEST(GfxContext, FillRectPaintsInsideOnly) {
  auto ctx = canvas();
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(10, 10, 20, 10));
  EXPECT_EQ(ctx->pixelAt(20, 15), kRed);
  EXPECT_EQ(ctx->pixelAt(10, 10), kRed);
  EXPECT_EQ(ctx->pixelAt(29, 19), kRed);
  for (Point p : {Point{9, 15}, Point{30, 15}, Point{20, 9}, Point{20, 20}, Point{0, 0}})
    EXPECT_EQ(ctx->pixelAt(int(p.x), int(p.y)), kClear) << p.x << "," << p.y;
}

TEST(GfxContext, StrokedLineCoversItsPixels) {
  auto ctx = canvas();
  ctx->setStrokeColor(Color::blue());
  ctx->setLineWidth(1);
  ctx->moveToPoint(5, 10.5f);
  ctx->addLineToPoint(35, 10.5f);
  ctx->strokePath();
  EXPECT_EQ(ctx->pixelAt(20, 10), kBlue);
  EXPECT_EQ(ctx->pixelAt(5, 10), kBlue);
  EXPECT_EQ(ctx->pixelAt(20, 9), kClear);
  EXPECT_EQ(ctx->pixelAt(20, 11), kClear);
  EXPECT_EQ(ctx->pixelAt(36, 10), kClear);
  EXPECT_TRUE(ctx->isPathEmpty());  // stroking consumes the path

  // A wide stroke with a square cap reaches past the end point.
  ctx->setLineWidth(4);
  ctx->setLineCap(LineCap::Square);
  ctx->moveToPoint(10, 30);
  ctx->addLineToPoint(20, 30);
  ctx->strokePath();
  EXPECT_EQ(ctx->pixelAt(21, 30), kBlue);
  EXPECT_EQ(ctx->pixelAt(15, 32), kClear);
}

TEST(GfxContext, FillRulesDifferOnNestedRects) {
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    auto ctx = canvas();
    ctx->setFillColor(Color::red());
    ctx->addRect(Rect(0, 0, 40, 40));
    ctx->addRect(Rect(10, 10, 20, 20));
    ctx->fillPath(rule);
    EXPECT_EQ(ctx->pixelAt(5, 5), kRed);
    EXPECT_EQ(ctx->pixelAt(20, 20), rule == FillRule::NonZero ? kRed : kClear);
  }
}

TEST(GfxContext, ClipKeepsDrawingInsideUntilRestored) {
  auto ctx = canvas();
  ctx->saveGState();
  ctx->clipToRect(Rect(0, 0, 20, 40));
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(0, 0, 40, 40));
  EXPECT_EQ(ctx->pixelAt(10, 10), kRed);
  EXPECT_EQ(ctx->pixelAt(30, 10), kClear);
  EXPECT_EQ(ctx->clipBoundingBox(), Rect(0, 0, 20, 40));
  ctx->restoreGState();
  EXPECT_EQ(ctx->fillColor(), Color::black());
  ctx->fillRect(Rect(30, 30, 5, 5));
  EXPECT_EQ(ctx->pixelAt(32, 32), (RGBA{0, 0, 0, 255}));

  // Clipping to a path: a triangle's far corner stays clear.
  auto tri = canvas();
  tri->moveToPoint(0, 0);
  tri->addLineToPoint(40, 0);
  tri->addLineToPoint(0, 40);
  tri->closePath();
  tri->clip();
  tri->setFillColor(Color::green());
  tri->fillRect(Rect(0, 0, 40, 40));
  EXPECT_EQ(tri->pixelAt(5, 5), kGreen);
  EXPECT_EQ(tri->pixelAt(35, 35), kClear);
}

TEST(GfxContext, ClipToMaskFollowsImageAlpha) {
  // Mask: opaque left half, clear right half, half-transparent bottom-left quarter.
  auto m = BitmapContext::create(4, 4);
  m->setFillColor(Color::black());
  m->fillRect(Rect(0, 0, 2, 2));
  m->setFillColor(Color::grey(0, 0.5f));
  m->fillRect(Rect(0, 2, 2, 2));
  auto mask = m->makeImage();

  auto ctx = canvas();
  ctx->saveGState();
  ctx->clipToMask(Rect(0, 0, 40, 40), *mask);
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(0, 0, 40, 40));
  ctx->restoreGState();
  EXPECT_EQ(ctx->pixelAt(5, 5), kRed);
  EXPECT_EQ(ctx->pixelAt(30, 5), kClear);
  EXPECT_NEAR(ctx->pixelAt(5, 35).a, 128, 3);
  // Restoring drops the mask.
  ctx->setFillColor(Color::blue());
  ctx->fillRect(Rect(30, 0, 10, 10));
  EXPECT_EQ(ctx->pixelAt(35, 5), kBlue);
}

TEST(GfxContext, SaveRestoreCoversStateAndIgnoresExtraRestores) {
  auto ctx = canvas();
  ctx->restoreGState();  // nothing saved: ignored
  EXPECT_EQ(ctx->gStateDepth(), 0);
  ctx->saveGState();
  ctx->setFillColor(Color::red());
  ctx->setLineWidth(7);
  ctx->setAlpha(0.25f);
  ctx->setBlendMode(BlendMode::Multiply);
  ctx->translateCTM(5, 5);
  EXPECT_EQ(ctx->gStateDepth(), 1);
  ctx->restoreGState();
  EXPECT_EQ(ctx->fillColor(), Color::black());
  EXPECT_EQ(ctx->lineWidth(), 1);
  EXPECT_EQ(ctx->alpha(), 1);
  EXPECT_EQ(ctx->blendMode(), BlendMode::Normal);
  EXPECT_TRUE(ctx->getCTM().isIdentity());
}

TEST(GfxContext, StateSaverRestoresEverythingSavedInItsScope) {
  auto ctx = canvas();
  {
    GraphicsStateSaver save(*ctx);
    ctx->setFillColor(Color::red());
    ctx->saveGState();  // left open: the saver closes it too
    ctx->translateCTM(5, 5);
    ctx->saveGState();
    EXPECT_EQ(ctx->gStateDepth(), 3);
  }
  EXPECT_EQ(ctx->gStateDepth(), 0);
  EXPECT_EQ(ctx->fillColor(), Color::black());
  EXPECT_TRUE(ctx->getCTM().isIdentity());
}

TEST(GfxContext, TransparencyLayerCompositesItsDrawingAsOnePicture) {
  auto ctx = canvas();
  ctx->setFillColor(Color::red());
  ctx->setAlpha(0.8f);
  {
    TransparencyLayer layer(*ctx, 0.5f);
    EXPECT_EQ(ctx->alpha(), 1);  // the layer starts from the defaults
    ctx->fillRect(Rect(0, 0, 20, 20));
    ctx->fillRect(Rect(10, 10, 20, 20));  // overlaps the first: no darker where they meet
    ctx->saveGState();                    // left open: the layer's end closes it
    ctx->setFillColor(Color::blue());
    ctx->restoreGState();
    ctx->restoreGState();  // the layer's own state: refused
    EXPECT_EQ(ctx->gStateDepth(), 1);
  }
  EXPECT_EQ(ctx->gStateDepth(), 0);
  EXPECT_EQ(ctx->alpha(), 0.8f);
  const RGBA single = ctx->pixelAt(5, 5), overlap = ctx->pixelAt(15, 15);
  EXPECT_EQ(single, overlap);
  EXPECT_NEAR(single.a, 0.5 * 0.8 * 255, 2);
  EXPECT_EQ(single.r, 255);
  EXPECT_EQ(ctx->pixelAt(35, 5), kClear);
  ctx->endTransparencyLayer();  // no layer open: ignored
  EXPECT_EQ(ctx->pixelAt(5, 5), single);

  // A layer casts one shadow for all it holds, and nested layers multiply their alphas.
  auto shadowed = canvas();
  shadowed->setShadow(Size{0, 20}, 0, Color::black());
  {
    TransparencyLayer outer(*shadowed);
    shadowed->setFillColor(Color::green());
    shadowed->fillRect(Rect(0, 0, 10, 10));
    TransparencyLayer inner(*shadowed, 0.5f);
    shadowed->fillRect(Rect(20, 0, 10, 10));
  }
  EXPECT_EQ(shadowed->pixelAt(5, 5), kGreen);
  EXPECT_EQ(shadowed->pixelAt(5, 25), (RGBA{0, 0, 0, 255}));
  EXPECT_NEAR(shadowed->pixelAt(25, 25).a, 128, 2);
  EXPECT_EQ(shadowed->pixelAt(5, 15), kClear);
}

TEST(GfxContext, TransformsMoveDrawing) {
  auto ctx = canvas();
  ctx->translateCTM(10, 10);
  ctx->scaleCTM(5, 5);
  EXPECT_EQ(ctx->getCTM(), (AffineTransform{5, 0, 0, 5, 10, 10}));
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(0, 0, 1, 1));  // device (10,10)-(15,15)
  EXPECT_EQ(ctx->pixelAt(12, 12), kRed);
  EXPECT_EQ(ctx->pixelAt(16, 12), kClear);
  EXPECT_EQ(ctx->pixelAt(8, 8), kClear);

  // A quarter turn about (20, 20): a bar to the right ends up below.
  auto rot = canvas();
  rot->translateCTM(20, 20);
  rot->rotateCTM(float(M_PI / 2));
  rot->setFillColor(Color::blue());
  rot->fillRect(Rect(2, -1, 10, 2));
  EXPECT_EQ(rot->pixelAt(19, 30), kBlue);
  EXPECT_EQ(rot->pixelAt(30, 19), kClear);

  auto cat = canvas();
  cat->concatCTM(AffineTransform::translation(3, 4));
  cat->concatCTM(AffineTransform{0, 0, 0, 0, 0, 0});  // singular: ignored
  EXPECT_EQ(cat->getCTM(), AffineTransform::translation(3, 4));
}

TEST(GfxContext, BitmapScaleMultipliesPixels) {
  auto ctx = BitmapContext::create(Size{10, 10}, 2);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->pixelWidth(), 20);
  EXPECT_EQ(ctx->size(), (Size{10, 10}));
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(ctx->pixelAt(9, 9), kRed);
  EXPECT_EQ(ctx->pixelAt(10, 10), kClear);
  auto image = ctx->makeImage();
  EXPECT_EQ(image->size(), (Size{10, 10}));
  EXPECT_EQ(image->scale(), 2);
  // The snapshot does not follow later drawing.
  ctx->fillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(image->pixelAt(15, 15), kClear);

  EXPECT_FALSE(BitmapContext::create(0, 10));
  EXPECT_FALSE(BitmapContext::create(Size{NAN, 3}));
  EXPECT_FALSE(BitmapContext::create(100000, 100000));
}

TEST(GfxContext, AlphaAndColourBlend) {
  auto ctx = canvas();
  ctx->setAlpha(0.5f);
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(0, 0, 40, 40));
  const RGBA half = ctx->pixelAt(20, 20);
  EXPECT_NEAR(half.a, 128, 2);
  EXPECT_EQ(half.r, 255);

  // The colour blend keeps the picture's lightness and takes the colour's hue: grey tinted
  // blue comes out blue-ish grey; a grey colour over red takes the colour away.
  auto tint = canvas();
  tint->setFillColor(Color::grey(0.5f));
  tint->fillRect(Rect(0, 0, 40, 40));
  tint->setBlendMode(BlendMode::Color);
  tint->setFillColor(Color::blue());
  tint->fillRect(Rect(0, 0, 20, 40));
  const RGBA tinted = tint->pixelAt(10, 10), untouched = tint->pixelAt(30, 10);
  EXPECT_EQ(untouched, (RGBA{128, 128, 128, 255}));
  EXPECT_GT(tinted.b, tinted.r + 50);
  EXPECT_EQ(tinted.r, tinted.g);
  EXPECT_EQ(tinted.a, 255);

  auto grey = canvas();
  grey->setFillColor(Color::red());
  grey->fillRect(Rect(0, 0, 40, 40));
  grey->setBlendMode(BlendMode::Color);
  grey->setFillColor(Color::greyColor());
  grey->fillRect(Rect(0, 0, 40, 40));
  const RGBA g = grey->pixelAt(20, 20);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  EXPECT_GT(g.r, 0);
}

TEST(GfxContext, ShadowAppearsAtItsOffset) {
  auto ctx = canvas();
  ctx->setShadow(Size{10, 10}, 0, Color::black());
  ctx->setFillColor(Color::red());
  ctx->fillRect(Rect(5, 5, 10, 10));
  EXPECT_EQ(ctx->pixelAt(10, 10), kRed);                  // the shape over its shadow
  EXPECT_EQ(ctx->pixelAt(20, 20), (RGBA{0, 0, 0, 255}));  // the shadow alone
  EXPECT_EQ(ctx->pixelAt(30, 30), kClear);
  EXPECT_EQ(ctx->pixelAt(17, 22), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(ctx->pixelAt(10, 20), kClear);  // offset sideways as well as down
  EXPECT_EQ(ctx->pixelAt(20, 8), kClear);

  // Blurred: dark in the middle, fading at the edge, nothing far away.
  auto soft = canvas(60, 60);
  soft->setShadow(Size{20, 0}, 6);  // default colour: black at 1/3
  soft->setFillColor(Color::red());
  soft->fillRect(Rect(10, 10, 20, 20));
  const RGBA middle = soft->pixelAt(40, 20), edge = soft->pixelAt(50, 20);
  EXPECT_NEAR(middle.a, 85, 4);
  EXPECT_GT(edge.a, 5);
  EXPECT_LT(edge.a, middle.a);
  EXPECT_EQ(soft->pixelAt(58, 20), kClear);
  soft->clearShadow();
  soft->fillRect(Rect(10, 40, 10, 10));
  EXPECT_EQ(soft->pixelAt(25, 45), kClear);
}

TEST(GfxContext, ShadowCoversTheWholeInkOfEveryKindOfShape) {
  // Each shape casts a sharp black shadow 20 points down; `inShadow` lies only in that
  // shadow: past the path for strokes, outside the rectangle's pixels for images, beyond
  // the canvas edge for shapes that reach past it.
  auto dot = BitmapContext::create(2, 2);
  dot->setFillColor(Color::blue());
  dot->fillRect(Rect(0, 0, 2, 2));
  const auto image = dot->makeImage();
  struct Case {
    const char* name;
    std::function<void(GraphicsContext&)> draw;
    Point inShadow;
  };
  const Case cases[] = {
      {"wide stroke",
       [](GraphicsContext& c) {
         c.setLineWidth(8);
         c.moveToPoint(5, 5);
         c.addLineToPoint(35, 5);
         c.strokePath();
       },
       {20, 28}},
      {"image", [&](GraphicsContext& c) { c.drawImage(Rect(10, 0, 10, 10), *image); }, {15, 25}},
      {"bar across the canvas",
       [](GraphicsContext& c) { c.fillRect(Rect(-100, 0, 300, 10)); },
       {0, 25}},
      {"shape above the canvas",
       [](GraphicsContext& c) { c.fillRect(Rect(10, -15, 10, 10)); },
       {15, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = canvas();
    ctx->setShadow(Size{0, 20}, 0, Color::black());
    ctx->setFillColor(Color::red());
    ctx->setStrokeColor(Color::red());
    c.draw(*ctx);
    EXPECT_EQ(ctx->pixelAt(int(c.inShadow.x), int(c.inShadow.y)), (RGBA{0, 0, 0, 255}));
  }

  // A blurred shadow of a bar wider than the canvas stays even out to the canvas edges.
  auto wide = canvas(60, 40);
  wide->setShadow(Size{0, 15}, 4, Color::black());
  wide->fillRect(Rect(-50, 0, 160, 10));
  const RGBA middle = wide->pixelAt(30, 20);
  EXPECT_GT(middle.a, 200);
  EXPECT_EQ(wide->pixelAt(0, 20), middle);
  EXPECT_EQ(wide->pixelAt(59, 20), middle);
}

TEST(GfxContext, PathRecordingAndTangentArcs) {
  auto ctx = canvas();
  ctx->setRecordsPath(true);
  ctx->beginPath();
  ctx->moveToPoint(0, 10);
  ctx->addArcToPoint(0, 0, 10, 0, 10);
  ctx->addLineToPoint(30, 0);
  ctx->closePath();
  const std::vector<PathOp> expected = {PathOp::beginPath(), PathOp::moveTo(0, 10),
                                        PathOp::arcToPoint(0, 0, 10, 0, 10), PathOp::lineTo(30, 0),
                                        PathOp::close()};
  EXPECT_EQ(ctx->recordedPath(), expected);
  ctx->clearRecordedPath();
  EXPECT_TRUE(ctx->recordedPath().empty());

  // The tangent arc ends where it meets the second line.
  ctx->beginPath();
  ctx->moveToPoint(0, 20);
  ctx->addArcToPoint(0, 0, 20, 0, 10);
  auto p = ctx->currentPoint();
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 10, 1e-3);
  EXPECT_NEAR(p->y, 0, 1e-3);
  // Collinear points give a straight line to the corner point.
  ctx->beginPath();
  ctx->moveToPoint(0, 0);
  ctx->addArcToPoint(5, 5, 10, 10, 3);
  EXPECT_EQ(*ctx->currentPoint(), (Point{5, 5}));
}

TEST(GfxContext, RoundedCornerLeavesTheCornerClear) {
  // A box with a round top-left corner of radius 10, built the usual way.
  auto ctx = canvas();
  ctx->setFillColor(Color::red());
  ctx->moveToPoint(0, 10);
  ctx->addArcToPoint(0, 0, 10, 0, 10);
  ctx->addLineToPoint(40, 0);
  ctx->addLineToPoint(40, 40);
  ctx->addLineToPoint(0, 40);
  ctx->closePath();
  ctx->fillPath();
  EXPECT_EQ(ctx->pixelAt(0, 0), kClear);
  EXPECT_EQ(ctx->pixelAt(1, 1), kClear);
  EXPECT_EQ(ctx->pixelAt(5, 5), kRed);  // inside the circle of the corner
  EXPECT_EQ(ctx->pixelAt(39, 0), kRed);
}

TEST(GfxContext, ArcDirection) {
  // Towards increasing angles: from (30, 20) round through the lower right to (20, 30).
  auto ctx = canvas();
  ctx->setFillColor(Color::red());
  ctx->moveToPoint(20, 20);
  ctx->addArc(20, 20, 10, 0, float(M_PI / 2), false);
  ctx->closePath();
  EXPECT_EQ(ctx->pathBoundingBox().integral(), Rect(20, 20, 10, 10));
  ctx->fillPath();
  EXPECT_EQ(ctx->pixelAt(24, 24), kRed);
  EXPECT_EQ(ctx->pixelAt(15, 15), kClear);

  auto other = canvas();
  other->moveToPoint(20, 20);
  other->addArc(20, 20, 10, 0, float(M_PI / 2), true);  // the long way round
  EXPECT_EQ(other->pathBoundingBox().integral(), Rect(10, 10, 20, 20));
}

TEST(GfxContext, DrawImageScalesIntoTheRect) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
  auto image = Image::fromRGBA(2, 2, rgba);
  auto ctx = canvas();
  ctx->drawImage(Rect(10, 10, 20, 20), *image);
  EXPECT_EQ(ctx->pixelAt(12, 12), kRed);  // upright: the first row on top
  EXPECT_EQ(ctx->pixelAt(27, 12), kGreen);
  EXPECT_EQ(ctx->pixelAt(12, 27), kBlue);
  EXPECT_EQ(ctx->pixelAt(27, 27), kClear);
  EXPECT_EQ(ctx->pixelAt(5, 5), kClear);
  EXPECT_EQ(ctx->pixelAt(31, 20), kClear);
}

// A picture drawn through a global alpha looks as it does drawn whole into a layer brought
// down by that alpha, scaled, at fractions of a pixel, clipped and over other drawing alike
// (a pixel the picture's edge covers in part is rounded once rather than twice, a few steps
// of 255 apart).
TEST(GfxContext, ImageUnderAGlobalAlphaLooksAsThroughALayer) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0};
  auto image = Image::fromRGBA(2, 2, rgba);
  const struct {
    Rect rect;
    int tolerance;  // in steps of 255
  } cases[] = {{{4, 4, 2, 2}, 1}, {{-10, -10, 60, 60}, 1}, {{3.5f, 6.25f, 27.3f, 19.9f}, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.origin.x) + "," + std::to_string(c.rect.size.width));
    auto direct = canvas(), layered = canvas();
    for (BitmapContext* context : {direct.get(), layered.get()}) {
      context->setFillColor(Color::green());
      context->fillRect(Rect(0, 0, 20, 40));
      context->translateCTM(1, 0);
      context->clipToRect(Rect(2, 0, 30, 35));
    }
    direct->setAlpha(0.4f);
    direct->drawImage(c.rect, *image);
    {
      TransparencyLayer layer(*layered, 0.4f);
      layered->drawImage(c.rect, *image);
    }
    // Compared as stored, premultiplied: a faint edge pixel's colour means little.
    const auto premultiplied = [](RGBA p) {
      return std::array<int, 4>{p.r * p.a / 255, p.g * p.a / 255, p.b * p.a / 255, p.a};
    };
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const std::array<int, 4> a = premultiplied(direct->pixelAt(x, y)),
                                 b = premultiplied(layered->pixelAt(x, y));
        for (size_t i = 0; i < a.size(); ++i)
          ASSERT_LE(std::abs(a[i] - b[i]), c.tolerance) << x << "," << y << " channel " << i;
      }
    }
  }
}

// Every drawing under a global alpha, a shadow, a mask or a blend mode looks as it does drawn
// alone on a clear picture the size of the whole device and that picture brought down the
// same way: the temporary it is drawn on, which covers only what the drawing reaches, cuts
// nothing off (a curve past its end points, a sharp miter, square caps, glyphs past their
// advance, a shadow cast away from the shape). Compared premultiplied, within a few steps of
// 255 for an edge pixel rounded once rather than twice.
TEST(GfxContext, DrawingUnderAlphaShadowMaskOrBlendLooksAsThroughAWholeDevicePicture) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0};
  const auto picture = Image::fromRGBA(2, 2, rgba);
  const auto caps = ninePatch()->stretchableImage(2, 2);
  const FontPtr font = Font::fontWithName(u"Helvetica", 20);
  ASSERT_TRUE(font);
  const struct {
    const char* name;
    std::function<void(GraphicsContext&)> draw;
  } drawings[] = {
      {"a curve's fill",
       [](GraphicsContext& c) {
         c.setFillColor(Color::rgb(0.9f, 0.2f, 0.1f, 0.8f));
         c.moveToPoint(6, 30);
         c.addCurveToPoint(6, -8, 30, -8, 30, 30);
         c.closePath();
         c.fillPath();
       }},
      {"a sharp miter",
       [](GraphicsContext& c) {
         c.setStrokeColor(Color::blue());
         c.setLineWidth(4);
         c.moveToPoint(4, 30);
         c.addLineToPoint(24, 27);
         c.addLineToPoint(4, 24);
         c.strokePath();
       }},
      {"dashed square caps",
       [](GraphicsContext& c) {
         c.setStrokeColor(Color::rgb(0.1f, 0.6f, 0.3f, 1));
         c.setLineWidth(5);
         c.setLineCap(LineCap::Square);
         c.setLineDash(1, {6, 4});
         c.strokeLineSegments({{8, 8}, {26, 20}});
       }},
      {"text",
       [&font](GraphicsContext& c) {
         c.setFillColor(Color::black());
         drawInRect(c, u"Wgj", Rect(3, 2, 36, 30), *font);
       }},
      {"a stretchable picture",
       [&caps](GraphicsContext& c) {
         c.drawImage({5, 9, 19, 13}, *caps);
       }},
      {"a picture",
       [&picture](GraphicsContext& c) {
         c.drawImage({7.5f, 3.25f, 15, 21}, *picture);
       }},
      {"a gradient",
       [](GraphicsContext& c) {
         drawRadialGradient(c, {16, 15}, 0, {16, 15}, 9, {{0, Color::red()}, {1, Color::blue()}},
                            true, false);
       }},
  };
  const struct {
    const char* name;
    std::function<void(GraphicsContext&)> set;
    int tolerance;
  } states[] = {
      {"alpha", [](GraphicsContext& c) { c.setAlpha(0.4f); }, 2},
      {"alpha and a shadow",
       [](GraphicsContext& c) {
         c.setAlpha(0.6f);
         c.setShadow(Size{12, 9}, 2, Color::rgb(0.2f, 0, 0.4f, 0.8f));
       },
       4},
      {"a stroke's coverage",
       [](GraphicsContext& c) {
         VectorPath outline;
         outline.moveTo({4, 4});
         outline.lineTo({28, 12});
         outline.lineTo({4, 20});
         c.clipToPathCoverage(outline, {2, 3}, true, 6, LineCap::Butt, Rect(0, 0, 30, 30));
       },
       2},
      {"a picture's mask and alpha",
       [&picture](GraphicsContext& c) {
         c.clipToMask({6, 4, 18, 24}, *picture);
         c.setAlpha(0.7f);
       },
       2},
      {"multiply and alpha",
       [](GraphicsContext& c) {
         c.setBlendMode(BlendMode::Multiply);
         c.setAlpha(0.5f);
       },
       2},
      {"copy and alpha",
       [](GraphicsContext& c) {
         c.setBlendMode(BlendMode::Copy);
         c.setAlpha(0.5f);
       },
       2},
  };
  const auto premultiplied = [](RGBA p) {
    return std::array<int, 4>{p.r * p.a / 255, p.g * p.a / 255, p.b * p.a / 255, p.a};
  };
  for (const auto& drawing : drawings) {
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(drawing.name) + " under " + state.name);
      // The same background, transform and clip on both.
      auto direct = canvas(), whole = canvas();
      for (BitmapContext* context : {direct.get(), whole.get()}) {
        context->setFillColor(Color::rgb(0.2f, 0.8f, 0.4f, 0.9f));
        context->fillRect(Rect(0, 0, 22, 40));
        context->translateCTM(1, 2);
        context->clipToRect(Rect(1, -1, 33, 35));
      }
      state.set(*direct);
      drawing.draw(*direct);
      // The old way by hand: alone on a clear picture of the device, then that brought down.
      auto alone = canvas();
      alone->translateCTM(1, 2);
      alone->clipToRect(Rect(1, -1, 33, 35));
      drawing.draw(*alone);
      state.set(*whole);
      whole->drawImage(Rect(-1, -2, 40, 40), *alone->makeImage());
      int worst = 0;
      for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
          const std::array<int, 4> a = premultiplied(direct->pixelAt(x, y)),
                                   b = premultiplied(whole->pixelAt(x, y));
          for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
          ASSERT_LE(worst, state.tolerance) << x << "," << y;
        }
      }
    }
  }
}

TEST(GfxContext, StretchableImageKeepsItsCaps) {
  auto image = ninePatch()->stretchableImage(2, 2);
  auto ctx = canvas();
  ctx->drawImage(Rect(0, 0, 40, 30), *image);
  for (Point p : {Point{0, 0}, Point{1, 1}, Point{38, 0}, Point{39, 1}, Point{0, 28}, Point{39, 29},
                  Point{38, 28}})
    EXPECT_EQ(ctx->pixelAt(int(p.x), int(p.y)), kRed) << p.x << "," << p.y;
  EXPECT_EQ(ctx->pixelAt(20, 0), kGreen);
  EXPECT_EQ(ctx->pixelAt(0, 15), kGreen);
  EXPECT_EQ(ctx->pixelAt(39, 15), kGreen);
  EXPECT_EQ(ctx->pixelAt(20, 15), kBlue);
  EXPECT_EQ(ctx->pixelAt(3, 3), kBlue);

  // A top cap of 0 stretches that axis as a whole: the corners grow tall.
  auto wide = canvas();
  wide->drawImage(Rect(0, 0, 40, 20), *ninePatch()->stretchableImage(2, 0));
  EXPECT_EQ(wide->pixelAt(0, 3), kRed);  // 2 of 5 rows -> 8 of 20
  EXPECT_EQ(wide->pixelAt(39, 3), kRed);
  EXPECT_EQ(wide->pixelAt(20, 3), kGreen);
  const RGBA edge = wide->pixelAt(1, 10);  // filtered between the scaled rows
  EXPECT_GT(edge.g, 200);
  EXPECT_LT(edge.r, 60);
}

TEST(GfxContext, PatternColourTilesItsImage) {
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
  auto checker = Image::fromRGBA(2, 2, rgba);
  auto ctx = canvas(8, 8);
  const Color pattern = Color::pattern(checker);
  EXPECT_EQ(pattern.numberOfComponents(), 1);
  ctx->setFillColor(pattern);
  ctx->fillRect(Rect(0, 0, 8, 8));
  EXPECT_EQ(ctx->pixelAt(0, 0), kRed);
  EXPECT_EQ(ctx->pixelAt(1, 0), kBlue);
  EXPECT_EQ(ctx->pixelAt(4, 6), kRed);
  EXPECT_EQ(ctx->pixelAt(7, 6), kBlue);
}

TEST(GfxContext, CurrentContextStackAndImageContexts) {
  EXPECT_EQ(currentContext(), nullptr);
  auto ctx = canvas();
  pushContext(ctx.get());
  EXPECT_EQ(currentContext(), ctx.get());
  beginImageContext(Size{4, 3});
  ASSERT_NE(currentContext(), nullptr);
  EXPECT_NE(currentContext(), ctx.get());
  currentContext()->setFillColor(Color::red());
  currentContext()->fillRect(Rect(0, 0, 4, 3));
  auto image = imageFromCurrentImageContext();
  endImageContext();
  EXPECT_EQ(currentContext(), ctx.get());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Size{4, 3}));
  EXPECT_EQ(image->pixelAt(3, 2), kRed);
  popContext();
  popContext();  // extra: ignored
  EXPECT_EQ(currentContext(), nullptr);
  EXPECT_EQ(imageFromCurrentImageContext(), nullptr);
}

TEST(GfxContext, SenselessNumbersAreIgnored) {
  auto ctx = canvas();
  ctx->setFillColor(Color::red());
  ctx->translateCTM(NAN, 1);
  ctx->scaleCTM(0, 0);
  ctx->moveToPoint(INFINITY, 0);
  ctx->addArc(0, 0, -5, 0, 1, false);
  ctx->setLineWidth(NAN);
  ctx->setAlpha(NAN);
  ctx->fillRect(Rect(0, 0, 10, 10));
  EXPECT_EQ(ctx->pixelAt(5, 5), kRed);
  // Shadows thrown out of all reach, or blurred far beyond the canvas.
  ctx->setShadow(Size{1e30f, -1e30f}, 5);
  ctx->fillRect(Rect(10, 10, 10, 10));
  EXPECT_EQ(ctx->pixelAt(15, 15), kRed);
  ctx->setShadow(Size{3, 3}, 1e6f, Color::black());
  ctx->fillRect(Rect(20, 20, 10, 10));
  EXPECT_EQ(ctx->pixelAt(25, 25), kRed);
}

TEST(GfxColor, ComponentsByKind) {
  const Color grey = Color::grey(0.5f, 0.25f);
  EXPECT_EQ(grey.numberOfComponents(), 2);
  EXPECT_TRUE(grey.isGrey());
  EXPECT_EQ(grey.whiteComponent(), 0.5f);
  EXPECT_EQ(grey.redComponent(), 0.5f);
  EXPECT_EQ(grey.alpha(), 0.25f);
  const Color purple = Color::fromRGB24(0x52007e);
  EXPECT_EQ(purple.numberOfComponents(), 4);
  EXPECT_FLOAT_EQ(purple.redComponent(), 0x52 / 255.0f);
  EXPECT_EQ(purple.greenComponent(), 0);
  EXPECT_FLOAT_EQ(purple.blueComponent(), 0x7e / 255.0f);
  EXPECT_EQ(purple.whiteComponent(), 0);
  EXPECT_EQ(Color::clear().alpha(), 0);
  EXPECT_NE(Color::grey(1), Color::rgb(1, 1, 1));  // different colour spaces
  EXPECT_EQ(Color::rgb(2, -1, 0.5f), Color::rgb(1, 0, 0.5f));
  EXPECT_EQ(purple.withAlpha(0.5f).alpha(), 0.5f);
  EXPECT_EQ(Color::grey(0.5f, 1).description(), u"UIDeviceWhiteColorSpace 0.5 1");
}
