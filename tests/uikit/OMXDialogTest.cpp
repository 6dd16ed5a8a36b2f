// The popup dialog base: fitting to the view and to the preferred size, the entrance chain,
// the deferred resize, hiding, and what it paints.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/Application.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/OMXDialog.h"
#include "uikit/WidgetFunctions.h"

namespace {

using uikittest::screen;

using ombrix::OMXDialog;
using platform::Rect;
using platform::Size;

using OMXDialogTest = uikittest::WidgetTest;

class CountingDialog : public OMXDialog {
 public:
  void loadContentView() override { ++loads; }
  void contentViewDidAppear() override { ++appeared; }
  void layoutContentView() override { ++layouts; }
  int loads = 0, appeared = 0, layouts = 0;
};

TEST_F(OMXDialogTest, FitsToTheViewAndThePreferredSize) {
  struct Case {
    Size view;
    bool landscape;
    Size preferred;
    Size dialog;
  };
  const Case cases[] = {
      {{320, 460}, false, {0, 0}, {280, 280}},      // 2/3 of 420 high
      {{480, 300}, true, {0, 0}, {440, 260}},       // all of it in landscape
      {{320, 460}, false, {200, 100}, {222, 149}},  // 100 + 20 (title) + 29
      {{320, 460}, false, {1, 100}, {280, 149}},    // width of 1 or less: the largest
      {{320, 460}, false, {258, 500}, {280, 420}},  // 258 + 22 reaches the largest width
  };
  for (const Case& c : cases) {
    platform::Application::shared().setStatusBarOrientation(
        c.landscape ? platform::InterfaceOrientation::LandscapeRight
                    : platform::InterfaceOrientation::Portrait);
    auto view = screen(c.view.width, c.view.height);
    auto dialog = OMXDialog::create();
    dialog->titleLabel().setFrame(Rect(0, 0, 50, 20));
    dialog->setPreferredContentSize(c.preferred);  // not shown: only stored
    dialog->autoFitSize(*view, false);
    EXPECT_EQ(dialog->frame().size, c.dialog) << c.view.width << " " << c.preferred.width;
    // Centred, then the frame rounded up once more.
    EXPECT_EQ(dialog->frame().origin,
              ombrix::widgetPointMake((c.view.width - c.dialog.width) / 2,
                                      (c.view.height - c.dialog.height) / 2));
    EXPECT_EQ(dialog->maskView().frame(), view->bounds());
  }
}

TEST_F(OMXDialogTest, LayoutPlacesTheBarAroundTheTitle) {
  auto dialog = OMXDialog::create();
  dialog->setFrame(Rect(20, 20, 280, 280));
  dialog->iconView().setFrame(Rect(0, 0, 20, 20));
  dialog->titleLabel().setFrame(Rect(0, 0, 50, 17));
  dialog->autoLayoutSubviews();
  // T = 17 + 8 = 25; inner width 258.
  EXPECT_EQ(dialog->titleLabel().frame(), Rect(46, 10, 258 - (17 + 20 + 16), 25));
  EXPECT_EQ(dialog->iconView().frame(), Rect(18, 12, 20, 20));  // floor(12.5 - 10) + 10
  EXPECT_EQ(dialog->closeButton().frame(), Rect(245, 10, 25, 25));
  EXPECT_EQ(dialog->barBackgroundView().frame(), Rect(11, 10, 258, 25));
  EXPECT_EQ(dialog->contentView().frame(), Rect(11, 35, 258, 280 - 46));
}

TEST_F(OMXDialogTest, EntranceChainThenDeferredResize) {
  auto view = screen(320, 460);
  auto dialog = OMXDialog::create<CountingDialog>();
  EXPECT_EQ(dialog->loads, 1);
  dialog->showInView(view.get(), true);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->maskView().superview(), view.get());
  EXPECT_EQ(dialog->superview(), &dialog->maskView());
  EXPECT_FALSE(dialog->contentViewVisible());
  auto pop = platform::AnimationLog::lastAnimationOf(&dialog->maskView(), "alpha");
  ASSERT_TRUE(pop);
  EXPECT_DOUBLE_EQ(pop->duration, 0.2);

