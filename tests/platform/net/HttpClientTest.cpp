/*
 * Drives HttpClient against a local HttpTestServer and checks three things: the order of delegate
 * calls, the requests the server recorded, and the state the task ends in. Most tests set a route,
 * start a request with a Recorder as its delegate, and pump the thread's RunLoop until the
 * recorder has seen "finish" or "fail". Draining the loop afterwards gives a late or repeated
 * callback the chance to show up in the recorded events. The blocking form is tested apart, from a
 * worker thread and through host overrides. The last tests check which hosts need a network and
 * rerun two of the client tests in a loopback-only one.
 */
#include "tests/support/TestPrelude.h"

#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/SourceAllowance.h"
#include "tests/support/Drain.h"
#include "tests/support/Gzip.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackOnlyNetwork.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"

namespace {

using platform::CookieStore;
using platform::HttpClient;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpTask;
using platform::RunLoop;
using testsupport::drain;
using testsupport::HttpReply;
using testsupport::HttpTestServer;
using testsupport::pumpUntil;
using Code = HttpError::Code;

// Records every delegate call as a line, and lets a test step in at each.
struct Recorder : platform::HttpTaskDelegate {
  std::vector<std::string> events;
  std::string body;
  HttpResponse response;
  // Stays empty unless the request fails, so test it before reading the code or message.
  std::optional<HttpError> error;
  // Left unset, redirects are followed. A hook that returns false refuses the hop, and it gets the
  // next request by mutable reference.
  std::function<bool(const HttpResponse&, HttpRequest&)> onRedirect;
  std::function<void(HttpTask&)> onResponse;
  std::function<void(HttpTask&)> onData;

  bool httpTaskWillRedirect(HttpTask&, const HttpResponse& redirect, HttpRequest& next) override {
    // Logs the URL of the coming request, not the raw Location value: a Location of "/b?from=a"
    // shows up as the server's full URL.
    events.push_back("redirect " + std::to_string(redirect.status) + " " + next.url);
    return onRedirect ? onRedirect(redirect, next) : true;
  }
  void httpTaskDidReceiveResponse(HttpTask& task, const HttpResponse& r) override {
    events.push_back("response " + std::to_string(r.status));
    response = r;
    // The hook comes last here and in the data call because it may destroy the task or even the
    // client; nothing may touch `task` after it.
    if (onResponse) onResponse(task);
  }
  void httpTaskDidReceiveData(HttpTask& task, std::span<const uint8_t> bytes) override {
    // Neighbouring data calls fold into one "data" line. How many pieces a body arrives in is not
    // fixed, so a 300,000-byte body and a 5-byte one both leave a single entry that tests can
    // compare exactly.
    if (events.empty() || events.back() != "data") events.push_back("data");
    // Appended before the hook runs, so a test that cancels from onData still finds these bytes in
    // `body`.
    body.append(bytes.begin(), bytes.end());
    if (onData) onData(task);
  }
  void httpTaskDidFinish(HttpTask&) override { events.push_back("finish"); }
  void httpTaskDidFail(HttpTask&, const HttpError& e) override {
    events.push_back("fail");
    error = e;
  }
  bool ended() const {
    // Looks at the last event alone, so a callback arriving after the end would turn this false
    // again.
    return !events.empty() && (events.back() == "finish" || events.back() == "fail");
  }
};

// Members are built in the order declared and destroyed in reverse: the cookie jars are reset
// before the client exists, and the client goes before the server it talks to. Keep that order
// when adding members.
class HttpClientTest : public ::testing::Test {
 protected:
  // A request of the client's own, with the client's cookies.
  HttpRequest get(std::string_view path) const {
    HttpRequest request;
    request.url = server.url(path);
    request.cookieJar = platform::CookieJar::kClient;
    return request;
  }
  // Runs the request to its end (bounded by real time).
  std::unique_ptr<HttpTask> run(HttpRequest request, Recorder& recorder) {
    // The task is handed back so that a test can read its state. Callers that drop the result
    // destroy the task right after its end. The recorder is passed by reference and has to outlive
    // the task.
    auto task = client.start(std::move(request), recorder);
    // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. On a
    // timeout the caller still gets its task and goes on.
    EXPECT_TRUE(pumpUntil(loop, [&] { return recorder.ended(); }));
    return task;
  }
  // Runs the loop until nothing is under way but the `stillRunning` requests a test keeps
  // open: whatever the client would still say has come out by then.
  void settle(int stillRunning = 0) { ASSERT_TRUE(drain(loop, server, stillRunning)); }

