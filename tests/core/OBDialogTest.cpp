#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/orbis/OBDialog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;

struct DialogRecorder : OBDialogDelegate {
  std::vector<std::string> events;
  bool openExternally = true;
  void dialogDidSucceed(OBDialog&) override { events.push_back("succeed"); }
  void dialogDidCancel(OBDialog&) override { events.push_back("cancel"); }
  void dialogDidFailWithError(OBDialog&, const platform::Error& e) override {
    events.push_back("fail " + std::to_string(e.code()));
  }
  bool dialogShouldOpenURLInExternalBrowser(OBDialog&, const platform::URL&) override {
    events.push_back("ask");
    return openExternally;
  }
};

class OBDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialogs are views: this thread is their main thread.
    platform::RunLoop::setMainThisThread();
    platform::UserDefaults::resetStandardUserDefaults();
    clock->set(1700000000.0);
    platform::Clock::setShared(clock);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    OBSession::setApiHost(host);
    OBSession::setLoginHost(host);
    server.route("/login.php", testsupport::HttpReply::ok("<title>Log in</title>", "text/html"));
    session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  }
  void TearDown() override {
    platform::RunLoop::resetMainForTesting();
    platform::Clock::setShared(nullptr);
    OBSession::setApiHost("api.orbis.invalid");
    OBSession::setLoginHost("www.orbis.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
  }
  platform::ScriptedWebHost& host(OBDialog& dialog) {
    return *platform::ScriptedWebHost::of(dialog.webView());
  }
  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  platform::RunLoop& loop = platform::RunLoop::current();
  testsupport::HttpTestServer server;
  std::shared_ptr<OBSession> session;
};

TEST_F(OBDialogTest, NavigationPolicy) {
  DialogRecorder recorder;
  struct Case {
    const char* name;
    bool byLink;
    const char* href;
    bool openExternally;
    bool loads;
    std::vector<std::string> events;
    size_t opened;  // URLs handed to the system
  };
  const std::string other = server.url("/elsewhere");
  const Case cases[] = {
      {"cancel", true, "obconnect:cancel", true, false, {"cancel"}, 0},
      {"success", true, "obconnect:success", true, false, {"succeed"}, 0},
      {"link, delegate says no", true, other.c_str(), false, false, {"ask"}, 0},
      {"link, delegate says yes", true, other.c_str(), true, false, {"ask"}, 1},
      {"not a link", false, other.c_str(), true, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = std::make_shared<OBDialog>(session);
    dialog->setDelegate(&recorder);
    recorder.events.clear();
    recorder.openExternally = c.openExternally;
    const size_t opened = platform::Application::shared().openedURLs().size();
    const bool loaded = c.byLink ? host(*dialog).clickLink(platform::fromUtf8(c.href))
                                 : host(*dialog).navigateByScript(platform::fromUtf8(c.href));
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(platform::Application::shared().openedURLs().size() - opened, c.opened);
  }

  // The first page itself loads even as a link; a load the dialog interrupted is no failure.
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->setDelegate(&recorder);
  recorder.events.clear();
  dialog->show();
  ASSERT_TRUE(dialog->loadingURL());
  EXPECT_EQ(dialog->loadingURL()->absoluteString(),
            platform::fromUtf8(server.url("/login.php?obconnect=1&connect_display=touch&api_key="
                                          "key&next=obconnect%3A%2F%2Fsuccess")));
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return dialog->title() == u"Log in"; }));
  EXPECT_TRUE(host(*dialog).clickLink(dialog->loadingURL()->absoluteString()));
  dialog->webViewDidFailLoadWithError(dialog->webView(),
                                      platform::Error(u"WebKitErrorDomain", 102, u""));
  EXPECT_TRUE(recorder.events.empty());
  dialog->webViewDidFailLoadWithError(dialog->webView(),
                                      platform::Error(u"NSURLErrorDomain", -1004, u""));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"fail -1004"});
}

