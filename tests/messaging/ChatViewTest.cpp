// The message list: its rows and cells for each kind of message, the bubble colour of each
// sender, picture taps, the flick and tap table of touches, and scrolling that leaves a
// dragging reader alone.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "messaging/BasicCard.h"
#include "messaging/IMChatLayout.h"
#include "messaging/IMChatView.h"
#include "messaging/IMMessageView.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::IMChat;
using ombrix::IMChatView;
using ombrix::IMMessage;
using platform::IndexPath;
using platform::Point;
using platform::Rect;

// Keeps the calls in the order they arrive, so a test can check that a flick is reported before
// the tap of the same touch. Row numbers go in a list of their own because the event names do not
// carry them.
struct RecordingList : ombrix::IMChatViewDelegate {
  std::vector<std::string> events;
  std::vector<int32_t> tappedRows;
  void messageTappedMessageRow(IMChatView&, const IMMessage&, int32_t row) override {
    events.push_back("message");
    tappedRows.push_back(row);
  }
  void tableViewRightFlicked(IMChatView&) override { events.push_back("right"); }
  void tableViewLeftFlicked(IMChatView&) override { events.push_back("left"); }
  void tableViewTapped(IMChatView&) override { events.push_back("tap"); }
};

std::shared_ptr<ombrix::BasicCard> sender(int32_t id) {
  auto card = std::make_shared<ombrix::BasicCard>();
  card->setUserId(id);
  return card;
}

class ChatViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    window->makeKeyAndVisible();
    // The touch tests send their touches through the window, so the list has to be inside it to
    // receive them. It sits at the window's origin, which keeps the conversion of coordinates
    // simple.
    window->addSubview(list);
    list->setChatViewDelegate(&delegate);
  }
  void TearDown() override { ombrix::OmbrixWidget::resetForTesting(); }

  // Returns the cell of a row if it is of kind T, and null if the row shows another kind, so
  // callers assert the result before using it.
  template <typename T>
  std::shared_ptr<T> cellAt(int32_t row) {
    // A table holds cells just for rows in view, so the row is scrolled in without animation and
    // laid out before its cell is fetched.
    list->scrollToRowAtIndexPath(IndexPath{0, row}, platform::TableViewScrollPosition::Bottom,
                                 false);
    list->layoutSubviews();
    return std::dynamic_pointer_cast<T>(list->cellForRowAtIndexPath(IndexPath{0, row}));
  }

  // Declared first, so the test environment exists before the window and the list are built and
  // outlasts them both.
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  std::shared_ptr<IMChatView> list = std::make_shared<IMChatView>(Rect(0, 0, 320, 300));
  std::shared_ptr<IMChat> chat = std::make_shared<IMChat>();
  RecordingList delegate;
};

TEST_F(ChatViewTest, RowsCellsAndBubbleColours) {
  chat->addSystemMessage(u"Welcome");
  // A message with a null card is the user's own and gets the own-message cell. One with a
  // sender's card gets the friend cell.
  chat->addChatMessage(u"hello", nullptr);
  // Seven senders in a room: the seventh wraps round to the first colour.
  std::vector<std::shared_ptr<ombrix::BasicCard>> senders;
  for (int32_t i = 0; i < 7; ++i) {
    senders.push_back(sender(100 + i));
    chat->addChatMessage(u"hi", senders.back());
  }
  list->reloadWithChat(chat);
  ASSERT_EQ(list->numberOfRowsInSection(0), 9);
  for (int32_t row = 0; row < 9; ++row)
    EXPECT_EQ(list->rectForRowAtIndexPath(IndexPath{0, row}).size.height,
              ombrix::chatRowHeight(*chat->messages()[size_t(row)]));

  auto notice = cellAt<ombrix::SystemMessageCell>(0);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->messageView().frame().origin.x, 5);
  EXPECT_NEAR(notice->messageView().center().y, 0.5f * ombrix::chatRowHeight(*chat->messages()[0]),
              0.5f);

  auto own = cellAt<ombrix::OwnMessageCell>(1);
  ASSERT_TRUE(own);
  const float ownRow = ombrix::chatRowHeight(*chat->messages()[1]);
  // The avatar stands on the bottom edge of the row, so its top depends on the row height: in a
  // row of 49 points it starts at 9.
  EXPECT_EQ(own->avatarView().frame(), Rect(9, ownRow - 40, 40, 40));
  EXPECT_EQ(own->bubbleView().frame().origin.x, 55);
  EXPECT_FLOAT_EQ(own->bubbleView().alpha(), 0.4f);

  for (int32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    auto cell = cellAt<ombrix::FriendMessageCell>(2 + i);
    ASSERT_TRUE(cell);
    // Colours go out in order of first appearance and there are six, so sender 106, the seventh,
    // gets 6 % 6 = 0 and shares the colour of sender 100.
    EXPECT_EQ(cell->bubbleColorIndex(), i % 6);
    EXPECT_EQ(cell->bubbleColorIndex(), chat->colorIndexWithCard(*senders[size_t(i)]));
    EXPECT_TRUE(cell->bubbleView().image());
    EXPECT_EQ(cell->avatarView().frame().origin.x, 320 - 9 - 40);
    const Rect bubble = cell->bubbleView().frame();
    // Friend bubbles are anchored on the right. Their width follows the text, but the right edge
    // stays at 274, clear of the avatar.
    EXPECT_EQ(bubble.maxX(), 320 - 40 - 6);
  }
}

