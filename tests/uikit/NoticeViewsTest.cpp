// The notice, the loading box and the overlay: their layout numbers with the fixed
// measurer, their refusals, and the overlay's opacity after a fade-out.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/ui/Animation.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/OMXLoadingView.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/PSimpleSplashView.h"

namespace {

using ombrix::OMXActivityView;
using ombrix::OMXLoadingView;
using ombrix::PSimpleLoadingView;
using ombrix::PSimpleSplashView;
using platform::Rect;
using platform::Size;
using uikittest::screen;

using NoticeViewsTest = uikittest::WidgetTest;

// The expected numbers build on each other. The content is 150 wide and as high as the label,
// centred in 320 x 460 at (85, 219). The box content adds 18 each way, giving 168 x 40, and the
// box another 9, giving 177 x 49. Its centred origin (71.5, 205.5) is rounded up to (72, 206).
TEST_F(NoticeViewsTest, NoticeSizesItsBoxByIconAndCentresIt) {
  auto view = screen(320, 460);
  auto notice = std::make_shared<PSimpleSplashView>();
  notice->label().setText(u"Bye");  // Helvetica 18: 27 x 22
  notice->setIcon(PSimpleSplashView::kIconNone);
  notice->showInView(view.get());
  EXPECT_TRUE(notice->iconView().isHidden());
  EXPECT_EQ(notice->contentView().frame(), Rect(85, 219, 150, 22));
  EXPECT_EQ(notice->label().frame(), Rect(62, 0, 27, 22));  // centred, rounded up
  EXPECT_EQ(notice->box().frame(), Rect(72, 206, 177, 49));
  EXPECT_EQ(notice->box().contentSize(), (Size{168, 40}));
  testsupport::saveRenderForInspection(*view, "notice");
  auto image = testsupport::renderView(*view);
  // This pixel lies far outside the box, so the mid grey shows that the notice dims the whole view
  // and not just its own area.
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, platform::RGBA{128, 128, 128, 255}, 3));

  notice->setIcon(PSimpleSplashView::kIconWarning);
  notice->label().setText(u"You have been signed out");  // 216 wide: no centring
  notice->showInView(view.get());
  EXPECT_FALSE(notice->iconView().isHidden());
  EXPECT_EQ(notice->iconView().frame().origin, (platform::Point{5, 0}));
  // With an icon shown, the label starts 3 points after the icon's right edge instead of being
  // centred.
  EXPECT_EQ(notice->label().frame().minX(), notice->iconView().frame().maxX() + 3);

  auto other = screen(100, 100);
  notice->showInView(other.get());  // while in another view: nothing
  notice->showInView(nullptr);
  EXPECT_EQ(notice->superview(), view.get());
  // The notice is taken down first, so that the next call is refused for the view's width of half
  // a point and not because the notice already has a parent.
  notice->hide();
  notice->showInView(screen(0.5f, 100).get());
  EXPECT_EQ(notice->superview(), nullptr);
}

TEST_F(NoticeViewsTest, LoadingBoxSitsOneBoxHeightAboveTheBottom) {
  // Capturing has to begin before the refused calls, because their messages are read back at the
  // end of the test.
  testsupport::ConsoleCapture console;
  auto list = screen(320, 416);
  auto loading = std::make_shared<PSimpleLoadingView>();
  loading->showInView(list.get());
  loading->layoutIfNeeded();
  // "Loading..." in Helvetica-Bold 16: 80 x 20; content 20 + 4 + 80 = 104 wide.
  EXPECT_EQ(loading->box().bounds().size, (Size{144, 60}));
  EXPECT_EQ(loading->box().contentSize(), (Size{122, 38}));
  // The box is 60 high, so a centre at 356 puts its top at 326; across, (320 - 144) / 2 gives 88.
  EXPECT_EQ(loading->frame(), Rect(88, 326, 144, 60));  // centre y 416 - 60
  EXPECT_TRUE(loading->spinner().isAnimating());
  testsupport::saveRenderForInspection(*list, "loading_box");
  auto image = testsupport::renderView(*list);
  // Without a parent mask, the list outside the box keeps its white background.
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, {255, 255, 255, 255}));
  const platform::RGBA inBox = image->pixelAt(101, 340);
  EXPECT_LT(inBox.g, 200);  // the box's dark fill

  // Masking stretches the loading view over the whole list while the box keeps its place, with its
  // centre still at (160, 356). The second, direct layout pass shows that repeating the layout
  // does not shift it.
  loading->setMaskParent(true);
  loading->layoutIfNeeded();
  loading->layoutSubviews();
  EXPECT_EQ(loading->frame(), list->bounds());
  EXPECT_EQ(loading->box().center(), (platform::Point{160, 356}));

  auto other = screen();
  // A second parent and a null view are both refused, each with its own message, and the loading
  // view stays in the list.
  loading->showInView(other.get());
  loading->showInView(nullptr);
  EXPECT_EQ(loading->superview(), list.get());
  std::string log;
  for (const auto& line : console.lines()) log += line + "\n";
  EXPECT_NE(log.find("loading is visible"), std::string::npos) << log;
  EXPECT_NE(log.find("invalid view"), std::string::npos) << log;
}

