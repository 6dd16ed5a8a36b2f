// Halcyon's pages on the real engine, as the client runs them when a display is there: the
// boot page runs its script with the controller's arguments and draws, which the script page
// host never does.
#include <gtest/gtest.h>

#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tests/webkit/EngineSuite.h"

namespace ombrix {
namespace {

TEST(HalcyonEngineTest, TheBootPageRunsAndDrawsOnTheEngine) {
  ASSERT_NO_FATAL_FAILURE(enginetest::startEngineForNewViews());
  HCContentController::setPagesOnViewEngine(true);
  testsupport::SandboxHome home;
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  {
    auto store = HCDatabase::open();
    ASSERT_TRUE(store);
    store->setScript(u"boot.js", Base64::base64StringWithString(
                                     u"var bootArgs = null; function boot() {"
                                     u" bootArgs = Array.prototype.join.call(arguments, '|');"
                                     u" document.body.style.margin = '0';"
                                     u" document.body.style.background = '#ff0000'; }"));
    store->setScript(u"client.js", Base64::base64StringWithString(u"var client = 1;"));
  }
  ASSERT_TRUE(HCInit(7));
  const std::shared_ptr<platform::WebView> page =
      HCControllerInstance()->contentController()->webView();
  ASSERT_TRUE(page);
  platform::String args;
  enginetest::runUntil([&] {
    args = page->stringByEvaluatingJavaScriptFromString(u"String(bootArgs)");
    return args.rfind(u"7|", 0) == 0;
  });
  EXPECT_EQ(args.rfind(u"7|", 0), 0u) << platform::toUtf8(args);
  const std::shared_ptr<platform::Image> shot = platform::snapshotWebView(*page);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelAt(10, 10), (platform::RGBA{255, 0, 0, 255}));

  // The page outlives its controller here, as it does in a window: what it still reports
  // reaches nobody, up to its load's end and whatever follows it.
  HCResetForTesting();
  page->loadHTMLString(u"<p>after</p>", std::nullopt);
  EXPECT_TRUE(enginetest::runUntil([&] { return !page->isLoading(); }));
  EXPECT_TRUE(enginetest::settle(*page));
  HCContentController::setPagesOnViewEngine(false);
}

}  // namespace
}  // namespace ombrix
