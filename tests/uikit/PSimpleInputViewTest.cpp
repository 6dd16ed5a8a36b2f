// The input boxes: context keys, layout over a 320 x 460 screen, ending and cancelling, and
// the page scripts they lead to.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PRoundedCornerView.h"
#include "uikit/PSimpleInputView.h"

namespace {

using ombrix::PSimpleInputView;
using ombrix::PSimpleMultipleLineInputView;
using platform::KeyboardType;
using platform::Rect;
using platform::ReturnKeyType;
using platform::Value;

using PSimpleInputViewTest = uikittest::WidgetTest;

// Keys that are not listed stay absent, which matters below: an absent key clears some settings
// and keeps others.
Value ctxOf(std::initializer_list<std::pair<const char16_t*, Value>> entries) {
  platform::Dictionary d;
  for (const auto& [k, v] : entries) d.set(Value(k), v);
  return Value(std::move(d));
}

// One recorder serves both kinds of box. It reads the text during the callback, so it notes what
// the box held when the input ended.
struct InputRecorder : ombrix::PSimpleInputViewDelegate,
                       ombrix::PSimpleMultipleLineInputViewDelegate {
  std::vector<platform::String> ended;
  void inputEnded(PSimpleInputView& view) override { ended.push_back(view.textField().text()); }
  void multipleLineInputEnded(PSimpleMultipleLineInputView& view) override {
    ended.push_back(view.textView().text());
  }
};

TEST_F(PSimpleInputViewTest, ContextKeysSetClearAndKeep) {
  auto box = std::make_shared<PSimpleInputView>();
  box->refreshWithCtx(ctxOf({{u"title", Value(u"Name")},
                             {u"placeholder", Value(u"your name")},
                             {u"initValue", Value(u"Al")},
                             {u"type", Value(u"EmailAddress")},
                             {u"returnKeyType", Value(u"Send")},
                             {u"secure", Value(1)},
                             {u"capitalization", Value(3)}}));
  EXPECT_EQ(box->titleLabel().text(), u"Name");
  EXPECT_EQ(box->textField().placeholder(), u"your name");
  EXPECT_EQ(box->textField().text(), u"Al");
  EXPECT_EQ(box->textField().keyboardType(), KeyboardType::EmailAddress);
  EXPECT_EQ(box->textField().returnKeyType(), ReturnKeyType::Send);
  EXPECT_TRUE(box->textField().isSecureTextEntry());
  EXPECT_EQ(box->textField().traits().autocapitalizationType,
            platform::TextAutocapitalizationType::AllCharacters);

  // Absent title, placeholder and value clear; absent or unknown names (case counts) keep.
  box->refreshWithCtx(ctxOf({{u"type", Value(u"numberpad")}, {u"returnKeyType", Value(7)}}));
  EXPECT_EQ(box->titleLabel().text(), u"");
  EXPECT_EQ(box->textField().placeholder(), u"");
  EXPECT_EQ(box->textField().text(), u"");
  EXPECT_EQ(box->textField().keyboardType(), KeyboardType::EmailAddress);
  EXPECT_EQ(box->textField().returnKeyType(), ReturnKeyType::Send);
  EXPECT_FALSE(box->textField().isSecureTextEntry());
  EXPECT_EQ(box->textField().traits().autocapitalizationType,
            platform::TextAutocapitalizationType::None);
  box->refreshWithCtx(Value());  // not a dictionary: nothing
  EXPECT_EQ(box->textField().keyboardType(), KeyboardType::EmailAddress);

  // Every keyboard and return key name in value order.
  const char16_t* keyboards[] = {u"Default",      u"ASCIICapable", u"NumbersAndPunctuation",
                                 u"URL",          u"NumberPad",    u"PhonePad",
                                 u"NamePhonePad", u"EmailAddress"};
  for (int i = 0; i < 8; ++i) {
    box->refreshWithCtx(ctxOf({{u"type", Value(keyboards[i])}}));
    EXPECT_EQ(int(box->textField().keyboardType()), i);
  }
  const char16_t* returns[] = {u"Default", u"Go",   u"Google", u"Join", u"Next",         u"Route",
                               u"Search",  u"Send", u"Yahoo",  u"Done", u"EmergencyCall"};
  for (int i = 0; i < 11; ++i) {
    box->refreshWithCtx(ctxOf({{u"returnKeyType", Value(returns[i])}}));
    EXPECT_EQ(int(box->textField().returnKeyType()), i);
  }

  auto multi = std::make_shared<PSimpleMultipleLineInputView>();
  // The default title is read from a new box instead of being spelled out, so the check that an
  // empty "actionbtn" keeps it does not depend on its wording.
  const platform::String done = multi->doneBtn().title();
  multi->refreshWithCtx(ctxOf({{u"actionbtn", Value(u"")}, {u"initValue", Value(u"hi")}}));
  EXPECT_EQ(multi->doneBtn().title(), done);
  EXPECT_EQ(multi->textView().text(), u"hi");
  // Secure is any non-zero number here, not just 1.
  multi->refreshWithCtx(ctxOf({{u"actionbtn", Value(u"Post")}, {u"secure", Value(2)}}));
  EXPECT_EQ(multi->doneBtn().title(), u"Post");
  EXPECT_TRUE(multi->textView().traits().secureTextEntry);
}

TEST_F(PSimpleInputViewTest, OneLineBarSitsAboveTheKeyboardAndEndsOnce) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto screenView = uikittest::screen(320, 460);
  // The host starts 20 points down the window, so a bar placed in the host's coordinates without
  // conversion would be 20 points off.
  screenView->setFrame(Rect(0, 20, 320, 460));
  window->addSubview(screenView);
  InputRecorder recorder;
  auto box = std::make_shared<PSimpleInputView>();
  box->setDelegate(&recorder);
  box->showInView(*screenView);

