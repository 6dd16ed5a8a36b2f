// The store referral link against a loopback server: the URL opened is the one that
// answered the last redirect; a direct answer or a refused connection opens nothing.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/foundation/Format.h"
#include "platform/ui/Application.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/uikit/WidgetTestSupport.h"
#include "uikit/OpeniTunesLinkView.h"

namespace {

using ombrix::OpeniTunesLinkView;
using testsupport::HttpReply;

class OpeniTunesLinkViewTest : public uikittest::WidgetTest {
 protected:
  ~OpeniTunesLinkViewTest() override { OpeniTunesLinkView::resetReferralHostForTesting(); }

  // Opens the link and runs the main loop until the view has let go of itself.
  void open(const platform::String& link) {
    std::weak_ptr<OpeniTunesLinkView> weak;
    {
      auto view = std::make_shared<OpeniTunesLinkView>();
      weak = view;
      view->openReferralURL(*platform::URL::parse(link));
    }
    ASSERT_FALSE(weak.expired());  // loading keeps it alive
    ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return weak.expired(); }));
  }

  testsupport::HttpTestServer server;
};

TEST_F(OpeniTunesLinkViewTest, OpensTheURLThatAnsweredTheLastRedirect) {
  OpeniTunesLinkView::setReferralHost(platform::format(u"127.0.0.1:%d", int(server.port())));
  server.route("/r/app", HttpReply::redirect(302, "/hop1"));
  server.route("/hop1", HttpReply::redirect(302, "/hop2"));
  server.route("/hop2", HttpReply::ok("store page"));
  open(u"https://refer.example/r/app?id=5&mt=8");
  ASSERT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(server.requests()[0].target, "/r/app?id=5&mt=8");  // only path and query carry
  EXPECT_EQ(platform::Application::shared().openedURLs(),
            (std::vector<platform::String>{platform::fromUtf8(server.url("/hop1"))}));
}

TEST_F(OpeniTunesLinkViewTest, ADirectAnswerOrARefusedConnectionOpensNothing) {
  OpeniTunesLinkView::setReferralHost(platform::format(u"127.0.0.1:%d", int(server.port())));
  server.route("/direct", HttpReply::ok("no redirect"));
  open(u"http://refer.example/direct");
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/direct?");  // the "?" even without a query
  testsupport::RefusingPort refusing;
  OpeniTunesLinkView::setReferralHost(platform::format(u"127.0.0.1:%d", int(refusing.port())));
  open(u"http://refer.example/r/app?id=1");
  EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
}

}  // namespace