  HttpTestServer server;
  // The loop belongs to the thread and not to the fixture, so a change made to it, such as another
  // clock, has to be undone before the test ends.
  RunLoop& loop = RunLoop::current();
  // Both jars start empty.
  std::shared_ptr<CookieStore> cookies = [] {
    // Resetting comes first, so the pointer kept is the one handed out after the reset.
    CookieStore::resetSharedForTesting();
    return CookieStore::shared(platform::CookieJar::kClient);
  }();
  // Held by pointer so that a test can destroy the client at a moment of its choosing, even inside
  // a callback. Once that is done the `client` reference below must not be used.
  std::unique_ptr<HttpClient> clientOwner = std::make_unique<HttpClient>(loop);
  HttpClient& client = *clientOwner;
};

TEST_F(HttpClientTest, DeliversEachKindOfBodyWithOneResponseAndOneFinish) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string body, mimeType, encoding;
  };
  const std::string big(300'000, 'b');
  // The expected type and encoding are lower case and unquoted: `Text/Plain;Charset="ISO-8859-1"`
  // must come out as "text/plain" and "iso-8859-1". The "until close" reply has neither a length
  // nor chunks, so the closing of the connection marks the end of its body.
  const Case cases[] = {
      {"length", HttpReply::ok("hello", "text/html; charset=UTF-8"), "hello", "text/html", "utf-8"},
      {"chunked", HttpReply::chunked({"hel", "lo ", "world"}), "hello world", "", ""},
      {"until close",
       HttpReply::rawBytes(
           "HTTP/1.1 200 OK\r\nContent-Type: Text/Plain;Charset=\"ISO-8859-1\"\r\n\r\nto the end"),
       "to the end", "text/plain", "iso-8859-1"},
      {"empty", HttpReply::withStatus(204), "", "", ""},
      {"error status", HttpReply::withStatus(500, "oops"), "oops", "", ""},
      {"large", HttpReply::ok(big), big, "text/plain", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/x", c.reply);
    Recorder recorder;
    auto task = run(get("/x"), recorder);
    settle();
    // An empty body gives no "data" line: the 204 must read "response 204", "finish". The 500 also
    // ends in "finish", because an HTTP error status is still a complete response and not a
    // failure of the request.
    std::vector<std::string> expected{"response " + std::to_string(c.reply.status)};
    if (!c.body.empty()) expected.push_back("data");
    expected.push_back("finish");
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(recorder.body, c.body);
    EXPECT_EQ(recorder.response.mimeType, c.mimeType);
    EXPECT_EQ(recorder.response.textEncoding, c.encoding);
    EXPECT_EQ(recorder.response.url, server.url("/x"));
    EXPECT_EQ(task->state(), HttpTask::State::kFinished);
  }
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAsGiven) {
  server.route("/post", HttpReply::ok("done").header("X-Answer", "42"));
  HttpRequest request = get("/post?q=1");
  request.method = "PUT";
  request.headers.add("User-Agent", "OrbisConnect");
  request.headers.add("X-Empty", "");
  // The zero byte in the middle shows that the body is sent by length and not as a C string; the
  // comparison below gives its length of 5 for the same reason.
  request.body = platform::Data{'a', '=', '1', 0, 'z'};
  Recorder recorder;
  run(request, recorder);

  ASSERT_EQ(server.requestCount(), 1u);
  const auto sent = server.requests()[0];
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.target, "/post?q=1");
  EXPECT_EQ(sent.headers.get("User-Agent"), "OrbisConnect");
  // An empty value still has to go out as a field. A missing field would yield no value at all,
  // which does not compare equal to "".
  EXPECT_EQ(sent.headers.get("X-Empty"), "");
  // These three fields were not asked for, so the client must not add them by itself.
  EXPECT_FALSE(sent.headers.has("Expect"));
  EXPECT_FALSE(sent.headers.has("Accept"));
  EXPECT_FALSE(sent.headers.has("Accept-Encoding"));
  EXPECT_EQ(sent.body, std::string("a=1\0z", 5));
  // The field was sent as "X-Answer", so the lookup has to ignore case. The length of 4 on the
  // next line is that of "done".
  EXPECT_EQ(recorder.response.headers.get("x-answer"), "42");
  EXPECT_EQ(recorder.response.expectedContentLength, 4);

  // Handles are reused: nothing of one request's method, body or fields reaches the next.
  struct Step {
    std::string method, body, sentMethod;
  };
  // The order matters: a plain GET follows HEAD, POST, DELETE and the GET with a body, so a
  // setting left over from any of them would show in the next request. The GET carrying "b=2" must
  // stay a GET and not turn into a POST because it has a body.
  const Step steps[] = {{"HEAD", "", "HEAD"},  {"GET", "", "GET"},       {"POST", "", "POST"},
                        {"GET", "", "GET"},    {"DELETE", "", "DELETE"}, {"GET", "", "GET"},
                        {"GET", "b=2", "GET"}, {"GET", "", "GET"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method + " " + step.body);
    HttpRequest next = get("/post");
    next.method = step.method;
    next.body.assign(step.body.begin(), step.body.end());
    Recorder each;
    run(next, each);
    EXPECT_EQ(each.events.back(), "finish");
    const auto last = server.requests().back();
    EXPECT_EQ(last.method, step.sentMethod);
    EXPECT_EQ(last.target, "/post");
    EXPECT_EQ(last.body, step.body);
    // The PUT at the top set a User-Agent; it must not turn up in these later requests.
    EXPECT_FALSE(last.headers.has("User-Agent"));
    EXPECT_FALSE(last.headers.has("Accept"));
    // The route answers "done" to the other methods, but a reply to HEAD has no body, and the
    // client must finish without waiting for one.
    EXPECT_EQ(each.body, step.method == "HEAD" ? "" : "done");
  }
}

