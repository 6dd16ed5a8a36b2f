// Messages and conversations: cutting text into tokens, picture messages, the 99-message
// cap, sender colours and the word-wrapping layout, measured with the fixed-width measurer
// (every character 0.5 x the font size, lines 1.2 x the size).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/IMChat.h"
#include "messaging/IMMessageView.h"
#include "messaging/OMXEmoticonPanelView.h"
#include "messaging/vCard.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/TextMeasurer.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::IMChat;
using ombrix::IMMessageView;
using ombrix::IMResetToken;
using ombrix::IMToken;
using ombrix::IMTokens;
using platform::String;

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    ombrix::setStringTablePath(OMBRIX_SOURCE_DIR
                               "/app/resources/English.lproj/Localizable.strings");
  }
  void TearDown() override {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::setStringTablePath({});
  }

  // "text" for a run, "eN" for emoticon N, "img" for any other image.
  static std::vector<std::string> describe(const IMTokens& tokens) {
    std::vector<std::string> out;
    for (const IMToken& t : tokens) {
      if (const auto* s = std::get_if<String>(&t)) {
        out.push_back("'" + platform::toUtf8(*s) + "'");
      } else if (const auto* image = std::get_if<platform::ImagePtr>(&t)) {
        std::string name = "img";
        for (int i = 0; i < 42; ++i)
          if (*image == ombrix::OmbrixWidget::imageFromResource(
                            u"e" + platform::fromAscii(std::to_string(i)), true))
            name = "e" + std::to_string(i);
        out.push_back(name);
      } else if (std::holds_alternative<IMResetToken>(t)) {
        out.push_back("reset");
      } else if (std::holds_alternative<platform::FontPtr>(t)) {
        out.push_back("font");
      } else {
        out.push_back("colour");
      }
    }
    return out;
  }

  static platform::Size layout(float width, const IMTokens& tokens, float fontSize = 16) {
    const auto font = platform::Font::fontWithName(u"ArialMT", fontSize);
    return IMMessageView::calculateContentSize(width, tokens, *font, platform::Color::black());
  }

  testsupport::UiTestEnvironment ui;  // the fixed-width measurer and a clean main loop
};

TEST_F(MessagesTest, TextIsCutIntoRunsAndEmoticons) {
  struct Case {
    String text;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {u"Hi :) (H)", {"'Hi '", "e0", "' '", "e12"}},
      {u":D:D", {"e1", "e1"}},
      {u"plain", {"'plain'"}},
      {u"", {}},
      {u"[~26~] end", {"e41", "' end'"}},
      {u"x:'(", {"'x'", "e4"}},
  };
  for (const Case& c : cases) {
    IMTokens tokens;
    ombrix::IMMessage::extractTokens(c.text, tokens);
    EXPECT_EQ(describe(tokens), c.tokens) << platform::toUtf8(c.text);
  }
  EXPECT_EQ(ombrix::OMXEmoticonPanelView::emoticonTextList().size(), 42u);
}

TEST_F(MessagesTest, PictureMarkerMakesAPictureMessageWithTheLinkWhole) {
  IMChat chat;
  chat.addChatMessage(u"[Picture http://ombrix.test/p/1.jpg]", nullptr);
  chat.addChatMessage(u"[Picture http://ombrix.test/p/2.jpg  ]", nullptr);
  chat.addChatMessage(u"[Picture http://ombrix.test/p/3.jpg", nullptr);
  // A "]" inside the link does not stop the last one from closing the marker.
  chat.addChatMessage(u"[Picture http://ombrix.test/p/a]b.jpg]", nullptr);
  ASSERT_EQ(chat.messages().size(), 4u);
  EXPECT_EQ(chat.messages()[3]->type(), ombrix::kIMMessagePicture);
  const auto& picture = *chat.messages()[0];
  EXPECT_EQ(picture.type(), ombrix::kIMMessagePicture);
  EXPECT_EQ(picture.url(), u"http://ombrix.test/p/1.jpg");
  EXPECT_EQ(describe(picture.tokens()),
            (std::vector<std::string>{"'Just sent a picture.'", "img",
                                      "' Click on the icon to see the picture'"}));
  EXPECT_EQ(chat.messages()[1]->url(), u"http://ombrix.test/p/2.jpg");
  EXPECT_EQ(chat.messages()[2]->type(), ombrix::kIMMessageChat);
}

TEST_F(MessagesTest, AConversationKeepsTheNewest99Messages) {
  IMChat chat;
  for (int i = 0; i < 100; ++i)
    chat.addChatMessage(platform::fromAscii(std::to_string(i)), nullptr);
  chat.addSystemMessage(u"notice");
  ASSERT_EQ(chat.messages().size(), 99u);
  EXPECT_EQ(describe(chat.messages().front()->tokens()), std::vector<std::string>{"'2'"});
  EXPECT_EQ(chat.messages().back()->type(), ombrix::kIMMessageSystem);
}

