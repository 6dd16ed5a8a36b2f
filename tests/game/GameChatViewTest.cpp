/*
 * Checks the chat view from two sides: the lines it keeps, with the colour token each one carries,
 * and the table of cells that shows them. Lines go in through the view's add methods and are read
 * back from messages() or, after layout, from the cells on screen. Both tests make a
 * UiTestEnvironment before any view, and the second advances it so that the scroll has ended
 * before rows are looked up.
 */
#include "tests/support/TestPrelude.h"

#include "game/room/GameChatView.h"

#include <gtest/gtest.h>

#include "platform/foundation/Format.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixWidget.h"

using namespace ombrix;

namespace {

// The colour token a line starts with, or none.
std::optional<platform::Color> lineColor(const IMMessage& message) {
  // The scan stops at the first colour found, whatever its position among the tokens.
  for (const IMToken& token : message.tokens())
    if (const auto* color = std::get_if<platform::Color>(&token)) return *color;
  return std::nullopt;
}

platform::Color web(int32_t rgb) {
  return OmbrixWidget::newColorFromWeb(rgb, 1.0f);
}

}  // namespace

TEST(GameChatViewTest, SendersTakeColoursInTurn) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<GameChatView>(platform::Rect(0, 0, 200, 100));
  GameChatView& chat = *view;
  // Entry 0 belongs to the user's own lines, and other senders share the rest: A takes entry 1, B
  // entry 2, and C goes back to entry 1, not to 0.
  chat.setColors({0x111111, 0x220000, 0x003300});
  EXPECT_TRUE(chat.tipShown());
  for (const char16_t* line : {u"A: hi", u"B: yo", u"C: hey", u"A: again", u"no colon"})
    chat.addUserMessage(line);
  chat.addSelfMessage(u"mine");
  chat.addSystemMessage(u"B left");
  EXPECT_FALSE(chat.tipShown());
  const auto& m = chat.messages();
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(lineColor(*m[0]), web(0x220000));
  EXPECT_EQ(lineColor(*m[1]), web(0x003300));
  EXPECT_EQ(lineColor(*m[2]), web(0x220000));  // the table wraps past its last entry
  EXPECT_EQ(lineColor(*m[3]), web(0x220000));  // A keeps its colour
  // A line with no colon names no sender, so it gets no colour and uses up no turn.
  EXPECT_FALSE(lineColor(*m[4]));
  EXPECT_EQ(lineColor(*m[5]), web(0x111111));
  EXPECT_FALSE(lineColor(*m[6]));
  EXPECT_EQ(m[6]->type(), kIMMessageSystem);
  EXPECT_GT(m[0]->size().height, 0);

  // A table of one entry colours only the user's own lines.
  auto singleView = std::make_shared<GameChatView>(platform::Rect(0, 0, 200, 100));
  GameChatView& single = *singleView;
  single.setColors({0x111111});
  single.addUserMessage(u"A: hi");
  single.addSelfMessage(u"me");
  EXPECT_FALSE(lineColor(*single.messages()[0]));
  EXPECT_EQ(lineColor(*single.messages()[1]), web(0x111111));

  // The 101st line drops the first.
  auto fullView = std::make_shared<GameChatView>(platform::Rect(0, 0, 200, 100));
  GameChatView& full = *fullView;
  for (int i = 0; i < 101; ++i) full.addSystemMessage(platform::String(1, u'a' + i % 26));
  EXPECT_EQ(full.messages().size(), 100u);
  // The line for i = 0 was "a"; with it gone, the front is "b", made for i = 1.
  EXPECT_EQ(std::get<platform::String>(full.messages().front()->tokens()[0]), u"b");
}

// The list is a table of message cells that follows the last line; a tap asks for the input.
TEST(GameChatViewTest, TableShowsTheLastLinesAndTapsReachTheDelegate) {
  testsupport::UiTestEnvironment env;
  auto chat = std::make_shared<GameChatView>(platform::Rect(0, 0, 200, 60));
  struct Tapped : GameChatViewDelegate {
    void gameChatViewTapped(GameChatView&) override { ++taps; }
    int taps = 0;
  } delegate;
  chat->setGameChatViewdelegate(&delegate);
  chat->setTextColor(platform::Color::fromRGB24(0x00ff00));
  EXPECT_EQ(chat->tipLabel().textColor(), platform::Color::fromRGB24(0x00ff00));
  for (int i = 0; i < 20; ++i) chat->addSystemMessage(platform::format(u"line %d", i));
  env.advance(1);  // the scroll is animated
  chat->layoutIfNeeded();
  EXPECT_EQ(chat->numberOfRowsInSection(0), 20);
  const auto rows = chat->indexPathsForVisibleRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back().row, 19);  // scrolled to the bottom
  auto cell = std::dynamic_pointer_cast<GameMessageCell>(chat->cellForRowAtIndexPath(rows.back()));
  ASSERT_TRUE(cell);
  EXPECT_EQ(std::get<platform::String>(cell->messageView().tokens()[0]), u"line 19");
  EXPECT_EQ(cell->messageView().textColor(), platform::Color::fromRGB24(0x00ff00));
  // The row must be exactly as tall as the size its message holds.
  EXPECT_EQ(chat->rectForRowAtIndexPath(rows.back()).size.height,
            chat->messages().back()->size().height);
  chat->simulateTap();
  EXPECT_EQ(delegate.taps, 1);
  EXPECT_FALSE(chat->indexPathForSelectedRow());  // rows cannot be selected
  chat->clear();
  EXPECT_EQ(chat->numberOfRowsInSection(0), 0);
  // An emptied view does not bring the tip back.
  EXPECT_FALSE(chat->tipShown());
  // The delegate is declared after the view and so is destroyed before it; detaching it first
  // keeps the view from outliving a delegate it still refers to.
  chat->setGameChatViewdelegate(nullptr);
}
