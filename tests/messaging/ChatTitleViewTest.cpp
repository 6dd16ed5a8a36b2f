// The strip of conversation icons, 130 points wide: where icons sit, which one the centre line
// selects, removal that keeps a selection, and the snap after a drag.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "messaging/BasicCard.h"
#include "messaging/PChatTitleView.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::IMChat;
using ombrix::IMChatPtr;
using ombrix::PChatTitleView;
using platform::Point;
using platform::Rect;
using platform::Size;

struct RecordingStrip : ombrix::PChatTitleViewDelegate {
  std::vector<std::string> events;
  std::vector<IMChat*> switched;
  IMChat* current = nullptr;
  void endScroll() override { events.push_back("end"); }
  void startScroll() override { events.push_back("start"); }
  void switchActiveChat(const IMChatPtr& chat) override {
    events.push_back("switch");
    switched.push_back(chat.get());
  }
  IMChat* selectedChatOfWindow() override { return current; }
};

class ChatTitleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    strip->setTitleViewDelegate(&delegate);
    for (int i = 0; i < 3; ++i) {
      auto chat = std::make_shared<IMChat>();
      chat->setCard(std::make_shared<ombrix::BasicCard>());
      chats.push_back(chat);
    }
  }
  void TearDown() override { ombrix::OmbrixWidget::resetForTesting(); }

  float centreX(size_t i) const { return strip->chatButtons()[i]->center().x; }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<PChatTitleView> strip = PChatTitleView::create(Rect(0, 0, 130, 44));
  RecordingStrip delegate;
  std::vector<IMChatPtr> chats;
};

TEST_F(ChatTitleViewTest, IconsSitOnTheCentreLine) {
  delegate.current = chats[0].get();
  strip->addChat(chats[0]);
  EXPECT_EQ(strip->chatButtons()[0]->center(), (Point{65, 22}));
  EXPECT_EQ(strip->chatButtons()[0]->bounds().size, (Size{30, 30}));
  EXPECT_EQ(strip->scrollView().contentSize(), (Size{130, 44}));
  EXPECT_EQ(strip->selectedIndex(), 0);  // the current conversation starts selected
  EXPECT_EQ(delegate.switched, std::vector<IMChat*>{chats[0].get()});

  strip->addChat(chats[1]);
  strip->addChat(chats[2]);
  EXPECT_EQ(centreX(1) - centreX(0), 36);
  EXPECT_EQ(centreX(2) - centreX(1), 36);
  EXPECT_EQ(strip->scrollView().contentSize().width, 130 + 72);
  EXPECT_EQ(strip->chatButtons()[0]->transform(), platform::AffineTransform::scale(1.5f, 1.5f));
  EXPECT_EQ(strip->selectedChat(), chats[0]);

  // Moving the strip moves the selection with the centre line.
  delegate.switched.clear();
  strip->setContentOffset(Point{36, 0}, false);
  EXPECT_EQ(strip->selectedIndex(), 1);
  EXPECT_EQ(strip->chatButtons()[0]->transform(), platform::AffineTransform::identity());
  EXPECT_EQ(delegate.switched, std::vector<IMChat*>{chats[1].get()});
}

TEST_F(ChatTitleViewTest, AnimatedActivationReportsStartThenEnd) {
  for (const auto& chat : chats) strip->addChat(chat);
  EXPECT_EQ(strip->selectedIndex(), PChatTitleView::kNotFound);
  strip->buttonClicked(*strip->chatButtons()[2]);
  EXPECT_TRUE(strip->isScrolling());
  env.advance(0.3);
  EXPECT_FALSE(strip->isScrolling());
  EXPECT_EQ(strip->scrollView().contentOffset().x, 72);
  EXPECT_EQ(strip->selectedChat(), chats[2]);
  ASSERT_GE(delegate.events.size(), 2u);
  EXPECT_EQ(delegate.events.front(), "start");
  EXPECT_EQ(delegate.events.back(), "end");

  strip->leftClicked();
  env.advance(0.3);
  EXPECT_EQ(strip->selectedChat(), chats[1]);
}

TEST_F(ChatTitleViewTest, RemovingTheSelectedIconSelectsItsNeighbour) {
  for (const auto& chat : chats) strip->addChat(chat);
  strip->activateChat(chats[1].get(), false);
  ASSERT_EQ(strip->selectedIndex(), 1);

  strip->removeChat(chats[1].get());
  ASSERT_EQ(strip->chatButtons().size(), 2u);
  EXPECT_EQ(centreX(1) - centreX(0), 36);  // the third moved into the gap
  EXPECT_EQ(strip->selectedChat(), chats[2]);
  EXPECT_EQ(strip->scrollView().contentSize().width, 130 + 36);

  strip->removeChat(chats[1].get());  // no longer shown: nothing happens
  strip->removeChat(chats[2].get());  // the last: its left neighbour takes over
  EXPECT_EQ(strip->selectedChat(), chats[0]);
  strip->removeChat(chats[0].get());
  EXPECT_EQ(strip->scrollView().contentSize(), (Size{0, 0}));
  EXPECT_EQ(strip->selectedChat(), nullptr);
}

// After a drag the strip snaps: back to a selected left icon, else on to the right one; a
// distance of 2 points or less stays.
TEST_F(ChatTitleViewTest, SnapAfterADrag) {
  struct Case {
    float drag;
    float nearest;  // before the snap
    float offset;   // after it
  };
  const Case cases[] = {
      {10, -10, 0},  // the first icon still holds the line: back to it
      {20, -20, 0},  // still inside its scaled frame (22.5 either side)
      {24, 12, 36},  // the second icon took the line: on to it
      {60, 12, 72},  // the third took it: on to the third
      {37, -1, 37},  // within 2 points: no jump
      {1.5f, -1.5f, 1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    strip->clear();
    strip->setContentOffset(Point{0, 0}, false);
    delegate.current = chats[0].get();
    for (const auto& chat : chats) strip->addChat(chat);
    strip->setContentOffset(Point{c.drag, 0}, false);
    EXPECT_EQ(strip->nearestOffset(), c.nearest);
    strip->scrollView().dragBy(Point{0, 0});
    EXPECT_EQ(strip->scrollView().contentOffset().x, c.offset);
  }
}

}  // namespace
