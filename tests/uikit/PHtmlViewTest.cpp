// The HTML-subset view: text pieces, rows, styles, links, buttons, images, form inputs kept
// across passes, the keyboard shift, a rendering, and trees that must not stall or crash it.
// The fixed-width measurer makes every character 0.5 x the font size wide (8.5 points at the
// label size of 17) and a line 1.2 x the size high (21 points at 17, rounded up).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/LocalizedStrings.h"
#include "core/PUrl.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Window.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ViewRender.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/PHtmlView.h"

namespace {

using ombrix::htmlImageNamed;
using ombrix::newMaxSubLabelText;
using ombrix::PHtmlElement;
using ombrix::PHtmlElementPtr;
using ombrix::PHtmlView;
using ombrix::PUrl;
using platform::Button;
using platform::Color;
using platform::Font;
using platform::Label;
using platform::Rect;
using platform::String;
using platform::Value;
using platform::View;
using testsupport::pixelIs;

using Attributes = std::initializer_list<std::pair<String, Value>>;

PHtmlElementPtr el(const String& tag, Attributes attributes = {},
                   std::initializer_list<PHtmlElementPtr> children = {}) {
  auto element = PHtmlElement::element(tag);
  for (const auto& [name, value] : attributes) element->putAttribute(name, value);
  for (const PHtmlElementPtr& child : children) element->addChild(child);
  return element;
}

PHtmlElementPtr txt(const String& text) {
  return PHtmlElement::text(text);
}

PHtmlElementPtr page(std::initializer_list<PHtmlElementPtr> children) {
  auto root = PHtmlElement::container();
  for (const PHtmlElementPtr& child : children) root->addChild(child);
  return root;
}

struct RecordingDelegate : ombrix::PElementViewDelegate {
  void linkTouched(View& view, PHtmlElement& element) override {
    links.emplace_back(&view, &element);
  }
  void buttonTouched(Button& button, PHtmlElement& element) override {
    buttons.emplace_back(&button, &element);
  }
  std::shared_ptr<PUrl> newImageFromUrl(const String& url) override {
    urls.push_back(url);
    return PUrl::createWithString(url);
  }
  std::vector<std::pair<View*, PHtmlElement*>> links;
  std::vector<std::pair<Button*, PHtmlElement*>> buttons;
  std::vector<String> urls;
};

class PHtmlViewTest : public uikittest::WidgetTest {
 protected:
  PHtmlViewTest() {
    window->makeKeyAndVisible();
    ombrix::setStringTablePath(std::string(uikittest::kResourceDir) +
                               "/English.lproj/Localizable.strings");
  }
  ~PHtmlViewTest() override { ombrix::setStringTablePath({}); }

  // A view of the tree in the window, laid out.
  std::shared_ptr<PHtmlView> show(PHtmlElementPtr tree, float width = 320, float height = 480) {
    auto view = std::make_shared<PHtmlView>(std::move(tree), Rect(0, 0, width, height));
    view->setHtmlViewDelegate(&delegate);
    view->setUserFieldsSource([] { return PHtmlView::UserFields{u"Ann", u"8613912345678"}; });
    window->addSubview(view);
    view->refreshView();
    return view;
  }

  template <class T = View>
  static T* tagged(PHtmlView& view, int32_t tag) {
    for (const auto& sub : view.subviews())
      if (sub->tag() == tag) return dynamic_cast<T*>(sub.get());
    return nullptr;
  }

  static std::vector<String> labelTexts(PHtmlView& view) {
    std::vector<String> texts;
    for (int32_t tag = 1; tag < view.tagCount(); ++tag)
      if (auto* label = tagged<Label>(view, tag)) texts.push_back(label->text());
    return texts;
  }

