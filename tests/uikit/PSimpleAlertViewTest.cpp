// The alert box: its layout with the fixed measurer, the refused shows, the hand-over from a
// worker thread, the tap order, and the scripts of a page-created alert.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardDialog.h"
#include "platform/ui/Window.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/WidgetFunctions.h"

namespace {

using uikittest::screen;

using ombrix::PageAlertDelegate;
using ombrix::PSimpleAlertView;
using platform::Dictionary;
using platform::Rect;
using platform::String;
using platform::Value;

using PSimpleAlertViewTest = uikittest::WidgetTest;

// An empty list still gives a context with a "buttons" key, which is a different case from a
// context without the key: the first clears the alert's buttons, the second keeps them.
Value buttonsCtx(std::initializer_list<Value> buttons) {
  platform::Array array(buttons);
  return Value(Dictionary{{Value(u"buttons"), Value(std::move(array))}});
}

// A null action leaves the key out altogether, so a tap on such a button falls through to the page
// function instead of running a script of its own.
Value button(const char16_t* text, const char16_t* action = nullptr) {
  Dictionary d{{Value(u"text"), Value(text)}};
  if (action) d.set(Value(u"action"), Value(action));
  return Value(std::move(d));
}

// Notes what the delegate can observe at the moment of the call. Whether the alert still has a
// superview must be read inside the callback, because afterwards it is gone in either order.
struct Recorder : ombrix::PSimpleAlertViewDelegate {
  void buttonClickedFromAlert(PSimpleAlertView& alert, const String& title,
                              int32_t index) override {
    onScreen.push_back(alert.superview() != nullptr);
    titles.push_back(title);
    indexes.push_back(index);
  }
  std::vector<bool> onScreen;
  std::vector<String> titles;
  std::vector<int32_t> indexes;
};

TEST_F(PSimpleAlertViewTest, MessageWidthSwitchesAtThreeHundredCharacters) {
  // Words of four letters: the measured width shows which maximum the layout used.
  auto words = [](size_t n) {
    String text;
    while (text.size() < n) text += u"abcd ";
    // Whole words of five characters overshoot most lengths, so the text is cut to the exact
    // count: for 299 the loop stops at 300 and the last space is dropped. The threshold is by
    // character count, so one character too many would test the wrong side.
    text.resize(n);
    return text;
  };
  auto view = screen();
  for (const auto& [length, maxWidth] : {std::pair{299u, 256}, std::pair{300u, 284}}) {
    auto alert = std::make_shared<PSimpleAlertView>();
    alert->setText(words(length));
    alert->showInView(view.get(), false);
    // The probe measures the same text in the alert's own font with unlimited lines, so the
    // expected width follows the measurer and only the maximum, 256 or 284, is fixed by the test.
    platform::Label probe;
    probe.setFont(alert->label().font());
    probe.setNumberOfLines(0);
    probe.setText(words(length));
    EXPECT_EQ(alert->label().frame().width(), ombrix::widgetGetLabelSize(probe, maxWidth).width)
        << length;
    alert->hide();
  }
}

TEST_F(PSimpleAlertViewTest, ButtonRowAndContentWidth) {
  struct Case {
    std::vector<const char16_t*> titles;  // dorv buttons measure 7 per character + 21
    std::vector<Rect> frames;             // in the content view, the row centred
    float contentWidth;
  };
  // The second row adds up to 60 + 5 + 84 + 5 + 105 = 259, which is above the minimum of 150 and
  // so becomes the content width. In the first, the lone 60 wide button is centred in 150: (150 -
  // 60) / 2 = 45.
  const Case cases[] = {
      // No button: "OK" is added (35 wide, so 60); the content is at least 150 wide.
      {{}, {Rect(45, 22.8f, 60, 26)}, 150},
      // 35, 84 and 105 measured: 60, 84 and 105 wide, five apart.
      {{u"No", u"Reconnect", u"Lattice sign"},
       {Rect(0, 22.8f, 60, 26), Rect(65, 22.8f, 84, 26), Rect(154, 22.8f, 105, 26)},
       259},
  };
  auto view = screen();
  for (const Case& c : cases) {
    auto alert = std::make_shared<PSimpleAlertView>();
    alert->setText(u"Hi");  // 14 x 16.8: buttons at 16.8 + 6
    for (const char16_t* title : c.titles) alert->addButtonWithTitle(title);
    alert->showInView(view.get(), false);
    ASSERT_EQ(alert->buttons().size(), c.frames.size());
    EXPECT_FLOAT_EQ(alert->contentView().frame().width(), c.contentWidth);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Rect got = alert->buttons()[i]->frame();
      // The expected frame goes through widgetRectMake because the layout lands on whole points:
      // the 22.8 in the table comes out as 23, as the pinned figures in the next test show.
      EXPECT_EQ(got, ombrix::widgetRectMake(c.frames[i].origin.x, c.frames[i].origin.y,
                                            c.frames[i].width(), c.frames[i].height()))
          << i;
      // Tags count from 1, while the index handed to the delegate counts from 0. Code that maps a
      // tag back to a button has to subtract one.
      EXPECT_EQ(alert->buttons()[i]->tag(), static_cast<int32_t>(i + 1));
    }
    // The message is centred over the content, and its panel grows it by 5 on each side.
    EXPECT_NEAR(alert->label().frame().midX(), c.contentWidth / 2, 0.5f);
    EXPECT_EQ(alert->textBackground().frame(),
              ombrix::widgetRectMake(
                  alert->label().frame().origin.x - 5, alert->label().frame().origin.y - 5,
                  alert->label().frame().width() + 10, alert->label().frame().height() + 10));
    // The box: content plus 27 x 63, centred in the alert, which covers the view.
    EXPECT_EQ(alert->frame(), view->bounds());
    // For the lone OK button this gives 150 + 27 = 177 wide and 49 + 63 = 112 high, the box pinned
    // for the short message below.
    EXPECT_EQ(
        alert->box().frame().size,
        ombrix::widgetSizeMake(c.contentWidth + 27, alert->contentView().frame().height() + 63));
    EXPECT_EQ(alert->logoView().frame(),
              ombrix::widgetRectMake(alert->box().frame().width() / 2 - 43, 17, 86, 20));
    alert->hide();
  }
}

