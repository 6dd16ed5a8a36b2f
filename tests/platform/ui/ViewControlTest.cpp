/*
 * Drives the controls through a real window: simulated touches, keyboard input, first-responder
 * changes and scrolling go in, and the order of events, delegate calls and notifications comes
 * out. The fixture shows a key window before each test; a test adds views to it, acts through the
 * window or the control, and compares vectors of strings written by small recorders. Timed
 * behaviour moves only when a test calls env.advance(). Expected sizes rest on a fixed text
 * measurer, so they can be worked out by hand. Recorders are reached from callbacks, so they must
 * stay alive while events can still arrive.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

class ViewControlTest : public ::testing::Test {
 protected:
  // Runs once the members are constructed, so the window is created when the UI environment
  // already exists.
  void SetUp() override {
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
  }
  testsupport::UiTestEnvironment env;
  // Declared after env, so it is destroyed before it.
  std::shared_ptr<Window> window;
};

// Records the control events it receives by name.
struct EventLog {
  std::vector<std::string> events;
  // Registers one action per event, with this log as the target. The actions keep a raw pointer to
  // the log, so it must outlive any event the control sends. Listening has an effect of its own:
  // an action for EditingDidEndOnExit makes the return key end a text field's editing.
  void watch(Control& c) {
    const std::pair<uint32_t, const char*> names[] = {
        {ControlEvents::TouchDown, "down"},
        {ControlEvents::TouchDownRepeat, "repeat"},
        {ControlEvents::TouchDragInside, "dragIn"},
        {ControlEvents::TouchDragOutside, "dragOut"},
        {ControlEvents::TouchDragEnter, "enter"},
        {ControlEvents::TouchDragExit, "exit"},
        {ControlEvents::TouchUpInside, "upIn"},
        {ControlEvents::TouchUpOutside, "upOut"},
        {ControlEvents::TouchCancel, "cancel"},
        {ControlEvents::ValueChanged, "value"},
        {ControlEvents::EditingDidBegin, "begin"},
        {ControlEvents::EditingChanged, "changed"},
        {ControlEvents::EditingDidEnd, "end"},
        {ControlEvents::EditingDidEndOnExit, "exitEdit"}};
    for (auto [event, name] : names)
      c.addTarget(
          this, [this, n = std::string(name)](Control&) { events.push_back(n); }, event);
  }
};

TEST_F(ViewControlTest, TouchesBecomeControlEventsWithHighlighting) {
  auto button = Button::create();
  button->setFrame(Rect(10, 10, 100, 40));
  window->addSubview(button);
  EventLog log;
  log.watch(*button);
  bool highlightedAtDown = false;
  // Reads the highlight from inside the TouchDown action, which shows that the button is
  // highlighted before its actions run, not after.
  button->addAction([&](Control& c) { highlightedAtDown = c.isHighlighted(); },
                    ControlEvents::TouchDown);

  // A tap returns the view that was hit. It sends no drag events, since the touch does not move
  // between down and up.
  EXPECT_EQ(window->tap(Point{20, 20}), button.get());
  EXPECT_EQ(log.events, (std::vector<std::string>{"down", "upIn"}));
  EXPECT_TRUE(highlightedAtDown);
  EXPECT_FALSE(button->isHighlighted());

  // Dragging far away and letting go there: the touch still belongs to the button.
  log.events.clear();
  // A touch with a tap count of 2 sends "down" and then "repeat".
  auto touch = window->touchDown(Point{20, 20}, 2);
  // A move that crosses the border sends two events, the drag first and then the crossing:
  // "dragOut", "exit" on the way out and "dragIn", "enter" on the way back. The final touchUp adds
  // "upOut" alone, because the touch is already outside.
  window->touchMove(touch, Point{300, 400});
  EXPECT_FALSE(button->isHighlighted());
  window->touchMove(touch, Point{50, 30});
  EXPECT_TRUE(button->isHighlighted());
  window->touchMove(touch, Point{300, 400});
  window->touchUp(touch, Point{300, 400});
  EXPECT_EQ(log.events, (std::vector<std::string>{"down", "repeat", "dragOut", "exit", "dragIn",
                                                  "enter", "dragOut", "exit", "upOut"}));

  // Cancelled.
  log.events.clear();
  touch = window->touchDown(Point{20, 20});
  window->touchCancel(touch);
  EXPECT_EQ(log.events, (std::vector<std::string>{"down", "cancel"}));
  EXPECT_FALSE(button->isTracking());
}

TEST_F(ViewControlTest, TargetsAreRemovableAndDispatchSurvivesChangesDuringIt) {
  auto control = std::make_shared<Control>(Rect(0, 0, 50, 50));
  window->addSubview(control);
  std::vector<std::string> calls;
  int a = 0, b = 0;
  // One registration covers two events, so it can later be removed for one of them and stay for
  // the other.
  control->addTarget(
      &a, [&](Control&) { calls.push_back("a"); },
      ControlEvents::TouchUpInside | ControlEvents::ValueChanged);
  control->addTarget(
      &b,
      [&](Control& c) {
        calls.push_back("b");
        c.removeFromSuperview();  // the window held the control
        // Removes both actions of target a, including "a2", which has not had its turn yet in the
        // running dispatch.
        c.removeTarget(&a, ControlEvents::AllEvents);
      },
      ControlEvents::TouchUpInside);
  control->addTarget(
      &a, [&](Control&) { calls.push_back("a2"); }, ControlEvents::TouchUpInside);
  EXPECT_EQ(control->actionCount(ControlEvents::TouchUpInside), 3u);

  std::weak_ptr<Control> weak = control;
  // Leaves the window as the one owner of the control, and the "b" action is about to take that
  // away.
  control.reset();
  // The pointer that lock() returns lives to the end of this statement and holds the control
  // during the dispatch. After it nothing owns the control, so weak has expired.
  weak.lock()->sendActionsForControlEvents(ControlEvents::TouchUpInside);
  // Actions removed during the dispatch still run in it; the control outlived the dispatch.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "a2"}));
  EXPECT_TRUE(weak.expired());

  auto c2 = std::make_shared<Control>();
  c2->addTarget(
      &a, [&](Control&) { calls.push_back("x"); },
      ControlEvents::TouchUpInside | ControlEvents::ValueChanged);
  // Clears one bit of the registration; the action stays for ValueChanged.
  c2->removeTarget(&a, ControlEvents::TouchUpInside);
  EXPECT_EQ(c2->allControlEvents(), ControlEvents::ValueChanged);
  calls.clear();
  c2->setEnabled(false);
  c2->simulateTap();  // a disabled control does not track touches
  EXPECT_TRUE(calls.empty());
  c2->sendActionsForControlEvents(ControlEvents::ValueChanged);  // but code may still send
  EXPECT_EQ(calls, (std::vector<std::string>{"x"}));
  EXPECT_EQ(c2->state(), ControlState::Disabled);
  // State is a set of flags: selecting a disabled control adds to Disabled instead of replacing
  // it.
  c2->setSelected(true);
  EXPECT_EQ(c2->state(), ControlState::Disabled | ControlState::Selected);
}

// A plain view that notes the touches that reach it.
class TouchRecorder : public View {
 public:
  using View::View;
  void touchesBegan(const TouchSet& t, const Event&) override {
    log.push_back("began " + std::to_string(t.front()->tapCount()));
  }
  void touchesEnded(const TouchSet& t, const Event&) override {
    // The position is converted to the recorder's own coordinates even when a subview was hit: a
    // window point of (120, 120) becomes (20, 20), as the recorder starts at (100, 100).
    const Point p = t.front()->locationInView(this);
    log.push_back("ended " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
  }
  std::vector<std::string> log;
};

TEST_F(ViewControlTest, UnhandledTouchesTravelUpTheResponderChain) {
  auto recorder = std::make_shared<TouchRecorder>(Rect(100, 100, 100, 100));
  auto plain = std::make_shared<View>(Rect(10, 10, 50, 50));   // takes touches, handles none
  auto label = std::make_shared<Label>(Rect(60, 60, 30, 30));  // does not take touches
  window->addSubview(recorder);
  recorder->addSubview(plain);
  recorder->addSubview(label);

  // The plain view covers 110 to 160 in the window, so it is hit and returned, yet the touch ends
  // up in the recorder's log because the plain view does nothing with it.
  EXPECT_EQ(window->tap(Point{120, 120}, 2), plain.get());
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"began 2", "ended 20,20"}));
  recorder->log.clear();
  // This point lies in the label, which spans 160 to 190. The label is passed over in hit testing,
  // so the recorder itself is hit.
  EXPECT_EQ(window->tap(Point{170, 170}), recorder.get());
  EXPECT_EQ(recorder->log, (std::vector<std::string>{"began 1", "ended 70,70"}));

  // A control does not act on touches that began in another view.
  auto control = std::make_shared<Control>(Rect(0, 0, 320, 480));
  auto cover = std::make_shared<View>(Rect(0, 0, 100, 100));
  window->addSubview(control);
  control->addSubview(cover);
  EventLog log;
  log.watch(*control);
  // Hits the cover, a subview of the control. The touch travels up to the control, which sends
  // nothing because it was not the view hit; the next tap misses the cover and lands on the
  // control directly.
  window->tap(Point{50, 50});
  EXPECT_TRUE(log.events.empty());
  window->tap(Point{150, 150});
  EXPECT_EQ(log.events, (std::vector<std::string>{"down", "upIn"}));
}

TEST_F(ViewControlTest, ButtonStatesFallBackToNormalAndDriveItsSubviews) {
  auto button = Button::create();
  button->setTitle(u"Go");
  button->setTitle(u"Going", ControlState::Highlighted);
  button->setTitleColor(Color::red(), ControlState::Disabled);
  // No title was set for Selected, so the normal one is returned.
  EXPECT_EQ(button->title(ControlState::Selected), u"Go");
  EXPECT_EQ(button->title(ControlState::Highlighted), u"Going");
  EXPECT_EQ(button->titleColor(ControlState::Normal), Color::white());  // the custom type's
  EXPECT_EQ(button->image(), nullptr);

  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), u"Going");
  EXPECT_EQ(button->titleLabel().text(), u"Going");
  button->setHighlighted(false);
  // Each attribute falls back on its own: a disabled button has its own colour, red, but borrows
  // the normal title "Go".
  button->setEnabled(false);
  EXPECT_EQ(button->titleLabel().text(), u"Go");
  EXPECT_EQ(button->titleLabel().textColor(), Color::red());
  button->setEnabled(true);

  // Fixed measurer: bold 15 → 7.5 per character, lines 18 high.
  button->setFont(Font::boldSystemFont(10));  // 5 per character, line 12
  auto icon = Image::create(20, 16);
  button->setImage(icon);
  button->setContentEdgeInsets(EdgeInsets{2, 4, 2, 4});
  // Width is the title's 2 × 5 = 10, the icon's 20 and the insets' 4 + 4. Height is the taller of
  // icon (16) and line (12) plus the insets' 2 + 2, so 38 by 20.
  EXPECT_EQ(button->sizeThatFits(Size{}), (Size{10 + 20 + 8, 16 + 4}));
  button->setFrame(Rect(0, 0, 100, 40));
  // Lays out now so the frames can be read. Image and title are 30 wide together, so they start at
  // 4 + (92 - 30) / 2 = 35 and the title follows at 55. Each is centred on its own height: 2 + (36
  // - 16) / 2 = 12 and 2 + (36 - 12) / 2 = 14.
  button->layoutIfNeeded();
  // Image then title, centred as a whole in the content rectangle (4, 2, 92, 36).
  EXPECT_EQ(button->imageView().frame(), Rect(35, 12, 20, 16));
  EXPECT_EQ(button->titleLabel().frame(), Rect(55, 14, 10, 12));
  EXPECT_EQ(button->imageView().superview(), button.get());
}

TEST_F(ViewControlTest, LabelMeasuresWithTheTextMeasurer) {
  auto label = std::make_shared<Label>();
  label->setFont(Font::systemFont(10));  // 5 per character, lines 12 high
  label->setText(u"Hello world");
  // An empty size sets no limit: 11 characters at 5 each make 55 on one line.
  EXPECT_EQ(label->sizeThatFits(Size{}), (Size{55, 12}));
  // Zero lines means as many as needed. In a width of 30 the text breaks at the space, giving two
  // lines of 5 characters, 25 wide and 2 × 12 = 24 high.
  label->setNumberOfLines(0);
  EXPECT_EQ(label->sizeThatFits(Size{30, 0}), (Size{25, 24}));  // "Hello" / "world"
  label->setNumberOfLines(1);
  label->sizeToFit();
  EXPECT_EQ(label->frame().size, (Size{55, 12}));
  // Vertically centred in taller bounds.
  EXPECT_EQ(label->textRectForBounds(Rect(0, 0, 100, 30), 1), Rect(0, 9, 100, 12));
  // Labels start opaque white and ignore touches.
  EXPECT_EQ(label->backgroundColor(), Color::white());
  EXPECT_FALSE(label->isUserInteractionEnabled());
}

// Logs each question before answering it, so refused requests show up too. The two flags let a
// test refuse the start or the end of editing.
class FieldDelegate : public TextFieldDelegate {
 public:
  bool textFieldShouldBeginEditing(TextField&) override {
    log.push_back("shouldBegin");
    return allowBegin;
  }
  void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
  bool textFieldShouldEndEditing(TextField&) override {
    log.push_back("shouldEnd");
    return allowEnd;
  }
  void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
  bool textFieldShouldChangeCharactersInRange(TextField&, TextRange r, const String& s) override {
    log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " " +
                  toUtf8(s));
    // Refuses exactly the one-character string "x" and accepts other text, deletions included,
    // which arrive as an empty string.
    return s != u"x";
  }
  bool textFieldShouldReturn(TextField&) override {
    log.push_back("return");
    return true;
  }
  std::vector<std::string> log;
  bool allowBegin = true, allowEnd = true;
};

TEST_F(ViewControlTest, TextFieldEditingKeyboardAndNotifications) {
  std::vector<std::string> posted;
  auto& center = NotificationCenter::defaultCenter();
  // The default center is shared and these observers write to locals of this test, so they must be
  // removed before it returns; the last line does so with the same observer pointer.
  for (const char16_t* name :
       {kKeyboardWillShowNotification, kKeyboardDidShowNotification, kKeyboardWillHideNotification,
        kKeyboardDidHideNotification, kTextFieldTextDidBeginEditingNotification,
        kTextFieldTextDidEndEditingNotification, kTextFieldTextDidChangeNotification})
    center.addObserver(this, name,
                       [&posted](const Notification& n) { posted.push_back(toUtf8(n.name)); });

  auto field = std::make_shared<TextField>(Rect(10, 10, 200, 30));
  auto other = std::make_shared<TextField>(Rect(10, 50, 200, 30));
  std::vector<View*> began;  // the keyboard owner as the shell learns it
  center.addObserver(this, kTextFieldTextDidBeginEditingNotification,
                     [&began](const Notification& n) { began.push_back(n.objectAs<View>()); });
  FieldDelegate delegate;
  field->setDelegate(&delegate);
  EventLog events;
  events.watch(*field);

  // Fails before the delegate is asked: the log compared below has just two "shouldBegin" entries
  // before "didBegin", one for the refusal and one for the success.
  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  window->addSubview(field);
  window->addSubview(other);
  delegate.allowBegin = false;
  EXPECT_FALSE(field->becomeFirstResponder());
  delegate.allowBegin = true;
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(window->firstResponder(), field.get());
  EXPECT_TRUE(Keyboard::isVisible());
  // The field announces that editing began before the keyboard starts to show.
  EXPECT_EQ(posted, (std::vector<std::string>{"TextFieldTextDidBeginEditingNotification",
                                              "KeyboardWillShowNotification",
                                              "KeyboardDidShowNotification"}));

  posted.clear();
  EXPECT_TRUE(field->insertText(u"ab"));
  EXPECT_FALSE(field->insertText(u"x"));  // refused by the delegate
  // Deleting the "b" of "ab" asks about range (1, 1) with an empty replacement, logged as "change
  // 1,1 " with nothing after the space.
  EXPECT_TRUE(field->deleteBackward());
  EXPECT_EQ(field->text(), u"a");
  // The text is one character long, so a range starting at 5 is rejected without asking the
  // delegate or posting a change.
  EXPECT_FALSE(field->replaceCharactersInRange(TextRange{5, 1}, u"z"));  // out of range
  // The return key ends editing here, because an action listens for it.
  EXPECT_TRUE(field->returnKey());
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_EQ(posted, (std::vector<std::string>{
                        "TextFieldTextDidChangeNotification", "TextFieldTextDidChangeNotification",
                        "TextFieldTextDidEndEditingNotification", "KeyboardWillHideNotification",
                        "KeyboardDidHideNotification"}));

  // Handing over to another field keeps the keyboard up; a refusal to end keeps the first.
  EXPECT_TRUE(field->becomeFirstResponder());
  posted.clear();
  delegate.allowEnd = false;
  // The other field asks the current one to give up first. The refusal leaves both as they were,
  // and since posted was cleared just before, it would also reveal a stray notification.
  EXPECT_FALSE(other->becomeFirstResponder());
  EXPECT_EQ(window->firstResponder(), field.get());
  delegate.allowEnd = true;
  EXPECT_TRUE(other->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
  // No keyboard notifications here: between two fields the keyboard neither hides nor shows again.
  EXPECT_EQ(posted, (std::vector<std::string>{"TextFieldTextDidEndEditingNotification",
                                              "TextFieldTextDidBeginEditingNotification"}));
  EXPECT_TRUE(Keyboard::isVisible());

  EXPECT_EQ(began, (std::vector<View*>{field.get(), field.get(), other.get()}));

  // Leaving the window resigns, and the keyboard goes down.
  posted.clear();
  other->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(Keyboard::isVisible());
  EXPECT_EQ(posted, (std::vector<std::string>{"TextFieldTextDidEndEditingNotification",
                                              "KeyboardWillHideNotification",
                                              "KeyboardDidHideNotification"}));

  // The whole conversation in order. The second field has no delegate and adds nothing. Two
  // "shouldEnd" entries in a row are the refused and the accepted handover.
  EXPECT_EQ(delegate.log, (std::vector<std::string>{
                              "shouldBegin", "shouldBegin", "didBegin", "change 0,0 ab",
                              "change 2,0 x", "change 1,1 ", "return", "shouldEnd", "didEnd",
                              "shouldBegin", "didBegin", "shouldEnd", "shouldEnd", "didEnd"}));
  // On return the exit event comes before the end event. The handover adds "end" alone, as it
  // involves no return key.
  EXPECT_EQ(events.events, (std::vector<std::string>{"begin", "changed", "changed", "exitEdit",
                                                     "end", "begin", "end"}));

  // endEditing forces out a field whose delegate refuses.
  field->becomeFirstResponder();
  delegate.allowEnd = false;
  // Without force the delegate's refusal stands; with force the field resigns although allowEnd is
  // still false.
  EXPECT_FALSE(window->endEditing(false));
  EXPECT_TRUE(window->endEditing(true));
  EXPECT_EQ(window->firstResponder(), nullptr);
  center.removeObserver(this);
}

TEST_F(ViewControlTest, ABoundedFieldCutsAnEditAtACharactersEndAndShowsItsEndWhileEditing) {
  struct CutLog : TextFieldDelegate {
    // Receives the number of UTF-16 units that did not fit, not of visible characters.
    void textFieldDidCutText(TextField&, size_t leftOut) override { cuts.push_back(leftOut); }
    std::vector<size_t> cuts;
  } delegate;
  auto field = std::make_shared<TextField>(Rect(10, 10, 100, 30));
  field->setDelegate(&delegate);
  field->setMaxLength(5);
  struct Case {
    String typed, text;
    std::vector<size_t> cuts;
  };
  // The cases build on one another, as the field is not reset between them and cuts keeps growing.
  // After "abc" there is room for 2 of the next 5 units: "de" goes in, and the emoji's two units
  // plus "f" make the 3 left out. The field is then full, so "g" is cut whole.
  const Case cases[] = {
      {u"abc", u"abc", {}},
      {u"de\U0001F600f", u"abcde", {3}},  // what fits, and no more
      {u"g", u"abcde", {3, 1}},           // nothing fits: the text stays
  };
  for (const Case& c : cases) {
    field->insertText(c.typed);
    EXPECT_EQ(field->text(), c.text) << toUtf8(c.typed);
    EXPECT_EQ(delegate.cuts, c.cuts) << toUtf8(c.typed);
  }
  field->setText(u"abc");
  // After "abcd" one unit is free, but the emoji needs two. Half a surrogate pair would be broken
  // text, so the field stops at 4 units although 5 are allowed.
  field->insertText(u"d\U0001F600");  // the pair would pass the bound by a unit: left out whole
  EXPECT_EQ(field->text(), u"abcd");
  field->setDelegate(nullptr);

  // Text wider than the field: while editing, its end is shown (where the caret is), so two
  // texts that end alike look alike; otherwise its start is.
  window->addSubview(field);
  // Puts the field into the wanted state and returns its rendering as raw bytes, so comparing two
  // results compares the pictures pixel by pixel.
  const auto look = [&](const String& text, bool editing) {
    field->setText(text);
    if (editing)
      field->becomeFirstResponder();
    else
      field->resignFirstResponder();
    const auto picture = renderViewToImage(*field);
    std::vector<uint8_t> bytes;
    for (int y = 0; y < picture->pixelHeight(); ++y)
      for (int x = 0; x < picture->pixelWidth(); ++x) {
        const RGBA p = picture->pixelAt(x, y);
        bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
      }
    return bytes;
  };
  // Zero lifts the bound; with 5 in force the 340-character texts below would not be what is
  // drawn.
  field->setMaxLength(0);
  // Same ending of 40 wide letters, different beginnings. Each part is far wider than the
  // 100-point field, so a picture shows either the shared end or the differing start.
  const String a = String(300, u'i') + String(40, u'W'), b = String(300, u'M') + String(40, u'W');
  EXPECT_EQ(look(a, true), look(b, true));
  EXPECT_NE(look(a, false), look(b, false));
}

TEST_F(ViewControlTest, TextViewReturnInsertsALineBreakThroughTheDelegate) {
  struct Delegate : TextViewDelegate {
    // Refuses "!" alone, so that one insertion leaves the text and the change count as they were.
    bool textViewShouldChangeTextInRange(TextView&, TextRange, const String& s) override {
      return s != u"!";
    }
    void textViewDidChange(TextView&) override { ++changes; }
    int changes = 0;
  } delegate;
  auto view = std::make_shared<TextView>(Rect(0, 0, 200, 100));
  view->setDelegate(&delegate);
  window->addSubview(view);
  EXPECT_TRUE(view->becomeFirstResponder());
  view->insertText(u"one");
  view->returnKey();
  view->insertText(u"!");
  view->insertText(u"two");
  EXPECT_EQ(view->text(), u"one\ntwo");
  // Counts "one", the line break from the return key and "two"; the refused "!" does not count.
  EXPECT_EQ(delegate.changes, 3);
  view->setSelectedRange(TextRange{0, 3});
  // With a selection, deleting removes the selected range, here "one", instead of one character
  // before the caret.
  view->deleteBackward();
  EXPECT_EQ(view->text(), u"\ntwo");
  // Turning editing off while the view is first responder makes it resign, and it then declines to
  // become one again.
  view->setEditable(false);
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(view->becomeFirstResponder());
}

// A tap begins editing where the input takes it: an enabled field, an editable text view;
// a disabled field and a read-only view stay as they are, and a touch that ends outside the
// field does not count.
TEST_F(ViewControlTest, TapsBeginEditingInFieldsAndEditableTextViews) {
  auto field = std::make_shared<TextField>(Rect(0, 0, 200, 30));
  auto disabled = std::make_shared<TextField>(Rect(0, 40, 200, 30));
  disabled->setEnabled(false);
  auto text = std::make_shared<TextView>(Rect(0, 80, 200, 100));
  auto readOnly = std::make_shared<TextView>(Rect(0, 200, 200, 100));
  readOnly->setEditable(false);
  for (const auto& v : std::vector<std::shared_ptr<View>>{field, disabled, text, readOnly})
    window->addSubview(v);

  // Begins inside the field but ends at y = 400, below all four inputs, so no editing starts. The
  // next tap at the same starting point does start it.
  auto away = window->touchDown({100, 15});
  window->touchUp(away, {100, 400});
  EXPECT_FALSE(field->isFirstResponder());
  window->tap({100, 15});
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(Keyboard::isVisible());
  // Falls on the disabled field, which spans y from 40 to 70. Editing stays where it was instead
  // of ending; the tap on the read-only view at y = 250 likewise leaves the text view in charge.
  window->tap({100, 55});
  EXPECT_TRUE(field->isFirstResponder());
  window->tap({100, 120});
  EXPECT_TRUE(text->isFirstResponder());
  window->tap({100, 250});
  EXPECT_TRUE(text->isFirstResponder());
  EXPECT_FALSE(readOnly->isFirstResponder());
}

// Notes the horizontal offset as a whole number with each scroll, so the log shows both the order
// of the callbacks and where the content stood.
class ScrollLog : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView& s) override {
    log.push_back("scroll " + std::to_string(int(s.contentOffset().x)));
  }
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("drag"); }
  void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool d) override {
    log.push_back(d ? "endDrag decel" : "endDrag");
  }
  void scrollViewDidEndScrollingAnimation(ScrollView& s) override {
    log.push_back("endAnim " + std::to_string(int(s.contentOffset().x)));
  }
  std::vector<std::string> log;
};

TEST_F(ViewControlTest, ScrollViewOffsetsAnimationsAndDragging) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 50));
  ScrollLog log;
  scroll->setDelegate(&log);
  scroll->setContentSize(Size{400, 50});

  scroll->setContentOffset(Point{30, 0}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{30, 0}));  // at once
  EXPECT_EQ(log.log, (std::vector<std::string>{"scroll 30"}));
  env.advance(0.2);
  // Replaces the first animation at 0.2 s. By the next check 0.49 s have gone by in total, yet no
  // "endAnim" has come: the first never reports, and the second needs a little more than 0.29 s.
  scroll->setContentOffset(Point{60, 0}, true);  // takes over the first
  env.advance(0.29);
  EXPECT_EQ(log.log, (std::vector<std::string>{"scroll 30", "scroll 60"}));
  env.advance(0.02);
  EXPECT_EQ(log.log, (std::vector<std::string>{"scroll 30", "scroll 60", "endAnim 60"}));
  scroll->setContentOffset(Point{60, 0}, true);  // no movement: nothing at all
  env.advance(1);
  EXPECT_EQ(log.log.size(), 3u);

  // Scrolling a rectangle into view moves the least, within the scrollable range.
  log.log.clear();
  // The view shows 60 to 160, so the rectangle's right edge at 170 is out of sight. The offset
  // moves just far enough to show it: 170 - 100 = 70.
  scroll->scrollRectToVisible(Rect(150, 0, 20, 10), false);
  EXPECT_EQ(scroll->contentOffset(), (Point{70, 0}));
  // The rectangle reaches to 440, past the content's end at 400, so the offset stops at its
  // maximum, 400 - 100 = 300. The next call asks for negative positions and stops at 0.
  scroll->scrollRectToVisible(Rect(390, 0, 50, 10), false);
  EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
  scroll->scrollRectToVisible(Rect(-40, 0, 10, 10), false);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

  // Dragging stays in range and snaps to pages when paging.
  log.log.clear();
  scroll->dragBy(Point{1000, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{300, 0}));
  scroll->setPagingEnabled(true);
  scroll->setContentOffset(Point{0, 0});
  // 160 is 1.6 pages of 100, and the nearest page starts at 200. The log has a single "scroll
  // 200", with no stop at 160 on the way.
  scroll->dragBy(Point{160, 0});
  EXPECT_EQ(scroll->contentOffset(), (Point{200, 0}));
  EXPECT_EQ(log.log, (std::vector<std::string>{"drag", "scroll 300", "endDrag", "scroll 0", "drag",
                                               "scroll 200", "endDrag"}));
}

// A touch in the content that turns into a drag is cancelled there, unless the switch is off;
// touches outside the scroll view are left alone.
TEST_F(ViewControlTest, ADragCancelsTheContentsTouchesWhenTheScrollViewMay) {
  struct TouchLog : View {
    using View::View;
    void touchesBegan(const TouchSet&, const Event&) override { log.push_back("began"); }
    void touchesEnded(const TouchSet&, const Event&) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, const Event&) override { log.push_back("cancelled"); }
    std::vector<std::string> log;
  };
  for (bool cancellable : {true, false}) {
    // A fresh window for each round, hiding the fixture's, so touches and views from one setting
    // cannot reach the other.
    auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 50));
    scroll->setContentSize(Size{400, 50});
    scroll->setCanCancelContentTouches(cancellable);
    auto content = std::make_shared<TouchLog>(Rect(0, 0, 400, 50));
    auto outside = std::make_shared<TouchLog>(Rect(0, 100, 100, 50));
    scroll->addSubview(content);
    window->addSubview(scroll);
    window->addSubview(outside);
    window->makeKeyAndVisible();
    auto inContent = window->touchDown({10, 10});
    auto elsewhere = window->touchDown({10, 110});
    // The cancellation happens here, at the start of the drag, while both touches are still down.
    scroll->beginDragging();
    scroll->endDragging(false);
    // Once a touch is cancelled, lifting it tells the content nothing more: its log ends with
    // "cancelled". With the switch off it gets the usual "ended".
    window->touchUp(inContent, {10, 10});
    window->touchUp(elsewhere, {10, 110});
    EXPECT_EQ(content->log, cancellable ? (std::vector<std::string>{"began", "cancelled"})
                                        : (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(outside->log, (std::vector<std::string>{"began", "ended"}));
    EXPECT_TRUE(window->touchesInProgress().empty());
  }
  EXPECT_TRUE(ScrollView().canCancelContentTouches());
}

TEST_F(ViewControlTest, ImageViewFramesAdvanceWithTheClockAndStopAfterTheRepeats) {
  // Three separate images of equal size; the checks compare pointers, so each frame is told apart
  // by identity.
  std::vector<ImagePtr> frames = {Image::create(2, 2), Image::create(2, 2), Image::create(2, 2)};
  auto still = Image::create(4, 3);
  auto view = std::make_shared<ImageView>(still);
  EXPECT_EQ(view->frame(), Rect(0, 0, 4, 3));
  view->startAnimating();  // no frames: nothing
  EXPECT_FALSE(view->isAnimating());

  view->setAnimationImages(frames);
  EXPECT_DOUBLE_EQ(view->animationDuration(), 0.1);  // a thirtieth of a second each
  // Three frames in 0.3 s give each one 0.1 s, so the first step of the clock brings up the second
  // frame.
  view->setAnimationDuration(0.3);
  view->setAnimationRepeatCount(2);
  view->startAnimating();
  EXPECT_EQ(view->displayedImage(), frames[0]);
  env.advance(0.1);
  EXPECT_EQ(view->displayedImage(), frames[1]);
  // At 0.35 s the first round is over and the second is 0.05 s old, back on frame 0.
  env.advance(0.25);
  EXPECT_EQ(view->currentAnimationFrame(), 0);  // second round
  env.advance(0.25);
  EXPECT_FALSE(view->isAnimating());  // two rounds of 0.3 s are over
  EXPECT_EQ(view->displayedImage(), still);

  // Zero repeats means without end: after 100.05 s, more than 333 rounds, it is still running and
  // has to be stopped by hand, which brings the still image back.
  view->setAnimationRepeatCount(0);
  view->startAnimating();
  env.advance(100.05);
  EXPECT_TRUE(view->isAnimating());
  view->stopAnimating();
  EXPECT_EQ(view->displayedImage(), still);
}

}  // namespace
