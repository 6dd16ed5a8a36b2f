// The application's notices on the real views: the message box by entry point, the retry
// alert and the Lattice share question over the key window, the splash, and the voice
// call's alert.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/ShellNotices.h"

namespace {

using ombrix::ShellAlert;
using ombrix::ShellAlertBoxes;
using platform::Rect;
using platform::String;
using platform::Value;

// These tests drive the application's notices from the calls that raise them to the button presses
// that come back. The fixture provides a window that is both key and main, and the notices find it
// themselves, as no test passes it in. Presses on the three alert boxes end up as strings in one
// shared list, while the voice call's alert reports through its own callback. Notices raised on a
// worker thread need a run of the event loop before they are on screen.
class ShellNoticesTest : public uikittest::WidgetTest {
 protected:
  ShellNoticesTest() {
    window->makeKeyAndVisible();
    platform::Application::shared().setMainWindow(window.get());
  }
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  // One entry for each press, as alert number, button title and button index: "1:Reconnect:0" is
  // the first button of the retry alert.
  std::vector<std::string> pressed;
  // The callback writes to pressed, so boxes is declared after it and is destroyed before it.
  ShellAlertBoxes boxes{[this](ShellAlert alert, const String& title, int32_t index) {
    pressed.push_back(std::to_string(static_cast<int>(alert)) + ":" + platform::toUtf8(title) +
                      ":" + std::to_string(index));
  }};
};

TEST_F(ShellNoticesTest, MessageBoxTakesTheIconAndReplacesTheText) {
  struct Case {
    int32_t icon;
    const char16_t* text;
    bool shown;
  };
  const Case cases[] = {
      {0, u"Saved", true},  {1, u"Failed", true}, {2, u"Tap a friend", true},
      {-1, u"Plain", true}, {1, u"", false},  // empty: only the icon changes
  };
  for (const Case& c : cases) {
    // The same box serves every round. Left up from the round before, it would make the empty text
    // look as if it had been shown. In the first round there is no box yet.
    if (boxes.info()) boxes.info()->hide();
    boxes.showMessageBox(c.icon, c.text);
    ASSERT_NE(boxes.info(), nullptr);
    EXPECT_EQ(boxes.info()->icon(), c.icon);
    EXPECT_EQ(boxes.info()->superview() == window.get(), c.shown) << platform::toUtf8(c.text);
  }
  // A second message while the box is up replaces the text; one box on screen.
  boxes.showMessageBox(0, u"First");
  boxes.showMessageBox(0, u"Second");
  EXPECT_EQ(boxes.info()->text(), u"Second");
  size_t onScreen = 0;
  for (const auto& view : window->subviews()) onScreen += view.get() == boxes.info();
  EXPECT_EQ(onScreen, 1u);
  // Its "OK" resets the alert id and reaches the shell.
  boxes.info()->setAlertId(Value(7));
  boxes.info()->buttons()[0]->simulateTap();
  // The id was set to 7 just before the tap, so its absence shows that the tap cleared it.
  EXPECT_TRUE(boxes.info()->alertId().isAbsent());
  EXPECT_EQ(pressed, std::vector<std::string>{"0:OK:0"});
  // Hiding takes it off the screen; before the first box there is nothing to hide.
  boxes.showMessageBox(0, u"Going");
  boxes.hideMessageBox();
  EXPECT_EQ(boxes.info()->superview(), nullptr);
  ShellAlertBoxes fresh;
  // Hiding must not create the box as a side effect, so info() is still null afterwards.
  fresh.hideMessageBox();
  EXPECT_EQ(fresh.info(), nullptr);
}

TEST_F(ShellNoticesTest, RetryAlertIsOnScreenOnceAndReconnectReachesTheShell) {
  boxes.showRetryAlert(u"Cannot reach the server", u"Reconnect");
  // The repeated call finds the alert already up and must not add it to the window again.
  boxes.showRetryAlert(u"Cannot reach the server", u"Reconnect");
  size_t onScreen = 0;
  for (const auto& view : window->subviews()) onScreen += view.get() == boxes.retryAlert();
  EXPECT_EQ(onScreen, 1u);
  EXPECT_EQ(boxes.retryAlert()->icon(), ombrix::kAlertIconWarning);
  ASSERT_EQ(boxes.retryAlert()->buttons().size(), 1u);
  boxes.retryAlert()->buttons()[0]->simulateTap();
  EXPECT_EQ(boxes.retryAlert()->superview(), nullptr);
  EXPECT_EQ(pressed, std::vector<std::string>{"1:Reconnect:0"});
}

TEST_F(ShellNoticesTest, ShareQuestionShowsEachTextAndReportsTheButton) {
  boxes.showPostLatticeAlert(u"Share your score?", u"No", u"Yes");
  EXPECT_EQ(boxes.postLTAlert()->text(), u"Share your score?");
  // Answering the first question closes it before the next one is asked.
  boxes.postLTAlert()->buttons()[0]->simulateTap();
  boxes.showPostLatticeAlert(u"Share your trophy?", u"No", u"Yes");
  EXPECT_EQ(boxes.postLTAlert()->text(), u"Share your trophy?");
  // Asking again must not pile up buttons: there are still two, not four.
  EXPECT_EQ(boxes.postLTAlert()->buttons().size(), 2u);
  boxes.postLTAlert()->buttons()[1]->simulateTap();
  EXPECT_EQ(pressed, (std::vector<std::string>{"2:No:0", "2:Yes:1"}));
}

TEST_F(ShellNoticesTest, SplashFromTheNetworkThreadCoversTheWindow) {
  ombrix::ShellSplashView splash;
  std::thread([&] {
    splash.setTitle(u"Reconnecting...");
    splash.show();
  }).join();
  // The flag is set on the calling thread, so it holds before the event loop has run; the view
  // joins the window only after that.
  EXPECT_TRUE(splash.visible());
  env.runUntilIdle();
  EXPECT_EQ(splash.view()->superview(), window.get());
  EXPECT_EQ(splash.view()->titleLabel().text(), u"Reconnecting...");
  // Nothing wires a delegate or tap-to-hide: a tap leaves it up.
  window->tap(platform::Point{5, 5});
  EXPECT_TRUE(splash.visible());
  // Called on the main thread, this takes effect at once, and no run of the event loop is needed
  // before the next check.
  splash.hide();
  EXPECT_EQ(splash.view()->superview(), nullptr);
}

TEST_F(ShellNoticesTest, VoipAlertHandsItsButtonAndCarriedDataOver) {
  std::vector<std::pair<Value, int32_t>> answers;
  auto alert = std::make_shared<ombrix::ShellVoipAlert>(
      u"Voice call", u"Alice is calling", u"Reject", u"Accept",
      Value::array({Value(-1), Value(42)}), [&](const ombrix::VoipCallAlert& a, int32_t index) {
        answers.emplace_back(a.carryData(), index);
      });
  std::thread([&] { alert->safeShow(); }).join();
  env.runUntilIdle();
  ASSERT_TRUE(alert->view()->isVisible());
  alert->view()->clickButtonAtIndex(1);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, Value::array({Value(-1), Value(42)}));
  EXPECT_EQ(answers[0].second, 1);
}

}  // namespace
