/*
 * Drives alerts and action sheets through a key window and checks button numbering, placement, and
 * the order in which delegates hear of events. Each test builds its view, shows it, lays it out
 * before using button positions, then ends it by a tap or by code. The delegates append text to a
 * log, and comparing the whole log catches missing, extra and misplaced calls alike. No test
 * advances time, so showing and dismissing must be complete when the call returns.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// The environment is declared before the window, so it exists before SetUp makes the window and is
// destroyed after the fixture lets go of it.
class ViewAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
  }
  testsupport::UiTestEnvironment env;
  std::shared_ptr<Window> window;
};

// Entries hold the alert's state at the moment of the call, not just its name, so the log also
// fixes when the alert stops being visible and when it leaves the view tree.
struct AlertLog : AlertViewDelegate {
  void alertViewClickedButtonAtIndex(AlertView& a, int32_t i) override {
    log.push_back("clicked " + std::to_string(i) + " visible " + std::to_string(a.isVisible()));
  }
  void willPresentAlertView(AlertView&) override { log.push_back("willPresent"); }
  void didPresentAlertView(AlertView&) override { log.push_back("didPresent"); }
  void alertViewWillDismissWithButtonIndex(AlertView&, int32_t i) override {
    log.push_back("willDismiss " + std::to_string(i));
  }
  void alertViewDidDismissWithButtonIndex(AlertView& a, int32_t i) override {
    log.push_back("didDismiss " + std::to_string(i) + " in tree " +
                  std::to_string(a.superview() != nullptr));
  }
  std::vector<std::string> log;
};

TEST_F(ViewAlertTest, AlertButtonsOrderShowAndTapDismissal) {
  AlertLog delegate;
  auto alert = std::make_shared<AlertView>(u"Title", u"Message", &delegate, u"Cancel",
                                           std::vector<String>{u"OK", u"Retry"});
  // The cancel title takes index 0 and the others follow in the order given: OK is 1, Retry is 2.
  // A button added later goes at the end, as 3.
  EXPECT_EQ(alert->numberOfButtons(), 3);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(2), u"Retry");
  // An index past the last button gives an empty title.
  EXPECT_EQ(alert->buttonTitleAtIndex(3), u"");
  EXPECT_EQ(alert->addButtonWithTitle(u"Later"), 3);

  alert->clickButtonAtIndex(1);  // not shown: ignored
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->superview(), window.get());
  EXPECT_EQ(AlertView::visibleAlerts().size(), 1u);
  // Buttons need their frames before the middle of one can be turned into a point to tap.
  alert->layoutIfNeeded();

  // A tap on the "OK" button view in the window.
  Button* ok = alert->buttonAtIndex(1);
  ASSERT_NE(ok, nullptr);
  // With no target view the rectangle comes out in window coordinates, which is what the window's
  // tap takes.
  const Rect r = ok->convertRectToView(ok->bounds(), nullptr);
  EXPECT_EQ(window->tap(Point{r.midX(), r.midY()}), ok);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(alert->superview(), nullptr);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  // The click is reported while the alert is still visible, and the last call comes once it has
  // left the tree. The early click on the hidden alert left no entry.
  EXPECT_EQ(delegate.log,
            (std::vector<std::string>{"willPresent", "didPresent", "clicked 1 visible 1",
                                      "willDismiss 1", "didDismiss 1 in tree 0"}));

  // Shown again, dismissed by code: no click.
  delegate.log.clear();
  // A dismissed alert can be shown again, and its delegate hears the whole sequence afresh.
  alert->show();
  alert->dismissWithClickedButtonIndex(0, false);
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"willPresent", "didPresent", "willDismiss 0",
                                                    "didDismiss 0 in tree 0"}));
}

TEST_F(ViewAlertTest, AnAlertTurnsWithALandscapeStatusBar) {
  // Set before the alert is shown; the window itself keeps its upright size.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
  auto alert = std::make_shared<AlertView>(u"Title", u"Message", nullptr, u"OK");
  alert->show();
  alert->layoutIfNeeded();
  // The alert lays itself out in a space of 480 by 320, and its transform turns that onto the
  // upright window. Its frame, measured in the parent's space, therefore still equals the window's
  // 320 by 480.
  EXPECT_EQ(alert->bounds(), Rect(0, 0, 480, 320));
  EXPECT_EQ(alert->frame(), window->bounds());
  EXPECT_EQ(alert->transform(),
            transformForInterfaceOrientation(InterfaceOrientation::LandscapeRight));
  // A tap on its button, through the turn, reaches it.
  Button* ok = alert->buttonAtIndex(0);
  ASSERT_NE(ok, nullptr);
  const Rect r = ok->convertRectToView(ok->bounds(), nullptr);
  EXPECT_EQ(window->tap(Point{r.midX(), r.midY()}), ok);
  EXPECT_FALSE(alert->isVisible());
  // Upright again once the status bar is.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
  // The same alert takes its orientation anew at each show, so nothing of the earlier turn
  // remains.
  alert->show();
  EXPECT_TRUE(alert->transform().isIdentity());
  EXPECT_EQ(alert->bounds(), Rect(0, 0, 320, 480));
  alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ViewAlertTest, ActionSheetOrdersDestructiveOthersCancel) {
  struct Log : ActionSheetDelegate {
    void actionSheetClickedButtonAtIndex(ActionSheet&, int32_t i) override {
      log.push_back("clicked " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int32_t i) override {
      log.push_back("gone " + std::to_string(i));
    }
    std::vector<std::string> log;
  } delegate;
  auto sheet = std::make_shared<ActionSheet>(u"Send a photo", &delegate, u"Cancel", u"Delete",
                                             std::vector<String>{u"Camera", u"Library"});
  // Delete comes first as 0, then Camera as 1 and Library as 2, and Cancel is last as 3. In an
  // alert the cancel button comes first instead.
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(2), u"Library");
  sheet->buttonAtIndex(1)->setTag(100);  // subclasses dress the button views

  auto host = std::make_shared<View>(Rect(0, 20, 320, 460));
  window->addSubview(host);
  sheet->showInView(host.get());
  // The sheet covers the whole host, in the host's own coordinates: the offset of 20 is not part
  // of them.
  EXPECT_EQ(sheet->frame(), host->bounds());
  sheet->layoutIfNeeded();
  const Rect cancel = sheet->buttonAtIndex(3)->frame();
  // Measured in the host's space, the lowest button must end within its height of 460.
  EXPECT_LE(sheet->buttonAtIndex(3)
                ->convertRectToView(sheet->buttonAtIndex(3)->bounds(), host.get())
                .maxY(),
            460);
  EXPECT_GT(cancel.minY(), sheet->buttonAtIndex(2)->frame().maxY());
  EXPECT_EQ(sheet->viewWithTag(100), sheet->buttonAtIndex(1));

  // Taps the button directly, so this part does not depend on hit testing in the window.
  sheet->buttonAtIndex(2)->simulateTap();
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(sheet->superview(), nullptr);
  EXPECT_EQ(delegate.log, (std::vector<std::string>{"clicked 2", "gone 2"}));
  // With no view to show it in, the sheet stays hidden.
  sheet->showInView(nullptr);
  EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
