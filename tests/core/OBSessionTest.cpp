/*
 * Covers the API client from parameters to parsed reply: a request is signed, passes through the
 * session's burst limit, is encoded and sent to a local server, and its XML answer becomes a value
 * or an error for the delegate. Further tests follow a session through storing, resuming, expiry
 * and logout. One manual clock feeds both the shared clock and the run loop, so timestamps and
 * timers move together and only when a test advances it. The host, the clocks and the user
 * defaults outlast a test and are reset after each.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/orbis/OBSession.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Md5.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::Dictionary;
using platform::String;
using platform::Value;

platform::Data obBytes(std::string_view text) {
  return platform::Data(text.begin(), text.end());
}

// Stores the callbacks in order together with the latest value and error. A call refused before
// sending shows as a lone "fail", one that goes out as "loading" followed by its outcome.
struct OBRecorder : OBRequestDelegate {
  std::vector<std::string> events;
  Value result;
  platform::Error error;
  void requestLoading(OBRequest&) override { events.push_back("loading"); }
  void requestDidLoad(OBRequest&, const Value& value) override {
    events.push_back("load");
    result = value;
  }
  void requestDidFailWithError(OBRequest&, const platform::Error& e) override {
    events.push_back("fail");
    error = e;
  }
};

struct OBObserver : OBSessionDelegate {
  std::vector<std::string> events;
  uint64_t uid = 0;
  void sessionDidLogin(OBSession&, uint64_t id) override {
    uid = id;
    events.push_back("login");
  }
  void sessionWillLogout(OBSession&, uint64_t) override { events.push_back("willLogout"); }
  void sessionDidLogout(OBSession&) override { events.push_back("didLogout"); }
};

class OBSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::resetStandardUserDefaults();
    clock->set(1700000000.0);
    platform::Clock::setShared(clock);
    // The loop needs the same clock as the rest: with its own, advancing the manual clock would
    // not make the session's flush timer due.
    loop.setClock(clock);
    OBSession::setApiHost("127.0.0.1:" + std::to_string(server.port()));
  }
  // The run loop belongs to the thread and not to the fixture, so it must let go of the manual
  // clock before the next test uses it.
  void TearDown() override {
    loop.setClock(nullptr);
    platform::Clock::setShared(nullptr);
    OBSession::setApiHost("api.orbis.invalid");
    platform::UserDefaults::resetStandardUserDefaults();
  }
  testsupport::SandboxHome home;
  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>();
  platform::RunLoop& loop = platform::RunLoop::current();
  testsupport::HttpTestServer server;
};

TEST_F(OBSessionTest, SignatureIsTheSortedParametersAndTheRightSecret) {
  auto session = OBSession::sessionForApplication(u"key", u"apisecret", nullptr);
  session->begin(42, u"sk", u"sessionsecret", std::nullopt);
  auto request = OBRequest::requestWithSession(session.get(), nullptr);
  auto image = platform::Image::create(2, 2);
  request->call(u"orbis.photos.upload",
                Dictionary{{u"Zeta", Value(String(u"z"))}, {u"alpha", Value(String(u"a b"))}},
                {{u"pic", image}});
  // Pairs are joined as name=value with nothing between them, and the secret comes last. The order
  // ignores case: "Zeta" stands at the end, where a plain byte comparison would put it before
  // "alpha". An image takes part with its name and an empty value, "pic=".
  const std::string base =
      "alpha=a bapi_key=keycall_id=1700000000format=XMLmethod=orbis.photos.uploadpic="
      "session_key=skss=1v=1.0Zeta=zsessionsecret";
  EXPECT_EQ(request->signatureBase(), base);
  // The MD5 of that text, worked out apart from the client.
  EXPECT_EQ(Value(request->params())[Value(String(u"sig"))],
            Value(String(u"dfbcdfb76ff69c8b3c9d307b0ee98659")));
  // Cancelled before the loop runs, since only the prepared parameters matter here and the server
  // has no route for the call.
  request->cancel();

  // A special method: no session fields, signed with the API secret.
  auto special = OBRequest::requestWithSession(session.get(), nullptr);
  // The session is still connected, yet session_key, ss and call_id are absent: the method name
  // decides which fields and which secret are used, not the state of the session.
  special->call(u"orbis.auth.getSession", Dictionary{{u"auth_token", Value(String(u"t"))}});
  EXPECT_EQ(special->signatureBase(),
            "api_key=keyauth_token=tformat=XMLmethod=orbis.auth.getSessionv=1.0apisecret");
  special->cancel();
}

TEST_F(OBSessionTest, BurstOfThreeThenTheFlushTimer) {
  server.route("/restapi.php", testsupport::HttpReply::ok("<ok>yes</ok>", "text/xml"));
  auto session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  OBRecorder recorder;
  std::vector<std::unique_ptr<OBRequest>> requests;
  auto send = [&] {
    requests.push_back(OBRequest::requestWithSession(session.get(), &recorder));
    requests.back()->call(u"orbis.auth.createToken", {});
  };
  // The requests go out at 0, 0.25, 0.5 and 0.75 seconds, and the clock ends at 1.0. The first
  // three start at once; the fourth is over the limit and stays in the session's queue.
  for (int i = 0; i < 4; ++i) {
    send();
    clock->advance(0.25);
  }
  EXPECT_TRUE(requests[2]->loading());
  EXPECT_FALSE(requests[3]->loading());
  EXPECT_EQ(session->queuedRequestCount(), 1u);
  clock->advance(0.75);  // 1.75 s after the first
  // Advancing the clock does not run anything by itself. The loop gets a pass with no waiting time
  // so that timers which are now due can fire.
  loop.runFor(0);
  EXPECT_FALSE(requests[3]->loading());
  clock->advance(0.25);  // the flush timer: a new burst starts with the held request
  loop.runFor(0);
  EXPECT_EQ(session->queuedRequestCount(), 0u);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "loading"), 4);
  send();  // within the new burst: starts
  send();
  send();  // the fourth of this burst: held again
  EXPECT_EQ(session->queuedRequestCount(), 1u);
  clock->advance(2.0);
  loop.runFor(0);
  EXPECT_EQ(session->queuedRequestCount(), 0u);
  // Seven loads are the four requests of the first round and the three of the second, so nothing
  // that was held back got lost or was sent twice. The replies are real network traffic and need
  // pumping, unlike the timers.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] {
    return std::count(recorder.events.begin(), recorder.events.end(), "load") == 7;
  }));
  EXPECT_EQ(recorder.result, Value(String(u"yes")));
}

TEST_F(OBSessionTest, OrdinaryCallsNeedAConnectedSession) {
  server.route("/restapi.php", testsupport::HttpReply::ok("<ok>yes</ok>", "text/xml"));
  auto session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  OBRecorder recorder;
  auto request = OBRequest::requestWithSession(session.get(), &recorder);
  request->setUserInfo(Value::array({Value(7)}));
  // Without a session the call is refused on the spot: the delegate hears "fail" before call()
  // returns and nothing is queued for later. The user info attached beforehand survives the
  // failure.
  request->call(u"orbis.users.getInfo", {});
  EXPECT_FALSE(request->loading());
  EXPECT_EQ(recorder.events, std::vector<std::string>({"fail"}));
  EXPECT_EQ(session->queuedRequestCount(), 0u);
  EXPECT_EQ(request->userInfo(), Value::array({Value(7)}));

  // Once connected the same call goes out with its session key.
  session->begin(42, u"sk", u"", std::nullopt);
  request->call(u"orbis.users.getInfo", {});
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return recorder.events.back() == "load"; }));
  // One request at the server means that the refused call never went out; the one that arrived is
  // the second, made with the same request object.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("session_key"), std::string::npos);
}

TEST_F(OBSessionTest, RequestsGoOutByteForByte) {
  server.route("/restapi.php", testsupport::HttpReply::ok("<r/>", "text/xml"));
  server.route("/proxy", testsupport::HttpReply::ok("<r/>", "text/xml"));
  auto session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  OBRecorder recorder;
  auto call = OBRequest::requestWithSession(session.get(), &recorder);
  call->call(u"orbis.auth.getSession", Dictionary{{u"auth_token", Value(String(u"t"))}});
  auto plain = OBRequest::requestWithSession(session.get(), &recorder);
  // Despite the method's name, this goes out as a GET with the parameters added to the address.
  // The address already has a query, so they are joined with "&" and not with a second "?".
  plain->post(server.url("/proxy?a=1"), Dictionary{{u"auth_token", Value(String(u"x&y=z é"))},
                                                   {u"n m", Value(String(u"1+1"))}});
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return server.requests().size() == 2; }));
  auto requests = server.requests();
  // The two requests may arrive in either order. Sorting by path puts "/proxy" first and
  // "/restapi.php" second.
  std::sort(requests.begin(), requests.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  const auto& get = requests[0];
  EXPECT_EQ(get.method, "GET");
  // Names and values are escaped, so a value cannot add parameters of its own.
  EXPECT_EQ(get.target, "/proxy?a=1&auth_token=x%26y%3Dz%20%C3%A9&n%20m=1%2B1");
  EXPECT_EQ(get.headers.get("User-Agent"), "OrbisConnect");
  EXPECT_EQ(get.body, "");

  const auto& post = requests[1];
  const std::string b = OBRequest::kStringBoundary;
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/restapi.php");
  EXPECT_EQ(post.headers.get("User-Agent"), "OrbisConnect");
  EXPECT_EQ(post.headers.get("Content-Type"), "multipart/form-data; boundary=" + b);
  // The parameters in the order they were set.
  std::string expected = "--" + b + "\r\n";
  // The signature is computed over the sorted names, but the body keeps the order of setting, so
  // auth_token comes before method and sig, which depends on the others, comes last.
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"auth_token", "t"},
           {"method", "orbis.auth.getSession"},
           {"api_key", "key"},
           {"v", "1.0"},
           {"format", "XML"},
           {"sig", platform::md5Hex("api_key=keyauth_token=tformat=XMLmethod=orbis.auth."
                                    "getSessionv=1.0secret")}})
    expected += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" +
                b + "\r\n";
  // The loop leaves an ordinary delimiter at the end. Dropping its two line break characters and
  // adding "--" plus a new break turns it into the closing one.
  expected.resize(expected.size() - 2);
  expected += "--\r\n";  // the closing delimiter
  EXPECT_EQ(post.body, expected);
}

TEST_F(OBSessionTest, ImagesGoAsJpegPartsAfterTheStrings) {
  auto session = OBSession::sessionForApplication(u"key", u"secret", nullptr);
  auto request = OBRequest::requestWithSession(session.get(), nullptr);
  request->call(u"orbis.auth.createToken", {}, {{u"pic", platform::Image::create(4, 4)}});
  request->cancel();
  // The body is built from the parameters, which remain after cancelling, so it can be inspected
  // without any traffic.
  const platform::Data body = request->generatePostBody();
  const std::string text(body.begin(), body.end());
  const std::string b = OBRequest::kStringBoundary;
  // The part header is followed directly by FF D8, the two bytes that open a JPEG file, which
  // shows that the picture was really encoded and that its data starts right after the blank line.
  const size_t part = text.find(
      "Content-Disposition: form-data; filename=\"photo\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n\xFF\xD8");
  ASSERT_NE(part, std::string::npos);
  EXPECT_GT(part, text.find("name=\"v\""));
  EXPECT_TRUE(text.ends_with("\r\n--" + b + "--\r\n"));
  // The image's parameter name does not appear in the body; the part is labelled by the fixed file
  // name "photo" alone.
  EXPECT_EQ(text.find("name=\"pic\""), std::string::npos);
}

TEST_F(OBSessionTest, XmlRepliesBecomeValuesOrErrors) {
  struct Case {
    const char* name;
    const char* xml;
    Value expected;
  };
  // When a name repeats inside an element the last one wins, so "a" ends as 3. In a list, an entry
  // with only text becomes a one-entry dictionary under its own name, one with children becomes
  // the dictionary of those children, and an empty one becomes null.
  const Case cases[] = {
      {"empty element", "<r/>", Value(platform::kNull)},
      {"text", "<r>hi</r>", Value(String(u"hi"))},
      {"nested", "<r><a>1</a><b><c>2</c></b><a>3</a></r>",
       Value(Dictionary{{u"a", Value(String(u"3"))},
                        {u"b", Value(Dictionary{{u"c", Value(String(u"2"))}})}})},
      {"list", "<r list=\"true\"><u>1</u><u><id>2</id></u><u/></r>",
       Value::array({Value(Dictionary{{u"u", Value(String(u"1"))}}),
                     Value(Dictionary{{u"id", Value(String(u"2"))}}), Value(platform::kNull)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = parseXMLResponse(obBytes(c.xml));
    ASSERT_TRUE(std::holds_alternative<Value>(outcome));
    EXPECT_EQ(std::get<Value>(outcome), c.expected);
  }
  for (const char* broken : {"<r><a></r>", "", "not xml", "<r>&bogus;</r>"})
    EXPECT_TRUE(std::holds_alternative<platform::Error>(parseXMLResponse(obBytes(broken))))
        << broken;

  auto outcome = parseXMLResponse(
      obBytes("<error_response><error_code>102</error_code><error_msg>Session key invalid"
              "</error_msg><request_args list=\"true\"/></error_response>"));
  // Must hold before std::get below, which throws when the outcome is the other alternative.
  ASSERT_TRUE(std::holds_alternative<platform::Error>(outcome));
  const auto& error = std::get<platform::Error>(outcome);
  EXPECT_EQ(error.code(), 102);
  EXPECT_EQ(error.localizedDescription(), u"Session key invalid");
  EXPECT_EQ(error.domain(), platform::fromUtf8(OBSession::apiHost()));
  ASSERT_NE(error.userInfo(), nullptr);
  // The remaining fields of the reply are kept in the error's user info. An empty element marked
  // as a list gives an empty array there, where an unmarked one would give null.
  EXPECT_EQ((*error.userInfo())[platform::Value(String(u"request_args"))],
            platform::Value(platform::Array{}));
}

TEST_F(OBSessionTest, SessionPersistsA64BitUserAndExpiresAtNow) {
  OBObserver observer;
  const double now = platform::Clock::shared().now();
  {
    auto first = OBSession::sessionForApplication(u"key", u"secret", nullptr);
    // 4294967297 is 2^32 + 1, so an id stored in 32 bits would come back as 1. The inner block
    // destroys this session, leaving the second one nothing but the stored defaults to resume
    // from.
    first->begin(4294967297ull, u"sk", u"ss", now + 3600);
  }
  platform::UserDefaults::resetStandardUserDefaults();  // a new run reads the file again
  auto session = OBSession::sessionForApplication(u"key", u"secret", &observer);
  ASSERT_TRUE(session->resume());
  EXPECT_EQ(observer.uid, 4294967297ull);
  EXPECT_EQ(session->uid(), 4294967297ull);
  EXPECT_EQ(session->sessionSecret(), u"ss");
  EXPECT_EQ(session->expirationDate(), now + 3600);

  session->logout();
  EXPECT_EQ(observer.events, (std::vector<std::string>{"login", "willLogout", "didLogout"}));
  EXPECT_FALSE(session->isConnected());
  // Logging out also removes what was stored; otherwise this call would bring the old session
  // back.
  EXPECT_FALSE(session->resume());

  observer.events.clear();
  session->begin(7, u"sk", u"ss", now);
  EXPECT_FALSE(session->resume());  // an expiry equal to now has passed
  // resume() judges the expiry, while isConnected() still says yes for a session that has just
  // been begun with an expired date. That also lets the logout below find something to end.
  EXPECT_TRUE(session->isConnected());
  session->logout();
  observer.events.clear();
  session->logout();  // not connected: no observer hears of it
  EXPECT_TRUE(observer.events.empty());
}

}  // namespace
}  // namespace ombrix