  // A preferred size during the entrance waits for it, then resizes in 0.2 s.
  dialog->setPreferredContentSize(Size{200, 100});
  const Size before = dialog->bounds().size;
  env.advance(0.2);
  EXPECT_FALSE(dialog->contentViewVisible());
  env.advance(0.1);
  EXPECT_TRUE(dialog->contentViewVisible());
  EXPECT_EQ(dialog->appeared, 1);
  EXPECT_EQ(dialog->transform(), platform::AffineTransform::identity());
  EXPECT_EQ(dialog->bounds().size, before);
  env.advance(0.2);  // the retry, 0.5 s after the request
  auto resize = platform::AnimationLog::lastAnimationOf(dialog.get(), "bounds");
  ASSERT_TRUE(resize);
  EXPECT_DOUBLE_EQ(resize->duration, 0.2);
  EXPECT_EQ(dialog->bounds().size,
            ombrix::widgetSizeMake(222, 100 + dialog->titleLabel().frame().height() - 8 + 29));
  // A shown dialog and its mask hold each other until it is hidden.
  dialog->hide(false);
}

TEST_F(OMXDialogTest, UnanimatedShowMarksTheContentVisibleAtOnce) {
  auto view = screen(320, 460);
  auto dialog = OMXDialog::create<CountingDialog>();
  dialog->showInView(view.get(), false);
  EXPECT_TRUE(dialog->contentViewVisible());
  EXPECT_EQ(dialog->appeared, 1);
  EXPECT_FLOAT_EQ(dialog->maskView().alpha(), 1);
  const int layouts = dialog->layouts;
  dialog->setPreferredContentSize(Size{100, 50});
  EXPECT_GT(dialog->layouts, layouts);  // at once, no retry
  EXPECT_EQ(dialog->bounds().size.width, 122);
  // A shown dialog and its mask hold each other until it is hidden.
  dialog->hide(false);
}

TEST_F(OMXDialogTest, HideFadesOrRemovesAtOnce) {
  auto view = screen(320, 460);
  auto dialog = OMXDialog::create<CountingDialog>();
  dialog->showInView(view.get(), false);
  dialog->hide(false);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->superview(), nullptr);
  EXPECT_FALSE(dialog->contentViewVisible());

  dialog->showInView(view.get(), false);
  dialog->closeButton().simulateTap();
  EXPECT_TRUE(dialog->isVisible());  // fading
  EXPECT_FLOAT_EQ(dialog->maskView().alpha(), 0);
  EXPECT_FALSE(dialog->contentViewVisible());
  env.advance(0.1);
  EXPECT_FALSE(dialog->isVisible());
  // Hidden, a resize only stores the size.
  dialog->setPreferredContentSize(Size{50, 50});
  EXPECT_EQ(dialog->preferredContentSize(), (Size{50, 50}));

  const platform::String title = u"Invite";
  dialog->setTitle(title);
  dialog->setTitle(nullptr);
  EXPECT_EQ(dialog->title(), u"Invite");
}

// The panel's rounded fill spans the rect less half a pixel on every side: the outer
// pixels of each edge are half covered, left and right, top and bottom alike.
TEST_F(OMXDialogTest, ThePanelFillSitsHalfAPixelInsideEachEdge) {
  auto context = platform::BitmapContext::create(40, 40);
  ASSERT_TRUE(context);
  OMXDialog::drawRectFill(*context, Rect(0, 0, 40, 40), platform::Color::black(), 10);
  for (const auto& [x, y] : {std::pair{0, 20}, {39, 20}, {20, 0}, {20, 39}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    // The rasteriser samples rows more coarsely than columns: half is 7 or 8 fifteenths.
    EXPECT_NEAR(context->pixelAt(x, y).a, 128, 12);
  }
  EXPECT_EQ(context->pixelAt(20, 20).a, 255);
}

TEST_F(OMXDialogTest, RendersMaskPanelAndTitleBar) {
  ombrix::OmbrixWidget::initResources();
  auto view = screen(320, 460);
  auto dialog = OMXDialog::create();
  dialog->setTitle(platform::String(u"Ombrix"));
  dialog->showInView(view.get(), false);
  testsupport::saveRenderForInspection(*view, "omx_dialog");
  auto image = testsupport::renderView(*view);
  // The mask: black at alpha 0.5 over white.
  EXPECT_TRUE(testsupport::pixelIs(*image, 3, 3, platform::RGBA{128, 128, 128, 255}, 3));
  // The title bar shows its background picture (purple), not the panel's pattern.
  const Rect bar = dialog->barBackgroundView().convertRectToView(
      dialog->barBackgroundView().bounds(), view.get());
  const platform::RGBA barPixel =
      image->pixelAt(static_cast<int>(bar.midX()), static_cast<int>(bar.midY()));
  EXPECT_GT(barPixel.r, barPixel.g + 30);
  EXPECT_GT(barPixel.b, barPixel.g + 30);
  // A shown dialog and its mask hold each other until it is hidden.
  dialog->hide(false);
}

}  // namespace
