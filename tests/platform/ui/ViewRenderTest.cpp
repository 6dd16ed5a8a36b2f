/*
 * Draws small view trees into images and checks single pixels, so a failure points at one drawing
 * rule: background, clipping, transform, border or tint. Sample points sit just inside and just
 * outside an edge, or well away from text and shading. The trees are mostly drawn without a
 * window; the whole-screen test builds one with navigation and tab bars. Some renders are also
 * saved so that a person can look at them.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace {

using namespace platform;
using testsupport::pixelIs;

class ViewRenderTest : public ::testing::Test {
 protected:
  static constexpr RGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255};
  // A point that nothing has painted reads as kClear, which is how the tests tell "not drawn" from
  // white.
  static constexpr RGBA kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0};
  testsupport::UiTestEnvironment env;
};

// Draws a one-point horizontal rule across its middle.
class RuleView : public View {
 public:
  using View::View;
  void drawRect(GraphicsContext& c, const Rect&) override {
    c.setFillColor(Color::rgb(0, 0, 1));
    // Rounding down keeps the rule on whole points, so it fills one row exactly: height 10 gives y
    // 5, and height 11 gives 5.5, rounded to 5.
    c.fillRect(Rect(0, std::floor(bounds().size.height / 2), bounds().size.width, 1));
  }
};

// Lays out one small view for each rule on a white root, apart from each other, so each pixel
// checked depends on one of them.
TEST_F(ViewRenderTest, BackgroundsDrawHooksClippingHiddenAndAlpha) {
  auto root = std::make_shared<View>(Rect(0, 0, 40, 30));
  root->setBackgroundColor(Color::white());
  auto box = std::make_shared<View>(Rect(5, 5, 10, 10));
  box->setBackgroundColor(Color::red());
  auto rule = std::make_shared<RuleView>(Rect(20, 0, 20, 10));  // rule at y = 5
  auto clipper = std::make_shared<View>(Rect(0, 20, 10, 10));
  clipper->setClipsToBounds(true);
  // Runs from x 5 to 35, but the clipper is only 10 wide: x 7 shows green and x 12 shows the root.
  auto overflow = std::make_shared<View>(Rect(5, 0, 30, 10));  // reaches past the clipper
  overflow->setBackgroundColor(Color::green());
  auto hidden = std::make_shared<View>(Rect(30, 20, 10, 10));
  hidden->setBackgroundColor(Color::red());
  hidden->setHidden(true);
  auto faint = std::make_shared<View>(Rect(20, 20, 10, 10));
  faint->setBackgroundColor(Color::black());
  faint->setAlpha(0.5f);
  root->addSubview(box);
  root->addSubview(rule);
  root->addSubview(clipper);
  clipper->addSubview(overflow);
  root->addSubview(hidden);
  root->addSubview(faint);

  auto image = testsupport::renderView(*root);
  ASSERT_TRUE(image);
  // One point becomes one pixel here, so view coordinates can be used directly as pixel positions.
  EXPECT_EQ(image->pixelWidth(), 40);
  EXPECT_EQ(image->pixelHeight(), 30);
  EXPECT_TRUE(pixelIs(*image, 0, 0, kWhite));
  EXPECT_TRUE(pixelIs(*image, 5, 5, kRed));
  // The box starts at 5 and is 10 wide, so 14 is its last pixel and 15 is already outside.
  EXPECT_TRUE(pixelIs(*image, 14, 14, kRed));
  EXPECT_TRUE(pixelIs(*image, 15, 15, kWhite));
  EXPECT_TRUE(pixelIs(*image, 25, 5, kBlue));  // the rule
  // The rows above and below the rule stay white, which shows that it is one pixel thick and not
  // smeared over two rows.
  EXPECT_TRUE(pixelIs(*image, 25, 4, kWhite));
  EXPECT_TRUE(pixelIs(*image, 25, 6, kWhite));
  EXPECT_TRUE(pixelIs(*image, 7, 22, kGreen));                        // inside the clipper
  EXPECT_TRUE(pixelIs(*image, 12, 22, kWhite));                       // clipped away
  EXPECT_TRUE(pixelIs(*image, 35, 25, kWhite));                       // hidden
  EXPECT_TRUE(pixelIs(*image, 25, 25, RGBA{127, 127, 127, 255}, 2));  // half black on white
  testsupport::saveRenderForInspection(*root, "ViewRenderTest-basics");
}

TEST_F(ViewRenderTest, TransformsScrollingBordersImagesAndPNGFiles) {
  // No background is set, so places that no child paints stay clear.
  auto root = std::make_shared<View>(Rect(0, 0, 60, 60));
  // A 10 x 10 red square scaled 2x about its centre (20, 20): covers 10..30.
  auto scaled = std::make_shared<View>(Rect(15, 15, 10, 10));
  scaled->setBackgroundColor(Color::red());
  scaled->setTransform(AffineTransform::scale(2, 2));
  // A bordered box: 2-point green border around a clear inside.
  auto bordered = std::make_shared<View>(Rect(40, 0, 20, 20));
  bordered->layer().setBorderWidth(2);
  bordered->layer().setBorderColor(Color::green());
  // An image view showing a blue picture, scaled to fill.
  const uint8_t bluePixel[4] = {0, 0, 255, 255};
  auto imageView = std::make_shared<ImageView>(Rect(0, 40, 20, 20));
  // A single pixel is enough: it is stretched over the whole 20 x 20 view.
  imageView->setImage(Image::fromRGBA(1, 1, bluePixel));
  root->addSubview(scaled);
  root->addSubview(bordered);
  root->addSubview(imageView);

  auto image = testsupport::renderView(*root);
  ASSERT_TRUE(image);
  EXPECT_TRUE(pixelIs(*image, 11, 11, kRed));
  EXPECT_TRUE(pixelIs(*image, 28, 28, kRed));
  EXPECT_TRUE(pixelIs(*image, 31, 31, kClear));
  // The border lies inside the frame: x 41 is within its 2 points, while the middle of the box
  // stays clear.
  EXPECT_TRUE(pixelIs(*image, 41, 10, kGreen));
  EXPECT_TRUE(pixelIs(*image, 50, 10, kClear));
  EXPECT_TRUE(pixelIs(*image, 10, 50, kBlue));

  // Rendering a view starts at its bounds origin: a scrolled view shows what is in view.
  auto scroller = std::make_shared<View>(Rect(0, 0, 10, 10));
  // Moving the bounds origin to 100 is what scrolling does. The child at 100 to 105 then shows at
  // 0 to 5, so x 2 is red and x 7 is clear.
  scroller->setBounds(Rect(100, 0, 10, 10));
  auto far = std::make_shared<View>(Rect(100, 0, 5, 10));
  far->setBackgroundColor(Color::red());
  scroller->addSubview(far);
  auto scrolled = testsupport::renderView(*scroller);
  EXPECT_TRUE(pixelIs(*scrolled, 2, 5, kRed));
  EXPECT_TRUE(pixelIs(*scrolled, 7, 5, kClear));

  testsupport::TempDir dir;
  const auto path = dir.path() / "screen.png";
  // Writes the tree out and reads it back, so the same pixel must survive both encoding and
  // decoding.
  ASSERT_TRUE(testsupport::renderViewToPNG(*root, path));
  auto back = Image::fromFile(path);
  ASSERT_TRUE(back);
  EXPECT_TRUE(pixelIs(*back, 11, 11, kRed));
}

TEST_F(ViewRenderTest, AWholeScreenRendersWithBarsLabelsAndButtons) {
  // Not a golden image: the screen must render, with the parts that are certain in place.
  auto window = std::make_shared<Window>();
  window->setBackgroundColor(Color::white());
  auto home = std::make_shared<ViewController>();
  home->setTitle(u"Home");
  auto nav = NavigationController::create(home);
  nav->navigationBar().setTintColor(Color::fromRGB24(0x52007e));
  auto tabs = std::make_shared<TabBarController>();
  // The second tab has a plain controller; it is there for its title and badge in the tab bar.
  tabs->setViewControllers({nav, std::make_shared<ViewController>()});
  tabs->viewControllers()[1]->setTitle(u"More");
  tabs->viewControllers()[1]->tabBarItem().setBadgeValue(u"2");
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  // Asked for after the controllers are in the window; this colour is what the content check below
  // looks for.
  home->view()->setBackgroundColor(Color::fromRGB24(0xecdfff));
  auto label = std::make_shared<Label>(Rect(20, 20, 200, 30));
  label->setText(u"Hello, world");
  // No background, so the content's colour shows behind the text.
  label->setBackgroundColor(std::nullopt);
  home->view()->addSubview(label);
  auto button = Button::create(ButtonType::RoundedRect);
  button->setTitle(u"Press");
  button->setFrame(Rect(20, 80, 120, 37));
  home->view()->addSubview(button);

  auto image = testsupport::renderView(*window);
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(*window, "ViewRenderTest-screen");
  // The navigation bar's tint shows at its lower-left corner (y 20 + 44 - 3).
  const RGBA bar = image->pixelAt(2, 61);
  EXPECT_NEAR(bar.r, 0x52, 3);
  EXPECT_NEAR(bar.b, 0x7e, 3);
  // The content's background below the bar and the white button face.
  EXPECT_TRUE(pixelIs(*image, 300, 300, RGBA{0xec, 0xdf, 0xff, 255}));
  // The window y is the status area, the bar, the button's top and 3 points more: 147. The x is 5
  // points in from the button's left edge, clear of its title.
  EXPECT_TRUE(pixelIs(*image, 25, 20 + 44 + 80 + 3, kWhite));
  // The tab bar is dark along the bottom.
  EXPECT_LT(image->pixelAt(160, 478).r, 60);
}

TEST_F(ViewRenderTest, AToolbarIsDrawnInItsTint) {
  auto bar = std::make_shared<Toolbar>(Rect(0, 0, 320, 44));
  // Taken before any tint is set, so the test can show that the tint changes this very pixel.
  const RGBA plain = testsupport::renderView(*bar)->pixelAt(2, 41);
  bar->setTintColor(Color::fromRGB24(0x52007e));
  const RGBA tinted = testsupport::renderView(*bar)->pixelAt(2, 41);
  EXPECT_NEAR(tinted.r, 0x52, 3);
  EXPECT_NEAR(tinted.g, 0x00, 3);
  EXPECT_NEAR(tinted.b, 0x7e, 3);
  EXPECT_NE(plain, tinted);
  bar->setBarStyle(BarStyle::Black);  // a black bar ignores the tint
  // The tint's blue is 0x7e; a value under 0x40 shows that it no longer has a part in the colour.
  EXPECT_LT(testsupport::renderView(*bar)->pixelAt(2, 41).b, 0x40);
}

}  // namespace