// Every figure of the box's layout, pinned for a few shapes of alert: a short message with
// the default button, a long message with two buttons and an icon in a view it does not
// cover, three buttons over a window with the keyboard up.
TEST_F(PSimpleAlertViewTest, LayoutFiguresArePinned) {
  auto rect = [](const Rect& r) {
    std::ostringstream out;
    out << r.origin.x << ',' << r.origin.y << ',' << r.width() << ',' << r.height();
    return out.str();
  };
  // Puts every frame into one line of text, so a single comparison covers the whole layout and a
  // failure shows all the figures side by side. The trailing "h" marks a hidden icon view. Frames
  // are relative to their own superviews, so the button and label figures do not move with the
  // box.
  auto figures = [&](const PSimpleAlertView& alert) {
    const platform::Size drawn = alert.box().contentSize();
    std::ostringstream out;
    out << "alert " << rect(alert.frame()) << " box " << rect(alert.box().frame()) << " drawn "
        << drawn.width << ',' << drawn.height << " content " << rect(alert.contentView().frame())
        << " label " << rect(alert.label().frame()) << " panel "
        << rect(alert.textBackground().frame()) << " logo " << rect(alert.logoView().frame())
        << " icon " << rect(alert.iconView().frame()) << (alert.iconView().isHidden() ? "h" : "");
    for (const platform::ButtonPtr& button : alert.buttons())
      out << " button " << rect(button->frame());
    return out.str();
  };
  // This makes 64 words, 320 characters, past the 300 mark and so laid out with the maximum of
  // 284. Eight words fit on a line, 39 characters without the last space: 39 x 7 = 273 wide, and 8
  // lines of 16.8 make 134.4, pinned as 135.
  String longText;
  while (longText.size() < 320) longText += u"abcd ";
  struct Case {
    const char* what;
    std::function<void(PSimpleAlertView&)> setUp;
    bool inWindow, keyboard;
    std::string expected;
  };
  const Case cases[] = {
      {"short message, default button", [](PSimpleAlertView& a) { a.setText(u"Hi"); }, false, false,
       "alert 0,0,320,460 box 72,174,177,112 drawn 168,103 content 85,224,150,49 label 68,0,14,17 "
       "panel 63,-5,24,27 logo 46,17,86,20 icon -11,-11,0,0h button 45,23,60,26"},
      {"long message, two buttons, icon, no mask",
       [&](PSimpleAlertView& a) {
         // Without the mask the alert shrinks to its box and is itself centred in the 320 x 460
         // view: (320 - 300) / 2 = 10 and (460 - 230) / 2 = 115. The box then starts at 0, 0
         // inside it.
         a.setText(longText);
         a.setIcon(ombrix::kAlertIconWarning);
         a.setMaskParent(false);
         a.addButtonWithTitle(u"No");
         a.addButtonWithTitle(u"Reconnect");
       },
       false, false,
       "alert 10,115,300,230 box 0,0,300,230 drawn 291,221 content 14,50,273,167 label 0,0,273,135 "
       "panel -5,-5,283,145 logo 107,17,86,20 icon -11,-11,32,32 button 62,141,60,26 button "
       "127,141,84,26"},
      {"three buttons over a window, keyboard up",
       [](PSimpleAlertView& a) {
         // 36 characters of 7 fit in 256, so 200 of them take 6 lines and a label 252 wide. The
         // three buttons need 259, so here the row and not the message sets the content width, and
         // the label is centred at 3.5, pinned as 4.
         a.setText(String(200, u'x'));
         a.setIcon(ombrix::kAlertIconCheck);
         for (const char16_t* title : {u"No", u"Reconnect", u"Lattice sign"})
           a.addButtonWithTitle(title);
       },
       true, true,
       "alert 0,0,320,480 box 17,59,286,196 drawn 277,187 content 31,109,259,133 label 4,0,252,101 "
       "panel -1,-5,262,111 logo 100,17,86,20 icon -11,-11,32,32 button 0,107,60,26 button "
       "65,107,84,26 button 154,107,105,26"},
  };
  for (const Case& c : cases) {
    // The keyboard state is shared by the whole process, so each case starts from a clean one.
    // Otherwise a keyboard shown for one case would lift the boxes of those after it.
    platform::Keyboard::resetForTesting();
    if (c.keyboard) platform::Keyboard::show();
    auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
    if (c.inWindow) window->makeKeyAndVisible();
    // Both branches have to give a shared pointer to a plain view, hence the explicit conversion
    // of the window.
    auto view = c.inWindow ? std::shared_ptr<platform::View>(window) : screen();
    auto alert = std::make_shared<PSimpleAlertView>();
    c.setUp(*alert);
    alert->showInView(view.get(), false);
    EXPECT_EQ(figures(*alert), c.expected) << c.what;
    // The case's position in the table goes into the picture's name, so the renders do not
    // overwrite one another.
    testsupport::saveRenderForInspection(
        *view, std::string("simple_alert_layout_") + std::to_string(&c - cases));
    alert->hide();
  }
}

