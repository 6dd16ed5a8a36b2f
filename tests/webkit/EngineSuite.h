#pragma once
// The suites of webkit_tests share one engine on the test display, started by the first.

#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/XServer.h"

namespace enginetest {

// The main run loop on this thread, the display and the engine, and every new web view on it.
// Call with ASSERT_NO_FATAL_FAILURE. Evaluations wait for their answer as long as a busy test
// machine may take (a test of the client's own wait sets it back); a script is ended after 3 s
// at one go, so that a looping page's test does not wait the client's 10 s.
inline void startEngineForNewViews() {
  platform::RunLoop::setMainThisThread();
  ASSERT_TRUE(testsupport::ensureDisplay()) << "Xvfb did not start";
  platform::WebKitEngineOptions options;
  options.evaluationTimeout = 10;
  options.scriptRunLimit = 3;
  ASSERT_TRUE(platform::WebKitEngine::start(options)) << "no display for the engine";
  platform::WebKitEngine::useForNewViews();
}

// Runs the main loop until `done` holds; false once `seconds` have passed, which only a failing
// test meets.
inline bool runUntil(const std::function<bool()>& done, double seconds = 20) {
  return testsupport::pumpUntil(platform::RunLoop::main(), done, seconds);
}

// Runs the main loop until everything the view's page was asked to do before has reached the
// view's delegate; false after `capSeconds`, which only a failing test meets. Only then can a
// test show that nothing more is reported: a fixed wait would only show that nothing was yet.
//
// A round trip through the page proves it. The page arms a zero-delay timer and the loop runs
// until the timer has fired: the page's process runs it after the work it had queued before
// (a frame's scheduled navigation among it), and answers the evaluation that sees it after
// the messages that work sent to this process. Their signals queue the delegate's calls on the
// main loop, which runs them before a slice of it finds nothing to do. A call may ask the
// engine for more, so a round trip after which the loop ran anything is followed by another.
// The view must show a document (without one an evaluation answers nothing).
inline bool settle(platform::WebView& view, double capSeconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  const auto timeLeft = [&] { return std::chrono::steady_clock::now() < end; };
  platform::RunLoop& loop = platform::RunLoop::main();
  while (timeLeft()) {
    view.stringByEvaluatingJavaScriptFromString(
        u"window.__engineSettled = false; setTimeout(() => { window.__engineSettled = true; })");
    bool ran = false;
    for (;;) {
      const platform::String fired =
          view.stringByEvaluatingJavaScriptFromString(u"String(window.__engineSettled)");
      // Another document (the page navigated meanwhile) has no timer: a new round trip.
      if (fired != u"true" && fired != u"false") ran = true;
      if (fired != u"false") break;
      if (!timeLeft()) return false;
      ran |= loop.runFor(0.01);
    }
    while (loop.runFor(0)) {
      ran = true;
      if (!timeLeft()) return false;
    }
    if (!ran) return true;
  }
  return false;
}

}  // namespace enginetest
