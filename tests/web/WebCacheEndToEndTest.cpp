// The web cache installed in the client core, tunnelling through the scripted game server
// over loopback: the core's network slice runs the scheduler and routes command 400 back.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "core/OmbrixAppDelegate.h"
#include "tests/web/WebCacheTestSupport.h"
#include "tools/gamepeer/GamePeer.h"

namespace webtest {
namespace {

using ombrix::gamepeer::GamePeer;
using platform::Value;

// Runs the client core against a scripted peer on loopback. The test thread is made the main
// thread and moves the core forward itself, one network slice at a time, through stepUntil.
class WebCacheEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ombrix::resetOmbrixForTesting();
    platform::RunLoop::resetMainForTesting();
    platform::RunLoop::setMainThisThread();
    ASSERT_TRUE(peer_.listening());
    ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
    // The factory keeps a handle in the fixture so tests can queue requests on the cache directly.
    // A failed initCache gives null, which trips the assertion in SetUp. It captures the fixture,
    // so the core must be reset before the fixture goes.
    app.services().setWebCacheFactory([this]() -> std::shared_ptr<ombrix::WebCacheService> {
      ombrix::OmbrixWebCache::Options options;
      options.storageFolder = platform::stringFromPath(home_.path() / "storage");
      cache_ = std::make_shared<ombrix::OmbrixWebCache>(ombrix::ombrix(), options);
      return cache_->initCache() ? cache_ : nullptr;
    });
    app.endpoints().setOmbrixHost(u"127.0.0.1");
    app.endpoints().setOmbrixPort(peer_.port());
    ASSERT_TRUE(app.services().ombrixWebCache());  // made on first use, as the launch does
    app.openConnection();
  }
  void TearDown() override {
    // Network and threads stop before the cache handle is dropped, and the core is reset after
    // that because the cache was built on it.
    ombrix::ombrix().network().release();
    ombrix::ombrix().stopThreads();
    cache_.reset();
    ombrix::resetOmbrixForTesting();
    platform::RunLoop::resetMainForTesting();
  }
  // The condition is tested before each slice and not again once it holds, so it may consume a
  // received command. Gives up with false after ten seconds.
  bool stepUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      ombrix::ombrix().networkSlice();
    }
    return true;
  }

  // Declared ahead of the cache, so the folder holding its storage is destroyed after it.
  testsupport::SandboxHome home_;
  GamePeer peer_;
  std::shared_ptr<ombrix::OmbrixWebCache> cache_;
};

TEST_F(WebCacheEndToEndTest, TunnelledFetchesTravelAsCommand400AndAreSentAgainAfterAReconnection) {
  // Only the address ending in "/answered" gets a reply, which repeats the address from the
  // request. The other fetch stays pending for the reconnection part.
  peer_.onCommand(400, [](GamePeer& p, const Value& packet) {
    if (packet[1].string().ends_with(u"/answered"))
      p.sendPacket(Value::array({Value(400), packet[1], Value(platform::kNull), Value(200),
                                 Value(platform::dataFromBytes("through the tunnel"))}));
  });
  ASSERT_TRUE(stepUntil([&] { return cache_ != nullptr && peer_.isConnected(); }));
  auto requester = std::make_shared<Requester>();
  for (const char* path :
       {"http://web.example.invalid/answered", "http://web.example.invalid/silent"}) {
    auto r =
        std::make_shared<ombrix::OmbrixURLRequest>(*platform::URL::parse(platform::fromUtf8(path)));
    r->setConnectionType(1);
    r->setRequireSid(false);
    r->setDelegate(requester);
    cache_->appendURLRequest(r);
  }
  ASSERT_TRUE(stepUntil([&] { return !requester->outcomes.empty(); }));
  EXPECT_TRUE(requester->outcomes[0].finished);
  EXPECT_EQ(requester->outcomes[0].body, "through the tunnel");
  auto first = peer_.expectCommand(400);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, Value::array({Value(400), Value(u"http://web.example.invalid/answered"),
                                  Value(platform::kNull)}));
  std::optional<Value> silent;
  // The zero timeout keeps expectCommand from waiting, since the client sends only while this
  // thread keeps running slices.
  ASSERT_TRUE(stepUntil([&] { return (silent = peer_.expectCommand(400, 0)).has_value(); }));
  // Whatever else was sent before the drop is not part of what follows.
  while (peer_.expectCommand(400, 0)) {
  }
  // The connection drops and comes back: the unanswered fetch is sent again.
  peer_.dropConnection();
  ASSERT_TRUE(stepUntil([&] { return peer_.connectionsAccepted() == 2 && peer_.isConnected(); }));
  ASSERT_TRUE(stepUntil([&] {
    // Other fetches may arrive first; each is consumed and passed over until the silent address
    // turns up.
    std::optional<Value> again = peer_.expectCommand(400, 0);
    return again && (*again)[1] == Value(u"http://web.example.invalid/silent");
  }));
  // Still one outcome: the drop was not reported to the requester as a failure, and the answered
  // fetch was not delivered twice.
  EXPECT_EQ(requester->outcomes.size(), 1u);
}

}  // namespace
}  // namespace webtest