TEST_F(PSimpleAlertViewTest, KeyboardLiftsTheBoxAboveIt) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setText(String(200, u'x'));  // many lines: the box reaches below y 270
  alert->showInView(window.get(), false);
  const float freeBottom = alert->box().frame().maxY() + 15;
  // The box has to reach past the keyboard line when no keyboard is up. If it ended above 270
  // anyway, the check after the keyboard appears would pass without any lifting.
  ASSERT_GT(freeBottom, 270);
  alert->hide();

  platform::Keyboard::show();
  alert->showInView(window.get(), false);
  EXPECT_NEAR(alert->box().frame().maxY() + 15, 270, 1);
  // The content sits 18 points below the middle of the box. With 63 points of the box's height
  // left over, that is 31.5 + 18 = 49.5 from its top, and the tolerance of 1 takes up the rounding
  // to whole points.
  EXPECT_NEAR(alert->contentView().frame().origin.y - alert->box().frame().origin.y,
              0.5f * (alert->box().frame().height() - alert->contentView().frame().height()) + 18,
              1);
}

TEST_F(PSimpleAlertViewTest, RefusedShowsAndReshowInTheSameView) {
  testsupport::ConsoleCapture console;
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->showInView(nullptr, false);
  // A view without height is refused like a null one: both leave the alert without a superview and
  // usable for a later show.
  auto flat = screen(320, 0);
  alert->showInView(flat.get(), false);
  EXPECT_TRUE(console.contains("invalid view"));
  EXPECT_EQ(alert->superview(), nullptr);

  auto first = screen(), second = screen();
  alert->showInView(first.get(), true);
  // The entrance takes 0.2 seconds and its bounce 1/15, about 0.267 together. Waiting 0.3 lets
  // both finish, so the animation count taken next is not disturbed by a follow-up that was still
  // due.
  env.advance(0.3);
  const size_t animations = platform::AnimationLog::animations().size();
  alert->showInView(second.get(), true);
  EXPECT_TRUE(console.contains("alert is visible"));
  // Showing in another view while visible does not move the alert. It has to be hidden first, so
  // the second call only logs.
  EXPECT_EQ(alert->superview(), first.get());

  // Again in the same view: laid out afresh, no second entrance.
  alert->setText(String(30, u'y'));
  alert->refreshWithCtx(buttonsCtx({button(u"One"), button(u"Two")}));
  alert->showInView(first.get(), true);
  EXPECT_EQ(alert->superview(), first.get());
  EXPECT_EQ(alert->buttons().size(), 2u);
  // 30 characters of 7 give 210, which proves that the new text was measured again on the second
  // show.
  EXPECT_EQ(alert->label().frame().width(), 210);
  EXPECT_EQ(platform::AnimationLog::animations().size(), animations);
}