  RecordingDelegate delegate;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
};

TEST_F(PHtmlViewTest, TextPiecesBreakAtWordsAndNeverInsideASurrogatePair) {
  const auto font = Font::systemFont(10);  // 5 points a character
  struct Case {
    const char16_t* text;
    size_t start;
    float limit;
    bool fullWidth;
    const char16_t* piece;
  };
  const Case cases[] = {
      {u"abc", 0, 100, false, u"abc"},               // the rest fits
      {u"hello world", 0, 40, true, u"hello "},      // after the last space that fits
      {u"hello world", 6, 100, false, u"world"},     // from the start position
      {u"abcd efgh", 0, 20, false, u"abcd"},         // an overflowing space is left out
      {u"ab,cd", 0, 17, true, u"ab,"},               // punctuation separates
      {u"abc\u6f22def", 0, 30, true, u"abc\u6f22"},  // so does any non-ASCII character
      {u"abcdefghij", 0, 22, true, u"abcd"},         // a long word at full width: cut
      {u"abcdefghij", 0, 22, false, u""},            // elsewhere: moves to the next row
      {u"ab\U0001F600\U0001F600cd", 0, 17, true, u"ab\U0001F600"},
      {u"\U0001F600\U0001F600", 0, 7, true, u"\U0001F600"},
      {u"a\U0001F600bc", 0, 12, true, u"a\U0001F600"},  // a pair is one separator
      {u"a\U0001F600bc", 0, 7, true, u"a"},             // and overflows whole
      // A character wider than the whole row still makes progress at a row's start.
      {u"abc", 0, 3, true, u"a"},
      {u"\U0001F600abc", 0, 3, true, u"\U0001F600"},
      {u"abc", 0, -8, false, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(newMaxSubLabelText(c.text, *font, c.limit, c.start, c.fullWidth), String(c.piece))
        << platform::toUtf8(c.text) << " limit " << c.limit;
  }
}

TEST_F(PHtmlViewTest, RowsWrapLongWordsAndMoveWordsThatDoNotFit) {
  auto view = show(page({txt(u"abcdefghijklmnop"), txt(u"ab"), txt(u"cdefghijkl")}), 100);
  EXPECT_EQ(labelTexts(*view),
            (std::vector<String>{u"abcdefghijk", u"lmnop", u"ab", u"cdefghijkl"}));
  EXPECT_EQ(tagged(*view, 1)->frame(), Rect(0, 0, 97, 21));  // 93.5 rounded up, + 3
  EXPECT_EQ(tagged(*view, 2)->frame(), Rect(0, 21, 46, 21));
  EXPECT_EQ(tagged(*view, 3)->frame(), Rect(46, 21, 20, 21));
  // 85 points at x = 66 does not fit: the word goes whole to the next row.
  EXPECT_EQ(tagged(*view, 4)->frame(), Rect(0, 42, 88, 21));
  EXPECT_EQ(view->contentSize(), (platform::Size{100, 63}));
}

TEST_F(PHtmlViewTest, ACharacterWiderThanTheViewTakesARowOfItsOwn) {
  // Each character is 8.5 points in a 5-point view: it once yielded empty pieces for ever.
  auto view = show(page({txt(u"ab\U0001F600")}), 5);
  EXPECT_EQ(labelTexts(*view), (std::vector<String>{u"a", u"b", u"\U0001F600"}));
  EXPECT_EQ(tagged(*view, 3)->frame(), Rect(0, 42, 12, 21));

  // Narrower than a point: nothing is laid out, with a warning.
  testsupport::ConsoleCapture console;
  auto thin = show(page({txt(u"abc")}), 0.5f);
  EXPECT_EQ(thin->tagCount(), 1);
  EXPECT_TRUE(console.contains("invalid width"));
}

TEST_F(PHtmlViewTest, RowsAreBottomAlignedAndSpacedByBreaksAndSpans) {
  auto view = show(page(
      {el(u"input", {{u"type", u"checkbox"}, {u"checked", u"1"}}), txt(u"ok"),
       el(u"br", {{u"height", u"10"}}), txt(u"x"), el(u"span", {{u"w", u"30"}}, {txt(u"ignored")}),
       txt(u"y"), el(u"input", {{u"type", u"hidden"}}), el(u"span", {{u"w", u"0"}}), txt(u"z")}));
  auto* box = tagged<ombrix::PCheckboxView>(*view, 1);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->checked());
  EXPECT_EQ(box->frame(), Rect(0, 0, 24, 24));
  // The 21-point label moved down by 3 to the check box's bottom when the row ended.
  EXPECT_EQ(tagged(*view, 2)->frame(), Rect(24, 3, 20, 21));
  // The break starts the next row 10 below the tallest view; the span moves 30 right and
  // lays out nothing; the hidden input and the zero span make nothing.
  EXPECT_EQ(tagged(*view, 3)->frame(), Rect(0, 34, 12, 21));
  EXPECT_EQ(tagged(*view, 4)->frame(), Rect(42, 34, 12, 21));
  EXPECT_EQ(tagged(*view, 5)->frame(), Rect(54, 34, 12, 21));
  EXPECT_EQ(labelTexts(*view), (std::vector<String>{u"ok", u"x", u"y", u"z"}));
  EXPECT_EQ(view->tagCount(), 6);
  EXPECT_EQ(view->contentSize(), (platform::Size{320, 55}));
}

TEST_F(PHtmlViewTest, StylesStackAndKindsHaveTheirDefaults) {
  auto view = show(page(
      {txt(u"plain"), el(u"b", {}, {txt(u"bold"), el(u"i", {}, {txt(u"still bold")})}),
       el(u"i", {}, {txt(u"italic")}),
       el(u"font", {{u"size", u"20"}, {u"color", u"#00ff00"}},
          {txt(u"green"), el(u"font", {{u"color", u"#0f0"}}, {txt(u"kept")}),
           el(u"a", {}, {txt(u"link")})}),
       el(u"a", {}, {el(u"b", {}, {txt(u"unstyled")})}), el(u"input", {{u"type", u"submit"}})}));
  struct Expect {
    const char16_t* text;
    const char* fontName;
    float size;
    Color color;
  };
  const Color grey = Color::rgb(0.8f, 0.8f, 0.8f), green = Color::rgb(0, 1, 0);
  const Color linkColor = Color::fromRGB24(ombrix::kHtmlLinkColor);
  const Expect expected[] = {
      {u"plain", "Helvetica", 17, grey},
      {u"bold", "Helvetica-Bold", 17, grey},
      {u"still bold", "Helvetica-Bold", 17, grey},  // bold wins over italic
      {u"italic", "Helvetica-Oblique", 17, grey},
      {u"green", "Helvetica", 20, green},
      {u"kept", "Helvetica", 20, green},  // a colour text under 7 characters changes nothing
      {u"link", "Helvetica", 20, green},
      {u"unstyled", "Helvetica", 17, linkColor},  // b inside a link does not style it
  };
  int32_t tag = 1;
  for (const Expect& e : expected) {
    auto* label = tagged<Label>(*view, tag++);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), String(e.text));
    EXPECT_EQ(platform::toUtf8(label->font()->fontName()), e.fontName) << label->text().size();
    EXPECT_EQ(label->font()->pointSize(), e.size);
    EXPECT_EQ(label->textColor(), e.color);
    EXPECT_EQ(label->backgroundColor(), Color::clear());
  }
  auto* button = tagged<Button>(*view, tag);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->title(), u"submit");
  EXPECT_EQ(button->font()->pointSize(), 18);
  EXPECT_EQ(button->titleColor(), Color::rgb(0.5f, 0.1f, 0.1f));
  // Title 6 x 9 = 54 wide and 22 high, plus 15 and 5.
  EXPECT_EQ(button->frame().size, (platform::Size{69, 27}));
}