TEST_F(HttpClientTest, ReportsEachRedirectHopAndFollowsIt) {
  // One relative and one absolute Location, so both ways of forming the next URL are covered.
  server.route("/a", HttpReply::redirect(302, "/b?from=a"));
  server.route("/b", HttpReply::redirect(301, server.url("/c")));
  server.route("/c", HttpReply::ok("at c"));
  Recorder recorder;
  auto task = run(get("/a"), recorder);
  settle();

  EXPECT_EQ(recorder.events, (std::vector<std::string>{"redirect 302 " + server.url("/b?from=a"),
                                                       "redirect 301 " + server.url("/c"),
                                                       "response 200", "data", "finish"}));
  EXPECT_EQ(recorder.body, "at c");
  EXPECT_EQ(recorder.response.url, server.url("/c"));
  // Two hops make three requests. The response carries the final URL, while originalRequest()
  // keeps the one the caller gave.
  EXPECT_EQ(task->redirectCount(), 2);
  EXPECT_EQ(task->originalRequest().url, server.url("/a"));
  ASSERT_EQ(server.requestCount(), 3u);
  EXPECT_EQ(server.requests()[1].target, "/b?from=a");
  EXPECT_EQ(server.connectionsAccepted(), 1u);  // every hop on the kept-alive connection
}

TEST_F(HttpClientTest, RedirectKeepsOrDropsMethodBodyAndCredentialsAsBrowsersDo) {
  HttpTestServer other;  // another origin
  other.route("/to", HttpReply::ok("there"));
  struct Case {
    int status;
    std::string method, location, nextMethod;
    bool bodyKept, authorizationKept;
  };
  // 302 and 303 turn the request into a GET without its body, as does 301 for a POST; 307 and 308
  // repeat method and body. Authorization depends on the origin alone: the last row still sends
  // "x=1" by POST to the other server, but without the credentials.
  const Case cases[] = {
      {302, "POST", "/to", "GET", false, true},
      {303, "POST", "/to", "GET", false, true},
      {303, "PUT", "/to", "GET", false, true},
      {307, "POST", "/to", "POST", true, true},
      {308, "PUT", "/to", "PUT", true, true},
      {301, "POST", other.url("/to"), "GET", false, false},
      {307, "POST", other.url("/to"), "POST", true, false},
  };
  server.route("/to", HttpReply::ok("here"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method + " " + c.location);
    server.route("/from", HttpReply::redirect(c.status, c.location));
    HttpRequest request = get("/from");
    request.method = c.method;
    request.body = platform::Data{'x', '=', '1'};
    request.headers.add("Authorization", "Basic dTpw");
    Recorder recorder;
    run(request, recorder);
    ASSERT_EQ(recorder.events.back(), "finish");
    // A Location starting with "/" stays on the fixture's server; a full URL leads to the other
    // one, so the final request is looked up there.
    HttpTestServer& target = c.location.starts_with("/") ? server : other;
    const auto hop = target.requests().back();
    EXPECT_EQ(hop.path, "/to");
    EXPECT_EQ(hop.method, c.nextMethod);
    EXPECT_EQ(hop.body, c.bodyKept ? "x=1" : "");
    EXPECT_EQ(hop.headers.has("Authorization"), c.authorizationKept);
  }
}