TEST_F(PSimpleAlertViewTest, EntranceBouncesAndEndsUntransformed) {
  auto view = screen();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->showInView(view.get(), true);
  auto entrance = platform::AnimationLog::lastAnimationOf(alert.get(), "transform");
  ASSERT_TRUE(entrance);
  EXPECT_DOUBLE_EQ(entrance->duration, 0.2);
  EXPECT_FLOAT_EQ(alert->alpha(), 1);
  // Moving the test clock by exactly the entrance's duration completes it, and its completion
  // starts the bounce. The lookup then returns a different animation under the same key.
  env.advance(0.2);
  auto bounce = platform::AnimationLog::lastAnimationOf(alert.get(), "transform");
  ASSERT_NE(bounce, entrance);
  EXPECT_DOUBLE_EQ(bounce->duration, 1.0 / 15);
  // The transform read here is the model value. It is already the identity while the bounce has
  // only just begun, so nothing has to reset it at the end.
  EXPECT_EQ(alert->transform(), platform::AffineTransform::identity());
}

TEST_F(PSimpleAlertViewTest, WorkerThreadShowAndHideLandOnTheMainThread) {
  auto view = screen();
  auto alert = std::make_shared<PSimpleAlertView>();
  // The thread is joined before the main queue runs. A show that waited for the main thread would
  // hang here, so getting past the join is part of the test.
  std::thread([&] { alert->showInView(view.get(), false); }).join();
  EXPECT_EQ(alert->superview(), nullptr);  // not yet: handed over without waiting
  // The handed-over call runs only when the main loop gets a turn. Until then the alert has no
  // superview, and the hide below stays pending in the same way.
  env.runUntilIdle();
  EXPECT_EQ(alert->superview(), view.get());
  std::thread([&] { alert->hide(); }).join();
  EXPECT_EQ(alert->superview(), view.get());
  env.runUntilIdle();
  EXPECT_EQ(alert->superview(), nullptr);
}

TEST_F(PSimpleAlertViewTest, TapRemovesTheAlertBeforeTheDelegateHears) {
  auto view = screen();
  auto alert = std::make_shared<PSimpleAlertView>();
  Recorder recorder;
  alert->setDelegate(&recorder);
  alert->addButtonWithTitle(u"No");
  alert->addButtonWithTitle(u"Yes");
  alert->showInView(view.get(), false);
  // The tap first takes the alert off the view and then calls the delegate, so a delegate may show
  // another alert from its callback without finding this one in the way. The index it gets is 1
  // for the second button, counted from 0.
  alert->buttons()[1]->simulateTap();
  EXPECT_EQ(recorder.onScreen, std::vector<bool>{false});
  EXPECT_EQ(recorder.titles, std::vector<String>{u"Yes"});
  EXPECT_EQ(recorder.indexes, std::vector<int32_t>{1});
  EXPECT_EQ(alert->superview(), nullptr);
  // Buttons, text and context survive; without a delegate a tap only removes the alert.
  alert->setDelegate(nullptr);
  alert->showInView(view.get(), false);
  alert->buttons()[0]->simulateTap();
  EXPECT_EQ(alert->superview(), nullptr);
}

