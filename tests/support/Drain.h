#pragma once
// Runs a loop until the whole system is quiet: nothing left to run on the loop, no HTTP request
// of the process under way (beyond those a test keeps open on purpose), and the loopback server
// in the middle of no request. Only then can a test show that nothing more happens; a fixed
// wait would only show that nothing happened yet. The cap is met only by a failing test.
#include <chrono>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "tests/support/HttpTestServer.h"

namespace testsupport {

// `stillRunning`: requests the test keeps under way on purpose (a route held silent).
inline bool drain(platform::RunLoop& loop, const HttpTestServer& server, int stillRunning = 0,
                  double capSeconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(capSeconds);
  for (;;) {
    // A request ends, and its delegate runs, only inside a slice of its loop: once a slice
    // finds nothing to do, the counts below cannot change behind the test's back.
    const bool ran = loop.runFor(0);
    if (!ran && platform::HttpClient::runningTasks() == stillRunning &&
        server.busyConnections() == 0)
      return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!ran) loop.runFor(0.005);
  }
}

}  // namespace testsupport