TEST_F(PHtmlViewTest, LinksAndButtonsReportToTheDelegate) {
  auto anchor = el(u"a", {{u"href", u"next"}}, {el(u"b", {}, {txt(u"go there now")})});
  auto imageAnchor = el(u"a", {}, {el(u"img", {{u"src", u"local:///checkbox2.png"}})});
  auto submit = el(u"input", {{u"type", u"reset"}, {u"value", u"Send"}});
  auto view = show(page({anchor, el(u"br"), imageAnchor, submit}), 60);
  // "go there now" wraps into three link pieces of one text node.
  std::vector<ombrix::PLinkView*> pieces;
  for (int32_t tag = 1; tag <= 3; ++tag) pieces.push_back(tagged<ombrix::PLinkView>(*view, tag));
  ASSERT_TRUE(pieces[0] && pieces[1] && pieces[2]);
  EXPECT_EQ(pieces[0]->text() + pieces[1]->text() + pieces[2]->text(), u"go there now");
  EXPECT_EQ(pieces[0]->highlightedTextColor(), Color::blue());

  window->tap(pieces[1]->convertPointToView(pieces[1]->bounds().center(), nullptr));
  ASSERT_EQ(delegate.links.size(), 1u);
  EXPECT_EQ(delegate.links[0].first, pieces[1]);
  EXPECT_EQ(delegate.links[0].second, anchor.get());
  for (auto* piece : pieces) EXPECT_TRUE(piece->isHighlighted());

  auto* imageLink = tagged<ombrix::PImageLinkView>(*view, 4);
  ASSERT_NE(imageLink, nullptr);
  EXPECT_EQ(imageLink->image(), htmlImageNamed(u"checkbox2.png"));
  window->tap(imageLink->convertPointToView(imageLink->bounds().center(), nullptr));
  ASSERT_EQ(delegate.links.size(), 2u);
  EXPECT_EQ(delegate.links[1].second, imageAnchor.get());

  auto* button = tagged<Button>(*view, 5);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->title(), u"Send");
  window->tap(button->convertPointToView(button->bounds().center(), nullptr));
  ASSERT_EQ(delegate.buttons.size(), 1u);
  EXPECT_EQ(delegate.buttons[0].first, button);
  EXPECT_EQ(delegate.buttons[0].second, submit.get());
}

