#pragma once
// The suites of webkit_tests share one engine on the test display, started by the first.

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/XServer.h"

namespace enginetest {

// The main run loop on this thread, the display and the engine, and every new web view on it.
// Call with ASSERT_NO_FATAL_FAILURE.
inline void startEngineForNewViews() {
  platform::RunLoop::setMainThisThread();
  ASSERT_TRUE(testsupport::ensureDisplay()) << "Xvfb did not start";
  ASSERT_TRUE(platform::WebKitEngine::start()) << "no display for the engine";
  platform::WebKitEngine::useForNewViews();
}

}  // namespace enginetest
