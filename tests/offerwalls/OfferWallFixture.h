#pragma once
// What every offer-wall test starts from: a clean main thread on a manual clock, a loopback
// HTTP server that stands in for the SDK's host ("127.0.0.1:port", as the SDKs take their
// hosts), and a window for the SDK's screens, windows and alerts. StarPointsTest adds the
// StarPoints offer host pointed at the server and the loaders ended after each test.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "offerwalls/StarPoints/SPDataSource.h"
#include "platform/ui/Window.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace ombrix {

class OfferWallTest : public testing::Test {
 protected:
  std::string loopbackHost() const { return "127.0.0.1:" + std::to_string(server.port()); }
  bool pumpUntil(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(ui.loop(), condition);
  }

  testsupport::UiTestEnvironment ui;
  testsupport::HttpTestServer server;
  std::shared_ptr<platform::Window> window = std::make_shared<platform::Window>();
};

class StarPointsTest : public OfferWallTest {
 protected:
  void SetUp() override { SPDataSource::setOfferHost(loopbackHost()); }
  void TearDown() override {
    // No loader may outlive the test.
    EXPECT_TRUE(pumpUntil([] { return SPDataSource::runningLoaders() == 0; }));
    SPDataSource::endLoaders();  // joins the ended threads
    SPDataSource::setOfferHost("offers.starpoints.invalid");
  }
};

}  // namespace ombrix