TEST_F(PHtmlViewTest, FieldsStartFromTheirAttributesAndKeepTypedTextAcrossPasses) {
  auto name = el(u"input", {{u"type", u"text"}, {u"name", u"myname"}});
  auto code = el(u"input", {{u"type", u"phone"}, {u"name", u"callphone3"}});
  auto rest = el(u"input", {{u"type", u"phone"}, {u"name", u"callphone4"}, {u"size", u"10"}});
  auto secret =
      el(u"input", {{u"type", u"password"}, {u"value", u"given"}, {u"keyboard", u"email"}});
  auto area = el(u"input",
                 {{u"type", u"input"}, {u"rows", u"3"}, {u"width", u"200"}, {u"value", u"notes"}});
  auto root = page({name, code, rest, secret, area});
  auto view = show(root);

  auto* nameField = dynamic_cast<platform::TextField*>(name->lastWidget().get());
  auto* codeField = dynamic_cast<platform::TextField*>(code->lastWidget().get());
  auto* restField = dynamic_cast<platform::TextField*>(rest->lastWidget().get());
  auto* secretField = dynamic_cast<platform::TextField*>(secret->lastWidget().get());
  auto* areaView = dynamic_cast<platform::TextView*>(area->lastWidget().get());
  ASSERT_TRUE(nameField && codeField && restField && secretField && areaView);
  EXPECT_EQ(nameField->text(), u"Ann");
  EXPECT_EQ(nameField->placeholder(), u"<enter text>");
  EXPECT_EQ(codeField->text(), u"86");
  EXPECT_EQ(codeField->keyboardType(), platform::KeyboardType::NumberPad);
  EXPECT_EQ(restField->text(), u"13912345678");
  EXPECT_EQ(secretField->text(), u"given");
  EXPECT_TRUE(secretField->isSecureTextEntry());
  EXPECT_EQ(secretField->keyboardType(), platform::KeyboardType::EmailAddress);
  EXPECT_EQ(nameField->returnKeyType(), platform::ReturnKeyType::Done);
  EXPECT_EQ(nameField->borderStyle(), platform::TextBorderStyle::Line);
  EXPECT_EQ(areaView->text(), u"notes");
  // Sizes: 15 "a"s (128 + 30 wide), 4 for callphone3, 10 by attribute; 21 + 8 high; the area
  // 200 wide and 3 x (29 + 15) high.
  EXPECT_EQ(nameField->frame(), Rect(0, 0, 158, 29));
  EXPECT_EQ(codeField->frame(), Rect(158, 0, 64, 29));
  EXPECT_EQ(restField->frame(), Rect(0, 29, 115, 29));
  EXPECT_EQ(areaView->frame().size, (platform::Size{200, 132}));

  nameField->setText(u"typed by the user");
  root->addChild(name);  // the field's element moves to the end of the page
  view->refreshView();
  EXPECT_EQ(name->lastWidget().get(), nameField);
  EXPECT_EQ(nameField->text(), u"typed by the user");
  EXPECT_EQ(nameField->superview(), view.get());
  EXPECT_EQ(nameField->tag(), view->tagCount() - 1);

  // An input whose element left the page goes with it.
  auto keep = secret->lastWidget();
  root = page({name});
  view->setElement(root);
  view->refreshView();
  EXPECT_EQ(keep->superview(), nullptr);
  EXPECT_EQ(dynamic_cast<platform::TextField&>(*keep).delegate(), nullptr);
  EXPECT_EQ(nameField->superview(), view.get());
}