// At a keyboard Escape presses the cancel button (the first unless set) and Return the last
// other one; a single button answers both; Tab's focus starts afresh each time it shows, and
// the keys reach the front alert of the windows.
TEST_F(PSimpleAlertViewTest, KeysPressTheDefaultAndCancelButtons) {
  // The alert is shown in a real window here because frontKeyboardDialog searches a list of
  // windows.
  auto view = std::make_shared<platform::Window>(Rect(0, 0, 320, 460));
  view->makeKeyAndVisible();
  struct Case {
    std::vector<const char16_t*> titles;
    int32_t cancel;
    const char16_t* onReturn;
    const char16_t* onEscape;
  };
  const Case cases[] = {
      {{u"No", u"Yes"}, 0, u"Yes", u"No"},
      {{u"OK"}, 0, u"OK", u"OK"},
      {{u"Try Again", u"Cancel"}, 1, u"Try Again", u"Cancel"},
      {{u"Cancel", u"Save", u"Send"}, 0, u"Send", u"Cancel"},
  };
  for (const Case& c : cases) {
    // Each key gets an alert of its own, since answering one removes it from the window.
    for (const platform::DialogKey key :
         {platform::DialogKey::Return, platform::DialogKey::Escape}) {
      auto alert = std::make_shared<PSimpleAlertView>();
      Recorder recorder;
      alert->setDelegate(&recorder);
      for (const char16_t* title : c.titles) alert->addButtonWithTitle(title);
      alert->setCancelButtonIndex(c.cancel);
      alert->showInView(view.get(), false);
      ASSERT_EQ(platform::frontKeyboardDialog({view.get()}), alert.get());
      EXPECT_TRUE(alert->answerKey(key));
      // With three buttons and cancel at 0, Return skips the cancel button and takes the last of
      // the others, index 2, "Send". With cancel at 1 of two, the last other one is index 0, "Try
      // Again".
      const String want = key == platform::DialogKey::Return ? c.onReturn : c.onEscape;
      EXPECT_EQ(recorder.titles, std::vector<String>{want});
      EXPECT_EQ(alert->superview(), nullptr);
      EXPECT_EQ(platform::frontKeyboardDialog({view.get()}), nullptr);
    }
  }
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->addButtonWithTitle(u"No");
  alert->addButtonWithTitle(u"Yes");
  alert->showInView(view.get(), false);
  // Nothing has the focus yet, so stepping backwards starts from the end and lands on the last
  // button, index 1. The focused button is marked by a border 2 wide.
  alert->answerKey(platform::DialogKey::BackTab);
  EXPECT_EQ(alert->focusedButtonIndex(), 1);
  EXPECT_EQ(alert->buttons()[1]->layer().borderWidth(), 2);
  alert->hideInMainThread();
  alert->showInView(view.get(), false);
  // -1 means that no button has the focus. Hiding and showing again must also undo the focus
  // border, or the old mark would stay on a button that Return no longer stands for.
  EXPECT_EQ(alert->focusedButtonIndex(), -1);
  EXPECT_EQ(alert->buttons()[1]->layer().borderWidth(), 0);  // its own border back
}

