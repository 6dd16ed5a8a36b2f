// The Vantage HTTP utility against the loopback server.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "analytics/Vantage/VantageHTTPEater.h"
#include "tests/support/HttpTestServer.h"

namespace ombrix {
namespace {

using testsupport::HttpReply;
using testsupport::HttpTestServer;

// Server paths come back as UTF-8, while the utility takes the platform's string type.
platform::String url(const HttpTestServer& server, std::string_view path) {
  return platform::fromUtf8(server.url(path));
}

TEST(VantageHTTPEaterTest, PostsFollowsRedirectsAndKeepsNoCookies) {
  HttpTestServer server;
  // Both replies set a cookie for path /, so one kept from the redirect would already show in the
  // request for /final.
  server.route("/aap.do", HttpReply::redirect(302, "/final").header("Set-Cookie", "k=v; Path=/"));
  server.route("/final", HttpReply::ok("ads").header("Set-Cookie", "k2=v2; Path=/"));
  platform::Dictionary headers;
  headers.set(u"Content-Type", u"application/octet-stream");
  const platform::Data body = {1, 2, 3};
  // The second round catches cookies carried from one post to the next. A round makes two
  // requests, the post and the followed redirect, hence the 4 checked below.
  for (int i = 0; i < 2; ++i) {
    const VantageHTTPResponse response =
        VantageHTTPEater::post(url(server, "/aap.do"), body, headers);
    EXPECT_EQ(response.statusCode(), 200);
    EXPECT_TRUE(response.isSuccess());
    EXPECT_EQ(response.body(), (platform::Data{'a', 'd', 's'}));
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/octet-stream");
  EXPECT_EQ(requests[0].body, std::string("\x01\x02\x03"));
  for (const auto& request : requests) EXPECT_FALSE(request.headers.has("Cookie")) << request.raw;
}

TEST(VantageHTTPEaterTest, StatusDecidesSuccessAndNoResponseIsStatusZero) {
  HttpTestServer server;
  // 399 and 400 sit on either side of the limit: the first still counts as success, the second is
  // an error that keeps its status.
  server.route("/399", HttpReply::withStatus(399));
  server.route("/400", HttpReply::withStatus(400));
  EXPECT_TRUE(VantageHTTPEater::get(url(server, "/399")).isSuccess());
  const VantageHTTPResponse failed = VantageHTTPEater::get(url(server, "/400"));
  EXPECT_TRUE(failed.isError());
  EXPECT_EQ(failed.statusCode(), 400);

  // The inner server lives just long enough to yield a port number; it is destroyed at the closing
  // brace, before the request is made.
  uint16_t closedPort = 0;
  {
    HttpTestServer gone;
    closedPort = gone.port();
  }
  const VantageHTTPResponse refused = VantageHTTPEater::get(
      platform::fromUtf8("http://127.0.0.1:" + std::to_string(closedPort) + "/aap.do"));
  EXPECT_EQ(refused.statusCode(), 0);
  EXPECT_TRUE(refused.isError());
  EXPECT_FALSE(refused.headers().has_value());
  EXPECT_FALSE(refused.body().has_value());
  EXPECT_TRUE(refused.error().has_value());
}

TEST(VantageHTTPEaterTest, BuildsAddresses) {
  platform::Dictionary query;
  query.set(u"a", 1);
  struct Case {
    const char16_t* protocol;
    int32_t port;
    platform::Value query;
    const char16_t* expected;
  } cases[] = {
      {u"", 80, platform::Value(), u"http://h/p"},
      {u"https", 0, platform::Value(), u"https://h/p"},
      {u"", 8080, platform::Value(query), u"http://h:8080/p?a=1"},
      {u"", 80, platform::Value(u"x=y&z"), u"http://h/p?x=y&z"},
  };
  // An empty protocol gives http. Port 80 with http and port 0 with https are left out, while 8080
  // is written. The dictionary becomes a=1, whereas the string x=y&z goes in as it stands.
  for (const Case& c : cases) {
    EXPECT_EQ(VantageHTTPEater::urlWithProtocol(c.protocol, u"h", c.port, u"p", c.query),
              c.expected);
  }
}

}  // namespace
}  // namespace ombrix