TEST_F(PHtmlViewTest, ARadioTapDeselectsOnlyItsGroup) {
  auto view = show(page({el(u"input", {{u"type", u"radio"}, {u"name", u"g1"}, {u"checked", u""}}),
                         el(u"input", {{u"type", u"radio"}, {u"name", u"g1"}}),
                         el(u"input", {{u"type", u"radio"}, {u"name", u"g2"}, {u"checked", u""}}),
                         el(u"input", {{u"type", u"radio"}})}));
  auto* a = tagged<ombrix::PRadioButtonView>(*view, 1);
  auto* b = tagged<ombrix::PRadioButtonView>(*view, 2);
  auto* c = tagged<ombrix::PRadioButtonView>(*view, 3);
  auto* loose = tagged<ombrix::PRadioButtonView>(*view, 4);
  ASSERT_TRUE(a && b && c && loose);
  EXPECT_TRUE(a->selected() && !b->selected() && c->selected() && !loose->selected());
  window->tap({36, 12});
  EXPECT_TRUE(!a->selected() && b->selected() && c->selected());
  window->tap({84, 12});  // no group: only itself
  EXPECT_TRUE(loose->selected() && b->selected() && c->selected());
}

TEST_F(PHtmlViewTest, RemoteImagesArePlaceholdersUntilTheirBytesArrive) {
  auto one = el(u"img", {{u"src", u"http://127.0.0.1/a.png"}});
  auto two = el(u"img", {{u"src", u"http://127.0.0.1/a.png"}});
  auto other = el(u"img", {{u"src", u"http://127.0.0.1/b.png"}});
  auto local = el(u"img", {{u"src", u"local:///radiobutton2.png"}});
  auto view = show(page({one, two, other, local, el(u"img"), el(u"img", {{u"src", u""}})}));
  EXPECT_EQ(delegate.urls,
            (std::vector<String>{u"http://127.0.0.1/a.png", u"http://127.0.0.1/a.png",
                                 u"http://127.0.0.1/b.png"}));
  EXPECT_EQ(view->imageRequests().size(), 3u);
  EXPECT_EQ(view->tagCount(), 5);  // no view without a source
  const auto first = std::dynamic_pointer_cast<platform::ImageView>(one->lastWidget());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->image(), htmlImageNamed(u"placeholder.png"));
  EXPECT_EQ(dynamic_cast<platform::ImageView&>(*local->lastWidget()).image(),
            htmlImageNamed(u"radiobutton2.png"));

  // An address nobody asked for changes nothing.
  const auto picture = platform::Image::create(10, 6)->pngData();
  ASSERT_TRUE(picture);
  view->updateImageData(*picture, u"http://127.0.0.1/c.png");
  EXPECT_EQ(one->lastWidget(), first);

  view->updateImageData(*picture, u"http://127.0.0.1/a.png");
  EXPECT_EQ(delegate.urls.size(), 3u);  // requests are made once per element
  for (const PHtmlElementPtr& image : {one, two}) {
    EXPECT_NE(image->lastWidget(), first);
    EXPECT_EQ(image->lastWidget()->frame().size, (platform::Size{10, 6}));
  }
  EXPECT_EQ(other->lastWidget()->frame().size, (platform::Size{16, 16}));
  EXPECT_EQ(two->lastWidget()->frame().origin, (platform::Point{10, 0}));
}

TEST_F(PHtmlViewTest, EditingShiftsTheViewAboveTheKeyboardAndBack) {
  auto field = el(u"input", {{u"type", u"text"}});
  auto locked = el(u"input", {{u"type", u"text"}, {u"readonly", u""}});
  auto view = show(page({el(u"br", {{u"height", u"300"}}), field, locked}));
  auto* input = dynamic_cast<platform::TextField*>(field->lastWidget().get());
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(input->frame(), Rect(0, 300, 158, 29));

  ASSERT_TRUE(input->becomeFirstResponder());
  // Its bottom, 329, lies 59 below the screen height less 210.
  EXPECT_EQ(view->offset(), 59);
  EXPECT_EQ(view->frame(), Rect(0, -59, 320, 539));
  env.advance(PHtmlView::kKeyboardShiftDuration);

  // A tap beside the inputs puts the keyboard away, and the view comes back.
  window->tap({300, 100});
  EXPECT_FALSE(input->isFirstResponder());
  EXPECT_EQ(view->frame(), Rect(0, 0, 320, 480));

  // A read-only field refuses to edit; the return key ends editing.
  EXPECT_FALSE(locked->lastWidget()->becomeFirstResponder());
  ASSERT_TRUE(input->becomeFirstResponder());
  EXPECT_TRUE(input->returnKey());
  EXPECT_FALSE(input->isFirstResponder());
  EXPECT_EQ(view->frame(), Rect(0, 0, 320, 480));
}

