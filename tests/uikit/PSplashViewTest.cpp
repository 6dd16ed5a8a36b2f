// The splash, the mask and the carrying alert: layout with the fixed measurer, showing and
// hiding across threads, the veto, the count-down, and the mask's opacity.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PAlertView.h"
#include "uikit/PSplashView.h"

namespace {

using uikittest::screen;

using ombrix::PMaskView;
using ombrix::PSplashView;
using platform::Rect;

using PSplashViewTest = uikittest::WidgetTest;

TEST_F(PSplashViewTest, LayoutPlacesTheBlockThreeQuartersDown) {
  // Measured in whole points: title bold 18, 9 per character, 22 high; message 15, 7.5 per
  // character, 18 high.
  struct Case {
    int32_t iconType;
    Rect title, message, indicator;
  };
  // FW 320, FH 480: Y = 0.75 x (480 - 22 - 18 - 4) = 327; indicator y = Y + 0.75 x 16.
  const Case cases[] = {
      {PSplashView::kIconIndicator, Rect(108, 327, 90, 22), Rect(119, 353, 83, 18),
       Rect(203, 339, 15, 6)},
      {PSplashView::kIconNoneCentered, Rect(115, 327, 90, 22), Rect(119, 353, 83, 18), Rect()},
  };
  auto view = screen(320, 480);
  for (const Case& c : cases) {
    auto splash = PSplashView::create(u"Signing in", u"Please wait");
    splash->setIconType(c.iconType);
    splash->showInView(view.get());
    EXPECT_EQ(splash->frame(), view->bounds());
    EXPECT_EQ(splash->titleLabel().frame(), c.title);
    EXPECT_EQ(splash->contentLabel().frame(), c.message);
    if (c.iconType == PSplashView::kIconIndicator) {
      EXPECT_EQ(splash->indicator().frame(), c.indicator);
      EXPECT_EQ(splash->indicator().superview(), splash.get());
      EXPECT_TRUE(splash->indicator().isAnimating());
    } else {
      EXPECT_EQ(splash->indicator().superview(), nullptr);
    }
    splash->hide();
  }
  // A title wider than 3/4 of the splash less 10 wraps.
  auto splash = PSplashView::create(u"A rather long title that cannot fit on one line", u"");
  splash->showInView(view.get());
  EXPECT_LE(splash->titleLabel().frame().width(), 230);
  EXPECT_GT(splash->titleLabel().frame().height(), 22);
}

TEST_F(PSplashViewTest, ShowAndHideAcrossThreadsAndTheVeto) {
  // No window yet: show does nothing at all.
  ASSERT_EQ(platform::Application::shared().keyWindow(), nullptr);
  auto early = PSplashView::create(u"Early", u"");
  early->show();
  std::thread([&] { early->show(); }).join();
  env.runUntilIdle();
  EXPECT_FALSE(early->visible());
  EXPECT_EQ(early->superview(), nullptr);

  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  platform::Application::shared().setMainWindow(window.get());
  auto splash = PSplashView::create(u"Reconnecting", u"");
  splash->showInView(nullptr);
  EXPECT_FALSE(splash->visible());

  std::thread([&] { splash->show(); }).join();
  EXPECT_TRUE(splash->visible());  // at once, on the calling thread
  EXPECT_EQ(splash->superview(), nullptr);
  env.runUntilIdle();
  EXPECT_EQ(splash->superview(), window.get());

  struct Veto : ombrix::PSplashViewDelegate {
    bool splashShouldHide(PSplashView&) override { return false; }
  } veto;
  splash->setSplashDelegate(&veto);
  splash->hide();
  EXPECT_TRUE(splash->visible());
  splash->setSplashDelegate(nullptr);

  std::thread([&] { splash->hide(); }).join();
  EXPECT_FALSE(splash->visible());
  env.runUntilIdle();
  EXPECT_EQ(splash->superview(), nullptr);
  EXPECT_FALSE(splash->indicator().isAnimating());

  // A show and a hide handed over in a row leave it hidden.
  std::thread([&] {
    splash->show();
    splash->hide();
  }).join();
  env.runUntilIdle();
  EXPECT_EQ(splash->superview(), nullptr);
}

// While an SDK's own window is key (its ad shows), the splash still goes to the
// application's main window, from any thread.
TEST_F(PSplashViewTest, ShowGoesToTheMainWindowEvenWhileAnotherIsKey) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  platform::Application::shared().setMainWindow(window.get());
  auto adWindow = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  adWindow->makeKeyAndVisible();
  ASSERT_EQ(platform::Application::shared().keyWindow(), adWindow.get());

  auto splash = PSplashView::create(u"Reconnecting", u"");
  splash->show();
  EXPECT_EQ(splash->superview(), window.get());
  splash->hide();
  std::thread([&] { splash->show(); }).join();
  env.runUntilIdle();
  EXPECT_EQ(splash->superview(), window.get());
  splash->hide();
  env.runUntilIdle();

  // Once the main window goes there is nowhere to show.
  window.reset();
  EXPECT_EQ(platform::Application::shared().mainWindow(), nullptr);
  splash->show();
  EXPECT_FALSE(splash->visible());
}

