// The message list's rules: row heights from laid-out sizes, the cell for each kind of
// message, and the flick table of a touch's distance and time.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>

#include "messaging/BasicCard.h"
#include "messaging/IMChatLayout.h"

namespace {

using ombrix::ChatFlick;
using ombrix::IMMessage;
using platform::Point;

IMMessage message(int32_t type, float height, bool withCard = false) {
  IMMessage m;
  m.setType(type);
  m.setSize((platform::Size{100, height}));
  if (withCard) m.setCard(std::make_shared<ombrix::BasicCard>());
  return m;
}

TEST(ChatListTest, RowHeightsAndCells) {
  struct Case {
    int32_t type;
    float height;
    bool card;
    float row;
    const char16_t* cell;
  };
  const Case cases[] = {
      {ombrix::kIMMessageChat, 12, false, 49, u"own"},    // one line: the avatar's row
      {ombrix::kIMMessageChat, 15, true, 49, u"friend"},  // h + 34 = 49 exactly
      {ombrix::kIMMessageChat, 40, true, 74, u"friend"},
      {ombrix::kIMMessagePicture, 80, false, 114, u"own"},
      {ombrix::kIMMessageSystem, 15, false, 21, u"system"},  // notices: h + 6
      {ombrix::kIMMessageSystem, 15, true, 21, u"system"},
      {ombrix::kIMMessageNone, 15, false, 49, u"system"},  // unknown type
      {42, 0, true, 49, u"system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.height);
    const IMMessage m = message(c.type, c.height, c.card);
    EXPECT_EQ(ombrix::chatRowHeight(m), c.row);
    EXPECT_EQ(platform::String(ombrix::chatCellIdentifier(m)), c.cell);
  }
}

TEST(ChatListTest, BubblesAndAvatars) {
  using platform::Rect;
  using platform::Size;
  // A short message gets the smallest bubble; a long one grows by its margins.
  EXPECT_EQ(ombrix::ownBubbleFrame(Size{10, 8}), Rect(55, 0, 50, 35));
  EXPECT_EQ(ombrix::ownBubbleFrame(Size{200, 30}), Rect(55, 0, 232, 54));
  EXPECT_EQ(ombrix::friendBubbleFrame(Size{200, 30}, 320), Rect(320 - 40 - 6 - 232, 0, 232, 54));
  EXPECT_EQ(ombrix::friendBubbleFrame(Size{10, 8}, 320), Rect(224, 0, 50, 35));
  EXPECT_EQ(ombrix::ownAvatarFrame(74), Rect(9, 34, 40, 40));
  EXPECT_EQ(ombrix::friendAvatarFrame(320, 49), Rect(271, 9, 40, 40));
  EXPECT_EQ(ombrix::messageCenterInBubble(Rect(55, 0, 50, 35)), (platform::Point{80, 13.5f}));
}

TEST(ChatListTest, FlickTable) {
  struct Case {
    Point end;
    double seconds;
    ChatFlick flick;
  };
  const Point start{100, 200};
  const Case cases[] = {
      {(Point{200, 200}), 0.25, ChatFlick::None},   // 400 pt/s but too long
      {(Point{200, 200}), 0.15, ChatFlick::Right},  // 667 pt/s
      {(Point{0, 200}), 0.15, ChatFlick::Left},
      {(Point{200, 330}), 0.15, ChatFlick::None},   // |dy| 130
      {(Point{200, 319}), 0.15, ChatFlick::Right},  // |dy| 119
      {(Point{150, 200}), 0.15, ChatFlick::None},   // 333 pt/s
      {(Point{100, 200}), 0.0, ChatFlick::None},    // a tap with no time
      {(Point{200, 200}), 0.0, ChatFlick::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.end.x << "," << c.end.y << " in " << c.seconds);
    EXPECT_EQ(ombrix::chatFlick(start, c.end, c.seconds), c.flick);
  }
}

}  // namespace