TEST_F(MessagesTest, SendersGetColoursInTurnAndKeepThem) {
  IMChat chat;
  chat.setColorId(4);
  std::vector<std::shared_ptr<ombrix::ChatRoomUser>> users;
  for (int id = 1; id <= 7; ++id) {
    auto u = std::make_shared<ombrix::ChatRoomUser>();
    u->setUserId(id * 10);
    u->setName(u"user");
    users.push_back(u);
    EXPECT_EQ(chat.colorIndexWithCard(*u), 0x7FFFFFFF);
    chat.addChatMessage(u"hello", u);
  }
  std::vector<int> colours;
  for (const auto& u : users) colours.push_back(chat.colorIndexWithCard(*u));
  EXPECT_EQ(colours, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
  chat.addChatMessage(u"again", users[2]);
  EXPECT_EQ(chat.colorIndexWithCard(*users[2]), 2);
  EXPECT_EQ(describe(chat.messages().back()->tokens()),
            (std::vector<std::string>{"colour", "'user'", "': '", "reset", "'again'"}));
  ombrix::vCard friendCard;
  EXPECT_EQ(chat.colorIndexWithCard(friendCard), 4);
}

TEST_F(MessagesTest, LayoutWrapsWordsAndReportsTheRightBox) {
  // ArialMT 16 (the chat font): 8 points a character, lines 19.2 rounded up as the device
  // measures text
  const float line = 20;
  struct Case {
    const char* what;
    float width;
    String text;
    platform::Size size;
  };
  const Case cases[] = {
      {"one line: the pen, not the widest line", 200, u"Hi", {16, line}},
      {"30 letters: 25 on the first line, 5 on the next", 200, String(30, u'a'), {200, 2 * line}},
      {"a word that does not fit moves whole", 200, u"aaaa " + String(21, u'b'), {168, 2 * line}},
      {"trailing newline: the empty last line is not counted", 200, u"Hi\n", {16, line}},
      {"a break at a space keeps the space on the first line", 48, u"abc def", {32, 2 * line}},
      {"a word of letters beyond ASCII moves whole", 64, u"ab \u00fcn\u00efcode", {56, 2 * line}},
      {"so does one in another script",
       64,
       u"ab \u043f\u0440\u0438\u0432\u0435\u0442\u0438",
       {56, 2 * line}},
      {"a tab takes four characters' room", 200, u"a\tb", {48, line}},
  };
  for (const Case& c : cases) {
    const platform::Size size = layout(c.width, {c.text});
    EXPECT_FLOAT_EQ(size.width, c.size.width) << c.what;
    EXPECT_FLOAT_EQ(size.height, c.size.height) << c.what;
  }
  EXPECT_FLOAT_EQ(layout(200, {}).height, line);
  // The chat message of 30 letters is measured in width 200 with theme font 6.
  IMChat chat;
  chat.addChatMessage(String(30, u'a'), nullptr);
  EXPECT_FLOAT_EQ(chat.messages()[0]->size().height, 2 * line);
}

TEST_F(MessagesTest, ImagesAreSquaresThatWrapWhenTheyDoNotFit) {
  const auto image = ombrix::OmbrixWidget::imageFromResource(u"e0", true);
  ASSERT_TRUE(image);
  const float line = 20;  // images are at least 21 points
  platform::Size size = layout(30, {image, image});
  EXPECT_FLOAT_EQ(size.width, 21);
  EXPECT_FLOAT_EQ(size.height, 21 + line);
  size = layout(100, {String(u"ab"), image});
  EXPECT_FLOAT_EQ(size.width, 37);
  EXPECT_FLOAT_EQ(size.height, 21);  // the image makes the line 21 high
}

TEST_F(MessagesTest, EveryWidthEndsAndEachLineTakesACharacter) {
  const float line = 20;
  for (float width : {0.0f, 0.5f, 3.0f, 7.9f}) {
    const platform::Size size = layout(width, {String(u"ab c")});
    EXPECT_FLOAT_EQ(size.height, 4 * line) << width;
  }
}

// Counts the characters measured, to show that a layout measures each line once.
struct CountingMeasurer : platform::FixedTextMeasurer {
  float advance(const platform::Font& font, platform::StringView text) override {
    counted += text.size();
    return FixedTextMeasurer::advance(font, text);
  }
  void prefixWidths(const platform::Font& font, platform::StringView text,
                    const std::function<bool(size_t, float)>& visit) override {
    FixedTextMeasurer::prefixWidths(font, text, [&](size_t end, float width) {
      ++counted;
      return visit(end, width);
    });
  }
  size_t counted = 0;
};

TEST_F(MessagesTest, TheLongestMessageIsMeasuredOnceAndDrawnFromItsKeptLayout) {
  // A friend's message as long as a packet carries, of words and spaces: laid out when it
  // arrives, it measures about as many characters as it has (each line once and the
  // character after it), not a line's worth for each character.
  String text;
  for (int i = 0; text.size() < ombrix::kMaxMessageLength; ++i)
    text += i % 3 ? u"word " : u"ünïcode ";
  text.resize(ombrix::kMaxMessageLength);
  auto measurer = std::make_shared<CountingMeasurer>();
  platform::ScopedTextMeasurer counting(measurer);
  IMChat chat;
  auto friendCard = std::make_shared<ombrix::vCard>();
  chat.addChatMessage(text, friendCard);
  const auto& message = *chat.messages()[0];
  EXPECT_LT(measurer->counted, 2 * text.size());
  EXPECT_GT(message.size().height, 1000);

  // Drawn twice in the list's clip: the second time from the layout kept by the view.
  auto view = std::make_shared<IMMessageView>(
      platform::Rect(0, 0, message.size().width, message.size().height));
  view->setTokens(message.tokens());
  view->setTextFont(ombrix::OmbrixStyle::sharedInstance().font(IMChat::kChatMessageFontId));
  auto context = platform::BitmapContext::create(platform::Size(200, 480));
  ASSERT_TRUE(context);
  view->drawRect(*context, view->bounds());
  const ombrix::IMMessageLayout* kept = view->cachedLayout();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->size, message.size());
  measurer->counted = 0;
  view->setTokens(message.tokens());  // the same tokens, as a reload sets them
  view->drawRect(*context, view->bounds());
  EXPECT_EQ(view->cachedLayout(), kept);
  EXPECT_LT(measurer->counted, 2000u);  // the lines in the clip, drawn
}