TEST_F(HttpClientTest, RefusedRedirectBecomesTheResponse) {
  server.route("/a", HttpReply::redirect(302, "/b"));
  Recorder recorder;
  recorder.onRedirect = [](const HttpResponse&, HttpRequest&) { return false; };
  run(get("/a"), recorder);
  // After a refusal the 302 is handed over like an ordinary reply, with its own body and Location
  // field, and the task finishes instead of failing. No request for /b goes out.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"redirect 302 " + server.url("/b"),
                                                       "response 302", "data", "finish"}));
  EXPECT_EQ(recorder.body, "moved");
  EXPECT_EQ(recorder.response.headers.get("Location"), "/b");
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, RedirectsEndAtTheLimitAndNeverLeaveHttp) {
  server.route("/loop", HttpReply::redirect(302, "/loop"));
  server.route("/file", HttpReply::redirect(302, "file:///etc/passwd"));
  server.route("/ftp", HttpReply::redirect(302, "ftp://127.0.0.1/x"));
  {
    HttpRequest request = get("/loop");
    request.maxRedirects = 3;
    Recorder recorder;
    run(request, recorder);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, Code::kTooManyRedirects);
    // With a limit of 3 the server sees the first request and three followed hops, which makes 4.
    // The redirect in the fourth reply is one too many and ends the task.
    EXPECT_EQ(server.requestCount(), 4u);
  }
  for (const char* path : {"/file", "/ftp"}) {
    SCOPED_TRACE(path);
    Recorder recorder;
    run(get(path), recorder);
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->code, Code::kBadURL);
    // The redirect reply's own body must not reach the delegate as if it were the answer.
    EXPECT_TRUE(recorder.body.empty());
  }
}

TEST_F(HttpClientTest, CancelOrDestroyMidBodyEndsSilentlyAndClosesTheConnection) {
  const std::string body(100'000, 'x');
  // The head and 1000 body bytes go out, then the server waits.
  const size_t head = HttpReply::ok(body).bytes("GET").size() - body.size();
  server.route("/slow", HttpReply::ok(body).stopAfter(head + 1000));
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "cancel");
    Recorder recorder;
    // Declared outside the hook so that the hook can reset it, and after the recorder so that it
    // is destroyed first.
    std::unique_ptr<HttpTask> task;
    // Both ways end the task from inside its own delegate call, so the client must cope with the
    // task being gone when the call returns.
    recorder.onData = [&](HttpTask& t) {
      if (destroy)
        task.reset();
      else
        t.cancel();
    };
    task = client.start(get("/slow"), recorder);
    // Waiting for ended() would time out here, as a cancelled or destroyed task reports neither
    // "finish" nor "fail".
    ASSERT_TRUE(pumpUntil(loop, [&] { return !recorder.body.empty(); }));
    // The server is still holding back the rest of the body, so the connection closes only if the
    // client drops it.
    EXPECT_TRUE(server.waitForNoOpenConnections());
    settle();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"response 200", "data"}));
    EXPECT_EQ(recorder.body, std::string(1000, 'x'));
    // After the destroy round `task` is null, so the state can be read in the cancel round alone.
    if (!destroy) {
      EXPECT_EQ(task->state(), HttpTask::State::kCancelled);
    }
  }
}