// The contrast ratio of two colours, from their relative luminance (sRGB).
double contrastRatio(platform::RGBA a, platform::RGBA b) {
  // Channel values are made linear before they are weighted, because sRGB bytes do not grow in
  // proportion to light. Alpha is ignored, so the colours passed in must already be blended.
  auto luminance = [](platform::RGBA c) {
    auto linear = [](uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21, and equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ChatViewTest, ChatTextStandsOutFromEveryBubble) {
  EXPECT_NEAR(contrastRatio({255, 255, 255, 255}, {0, 0, 0, 255}), 21, 1e-9);
  chat->addChatMessage(u"mine", nullptr);
  // Six different senders bring out each of the six bubble colours. With the user's own bubble
  // that makes seven rows.
  for (int32_t i = 0; i < 6; ++i) chat->addChatMessage(u"theirs", sender(100 + i));
  list->reloadWithChat(chat);
  const platform::Color ink = ombrix::OmbrixStyle::sharedInstance().chatMessageColor();
  const platform::RGBA text{static_cast<uint8_t>(std::lround(ink.redComponent() * 255)),
                            static_cast<uint8_t>(std::lround(ink.greenComponent() * 255)),
                            static_cast<uint8_t>(std::lround(ink.blueComponent() * 255)), 255};
  for (int32_t row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    auto cell = cellAt<ombrix::MessageCell>(row);
    ASSERT_TRUE(cell);
    auto* bubble = dynamic_cast<ombrix::BubbleMessageCell*>(cell.get());
    ASSERT_TRUE(bubble);
    // What is drawn beside the text, on the bubble, at the text's height.
    const Rect textRect =
        bubble->messageView().convertRectToView(bubble->messageView().bounds(), window.get());
    // The colour is read from a rendered window because bubbles can be translucent: the own bubble
    // has an alpha of 0.4, so what lies behind the text is a blend. The text frame was converted
    // to window coordinates to match this picture.
    const auto shown = testsupport::renderView(*window);
    ASSERT_TRUE(shown);
    // Four points to either side of the text is past the letters but still within the bubble's
    // margin, so the pixel shows the background and not the ink.
    for (float x : {textRect.minX() - 4, textRect.maxX() + 4}) {
      const platform::RGBA behind =
          shown->pixelAt(static_cast<int>(x), static_cast<int>(textRect.midY()));
      EXPECT_GE(contrastRatio(text, behind), 4.5)
          << "behind: " << int(behind.r) << "," << int(behind.g) << "," << int(behind.b);
      // The bubbles are pale: white text, the device's colour, could not be read on them.
      EXPECT_LT(contrastRatio({255, 255, 255, 255}, behind), 4.5);
    }
  }
}

TEST_F(ChatViewTest, CellsFollowAFullConversationAsOldMessagesGo) {
  for (int i = 0; i < 99; ++i) chat->addSystemMessage(platform::format(u"notice %d", i));
  list->reloadWithChat(chat);
  // Each round reloads, scrolls and lays out, so cells are put to use again while old messages
  // drop out and the remaining ones move up a row. A cell that went by its row number alone would
  // show an outdated notice.
  for (int i = 99; i < 140; ++i) {
    chat->addSystemMessage(platform::format(u"notice %d", i));
    list->reload();
    list->scrollToBottom(false);
    list->layoutSubviews();
  }
  ASSERT_EQ(chat->messages().size(), IMChat::kMaxMessages);
  for (int32_t row : {0, 50, 98}) {
    auto cell = cellAt<ombrix::SystemMessageCell>(row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->message(), chat->messages()[size_t(row)]);
    // The cell can hold the right message while its view still draws an earlier one, so the drawn
    // tokens are compared as well.
    EXPECT_EQ(cell->messageView().tokens(), chat->messages()[size_t(row)]->tokens());
  }
}

TEST_F(ChatViewTest, OnlyPictureMessagesAreTapped) {
  chat->addChatMessage(u"text", nullptr);
  chat->addChatMessage(u"[Picture http://127.0.0.1/p.jpg]", nullptr);
  list->reloadWithChat(chat);
  list->selectRowAtIndexPath(IndexPath{0, 0}, false, platform::TableViewScrollPosition::None);
  EXPECT_TRUE(delegate.tappedRows.empty());
  // Selection through a touch, as the user makes it.
  const Rect picture = list->rectForRowAtIndexPath(IndexPath{0, 1});
  // Row frames are in content coordinates, so the scroll offset is taken off to find where the row
  // appears in the window.
  const Point inside{160, picture.midY() - list->contentOffset().y};
  window->tap(inside);
  EXPECT_EQ(delegate.tappedRows, (std::vector<int32_t>{1}));
  // The tap is reported but the row does not stay selected.
  EXPECT_FALSE(list->indexPathForSelectedRow());
  const Rect text = list->rectForRowAtIndexPath(IndexPath{0, 0});
  window->tap(Point{160, text.midY() - list->contentOffset().y});
  // The tap on the text row adds nothing, so the list still holds just the picture's row.
  EXPECT_EQ(delegate.tappedRows, (std::vector<int32_t>{1}));
}

TEST_F(ChatViewTest, FlicksAndTaps) {
  chat->addChatMessage(u"text", nullptr);
  list->reloadWithChat(chat);
  struct Case {
    float dx, dy;
    double seconds;
    int32_t taps;
    std::vector<std::string> events;
  };
  // A flick and a tap are decided separately. A quick sideways touch reports both, flick first,
  // while the second touch of a double tap drops the tap but keeps its flick, as in the last row
  // at 1000 points a second.
  const Case cases[] = {
      {100, 0, 0.25, 1, {"tap"}},           // too slow in time
      {100, 0, 0.15, 1, {"right", "tap"}},  // 667 points a second
      {-100, 0, 0.15, 1, {"left", "tap"}},
      {100, 130, 0.15, 1, {"tap"}},  // too steep
      {0, 0, 0.05, 1, {"tap"}},
      {0, 0, 0.05, 2, {}},  // the second tap of a double tap
      {-100, 0, 0.1, 2, {"left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " " << c.seconds);
    delegate.events.clear();
    const Point start{150, 100};
    auto touch = window->touchDown(start, c.taps);
    // The duration comes from the test clock, so each speed is exact and the test does not have to
    // wait.
    env.clock->advance(c.seconds);
    window->touchUp(touch, Point{start.x + c.dx, start.y + c.dy});
    EXPECT_EQ(delegate.events, c.events);
  }
}

TEST_F(ChatViewTest, AMessageWhileDraggingFlashesInsteadOfScrolling) {
  // Thirty rows of at least 49 points are far taller than the 300-point list, so there is a bottom
  // to scroll to.
  for (int i = 0; i < 30; ++i) chat->addChatMessage(u"line", nullptr);
  list->reloadWithChat(chat);
  const float bottom = list->maximumContentOffset().y;
  // Loading a conversation goes straight to its newest message.
  EXPECT_EQ(list->contentOffset().y, bottom);

  list->beginDragging();
  list->setContentOffset(Point{0, 100});
  chat->addChatMessage(u"news", nullptr);
  list->reload();
  list->scrollToBottom(true);
  // The reader's position is kept and the flashing indicator alone tells of the new message.
  EXPECT_EQ(list->contentOffset().y, 100);
  EXPECT_EQ(list->indicatorFlashCount(), 1);

  // Let go while the list still moves: still the reader's; once it rests, the list follows.
  list->endDragging(true);
  list->scrollToBottom(false);
  EXPECT_EQ(list->indicatorFlashCount(), 2);
  // The end of the movement is reported by hand through the list's own delegate. Until it arrives,
  // the list still counts as scrolling.
  list->delegate()->scrollViewDidEndDecelerating(*list);
  list->scrollToBottom(false);
  // The maximum is read afresh because the added message made the content longer than when bottom
  // was stored.
  EXPECT_EQ(list->contentOffset().y, list->maximumContentOffset().y);
  EXPECT_FALSE(list->scrolling());

  // An empty conversation has nothing to scroll to.
  list->reloadWithChat(std::make_shared<IMChat>());
  list->scrollToBottom(false);
  EXPECT_EQ(list->indicatorFlashCount(), 2);
}

}  // namespace