TEST_F(OBDialogTest, LoginExchangesTheTokenForASession) {
  // 1700003659 has no exact float: read as one it would lose most of a minute.
  server.route("/restapi.php",
               testsupport::HttpReply::ok(
                   "<auth_getSession_response><session_key>sk</session_key>"
                   "<uid>5000000001</uid><expires>1700003659</expires><secret>ss</secret>"
                   "</auth_getSession_response>",
                   "text/xml"));
  DialogRecorder recorder;
  struct Login : OBSessionDelegate {
    uint64_t uid = 0;
    void sessionDidLogin(OBSession&, uint64_t id) override { uid = id; }
  } login;
  session->addDelegate(&login);
  auto dialog = std::make_shared<OBLoginDialog>(session);
  dialog->setDelegate(&recorder);

  // A parameter that merely ends in "auth_token" is no token: the dialog stays.
  host(*dialog).clickLink(u"obconnect://success?my_auth_token=zz");
  EXPECT_EQ(dialog->getSessionRequest(), nullptr);
  host(*dialog).clickLink(u"obconnect://success?x=1&auth_token=abc&y=2");
  ASSERT_NE(dialog->getSessionRequest(), nullptr);
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeed"});
  EXPECT_EQ(login.uid, 5000000001ull);
  EXPECT_EQ(session->sessionKey(), u"sk");
  EXPECT_EQ(session->expirationDate(), 1700003659.0);
  const auto sent = server.requests().back();
  EXPECT_NE(sent.body.find("name=\"auth_token\"\r\n\r\nabc\r\n"), std::string::npos);
  EXPECT_NE(sent.body.find("orbis.auth.getSession"), std::string::npos);
  session->removeDelegate(&login);

  // A failed fetch ends the dialog with the error; the session stays as it was.
  server.route("/restapi.php",
               testsupport::HttpReply::ok("<error_response><error_code>100</error_code>"
                                          "</error_response>",
                                          "text/xml"));
  session->logout();
  auto failing = std::make_shared<OBLoginDialog>(session);
  failing->setDelegate(&recorder);
  recorder.events.clear();
  host(*failing).clickLink(u"obconnect://success?auth_token=t");
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"fail 100"});
  EXPECT_FALSE(session->isConnected());
}

TEST_F(OBDialogTest, FeedInfoAndItsPost) {
  OBFeedDialog feed(session);
  feed.setTemplateData(u"{\"a\": [1]}");
  EXPECT_EQ(feed.feedInfo(), u"{\"template_data\": {\"a\": [1]}}");
  feed.setTemplateBundleId(9007199254740993);
  feed.setBodyGeneral(u"say \"hi\"\\\n");
  // The body is a JSON string: its quote, backslash and line break are escaped.
  EXPECT_EQ(feed.feedInfo(),
            u"{\"template_id\": 9007199254740993,\"template_data\": {\"a\": [1]},"
            u"\"body_general\": \"say \\\"hi\\\"\\\\\\n\"}");

  server.route("/connect/prompt_feed.php", testsupport::HttpReply::ok("<p/>", "text/html"));
  auto dialog = std::make_shared<OBFeedDialog>(session);
  dialog->setBodyGeneral(u"x");
  dialog->show();
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !server.requests().empty(); }));
  const auto sent = server.requests().back();
  const std::string b = OBRequest::kStringBoundary;
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/connect/prompt_feed.php?display=touch");
  EXPECT_EQ(sent.headers.get("Content-Type"), "multipart/form-data; boundary=" + b);
  EXPECT_NE(sent.body.find("name=\"feed_info\"\r\n\r\n{\"body_general\": \"x\"}\r\n"),
            std::string::npos);
  EXPECT_TRUE(sent.body.starts_with("--" + b +
                                    "\r\nContent-Disposition: form-data; "
                                    "name=\"api_key\"\r\n\r\nkey\r\n"));
  EXPECT_TRUE(sent.body.ends_with("\r\n--" + b + "--\r\n"));
}

TEST_F(OBDialogTest, LoginButtonImageFollowsTheSession) {
  OBLoginButton button;
  button.setSession(session.get());
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login.png");
  button.setHighlighted(true);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login_down.png");
  button.setStyle(1);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login2_down.png");
  button.setHighlighted(false);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login2.png");
  button.setStyle(2);
  EXPECT_EQ(button.imageName(), "");
  session->begin(1, u"sk", u"", std::nullopt);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/logout.png");
  button.touchUpInside();  // connected: logs out
  EXPECT_FALSE(session->isConnected());
  button.setStyle(0);
  EXPECT_EQ(button.imageName(), "OBConnect.bundle/images/login.png");
}

}  // namespace
}  // namespace ombrix