TEST_F(PHtmlViewTest, RendersARuleACheckBoxAndAnUnderlinedLink) {
  auto view = show(page({el(u"hr", {{u"width", u"100"}, {u"height", u"6"}, {u"color", u"#ff0000"}}),
                         el(u"input", {{u"type", u"checkbox"}}), el(u"a", {}, {txt(u"link")})}),
                   240, 60);
  view->setBackgroundColor(Color::white());
  EXPECT_EQ(tagged(*view, 1)->frame(), Rect(0, 0, 100, 6));
  EXPECT_EQ(tagged(*view, 2)->frame(), Rect(100, 0, 24, 24));
  EXPECT_EQ(tagged(*view, 3)->frame(), Rect(124, 0, 37, 21));  // the last row stays as it is
  testsupport::saveRenderForInspection(*view, "html_view");
  auto image = testsupport::renderView(*view);
  ASSERT_NE(image, nullptr);
  // The rule: 2 points of red at trunc((6 - 2) / 2) = 2.
  EXPECT_TRUE(pixelIs(*image, 50, 2, {255, 0, 0, 255}));
  EXPECT_TRUE(pixelIs(*image, 50, 5, {255, 255, 255, 255}));
  // The check box's border and white inside.
  EXPECT_TRUE(pixelIs(*image, 103, 12, {70, 70, 70, 255}));
  EXPECT_TRUE(pixelIs(*image, 112, 12, {255, 255, 255, 255}));
  // The link's underline in #de8006 along the bottom of its label.
  EXPECT_TRUE(pixelIs(*image, 126, 20, {0xde, 0x80, 0x06, 255}));
  EXPECT_TRUE(pixelIs(*image, 159, 20, {0xde, 0x80, 0x06, 255}));
}

TEST_F(PHtmlViewTest, BadTreesLayOutWithinBounds) {
  testsupport::ConsoleCapture console;
  // No tree, and an empty one.
  EXPECT_EQ(show(nullptr)->contentSize(), (platform::Size{320, 0}));
  EXPECT_EQ(show(page({}))->tagCount(), 1);

  // Nesting far deeper than the layout follows.
  auto root = PHtmlElement::container();
  PHtmlElement* leaf = root.get();
  for (int i = 0; i < 100000; ++i) {
    auto child = el(i % 2 ? u"b" : u"font", {{u"size", u"9"}});
    PHtmlElement* next = child.get();
    leaf->addChild(std::move(child));
    leaf = next;
  }
  leaf->addChild(txt(u"too deep"));
  root->addChild(txt(u"shallow"));
  auto deep = show(root);
  EXPECT_EQ(labelTexts(*deep), (std::vector<String>{u"shallow"}));
  EXPECT_TRUE(console.contains("deeper than"));
  deep.reset();
  root.reset();

  // Huge text, also of characters that take no width, and absurd attributes.
  String words;
  for (int i = 0; i < 200000; ++i) words += u"word ";
  auto huge = show(page({txt(words), txt(u"never reached")}));
  EXPECT_EQ(huge->tagCount(), PHtmlView::kMaxLayoutViews + 1);
  EXPECT_TRUE(console.contains("more than"));

  auto odd =
      show(page({el(u"input", {{u"type", u"text"}, {u"size", u"2147483647"}}),
                 el(u"input", {{u"type", u"text"}, {u"rows", u"2147483647"}}),
                 el(u"font", {{u"size", u"-5"}}, {txt(u"x")}),
                 el(u"font", {{u"size", u"100000"}}, {txt(u"y")}), txt(String(1000000, u'\n'))}));
  EXPECT_EQ(odd->subviews()[0]->frame().size.width, 8.5f * 256 + 30);
  EXPECT_EQ(odd->subviews()[1]->frame().size.height, 44.0f * 256);
  EXPECT_EQ(tagged<Label>(*odd, 3)->font()->pointSize(), 17);
  EXPECT_EQ(tagged<Label>(*odd, 4)->font()->pointSize(), PHtmlView::kMaxFontSize);
  EXPECT_EQ(tagged<Label>(*odd, 5)->text().size(), 1000000u);  // one piece, no width
}

}  // namespace
