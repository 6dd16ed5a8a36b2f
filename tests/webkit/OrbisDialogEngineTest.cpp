// The Orbis dialogs on the real engine: the feed prompt's post reaches the server with its
// fields and the dialog's "test_cookie", a sign-out's cookie deletion reaches the pages, and
// Orbis on a port the engine blocks is unreachable.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/orbis/OBDialog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CookieStore.h"
#include "platform/net/FormBody.h"
#include "platform/ui/WebView.h"
#include "platform/webkit/WebKitEngine.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/XServer.h"
#include "tests/webkit/EngineSuite.h"

namespace ombrix {
namespace {

class OrbisDialogEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(enginetest::startEngineForNewViews()); }
  void SetUp() override {
    platform::UserDefaults::resetStandardUserDefaults();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    OBSession::setApiHost(host);
    OBSession::setLoginHost(host);
    session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  }
  void TearDown() override {
    OBSession::setApiHost("api.orbis.invalid");
    OBSession::setLoginHost("www.orbis.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
  }
  // Runs the main loop until the condition holds and both cookie jars agree, or 20 s passed.
  template <class Condition>
  bool runUntil(Condition condition) {
    return enginetest::runUntil(
        [&] { return condition() && platform::WebKitEngine::cookiesSettled(); });
  }

  testsupport::SandboxHome home;
  testsupport::HttpTestServer server;
  std::shared_ptr<OBSession> session;
};

TEST_F(OrbisDialogEngineTest, TheFeedPromptPostsAndASignOutEndsThePagesLogin) {
  testsupport::HttpReply prompt = testsupport::HttpReply::ok("<p>prompt</p>", "text/html");
  prompt.headers.add("Set-Cookie", "login=l1; Path=/");
  server.route("/connect/prompt_feed.php", prompt);
  server.route("/page", testsupport::HttpReply::ok("<p>page</p>", "text/html"));
  auto dialog = std::make_shared<OBFeedDialog>(session);
  dialog->setBodyGeneral(u"h\u00e9");
  dialog->show();
  ASSERT_TRUE(runUntil([&] { return !server.requests().empty(); }));
  const testsupport::RecordedRequest sent = server.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/connect/prompt_feed.php?display=touch");
  EXPECT_NE(sent.headers.get("Cookie").value_or("").find("test_cookie=1"), std::string::npos)
      << sent.raw;
  const auto fields =
      platform::parseFormBody(sent.headers.get("Content-Type").value_or(""), sent.body);
  ASSERT_TRUE(fields) << sent.body;
  std::map<std::string, std::string> byName;
  for (const platform::FormField& field : *fields) byName[field.name] = field.value;
  EXPECT_EQ(byName["api_key"], "key");
  EXPECT_EQ(byName["feed_target_type"], "self_feed");
  EXPECT_EQ(byName["feed_info"], "{\"body_general\": \"h\xC3\xA9\"}");

  // The page's login cookie is the client's too; the sign-out deletes it for the pages.
  const auto host = *platform::HttpUrl::parse(server.url("/"));
  ASSERT_TRUE(runUntil([&] {
    return platform::CookieStore::shared(platform::CookieJar::kClient)
               ->cookieHeader(host)
               .find("login=l1") != std::string::npos;
  }));
  session->begin(7, u"sk", u"ss", std::nullopt);
  session->logout();
  auto page = std::make_shared<platform::WebView>(platform::Rect(0, 0, 320, 480),
                                                  platform::WebViewSession::kClient);
  ASSERT_TRUE(runUntil([] { return true; }));
  page->loadRequest(
      platform::WebRequest(*platform::URL::parse(platform::fromUtf8(server.url("/page")))));
  ASSERT_TRUE(runUntil([&] { return server.requests().back().path == "/page"; }));
  EXPECT_EQ(server.requests().back().headers.get("Cookie"), std::nullopt);
}

// Orbis on a port the engine will not load (6000): the login page fails as an unreachable
// host's does, the session hears why once, and the dialog stops its spinner and goes.
TEST_F(OrbisDialogEngineTest, ALoginPageOnAPortTheEngineBlocksIsUnreachable) {
  OBSession::setLoginHost("127.0.0.1:6000");
  std::vector<platform::Error> told;
  session->setUnreachable([&told](const platform::Error& error) { told.push_back(error); });
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->show();
  ASSERT_TRUE(runUntil([&] { return !told.empty() && !dialog->superview(); }));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].domain(), u"WebKitPolicyError");
  EXPECT_FALSE(dialog->spinner().isAnimating());
  session->setUnreachable(nullptr);
  // The dialog's "test_cookie" is not left to the next test's pages of this host.
  platform::CookieStore::shared(platform::CookieJar::kClient)->deleteCookiesForHost("127.0.0.1");
  ASSERT_TRUE(runUntil([] { return true; }));
}

}  // namespace
}  // namespace ombrix