TEST_F(PSimpleAlertViewTest, RefreshWithCtxReplacesOnlyWhatIsPresent) {
  auto view = screen();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->refreshWithCtx(
      Value(Dictionary{{Value(u"text"), Value(u"Saved")},
                       {Value(u"icon"), Value(0)},
                       {Value(u"buttons"), Value(platform::Array{button(u"A")})}}));
  EXPECT_EQ(alert->text(), u"Saved");
  EXPECT_EQ(alert->icon(), 0);
  ASSERT_EQ(alert->buttons().size(), 1u);
  // This context has only an icon, so the text and the button set before must still be there when
  // they are checked further down.
  alert->refreshWithCtx(Value(Dictionary{{Value(u"icon"), Value(u"1")}}));
  EXPECT_EQ(alert->icon(), 1);  // a text icon reads as its integer
  alert->refreshWithCtx(Value(Dictionary{{Value(u"icon"), Value(5)}}));
  EXPECT_EQ(alert->icon(), 5);
  EXPECT_EQ(alert->text(), u"Saved");
  EXPECT_EQ(alert->buttons().size(), 1u);
  // An unknown icon id shows the icon view with the image it has (none on a new alert).
  alert->showInView(view.get(), false);
  EXPECT_FALSE(alert->iconView().isHidden());
  EXPECT_EQ(alert->iconView().image(), nullptr);
  alert->hide();
  // An empty list is present and therefore replaces the old buttons with none. The default OK is
  // added only by the show that follows, not by the refresh.
  alert->refreshWithCtx(buttonsCtx({}));
  EXPECT_TRUE(alert->buttons().empty());
  alert->showInView(view.get(), false);
  ASSERT_EQ(alert->buttons().size(), 1u);
  EXPECT_EQ(alert->buttons()[0]->title(), u"OK");
  // A known icon hangs over the box's top-left corner.
  alert->hide();
  alert->setIcon(ombrix::kAlertIconWarning);
  alert->showInView(view.get(), false);
  ASSERT_NE(alert->iconView().image(), nullptr);
  EXPECT_EQ(alert->iconView().frame().origin, (platform::Point{-11, -11}));
  // The icon is a child of the box, so its origin of -11, -11 is measured from the box's corner
  // and moves along with it.
  EXPECT_EQ(alert->iconView().superview(), static_cast<platform::View*>(&alert->box()));
}

TEST_F(PSimpleAlertViewTest, PageCreatedAlertRunsButtonScriptsOrCallsThePageFunction) {
  struct Case {
    Value ctx;
    int32_t tapped;
    String script;
  };
  // The order of choice is the tapped button's own action, run word for word, then the alert's
  // action as a function name, then onAlertViewButtonTapped. An empty alert action counts as none.
  // The two functions get the alert id and the index from 0.
  const Case cases[] = {
      {buttonsCtx({button(u"A", u"doA('x')"), button(u"B")}), 0, u"doA('x')"},
      {buttonsCtx({button(u"A", u"doA()"), button(u"B")}), 1,
       u"onAlertViewButtonTapped('v\\'1\\\\', 1)"},
      {Value(Dictionary{{Value(u"action"), Value(u"onPick")},
                        {Value(u"buttons"), Value(platform::Array{button(u"A"), button(u"B")})}}),
       1, u"onPick('v\\'1\\\\', 1)"},
      {Value(Dictionary{{Value(u"action"), Value(u"")},
                        {Value(u"buttons"), Value(platform::Array{button(u"A")})}}),
       0, u"onAlertViewButtonTapped('v\\'1\\\\', 0)"},
  };
  auto view = screen();
  for (const Case& c : cases) {
    std::vector<String> evaluated;
    PageAlertDelegate bridge([&](const String& script) { evaluated.push_back(script); });
    auto alert = std::make_shared<PSimpleAlertView>();
    // The id holds a quote and a backslash, which would end or bend the string literal in the
    // script. Each gets a backslash in front, so the page reads back the same four characters.
    alert->setAlertId(Value(u"v'1\\"));
    alert->setDelegate(&bridge);
    alert->refreshWithCtx(c.ctx);
    alert->showInView(view.get(), false);
    alert->buttons()[static_cast<size_t>(c.tapped)]->simulateTap();
    EXPECT_EQ(evaluated, std::vector<String>{c.script}) << platform::toUtf8(c.script);
  }
}

TEST_F(PSimpleAlertViewTest, RendersTheBoxWithItsButtonOverTheView) {
  ombrix::OmbrixWidget::initResources();
  auto view = screen();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setIcon(ombrix::kAlertIconCheck);
  alert->setText(u"Your profile has been saved.");
  alert->showInView(view.get(), false);
  testsupport::saveRenderForInspection(*view, "simple_alert");
  auto image = testsupport::renderView(*view);
  // Outside the box the view shows through (the alert does not dim).
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 5, platform::RGBA{255, 255, 255, 255}));
  // The button's middle is not the view's white, nor the message panel's.
  const Rect button =
      alert->buttons()[0]->convertRectToView(alert->buttons()[0]->bounds(), view.get());
  EXPECT_FALSE(testsupport::pixelIs(*image, static_cast<int>(button.midX()),
                                    static_cast<int>(button.origin.y + 3),
                                    platform::RGBA{255, 255, 255, 255}, 10));
}

}  // namespace