TEST_F(HttpClientTest, DestroyingTheClientFromACallbackEndsEverythingQuietly) {
  server.route("/x", HttpReply::ok("body"));
  server.route("/quiet", HttpReply::silence());
  Recorder quiet;
  auto waiting = client.start(get("/quiet"), quiet);
  // Waits until the server has the quiet request, so that it is truly in progress when the client
  // goes away.
  ASSERT_TRUE(pumpUntil(loop, [&] { return server.requestCount() == 1; }));
  Recorder recorder;
  // Destroys the client while it is delivering a callback. Both tasks outlive it: the one waiting
  // must turn to cancelled without a call to its delegate, and this one must deliver no data or
  // end.
  recorder.onResponse = [&](HttpTask&) { clientOwner.reset(); };
  auto task = client.start(get("/x"), recorder);
  ASSERT_TRUE(pumpUntil(loop, [&] { return !clientOwner; }));
  settle();
  EXPECT_EQ(recorder.events, std::vector<std::string>{"response 200"});
  EXPECT_TRUE(quiet.events.empty());
  EXPECT_EQ(waiting->state(), HttpTask::State::kCancelled);
  EXPECT_TRUE(server.waitForNoOpenConnections());
}

TEST_F(HttpClientTest, TimesOutOnTheLoopsClockWhenTheServerIsSilent) {
  // Time moves only through advance(), so limits of a minute are tested without waiting for them.
  auto clock = std::make_shared<platform::ManualClock>();
  loop.setClock(clock);
  // A destructor puts the loop's own clock back even when a failed ASSERT leaves the test early;
  // otherwise later tests on this thread would run on a clock that stands still.
  struct RestoreClock {
    RunLoop& loop;
    ~RestoreClock() { loop.setClock(nullptr); }
  } restore{loop};
  server.route("/silent", HttpReply::silence());
  server.route("/hop", HttpReply::redirect(302, "/silent"));
  struct Case {
    const char* name;
    const char* path;
    double timeout;
    bool failsAfter60;
  };
  // A timeout of 0 means no limit at all, not an immediate failure.
  const Case cases[] = {
      {"silent", "/silent", 60, true},
      {"silent after a redirect", "/hop", 60, true},
      {"no limit", "/silent", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = get(c.path);
    request.timeout = c.timeout;
    Recorder recorder;
    // Requests of earlier rounds stay recorded. Without this count, the last "/silent" of the
    // previous round would satisfy the wait below at once.
    const size_t before = server.requestCount();
    auto task = client.start(request, recorder);
    ASSERT_TRUE(pumpUntil(loop, [&] {
      return server.requestCount() > before && server.requests().back().path == "/silent";
    }));
    // 59.5 s is just short of the limit. One more second makes 60.5 and must end the request,
    // while the unlimited one has to survive another 100,000 s.
    clock->advance(59.5);
    settle(1);
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "fail"), 0);
    clock->advance(c.failsAfter60 ? 1 : 100'000);
    settle(c.failsAfter60 ? 0 : 1);
    // The bool stands for the expected count: true is one "fail", false is none.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "fail"), c.failsAfter60);
    if (c.failsAfter60) {
      ASSERT_TRUE(recorder.error);
      EXPECT_EQ(recorder.error->code, Code::kTimedOut);
      EXPECT_TRUE(server.waitForNoOpenConnections());
    }
  }

  // Limits of tasks running together are each kept, whichever started first.
  HttpRequest longer = get("/silent"), shorter = get("/silent");
  longer.timeout = 60;
  shorter.timeout = 5;
  Recorder waitsLonger, waitsShorter;
  const size_t before = server.requestCount();
  auto first = client.start(longer, waitsLonger);
  auto second = client.start(shorter, waitsShorter);
  ASSERT_TRUE(pumpUntil(loop, [&] { return server.requestCount() == before + 2; }));
  // Reaching the limit is enough: the 5 s task fails at exactly 5 s. The other one is still silent
  // at 5 + 54.5 = 59.5 s and fails at 60 s, though it started first.
  clock->advance(5);
  settle(1);
  EXPECT_EQ(waitsShorter.events, std::vector<std::string>{"fail"});
  EXPECT_TRUE(waitsLonger.events.empty());
  clock->advance(54.5);
  settle(1);
  EXPECT_TRUE(waitsLonger.events.empty());
  clock->advance(0.5);
  settle();
  EXPECT_EQ(waitsLonger.events, std::vector<std::string>{"fail"});
}

