/*
 * Drives the slider, segmented control, search bar and URL opening through simulated touches and
 * through direct calls, and compares what each reports to its listeners. The recurring question is
 * which changes are reported: some controls stay silent when changed in code, while the segmented
 * control sends for both. One test draws the controls into an image and samples single pixels.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"

namespace {

using namespace platform;

LinkSource ownSource() {
  // The static makes the registration run once, on the first call; later calls return the same
  // source.
  static const LinkSource source = addLinkSource(u"test-opener");
  return source;
}

class ViewInputControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  testsupport::UiTestEnvironment env;
  std::shared_ptr<Window> window;
};

TEST_F(ViewInputControlsTest, SliderClampsAndReportsDragsButNotCodeChanges) {
  // The width is chosen so that the thumb's travel is a round number: 223 - 23 = 200 points. With
  // a maximum of 100, each point is worth half a unit.
  auto slider = std::make_shared<Slider>(Rect(10, 100, 223, 23));
  slider->setMaximumValue(100);
  window->addSubview(slider);
  std::vector<float> sent;
  slider->addAction([&](Control& c) { sent.push_back(static_cast<Slider&>(c).value()); },
                    ControlEvents::ValueChanged);

  slider->setValue(250);
  EXPECT_EQ(slider->value(), 100);
  slider->setValue(-3);
  EXPECT_EQ(slider->value(), 0);
  // Values set in code are clamped at both ends but never sent as ValueChanged.
  EXPECT_TRUE(sent.empty());

  // The thumb (23 wide) travels 200 points: its centre at x 11.5 is 0, at 211.5 is 100.
  auto touch = window->touchDown(Point{10 + 11.5f + 50, 110});
  // The press alone has already sent 25, being 50 of 200 points along. This move, 100 points
  // along, sends 50.
  window->touchMove(touch, Point{10 + 11.5f + 100, 110});
  window->touchMove(touch, Point{10 + 11.5f + 100, 112});  // no change: nothing sent
  // The touch stays with the slider although x 500 is far outside it.
  window->touchUp(touch, Point{500, 110});                 // past the end: the maximum
  EXPECT_EQ(sent, (std::vector<float>{25, 50, 100}));
  // The rectangle is in the slider's own coordinates; 200 is the largest x the thumb can have.
  EXPECT_EQ(slider->thumbRect(), Rect(200, 0, 23, 23));

  // Not continuous: one ValueChanged when the touch ends.
  sent.clear();
  slider->setContinuous(false);
  touch = window->touchDown(Point{10 + 11.5f, 110});
  window->touchMove(touch, Point{10 + 11.5f + 20, 110});
  window->touchUp(touch, Point{10 + 11.5f + 40, 110});
  // The press at 0 and the move to 10 are not sent. Only the final place counts: 40 of 200 points
  // gives 20.
  EXPECT_EQ(sent, (std::vector<float>{20}));

  slider->setMaximumValue(10);  // a smaller range pulls the value in
  // The value was 20 from the drag above and is brought down to the new maximum.
  EXPECT_EQ(slider->value(), 10);
}

TEST_F(ViewInputControlsTest, SegmentedControlSelectsOnTouchAndSendsOnlyOnChange) {
  auto control = std::make_shared<SegmentedControl>(std::vector<String>{u"A", u"B", u"C"});
  // Three segments share 300 points, so each is 100 wide: x 150 falls in the second and x 250 in
  // the third.
  control->setFrame(Rect(0, 0, 300, 30));
  window->addSubview(control);
  int changes = 0;
  control->addAction([&](Control&) { ++changes; }, ControlEvents::ValueChanged);

  EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  control->setSelectedSegmentIndex(1);  // in code: sent as a touch would
  EXPECT_EQ(changes, 1);
  control->setSelectedSegmentIndex(1);  // no change
  window->tap(Point{150, 15});          // the selected one again: no change
  EXPECT_EQ(changes, 1);
  window->tap(Point{250, 15});
  EXPECT_EQ(control->selectedSegmentIndex(), 2);
  EXPECT_EQ(changes, 2);

  // A one-segment control that clears its selection in its action acts on every press.
  auto cancel = std::make_shared<SegmentedControl>(std::vector<String>{u"Cancel"});
  cancel->setFrame(Rect(0, 100, 68, 31));
  window->addSubview(cancel);
  int presses = 0;
  cancel->addAction(
      [&](Control& c) {
        ++presses;
        // Clearing makes the next tap a change from nothing to the first segment. Left selected,
        // the segment would swallow the second tap. The clearing itself sends nothing, or this
        // action would be called again from within itself.
        static_cast<SegmentedControl&>(c).setSelectedSegmentIndex(SegmentedControl::kNoSegment);
      },
      ControlEvents::ValueChanged);
  window->tap(Point{30, 110});
  window->tap(Point{30, 110});
  EXPECT_EQ(presses, 2);

  // An index past the last segment ends up as no selection.
  control->setSelectedSegmentIndex(7);  // clearing in code: nothing sent
  EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(control->rectForSegmentAtIndex(1), Rect(100, 0, 100, 30));
}

// Writes each delegate call with its text into one list, so the order and the content are checked
// together.
struct SearchLog : SearchBarDelegate {
  std::vector<std::string> calls;
  void searchBarTextDidBeginEditing(SearchBar&) override { calls.push_back("begin"); }
  void searchBarTextDidEndEditing(SearchBar&) override { calls.push_back("end"); }
  void searchBarTextDidChange(SearchBar&, const String& text) override {
    calls.push_back("change:" + toUtf8(text));
  }
  void searchBarSearchButtonClicked(SearchBar& bar) override {
    // This call brings no text of its own, so the text is read from the bar.
    calls.push_back("search:" + toUtf8(bar.text()));
  }
  void searchBarCancelButtonClicked(SearchBar&) override { calls.push_back("cancel"); }
};

TEST_F(ViewInputControlsTest, SearchBarReportsEditingTypingSearchAndKeyboard) {
  auto bar = std::make_shared<SearchBar>(Rect(0, 2, 250, 35));
  SearchLog log;
  bar->setDelegate(&log);
  window->addSubview(bar);
  int keyboardShown = 0;
  // The null sender listens to every sender. The callback refers to a local counter, so the
  // observer has to be removed before the test returns.
  auto token = NotificationCenter::defaultCenter().addObserver(
      nullptr, kKeyboardWillShowNotification, [&](const Notification&) { ++keyboardShown; });

  ASSERT_TRUE(bar->textField().becomeFirstResponder());
  EXPECT_TRUE(bar->isEditing());
  EXPECT_TRUE(Keyboard::isVisible());
  EXPECT_EQ(keyboardShown, 1);
  // Text inserted in one piece gives one change call, not one for each letter.
  bar->textField().insertText(u"uni");
  // The return key reports a search but does not end editing: "end" comes last in the log.
  bar->textField().returnKey();
  // Clearing by the user's route counts as a change, to an empty text, unlike setText below.
  bar->textField().clear();
  bar->setText(u"quiet");  // in code: no change call
  bar->setShowsCancelButton(true);
  ASSERT_NE(bar->cancelButton(), nullptr);
  bar->cancelButton()->simulateTap();
  // Tapping cancel only reports the tap; giving up first responder is what ends editing and hides
  // the keyboard.
  bar->textField().resignFirstResponder();
  EXPECT_FALSE(Keyboard::isVisible());
  EXPECT_EQ(log.calls, (std::vector<std::string>{"begin", "change:uni", "search:uni",
                                                 "change:", "cancel", "end"}));
  NotificationCenter::defaultCenter().removeObserver(token);
  // The window still holds the bar after the test body ends, while the log is a local, so the
  // pointer is taken back here.
  bar->setDelegate(nullptr);
}

TEST_F(ViewInputControlsTest, ControlsRender) {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 120));
  root->setBackgroundColor(Color::white());
  auto bar = std::make_shared<SearchBar>(Rect(0, 0, 250, 35));
  auto segments = std::make_shared<SegmentedControl>(std::vector<String>{u"Cancel"});
  segments->setFrame(Rect(251, 2, 68, 31));
  segments->setSegmentedControlStyle(SegmentedControlStyle::Bar);
  segments->setTintColor(Color::rgb(120 / 255.0f, 73 / 255.0f, 205 / 255.0f));
  auto slider = std::make_shared<Slider>(Rect(45, 60, 195, 23));
  slider->setValue(0.5f);
  root->addSubview(bar);
  root->addSubview(segments);
  root->addSubview(slider);
  auto image = testsupport::renderView(*root);
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(*root, "input_controls");
  // The expected colours are compared with a small allowance, as the controls are shaded when
  // drawn.
  EXPECT_TRUE(testsupport::pixelIs(*image, 2, 1, RGBA{176, 189, 201, 255}, 3));    // the bar
  // This point is 4 points in from the segment's left edge at 251 and near its lower edge.
  EXPECT_TRUE(testsupport::pixelIs(*image, 255, 28, RGBA{120, 73, 205, 255}, 3));  // the tint
  // The slider ends at y 83, so this point shows the plain root background.
  EXPECT_TRUE(testsupport::pixelIs(*image, 300, 100, RGBA{255, 255, 255, 255}));
}

TEST_F(ViewInputControlsTest, OpenURLIsRecordedAndHandedToTheHandler) {
  auto& app = Application::shared();
  // An empty address is refused and, as the list below shows, not recorded either.
  EXPECT_FALSE(app.openURL(u"", platform::LinkSource::ClientScreens));
  EXPECT_TRUE(app.openURL(u"http://store.example/app/1", platform::LinkSource::ClientScreens));
  std::vector<String> handled;
  app.setOpenURLHandler([&](const String& url, platform::LinkSource source) {
    handled.push_back(String(platform::linkSourceName(source)) + u" " + url);
    return false;
  });
  // With a handler set, its answer becomes the result. The address is recorded even though the
  // handler returned false.
  EXPECT_FALSE(app.openURL(u"itms://x", ownSource()));
  EXPECT_EQ(app.openedURLs(), (std::vector<String>{u"http://store.example/app/1", u"itms://x"}));
  // The first address was opened before the handler was set, so only the second one appears here.
  EXPECT_EQ(handled, (std::vector<String>{u"test-opener itms://x"}));
}

}  // namespace