  EXPECT_EQ(box->barView().bounds().size, (platform::Size{320, 67}));
  // Converting to a null view gives window coordinates. The bar ends at 265 there, the same line
  // as for the multi-line box shown directly in the window, so the host's offset has been taken
  // out.
  EXPECT_EQ(box->barView().convertRectToView(box->barView().bounds(), nullptr).maxY(), 265);
  EXPECT_EQ(box->titleLabel().frame(), Rect(0, 0, 320, 32));
  EXPECT_EQ(box->doneButton().frame(), Rect(270, 32, 50, 32));
  // The field takes what the button leaves of the row: 320 - 50 = 270. Title and row are 32 high
  // each, and the bar has 3 more points below them, 67 in all.
  EXPECT_EQ(box->textField().frame(), Rect(0, 32, 270, 32));
  EXPECT_TRUE(box->textField().isFirstResponder());
  EXPECT_TRUE(platform::Keyboard::isVisible());
  EXPECT_FLOAT_EQ(box->alpha(), 1);  // the model value; the fade runs on the clock
  auto fade = platform::AnimationLog::lastAnimationOf(box.get(), "alpha");
  ASSERT_TRUE(fade);
  EXPECT_DOUBLE_EQ(fade->duration, 0.3);
  testsupport::saveRenderForInspection(*window, "input_view");
  auto image = testsupport::renderView(*window);
  // White under a 30 per cent black layer gives 255 x 0.7 = 178.5, so 179 shows that the fade's
  // final value is what gets rendered.
  EXPECT_TRUE(testsupport::pixelIs(*image, 5, 100, platform::RGBA{179, 179, 179, 255}, 3));

  // A second show changes nothing.
  const size_t animations = platform::AnimationLog::animations().size();
  // The second call names a different host on purpose: the box stays in the first one and starts
  // no further animation.
  box->showInView(*window);
  EXPECT_EQ(box->superview(), screenView.get());
  EXPECT_EQ(platform::AnimationLog::animations().size(), animations);

  box->textField().insertText(u"it's");
  box->textField().returnKey();  // the return key ends the input like Done
  EXPECT_EQ(recorder.ended, (std::vector<platform::String>{u"it's"}));
  EXPECT_EQ(box->superview(), nullptr);
  EXPECT_FALSE(platform::Keyboard::isVisible());

  // A tap on the dimmed area hides without a call.
  box->showInView(*screenView);
  // The bar covers y 198 to 265 of the window, so a tap at y 60 lands above it, on the dimmed
  // area. It closes the box like a cancel, and the recorder still holds only the one entry.
  window->tap(platform::Point{160, 60});
  EXPECT_EQ(box->superview(), nullptr);
  EXPECT_EQ(recorder.ended.size(), 1u);
  box->setDelegate(nullptr);
}