TEST_F(HttpClientTest, BadRepliesAndRequestsFailCleanlyOnce) {
  // A port that refuses connections, held for the whole test so that the "refused" case has a
  // stable target.
  testsupport::RefusingPort refusing;
  struct Case {
    const char* name;
    HttpReply reply;
    Code code;
    size_t maxBodyBytes = HttpRequest::kDefaultMaxBodyBytes;
    // Empty means that the request goes to "/bad" on the test server. The cases that set a URL
    // never get that far, so their reply is a mere placeholder.
    std::string url = "";
  };
  const std::string big(200'000, 'x');
  // "zz" is no hexadecimal chunk size. The early close delivers 1000 bytes of a reply that
  // promised more, and the over-the-cap body is 200,000 bytes against a limit of 65,536.
  const Case cases[] = {
      {"bad status line", HttpReply::rawBytes("HTPT/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"),
       Code::kBadServerResponse},
      {"status not a number", HttpReply::rawBytes("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\nhi"),
       Code::kBadServerResponse},
      {"garbage", HttpReply::rawBytes(std::string("\0\xff\x10garbage\r\n\r\n", 13)),
       Code::kBadServerResponse},
      {"bad chunk",
       HttpReply::rawBytes(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n"),
       Code::kBadServerResponse},
      {"over the cap", HttpReply::ok(big), Code::kBodyTooLarge, 65'536},
      {"early close", HttpReply::ok(big).closeAfter(1000), Code::kConnectionLost},
      {"closed at once", HttpReply::rawBytes(""), Code::kConnectionLost},
      {"refused", HttpReply::ok(""), Code::kCannotConnect, HttpRequest::kDefaultMaxBodyBytes,
       "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x"},
      {"not http", HttpReply::ok(""), Code::kBadURL, HttpRequest::kDefaultMaxBodyBytes,
       "ftp://127.0.0.1/x"},
      {"relative", HttpReply::ok(""), Code::kBadURL, HttpRequest::kDefaultMaxBodyBytes, "/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/bad", c.reply);
    HttpRequest request = get("/bad");
    if (!c.url.empty()) request.url = c.url;
    request.maxBodyBytes = c.maxBodyBytes;
    Recorder recorder;
    auto task = client.start(request, recorder);
    EXPECT_TRUE(recorder.events.empty());  // never inside start()
    ASSERT_TRUE(pumpUntil(loop, [&] { return recorder.ended(); }));
    settle();
    // One "fail", and it is the last event: even a request that already delivered a response and
    // some data must not report its end twice.
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "fail"), 1);
    EXPECT_EQ(recorder.events.back(), "fail");
    EXPECT_EQ(recorder.error->code, c.code) << recorder.error->message;
    EXPECT_FALSE(recorder.error->message.empty());
    // Data received before the failure may have been delivered, but not more than the cap allows.
    EXPECT_LE(recorder.body.size(), c.maxBodyBytes);
    EXPECT_EQ(task->state(), HttpTask::State::kFailed);
  }
  {
    SCOPED_TRACE("header with a line break");
    HttpRequest request = get("/bad");
    // Sent as it stands, the line break would end this field and begin a second Host line, so the
    // request has to be turned down with kBadRequest.
    request.headers.add("X-Smuggle", "a\r\nHost: elsewhere");
    Recorder recorder;
    run(request, recorder);
    EXPECT_EQ(recorder.error->code, Code::kBadRequest);
  }
}

TEST_F(HttpClientTest, GzipIsAskedForWhenWantedAndDecodedWithinTheCap) {
  const std::string text = "a page that compresses well " + std::string(5000, 'z');
  // Like a real server: compressed only for a client that asks.
  server.route("/gz", [&](const testsupport::RecordedRequest& request) {
    return request.headers.get("Accept-Encoding") == "gzip"
               ? HttpReply::ok(testsupport::gzip(text)).header("Content-Encoding", "gzip")
               : HttpReply::ok(text);
  });
  // Twenty million zero bytes compress to a tiny fraction of that, far below the 1 MiB cap set
  // later. The limit can therefore trip only if it counts decoded bytes and not those on the wire.
  server.route("/bomb", HttpReply::ok(testsupport::gzip(std::string(20'000'000, '\0')))
                            .header("Content-Encoding", "gzip"));

  HttpRequest request = get("/gz");
  for (bool acceptGzip : {true, false}) {
    SCOPED_TRACE(acceptGzip);
    request.acceptGzip = acceptGzip;
    Recorder recorder;
    run(request, recorder);
    EXPECT_EQ(recorder.events.back(), "finish");
    // The delegate sees the same plain text in both rounds, so decoding is invisible to it.
    EXPECT_EQ(recorder.body, text);
    EXPECT_EQ(server.requests().back().headers.has("Accept-Encoding"), acceptGzip);
  }

  request = get("/bomb");
  request.acceptGzip = true;
  request.maxBodyBytes = 1 << 20;
  Recorder bomb;
  run(request, bomb);
  ASSERT_TRUE(bomb.error);
  EXPECT_EQ(bomb.error->code, Code::kBodyTooLarge);
  EXPECT_LE(bomb.body.size(), size_t{1} << 20);
}

TEST_F(HttpClientTest, CookiesAreStoredSentPerRequestAndDeletedByHost) {
  server.route("/login", HttpReply::redirect(302, "/home")
                             .header("Set-Cookie", "session=abc; Path=/; HttpOnly")
                             .header("Set-Cookie", "pref=dark"));
  server.route("/home", HttpReply::ok("home"));
  server.route("/other", HttpReply::ok("other").header("Set-Cookie", "tracker=1"));
  // Gives the Cookie field of the latest request, with "(none)" to tell a missing field from an
  // empty one.
  auto cookieSent = [&] {
    const auto last = server.requests().back();
    auto value = last.headers.get("Cookie");
    return value ? std::string(*value) : std::string("(none)");
  };

  Recorder login;
  run(get("/login"), login);
  EXPECT_EQ(cookieSent(), "session=abc; pref=dark");  // set by the redirect, sent on the next hop
  EXPECT_EQ(cookies->cookies().size(), 2u);

  HttpRequest without = get("/other");
  // Without a jar, cookies are neither sent nor stored, although the host matches those already
  // held.
  without.cookieJar = platform::CookieJar::kNone;
  Recorder other;
  run(without, other);
  EXPECT_EQ(cookieSent(), "(none)");
  EXPECT_EQ(cookies->cookies().size(), 2u);  // its Set-Cookie was not taken

  // An SDK's requests to the same host carry and take the SDKs' cookies only, kept as the
  // request's source's and held of its memory until they go.
  const std::shared_ptr<CookieStore> sdkJar = CookieStore::shared(platform::CookieJar::kSdk);
  const auto sdkSource = std::make_shared<platform::SourceAllowance>("cookie test sdk");
  HttpRequest sdk = get("/other");
  sdk.cookieJar = platform::CookieJar::kSdk;
  sdk.source = sdkSource;
  // The first request finds the SDK jar empty and receives the tracker cookie; the second sends it
  // back. The client's session cookies appear in neither.
  for (const char* sent : {"(none)", "tracker=1"}) {
    Recorder sdkRecorder;
    run(sdk, sdkRecorder);
    EXPECT_EQ(cookieSent(), sent);
  }
  EXPECT_EQ(sdkJar->cookieHeader(*platform::HttpUrl::parse(server.url("/"))), "tracker=1");
  EXPECT_EQ(cookies->cookies().size(), 2u);
  // Stored cookies count against the source that brought them, and deleting them has to give back
  // the full amount.
  EXPECT_GT(sdkSource->memoryHeld(), 0u);
  sdkJar->deleteAll();
  EXPECT_EQ(sdkSource->memoryHeld(), 0u);

  HttpRequest own = get("/home");
  own.headers.add("Cookie", "mine=1");
  Recorder merged;
  run(own, merged);
  // The caller's own cookie comes first and the jar's follow, joined into one Cookie field instead
  // of two.
  EXPECT_EQ(cookieSent(), "mine=1; session=abc; pref=dark");
  EXPECT_EQ(server.requests().back().headers.getAll("Cookie").size(), 1u);

  cookies->deleteCookiesForHost("127.0.0.1");
  Recorder after;
  run(get("/home"), after);
  EXPECT_EQ(cookieSent(), "(none)");
}

TEST_F(HttpClientTest, SynchronousFormRunsFromAWorkerThreadWithoutAnyOtherLoop) {
  server.route("/a", HttpReply::redirect(302, "/b"));
  server.route("/b", HttpReply::ok("from b").header("Set-Cookie", "k=v"));
  testsupport::RefusingPort refusing;

  // Written by the worker and read here only after join(), which is what makes sharing them
  // without a lock correct.
  platform::HttpResult good, refused;
  std::thread worker([&] {
    HttpRequest request = get("/a");
    // A static call, so the fixture's client and its loop take no part in it.
    good = HttpClient::sendSynchronous(request);
    request.url = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/";
    refused = HttpClient::sendSynchronous(request);
  });
  worker.join();  // this thread runs no loop meanwhile

  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.response.status, 200);
  EXPECT_EQ(good.response.url, server.url("/b"));
  EXPECT_EQ(std::string(good.body.begin(), good.body.end()), "from b");
  // The cookie reached the shared client jar even though the request ran on another thread without
  // the fixture's client.
  EXPECT_EQ(cookies->cookies().size(), 1u);

  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error->code, Code::kCannotConnect);
  // No reply ever came, so the status keeps its zero.
  EXPECT_EQ(refused.response.status, 0);
  EXPECT_EQ(refused.error->toError().domain(), HttpError::kDomain);
}

