// The view layer belongs to the main thread: in builds with thread checks, touching it from
// another thread aborts at the call instead of corrupting the tree.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewRenderer.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

// One way of using the view layer, with the name that a failing check reports.
struct Touch {
  const char* name;
  std::function<void(View&)> touch;
};

// The last two entries ignore the view passed in and build their own object, so that construction
// also happens on the calling thread.
const Touch kTouches[] = {
    {"tree change", [](View& v) { v.addSubview(std::make_shared<View>()); }},
    {"geometry", [](View& v) { v.setFrame(Rect(0, 0, 5, 5)); }},
    {"layout", [](View& v) { v.layoutIfNeeded(); }},
    {"drawing", [](View& v) { renderViewToImage(v); }},
    {"control setter", [](View&) { std::make_shared<Label>(Rect(0, 0, 50, 20))->setText(u"x"); }},
    {"controller", [](View&) { std::make_shared<ViewController>()->view(); }},
};

TEST(ViewThreadDeathTest, TouchingTheViewLayerOffTheMainThreadAborts) {
  if (!kThreadChecksEnabled) GTEST_SKIP() << "thread checks are compiled out of this build";
  // This style runs the child by starting the test program afresh instead of only forking, which
  // suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Touch& t : kTouches) {
    SCOPED_TRACE(t.name);
    // Environment and view are made on the child's main thread, leaving the touch as the only work
    // done elsewhere. The abort must also print the quoted text to pass.
    EXPECT_DEATH(
        {
          testsupport::UiTestEnvironment env;
          auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
          std::thread([&] { t.touch(*view); }).join();
        },
        "main-thread check");
  }
}

TEST(ViewThread, TheMainThreadMayTouchEverything) {
  testsupport::UiTestEnvironment env;
  auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
  for (const Touch& t : kTouches) t.touch(*view);
  // Only the "tree change" entry adds a subview to this view.
  EXPECT_EQ(view->subviews().size(), 1u);
}

}  // namespace