TEST_F(NoticeViewsTest, LoadingViewFitsItsText) {
  auto box = std::make_shared<OMXLoadingView>();
  // "Loading..." in bold 14: 70 x 17, padding 8.
  EXPECT_EQ(box->sizeThatFits(Size{}), (Size{0, 33}));
  box->sizeToFit();
  // Of the 109, the text takes 70, the padding 16 and the gap before the label 6, which leaves 17
  // for the indicator.
  EXPECT_EQ(box->bounds().size, (Size{109, 33}));
  box->setMinIndicatorHeight(28);
  box->setBounds(Rect(0, 0, 300, 44));
  box->layoutSubviews();
  EXPECT_EQ(box->indicatorView().frame().size, (Size{28, 28}));
  EXPECT_EQ(box->label().frame().minX(), box->indicatorView().frame().maxX() + 6);
}

TEST_F(NoticeViewsTest, OverlayPlacesItsBoxAndShowsOpaque) {
  auto page = screen(320, 416);
  auto bar = std::make_shared<OMXActivityView>(OMXActivityView::kStyleBar,
                                               OMXActivityView::kPositionBottom);
  EXPECT_TRUE(bar->isHidden());
  bar->showInView(*page);
  bar->layoutIfNeeded();
  EXPECT_FALSE(bar->isHidden());
  // The bar style spans the full width and sits on the bottom edge: 416 - 33 = 383.
  EXPECT_EQ(bar->loadingView().frame(), Rect(0, 383, 320, 33));

  auto top = std::make_shared<OMXActivityView>();
  // A fade-out left it transparent; shown again without animation it must be seen, or it
  // would be an invisible layer swallowing every touch.
  top->setAlpha(0);
  top->showInView(*page, true);
  EXPECT_FLOAT_EQ(top->alpha(), 1);
  // The default style keeps the 109 x 33 fitted size, centred across (105.5 rounded up to 106) and
  // 6 points below the top.
  EXPECT_EQ(top->loadingView().frame(), Rect(106, 6, 109, 33));
  // The assertion stops the test here if nothing was logged, since back() on an empty list is
  // undefined.
  ASSERT_FALSE(platform::AnimationLog::transitions().empty());
  const auto& transition = platform::AnimationLog::transitions().back()->transition;
  EXPECT_EQ(transition.type, platform::kTransitionMoveIn);
  EXPECT_EQ(transition.subtype, platform::kTransitionFromBottom);
  EXPECT_DOUBLE_EQ(transition.duration, 0.3);
  testsupport::saveRenderForInspection(*page, "activity_overlay");
  auto image = testsupport::renderView(*page);
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 200, platform::RGBA{255, 255, 255, 255}));
  // The bar shown first is still on the page, covering rows 383 to 416, so this pixel belongs to
  // it and not to the second overlay.
  const platform::RGBA inBar = image->pixelAt(5, 400);
  EXPECT_LT(inBar.r, 200);  // the bar's dark fill

  top->hide();
  EXPECT_TRUE(top->isHidden());
  EXPECT_EQ(top->superview(), nullptr);
  // The same transparent start again, this time shown without the second argument, so both ways of
  // showing must restore the opacity.
  top->setAlpha(0);
  top->showInView(*page);
  EXPECT_FLOAT_EQ(top->alpha(), 1);
}

}  // namespace