// A show handed over from another thread does not keep the view: a view gone before the
// main thread runs the show gets nothing, and the splash is not left in a dead tree.
TEST_F(PSplashViewTest, AShowHandedOverOutlivesNoView) {
  auto host = screen(320, 480);
  auto splash = PSplashView::create(u"Reconnecting", u"");
  std::thread([&] { splash->showInView(host.get()); }).join();
  std::weak_ptr<platform::View> watched = host;
  host.reset();
  EXPECT_TRUE(watched.expired());
  env.runUntilIdle();
  EXPECT_EQ(splash->superview(), nullptr);
}

TEST_F(PSplashViewTest, TapHidesOnlyWithClickHide) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  platform::Application::shared().setMainWindow(window.get());
  auto splash = PSplashView::create(u"Notice", u"");
  splash->show();
  window->tap(platform::Point{10, 10});
  EXPECT_TRUE(splash->visible());
  splash->setClickHide(true);
  EXPECT_EQ(splash->backgroundColor(), platform::Color::clear());
  window->tap(platform::Point{10, 10});
  EXPECT_FALSE(splash->visible());
  EXPECT_EQ(splash->superview(), nullptr);
}

TEST_F(PSplashViewTest, CountDownShowsTheSecondsLeftThenHides) {
  auto view = screen(320, 480);
  auto splash = PSplashView::create(u"Wait", u"");
  env.advance(1.5);
  splash->showInView(view.get());
  splash->overTimehide();
  ASSERT_NE(splash->countLabel(), nullptr);
  EXPECT_EQ(splash->countLabel()->text(), u"4");
  EXPECT_EQ(splash->countLabel()->textColor(), platform::Color::red());
  EXPECT_TRUE(splash->indicator().isHidden());
  env.advance(1);
  EXPECT_EQ(splash->countLabel()->text(), u"3");
  env.advance(3);  // 5.5 s since creation
  EXPECT_FALSE(splash->visible());
  EXPECT_EQ(splash->superview(), nullptr);
  EXPECT_EQ(splash->countLabel(), nullptr);
  EXPECT_FALSE(splash->indicator().isHidden());
  // Older than 5 seconds: hides on the first round.
  splash->showInView(view.get());
  splash->overTimehide();
  EXPECT_FALSE(splash->visible());
}

TEST_F(PSplashViewTest, RendersDimmedWithTheMessageBox) {
  ombrix::OmbrixWidget::initResources();
  auto view = screen(320, 480);
  auto splash = PSplashView::create(u"Signing in", u"Please wait");
  splash->showInView(view.get());
  testsupport::saveRenderForInspection(*view, "splash");
  auto image = testsupport::renderView(*view);
  // Black at alpha 0.4 over white.
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, platform::RGBA{153, 153, 153, 255}, 3));
  const Rect box = splash->messageBoxRect();
  const platform::RGBA inside =
      image->pixelAt(static_cast<int>(box.origin.x + 4), static_cast<int>(box.midY()));
  EXPECT_LT(inside.g, 100);  // the dark purple pattern
}

TEST_F(PSplashViewTest, MaskCentresItsRowAndRestoresOpacity) {
  auto view = screen(320, 460);
  auto mask = std::make_shared<PMaskView>();
  mask->showMaskInView(*view, u"", true);
  // Row width S + 5 = 40.
  EXPECT_EQ(mask->spinner().frame(), Rect(140, 213, 35, 35));
  EXPECT_EQ(mask->messageLabel().frame().size, (platform::Size{0, 0}));
  env.advance(0.618);
  mask->hideMask(true);
  EXPECT_TRUE(mask->isMasking());
  mask->showMaskInView(*view, u"Loading", false);  // fading out: nothing changes
  EXPECT_EQ(mask->messageLabel().text(), u"");
  env.advance(0.618);
  EXPECT_FALSE(mask->isMasking());
  mask->showMaskInView(*view, u"Loading", false);
  EXPECT_FLOAT_EQ(mask->alpha(), 1);
  // "Loading": 7 x 9 = 63 wide, 22 high; row 35 + 63 + 5 = 103.
  EXPECT_EQ(mask->spinner().frame(), Rect(108.5f, 213, 35, 35));
  EXPECT_EQ(mask->messageLabel().frame(), Rect(148.5f, 219, 63, 22));
  // Grey 0.2 at alpha 0.618 over white: 0.2 x 0.618 + 0.382 of 255.
  testsupport::saveRenderForInspection(*view, "mask");
  auto image = testsupport::renderView(*view);
  EXPECT_TRUE(testsupport::pixelIs(*image, 3, 3, platform::RGBA{129, 129, 129, 255}, 3));
  mask->hideMask(false);
  EXPECT_FALSE(mask->isMasking());
}

TEST_F(PSplashViewTest, CarryingAlertShowsFromAWorkerThread) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto alert = std::make_shared<ombrix::PAlertView>(
      u"Call", u"Alice is calling", nullptr, u"Reject", std::vector<platform::String>{u"Accept"});
  alert->setCarryData(platform::Value::array({platform::Value(-1), platform::Value(42)}));
  std::thread([&] { alert->safeShow(); }).join();
  EXPECT_FALSE(alert->isVisible());
  env.runUntilIdle();
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->carryData()[1].intValue(), 42);
}

}  // namespace