// A host override sends a name's connections to the test server while the request keeps the
// name (its Host field, and the redirects between names).
TEST(HttpHostOverrideTest, NamesConnectToAnotherAddressAndKeepTheirHostField) {
  testsupport::HttpTestServer server;
  server.route("/a", testsupport::HttpReply::redirect(302, "http://second.invalid/b"));
  server.route("/b", testsupport::HttpReply::ok("done"));
  // Names under .invalid are reserved and do not resolve, so the requests can succeed only through
  // the overrides.
  HttpClient::setHostOverride("first.invalid", "127.0.0.1", server.port());
  HttpClient::setHostOverride("second.invalid", "127.0.0.1", server.port());
  HttpRequest request;
  request.url = "http://first.invalid/a";
  const platform::HttpResult result = HttpClient::sendSynchronous(request);
  // Overrides are set through static calls and outlast this test, so they are cleared before the
  // first ASSERT, which could return early.
  HttpClient::clearHostOverrides();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(std::string(platform::bytesOf(result.body)), "done");
  ASSERT_EQ(server.requestCount(), 2u);
  EXPECT_EQ(server.requests()[0].headers.get("Host").value_or(""), "first.invalid");
  EXPECT_EQ(server.requests()[1].headers.get("Host").value_or(""), "second.invalid");
}