TEST_F(MessagesTest, AViewInAFrameRoundedOutDrawsTheLinesMeasured) {
  // Characters of half a point, measured in 100.2 points: 201 a line (100.5, within the
  // half point a line may pass its width). The cells round the view's frame out to whole
  // points (101), where 203 would fit: drawn there, the lines would run short of the frame.
  const auto font = platform::Font::fontWithName(u"ArialMT", 1);
  const IMTokens tokens{String(4000, u'a')};
  const platform::Size measured =
      IMMessageView::calculateContentSize(100.2f, tokens, *font, platform::Color::black());
  auto view = std::make_shared<IMMessageView>(
      platform::Rect(0, 0, std::ceil(measured.width), std::ceil(measured.height)));
  view->setTokens(tokens);
  view->setTextFont(font);
  view->setLayoutWidth(100.2f);
  auto context = platform::BitmapContext::create(platform::Size(120, 40));
  ASSERT_TRUE(context);
  view->drawRect(*context, view->bounds());
  ASSERT_TRUE(view->cachedLayout());
  EXPECT_EQ(view->cachedLayout()->size, measured);
  // The chat's messages carry the width they were measured in to the cells.
  IMChat chat;
  chat.addChatMessage(u"hello", nullptr);
  chat.addSystemMessage(u"notice");
  EXPECT_EQ(chat.messages()[0]->layoutWidth(), IMChat::kChatMessageWidth);
  EXPECT_EQ(chat.messages()[1]->layoutWidth(), IMChat::kSystemMessageWidth);
}

TEST_F(MessagesTest, MessageViewDrawsTextAndImages) {
  IMChat chat;
  auto user = std::make_shared<ombrix::ChatRoomUser>();
  user->setName(u"Ann");
  user->setAdmin(true);
  chat.addChatMessage(u"Hello :) this is a longer line that wraps (h)\nbye", user);
  const auto& message = *chat.messages()[0];
  auto view = std::make_shared<IMMessageView>(platform::Rect(0, 0, 200, message.size().height));
  view->setTokens(message.tokens());
  view->setBackgroundColor(platform::Color::white());
  const auto picture = testsupport::renderView(*view);
  ASSERT_TRUE(picture);
  EXPECT_EQ(view->layer().sublayers().size(), 2u);
  testsupport::saveRenderForInspection(*view, "message-view");
  const auto& first = view->layer().sublayers()[0];
  const int cx = static_cast<int>(first.frame.midX()), cy = static_cast<int>(first.frame.midY());
  EXPECT_FALSE(testsupport::pixelIs(*picture, cx, cy, {255, 255, 255, 255}));
}

}  // namespace
