// The "calyx" adapter on a real Calyx banner (scriptable web host, pages from loopback): the
// first of the SDK's notifications decides.
#include "tests/support/TestPrelude.h"

#include "Ads/CalyxAdController.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/Ads/FakeAdHost.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace adstest {
namespace {

using ombrix::CalyxAdController;
using testsupport::HttpReply;

// Points the Calyx servers at a loopback server and scripts the page's JavaScript answers, so a
// real banner loads without the network. Tests then post the SDK's notifications themselves to
// choose the outcome.
class CalyxAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ScriptedWebHost::resetForTesting();
    ombrix::CalyxServers::pointAllAt("127.0.0.1", server.port());
    server.route("/ads/iphone/sample/invite.html", HttpReply::ok("<html>calyx-sample</html>"));
    // The sample page holds an ad.
    platform::ScriptedWebHost::setPageAnswers(
        u"calyx-sample", {{u"getCloseBounds()", u"0,0,300,50"},
                          {u"getAdType()", u"1"},
                          {u"window.location.href", u"http://sample.calyx.invalid/s.html"},
                          {u"document.documentElement.innerHTML", u"<head></head>calyx"}});
  }
  void TearDown() override {
    // The adapter and its web view go before the scripted host and the server addresses they use
    // are reset.
    adapter.reset();
    platform::ScriptedWebHost::resetForTesting();
    ombrix::CalyxServers::resetForTesting();
  }
  // A "calyx" network of the order without ids, as the SDK core passes it on.
  std::shared_ptr<FakeAdHost> hostWithoutIds() {
    auto network = std::make_shared<ombrix::RUVAdNetwork>();
    network->adLibraryName = platform::Value(u"calyx");
    // Works in place on the network, so it has to run before the host is built around it and an
    // adapter reads it.
    ombrix::RUVModelController::updateAdNetworkCredentials(*network);
    return std::make_shared<FakeAdHost>(network);
  }
  // Needs a started adapter. The reference cast throws std::bad_cast if the table produced some
  // other type.
  CalyxAdController& calyx() { return dynamic_cast<CalyxAdController&>(*adapter); }
  static void post(const char16_t* name) {
    platform::NotificationCenter::defaultCenter().postNotification(name);
  }

  testsupport::UiTestEnvironment ui;
  testsupport::HttpTestServer server;
  std::shared_ptr<ombrix::RUVAdAdapter> adapter;
};

TEST_F(CalyxAdapterTest, WithoutIdsTheSamplePageIsAskedAndSuccessShowsTheBanner) {
  auto host = hostWithoutIds();
  adapter = startNetwork(u"calyx", host);
  EXPECT_EQ(calyx().frame(), platform::Rect(0, 0, 300, 50));
  ASSERT_TRUE(calyx().adView());
  // The banner exists from the start but stays transparent until the success notification arrives.
  EXPECT_EQ(calyx().adView()->alpha(), 0.0f);
  ASSERT_TRUE(testsupport::pumpUntil(
      ui.loop(), [&] { return server.requestCount() > 0; }, 10));
  EXPECT_EQ(server.requests()[0].path, "/ads/iphone/sample/invite.html");

  post(ombrix::kCXLoadSuccess);
  ASSERT_EQ(host->names(), std::vector<std::string>{"calyx"});
  EXPECT_EQ(host->calls()[0].view.get(), static_cast<platform::View*>(&calyx()));
  EXPECT_EQ(calyx().adView()->alpha(), 1.0f);
  EXPECT_EQ(calyx().adController(), nullptr);
  // A failure after success must add no call: the adapter has already decided and let go of its
  // controller.
  post(ombrix::kCXLoadFailure);
  EXPECT_EQ(host->calls().size(), 1u);
}

TEST_F(CalyxAdapterTest, OnlyTheFirstNotificationFromAnyBannerCounts) {
  auto host = hostWithoutIds();
  adapter = startNetwork(u"calyx", host);
  auto other = hostWithoutIds();
  // Two adapters wait at the same time, each with its own host, so the two records show separately
  // who reacted.
  auto second = startNetwork(u"calyx", other);
  // Posted without a sender: both adapters waiting take it.
  post(ombrix::kCXLoadFailure);
  // The success comes second and must change nothing: both hosts keep their single
  // loadNextAdInLine, and the first adapter's banner stays transparent.
  post(ombrix::kCXLoadSuccess);
  EXPECT_EQ(host->names(), std::vector<std::string>{"loadNextAdInLine"});
  EXPECT_EQ(other->names(), std::vector<std::string>{"loadNextAdInLine"});
  EXPECT_EQ(calyx().adView()->alpha(), 0.0f);
  // The adapter accepts interface orientation 1 and refuses 3.
  EXPECT_FALSE(calyx().shouldAutorotateToInterfaceOrientation(3));
  EXPECT_TRUE(calyx().shouldAutorotateToInterfaceOrientation(1));
}

}  // namespace
}  // namespace adstest