TEST_F(PSimpleInputViewTest, MultiLineEditorFillsTheSpaceAboveItsBar) {
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  // The white background gives the dimming a known base: half of 255 is the 128 sampled below the
  // bar.
  window->setBackgroundColor(platform::Color::white());
  InputRecorder recorder;
  auto box = std::make_shared<PSimpleMultipleLineInputView>();
  box->setDelegate(&recorder);
  box->showInView(*window);
  EXPECT_EQ(box->barView().frame(), Rect(0, 220, 320, 45));
  EXPECT_EQ(box->doneBtn().frame().origin.x, 255);
  // The editor's background keeps 5 points clear on each side of the space above the bar: 320 - 10
  // = 310 and 220 - 10 = 210. The text view is inset by another 5 within it.
  EXPECT_EQ(box->backgroundView().frame(), Rect(5, 5, 310, 210));
  EXPECT_EQ(box->textView().frame(), Rect(5, 5, 300, 200));
  EXPECT_TRUE(box->textView().isFirstResponder());
  testsupport::saveRenderForInspection(*window, "multiline_input");
  auto image = testsupport::renderView(*window);
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 100, {255, 255, 255, 255}, 3));  // the editor
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 400, {128, 128, 128, 255}, 3));  // dimmed
  box->textView().insertText(u"a");
  // Here Return belongs to the text, unlike in the one-line box, so the input ends only through
  // the Done button.
  box->textView().returnKey();  // a line break, not the end
  EXPECT_TRUE(recorder.ended.empty());
  box->cancelButton().simulateTap();
  EXPECT_TRUE(recorder.ended.empty());
  EXPECT_EQ(box->superview(), nullptr);
  // Cancelling hides the box but does not empty it. The text typed before is still there after the
  // second show, which is why Done reports "a" with its line break.
  box->showInView(*window);
  box->doneBtn().simulateTap();
  EXPECT_EQ(recorder.ended, (std::vector<platform::String>{u"a\n"}));
  EXPECT_EQ(box->superview(), nullptr);
  box->setDelegate(nullptr);
}

// The last argument picks the default name, onInputView or onMultiInputView, when the context has
// no action or an empty one. The id is written as a quoted string even when it is a number, so 3
// arrives as '3'. Quotes and backslashes in the text are escaped to keep it one literal.
TEST_F(PSimpleInputViewTest, PageScriptsNameTheActionOrTheDefaultAndEscapeTheText) {
  EXPECT_EQ(ombrix::inputViewPageScript(ctxOf({}), Value(u"v7"), u"it's", false),
            u"onInputView('v7', 'it\\'s')");
  EXPECT_EQ(ombrix::inputViewPageScript(ctxOf({{u"action", Value(u"")}}), Value(3), u"a\\b", true),
            u"onMultiInputView('3', 'a\\\\b')");
  EXPECT_EQ(ombrix::inputViewPageScript(ctxOf({{u"action", Value(u"saveName")}}), Value(u"v7"),
                                        u"x", false),
            u"saveName('v7', 'x')");
}

TEST_F(PSimpleInputViewTest, FieldRectangles) {
  // The one-line field's text starts 14 in and 5 down and runs to the far edges: 200 - 14 = 186
  // and 32 - 5 = 27.
  auto field = std::make_shared<ombrix::PSimpleInputField>(Rect(0, 0, 200, 32));
  EXPECT_EQ(field->textRectForBounds(field->bounds()), Rect(14, 5, 186, 27));
  EXPECT_EQ(field->placeholderRectForBounds(field->bounds()), Rect(14, 5, 186, 27));
  EXPECT_EQ(field->borderRectForBounds(field->bounds()), Rect(5, 0, 195, 30));
  // The chat field is inset on both sides instead: 200 - 2 x 20 = 160 wide, and 28 - 2 x 3 = 22
  // high. While editing, the vertical inset grows to 5, leaving 28 - 10 = 18. The height of 28
  // used here is the one preferredHeight reports.
  auto chat = std::make_shared<ombrix::PSimpleChatInputField>(Rect(0, 0, 200, 28));
  EXPECT_EQ(chat->textRectForBounds(chat->bounds()), Rect(20, 3, 160, 22));
  EXPECT_EQ(chat->editingRectForBounds(chat->bounds()), Rect(20, 5, 160, 18));
  EXPECT_EQ(chat->borderRectForBounds(chat->bounds()), Rect(5, 0, 190, 24));
  EXPECT_EQ(ombrix::PSimpleChatInputField::preferredHeight(), 28);
}

}  // namespace