// Reaching this machine or its link takes no network: while none is up, a failure to reach
// such a host keeps its own kind instead of the device's not-connected one.
TEST(HttpClientLoopbackOnlyTest, LocalHostsNeedNoNetwork) {
  struct Case {
    const char* host;
    bool needsNetwork;
  } cases[] = {
      {"127.0.0.1", false},  {"127.8.9.10", false},       {"localhost", false},
      {"LocalHost", false},  {"a.localhost", false},      {"169.254.3.4", false},
      {"[::1]", false},      {"[fe80::1]", false},        {"[::ffff:127.0.0.1]", false},
      {"10.0.0.1", true},    {"128.0.0.1", true},         {"169.255.0.1", true},
      {"example.com", true}, {"localhost.example", true}, {"[2001:db8::1]", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpError::needsNetwork(c.host), c.needsNetwork) << c.host;
}

// The client's loopback tests hold on a machine whose only interface up is its loopback.
TEST(HttpClientLoopbackOnlyTest, LoopbackTestsPassWithNoOtherNetwork) {
  // The tests are picked by name, joined with a colon as in a gtest filter. Renaming either one
  // means changing it here too.
  const testsupport::LoopbackOnlyRun run = testsupport::runInLoopbackOnlyNetwork(
      "HttpClientTest.BadRepliesAndRequestsFailCleanlyOnce:"
      "HttpClientTest.SynchronousFormRunsFromAWorkerThreadWithoutAnyOtherLoop");
  // Some systems do not let a process set up such namespaces; that is a reason to skip and not a
  // failure of the client.
  if (run == testsupport::LoopbackOnlyRun::kUnavailable)
    GTEST_SKIP() << "no user and network namespaces here";
  EXPECT_EQ(run, testsupport::LoopbackOnlyRun::kPassed);
}

}  // namespace
