/*
 * Exercises signing, request bodies, the delay put on a burst of calls, the mapping of XML replies
 * and a login that survives a restart. Requests built on a TMOBSession report to a Recorder
 * through the delegate interface, and replies come from a loopback server or are handed in
 * directly as bytes. The tests share process-wide state (the API host, the run loop's clock and
 * the standard user defaults), which the fixture puts back so that one test does not reach the
 * next.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/TallyMedia/TMOBRequest.h"
#include "analytics/TallyMedia/TMOBXMLHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/gfx/Image.h"
#include "platform/net/Md5.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

platform::Data bytes(std::string_view text) {
  return platform::Data(text.begin(), text.end());
}

// Keeps the callback names in order of arrival but just the latest value and error, so a test that
// expects several loads counts events. Requests get it as a raw pointer, so declare it before
// them; it is then destroyed after them.
struct Recorder : TMOBRequestDelegate {
  std::vector<std::string> events;
  Value result;
  platform::Error error;
  void requestLoading(TMOBRequest&) override { events.push_back("loading"); }
  void requestDidLoad(TMOBRequest&, const Value& value) override {
    events.push_back("load");
    result = value;
  }
  void requestDidFailWithError(TMOBRequest&, const platform::Error& e) override {
    events.push_back("fail");
    error = e;
  }
};

class TMOBClientTest : public ::testing::Test {
 protected:
  // The reset drops the shared defaults object, not what is stored: the restart test below resumes
  // a login after this same call. home is a member, so the sandbox exists before SetUp and
  // outlasts TearDown, and both resets run inside it.
  void SetUp() override { platform::UserDefaults::resetStandardUserDefaults(); }
  void TearDown() override {
    // The loop outlives the test, so a manual clock left on it would stop time for whatever runs
    // next.
    loop.setClock(nullptr);
    TMOBSession::setApiHost("api.orbis.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
  }
  testsupport::SandboxHome home;
  platform::RunLoop& loop = platform::RunLoop::current();
};

TEST_F(TMOBClientTest, SignatureSortsNamesWithoutCaseAndAppendsTheRightSecret) {
  auto session = TMOBSession::sessionForApplication(u"key", u"apisecret", nullptr);
  auto request = TMOBRequest::requestWithSession(session.get(), nullptr);
  // Not connected: the API secret signs; a number adds its name and "=" only.
  auto sign = [&](Dictionary params) {
    // post() sets the parameters without signing them; its connection is dropped at once.
    request->post("http://127.0.0.1:1/", params);
    // Cancelling keeps the parameters that post() set; generateSig() reads them on the next line.
    request->cancel();
    return request->generateSig();
  };
  // The pairs run together without a separator: "A=1", "b=2", "n=" and then the secret. The
  // parameters are given with b first, so their order in the signed text does not come from the
  // call.
  EXPECT_EQ(
      sign(Dictionary{{u"b", Value(String(u"2"))}, {u"A", Value(String(u"1"))}, {u"n", Value(7)}}),
      platform::md5Hex("A=1b=2n=apisecret"));
  // Begun without an expiry, the session is connected at once, and from here its own secret takes
  // the place of "apisecret" at the end of the signed text.
  session->begin(42, u"sk", u"sessionsecret", std::nullopt);
  EXPECT_EQ(sign(Dictionary{{u"x", Value(String(u"y"))}}), platform::md5Hex("x=ysessionsecret"));
  // An image parameter signs with its name only, in its sorted place.
  request->post("http://127.0.0.1:1/", Dictionary{{u"x", Value(String(u"y"))}},
                {{u"Pic", platform::Image::create(1, 1)}});
  request->cancel();
  EXPECT_EQ(request->generateSig(), platform::md5Hex("Pic=x=ysessionsecret"));
}

TEST_F(TMOBClientTest, MultipartBodyClosesWithTheBoundary) {
  auto session = TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
  auto request = TMOBRequest::requestWithSession(session.get(), nullptr);
  // An image parameter goes after the others as its JPEG at quality 0.75.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
  std::shared_ptr<const platform::Image> image = platform::Image::fromRGBA(2, 1, rgba);
  // Encoded here at the expected quality, so the body can be compared byte for byte without a
  // stored JPEG.
  const platform::Data jpeg = image->jpegData(0.75f).value();
  request->post("http://127.0.0.1:1/", Dictionary{{u"a", Value(String(u"1"))}}, {{u"pic", image}});
  request->cancel();
  const std::string b = TMOBRequest::kBoundary;
  // A boundary line goes before each part, a line break follows each part's data, and the last
  // boundary alone ends in "--". The image part carries the fixed file name "photo"; its key "pic"
  // does not appear.
  const std::string expected =
      "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "\r\n" +
      "Content-Disposition: form-data; filename=\"photo\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n" +
      std::string(jpeg.begin(), jpeg.end()) + "\r\n--" + b + "--\r\n";
  EXPECT_NE(jpeg, image->jpegData(1.0f).value());  // the quality is the one asked for
  const platform::Data body = request->generatePostBody();
  EXPECT_EQ(std::string(body.begin(), body.end()), expected);
  request->post("http://127.0.0.1:1/p?x=1", Dictionary{{u"a", Value(String(u"1 2"))}});
  request->cancel();
  // The address already has a query, so the parameter is joined with "&" and not with a second
  // "?".
  EXPECT_EQ(request->generateGetURL(), "http://127.0.0.1:1/p?x=1&a=1 2");  // unescaped
}

TEST_F(TMOBClientTest, FourthCallWithinTwoSecondsWaitsForTheTimer) {
  auto clock = std::make_shared<platform::ManualClock>();
  loop.setClock(clock);
  testsupport::HttpTestServer server;
  server.route("/restapi.php", testsupport::HttpReply::ok("<ok>yes</ok>", "text/xml"));
  TMOBSession::setApiHost("127.0.0.1:" + std::to_string(server.port()));
  auto session = TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
  Recorder recorder;
  std::vector<std::unique_ptr<TMOBRequest>> requests;
  // The clock moves 0.25 s after each call, so the calls fall at 0, 0.25, 0.5 and 0.75 s and the
  // loop ends at 1 s. The fourth call finds three that are less than two seconds old and is
  // queued, not refused.
  for (int i = 0; i < 4; ++i) {
    requests.push_back(TMOBRequest::requestWithSession(session.get(), &recorder));
    requests.back()->call(u"orbis.users.getInfo", {});
    clock->advance(0.25);
  }
  EXPECT_TRUE(requests[2]->loading());
  EXPECT_FALSE(requests[3]->loading());
  EXPECT_EQ(session->queuedRequestCount(), 1u);
  clock->advance(0.75);  // 1.75 s after the first
  loop.runFor(0);
  // At 1.75 s the first call still counts towards the limit, so running the loop must not release
  // the queued request early.
  EXPECT_EQ(session->queuedRequestCount(), 1u);
  clock->advance(0.25);  // 2 s after the first
  loop.runFor(0);
  EXPECT_EQ(session->queuedRequestCount(), 0u);
  // The replies travel over a real socket, which the manual clock does not drive, so the loop is
  // pumped until all four requests have loaded.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] {
    return std::count(recorder.events.begin(), recorder.events.end(), "load") == 4;
  }));
  EXPECT_EQ(recorder.result, Value(String(u"yes")));
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.headers.get("User-Agent"), "OrbisConnect");
}

TEST_F(TMOBClientTest, XmlRepliesMapToValuesAndErrors) {
  struct Case {
    const char* name;
    const char* xml;
    Value expected;
  };
  // With list="true" the root becomes an array. A child holding text is wrapped in a dictionary
  // under its element name, a child with children gives its own dictionary without the name u, and
  // an empty child gives null. Outside a list, text keeps its surrounding spaces.
  const Case cases[] = {
      {"empty element", "<r/>", Value(platform::kNull)},
      {"text", "<r> hi </r>", Value(String(u" hi "))},
      {"children, later wins", "<r><a>1</a><b/><a>2</a></r>",
       Value(Dictionary{{u"a", Value(String(u"2"))}, {u"b", Value(platform::kNull)}})},
      {"list", "<r list=\"true\"><u>1</u><u><id>2</id></u><u/></r>",
       Value::array({Value(Dictionary{{u"u", Value(String(u"1"))}}),
                     Value(Dictionary{{u"id", Value(String(u"2"))}}), Value(platform::kNull)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMOBXMLHandler handler;
    ASSERT_TRUE(handler.parse(bytes(c.xml)));
    EXPECT_EQ(handler.rootObject(), c.expected);
    EXPECT_EQ(handler.rootName(), u"r");
  }
  TMOBXMLHandler broken;
  // The closing r tag arrives while a is still open, so parse() returns false and leaves the
  // reason in parseError().
  EXPECT_FALSE(broken.parse(bytes("<r><a></r>")));
  EXPECT_TRUE(broken.parseError());

  auto session = TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
  Recorder recorder;
  auto request = TMOBRequest::requestWithSession(session.get(), &recorder);
  // Hands the reply straight to the request, so no connection is involved. The root error_response
  // is what turns well-formed XML into a failure; the code and message come from its children.
  request->handleResponseData(
      bytes("<error_response><error_code>102</error_code><error_msg>Session key invalid</error_msg>"
            "<request_args list=\"true\"/></error_response>"));
  // The whole list is compared: an error reply must not also be reported as a load.
  ASSERT_EQ(recorder.events, std::vector<std::string>{"fail"});
  EXPECT_EQ(recorder.error.code(), 102);
  EXPECT_EQ(recorder.error.localizedDescription(), u"Session key invalid");
  // The error's domain is the API host, which is one more reason why TearDown restores it after a
  // test that points it at the local server.
  EXPECT_EQ(recorder.error.domain(), u"api.orbis.invalid");
  request->handleResponseData(bytes("not xml"));
  EXPECT_EQ(recorder.events.back(), "fail");
}

TEST_F(TMOBClientTest, SessionKeepsA64BitUserIdAcrossRestart) {
  struct Login : TMOBSessionDelegate {
    uint64_t uid = 0;
    void sessionDidLogin(TMOBSession&, uint64_t id) override { uid = id; }
  } login;
  // One hour ahead of the shared clock, so the stored login is still valid when it is resumed.
  const double future = platform::Clock::shared().now() + 3600;
  {
    // The first session is destroyed at the end of this block. Together with the reset after it,
    // that leaves the second session nothing but the stored values to resume from.
    auto session = TMOBSession::sessionForApplication(u"key", u"secret", nullptr);
    session->begin(4294967296ull, u"sk", u"ss", future);
  }
  platform::UserDefaults::resetStandardUserDefaults();
  auto session = TMOBSession::sessionForApplication(u"key", u"secret", &login);
  ASSERT_TRUE(session->resume());
  // The id is 2 to the power 32, which would become 0 if any step on the way through storage kept
  // just 32 bits. The delegate has it as soon as resume() returns.
  EXPECT_EQ(login.uid, 4294967296ull);
  EXPECT_EQ(session->sessionKey(), u"sk");
  EXPECT_TRUE(session->isConnected());

  // Logging out also clears the stored login, so fresh defaults have nothing to resume.
  session->logout();
  platform::UserDefaults::resetStandardUserDefaults();
  EXPECT_FALSE(session->resume());
  session->begin(7, u"sk", u"ss", platform::Clock::shared().now() - 1);
  EXPECT_FALSE(session->resume());  // expired
}

}  // namespace
}  // namespace ombrix
