// The emoticon panel over a window: the grid's positions, a tap on an icon hands its code to
// the delegate and closes the panel, a tap between icons only closes it.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "messaging/IMMessage.h"
#include "messaging/OMXEmoticonPanelView.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixWidget.h"

namespace {

using ombrix::OMXEmoticonPanelView;
using platform::Point;
using platform::Rect;

struct RecordingEmoticons : ombrix::OMXEmoticonPanelViewDelegate {
  std::vector<std::pair<int32_t, platform::String>> chosen;
  void emoticonSelectedEscapedText(int32_t index, const platform::String& code) override {
    chosen.emplace_back(index, code);
  }
};

// The class's list of codes: first used from several threads at once, every caller gets the
// one list, whole, and every later call the same object: 15 faces, then "[~0~]" to "[~26~]",
// the index of a code being its image's number.
TEST(EmoticonListTest, OneListBuiltOnceForEveryThread) {
  std::vector<const std::vector<platform::String>*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] { seen[t] = &OMXEmoticonPanelView::emoticonTextList(); });
  for (auto& thread : threads) thread.join();
  const auto& list = OMXEmoticonPanelView::emoticonTextList();
  for (const auto* got : seen) EXPECT_EQ(got, &list);
  ASSERT_EQ(list.size(), 42u);
  EXPECT_EQ(list[0], u":)");
  EXPECT_EQ(list[14], u"(l)");
  EXPECT_EQ(list[15], u"[~0~]");
  EXPECT_EQ(list[17], u"[~2~]");
  EXPECT_EQ(list[41], u"[~26~]");
  EXPECT_EQ(std::set<platform::String>(list.begin(), list.end()).size(), list.size());
}

class EmoticonPanelTest : public ::testing::Test {
 protected:
  void SetUp() override { ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR); }
  void TearDown() override { ombrix::OmbrixWidget::resetForTesting(); }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  std::shared_ptr<OMXEmoticonPanelView> panel = OMXEmoticonPanelView::create();
  RecordingEmoticons delegate;
};

TEST_F(EmoticonPanelTest, GridOfFortyTwoButtons) {
  for (int32_t i = 0; i < 42; ++i) {
    platform::View* button = panel->viewWithTag(100 + i);
    ASSERT_NE(button, nullptr) << i;
    EXPECT_EQ(button->frame(), Rect(float(i % 7) * 40 + 25, float(i / 7) * 40 + 35, 40, 40));
  }
  EXPECT_EQ(panel->viewWithTag(100 + 17)->frame().origin, (Point{145, 115}));
  EXPECT_EQ(panel->viewWithTag(142), nullptr);
}

TEST_F(EmoticonPanelTest, TapOnAnIconInsertsItsCodeAndCloses) {
  window->makeKeyAndVisible();
  panel->setEmoticonDelegate(&delegate);
  panel->showInView(window.get());
  window->tap(Point{145 + 20, 115 + 20});
  ASSERT_EQ(delegate.chosen.size(), 1u);
  EXPECT_EQ(delegate.chosen[0].first, 17);
  EXPECT_EQ(delegate.chosen[0].second, u"[~2~]");
  EXPECT_EQ(delegate.chosen[0].second, ombrix::OMXEmoticonPanelView::emoticonTextList()[17]);
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(EmoticonPanelTest, TapBetweenIconsOnlyCloses) {
  window->makeKeyAndVisible();
  panel->setEmoticonDelegate(&delegate);
  for (Point outside : {(Point{10, 10}), (Point{300, 400})}) {
    panel->showInView(window.get());
    ASSERT_TRUE(panel->isVisible());
    window->tap(outside);
    EXPECT_FALSE(panel->isVisible());
  }
  EXPECT_TRUE(delegate.chosen.empty());
}

}  // namespace
