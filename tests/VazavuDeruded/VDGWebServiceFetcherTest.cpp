/*
 * Drives VDGWebServiceFetcher from plain URL building up to complete fetches against an HTTP
 * server on the loopback. The URL tests need no server: they set a base and bindings and read the
 * request URL back. The fixture's fetch helper configures a fetcher, starts it and turns the run
 * loop until the shared completions counter rises above zero. A test that waits again must
 * therefore set the counter back to 0 first, or the wait ends at once on the old count. Tests that
 * need a request still under way pass wait as false and turn the loop themselves.
 */
#include "tests/support/TestPrelude.h"

#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"

#include <gtest/gtest.h>

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "platform/foundation/RunLoop.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/support/Drain.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackOnlyNetwork.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"

namespace {

using ombrix::VDGWebServiceFetcher;
using platform::Dictionary;
using platform::HttpError;
using platform::String;
using testsupport::HttpReply;

// Builds the URL from the setters alone; nothing is fetched, so the host in the base need not
// exist.
std::string urlOf(const std::optional<Dictionary>& bindings,
                  const char16_t* base = u"http://h.invalid/a") {
  auto fetcher = VDGWebServiceFetcher::create();
  fetcher->setBaseURL(base);
  fetcher->setBindings(bindings);
  return platform::toUtf8(fetcher->requestURL());
}

TEST(VDGWebServiceFetcherUrlTest, EachKeyAndValueIsEncodedApartAndTheBaseAlone) {
  struct Case {
    const char* name;
    std::optional<Dictionary> bindings;
    const char* url;
  };
  // Pairs come out in the order given, so b stays ahead of a, and false is written as 0. Reserved
  // signs inside a value are escaped so that it cannot split into further pairs: x&y=z becomes
  // x%26y%3Dz and stays one value. A row whose first value is empty pins the exact text, with &
  // straight after the question mark.
  const Case cases[] = {
      {"no bindings", std::nullopt, "http://h.invalid/a"},
      {"one pair", Dictionary{{u"a", 1}}, "http://h.invalid/a?a=1"},
      {"an empty value first", Dictionary{{u"b", u""}, {u"a", 1}}, "http://h.invalid/a?&b=&a=1"},
      {"numbers and a flag", Dictionary{{u"n", 25}, {u"f", false}, {u"v", 3.3}},
       "http://h.invalid/a?n=25&f=0&v=3.3"},
      {"space", Dictionary{{u"q", u"a b"}}, "http://h.invalid/a?q=a%20b"},
      {"non-ASCII", Dictionary{{u"q", u"\u00e9"}}, "http://h.invalid/a?q=%C3%A9"},
      {"query punctuation", Dictionary{{u"q", u"x&y=z"}}, "http://h.invalid/a?q=x%26y%3Dz"},
      {"Base64 signs", Dictionary{{u"q", u"+/"}}, "http://h.invalid/a?q=%2B%2F"},
      {"unreserved kept", Dictionary{{u"k~-._", u"Az09-._~"}}, "http://h.invalid/a?k~-._=Az09-._~"},
      {"a key too", Dictionary{{u"a&b", u"1"}}, "http://h.invalid/a?a%26b=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(urlOf(c.bindings), c.url);
  }
  // In the base a space is encoded while the colon and slashes stay as they are. An empty base
  // gives an empty URL even when there are bindings.
  EXPECT_EQ(urlOf(std::nullopt, u"http://h.invalid/a b"), "http://h.invalid/a%20b");
  EXPECT_EQ(urlOf(Dictionary{{u"a", 1}}, u""), "");
}

class VDGWebServiceFetcherTest : public offersdktest::OfferSdkTest {
 protected:
  // Starts a fetch of the path and runs the loop until its completion (or the cap).
  std::shared_ptr<VDGWebServiceFetcher> fetch(const std::string& path,
                                              std::optional<Dictionary> bindings = std::nullopt,
                                              const String* userAgent = nullptr, bool wait = true) {
    auto fetcher = VDGWebServiceFetcher::create();
    fetcher->setBaseURL(platform::fromUtf8(server.url(path)));
    fetcher->setBindings(std::move(bindings));
    // The stall test depends on this number: it moves the clock by 29, then by 2 more, to land on
    // either side of 30.
    fetcher->setRequestTimeout(30);
    // The callback captures the fixture and not the fetcher, so it adds no owner; the cancellation
    // test relies on that when it expects its weak pointers to expire. The fetched flag must
    // already be set when the callback runs.
    auto done = [this](VDGWebServiceFetcher& f) {
      ++completions;
      EXPECT_TRUE(f.hasFetched());
    };
    if (userAgent)
      fetcher->fetchAsynchronouslyWithCompletionInvocation(done, *userAgent);
    else
      fetcher->fetchAsynchronouslyWithCompletionInvocation(done);
    // Starting must not complete within the call itself, whatever the outcome; completion needs
    // the loop to turn.
    EXPECT_FALSE(fetcher->hasFetched());
    if (wait) {
      EXPECT_TRUE(testsupport::pumpUntil(loop, [&] { return completions > 0; }));
    }
    return fetcher;
  }
  // Runs the loop until nothing is under way but the `stillRunning` fetches a test holds.
  void settle(int stillRunning = 0) { ASSERT_TRUE(testsupport::drain(loop, server, stillRunning)); }

  platform::RunLoop& loop = platform::RunLoop::current();
  testsupport::HttpTestServer server;
  // Counts callbacks rather than flagging them, so that a second completion of the same fetch
  // would show as 2.
  int completions = 0;
};

TEST_F(VDGWebServiceFetcherTest, SendsTheGenericParametersAndReadsAnyStatusOnce) {
  server.route("/svc", HttpReply::ok("<ok/>", "text/xml"));
  // The values given to setAppId reach the shadow through the delegate, so the delegate has to be
  // set before loadDataFromDelegate, and both must come before genericParameters is read for the
  // query.
  ombrix::RUVShadow& shadow = ombrix::RUVShadow::sharedInstance();
  ombrix::LocalVazavuDerudedInterface::setAppId(u"app", u"pw", u"1.0");
  ombrix::LocalVazavuDerudedInterface host;
  shadow.setAppDelegate(&host);
  shadow.loadDataFromDelegate();
  auto fetcher = fetch("/svc", shadow.genericParameters());
  // The wait inside fetch stops at the first completion. Draining the loop before the count is
  // read gives a repeated one the chance to show.
  settle();
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(fetcher->hasError());
  EXPECT_EQ(fetcher->responseStatusCode(), 200);
  EXPECT_EQ(platform::toUtf8(fetcher->responseStatusCodeString()), "no error");
  ASSERT_TRUE(fetcher->data());
  EXPECT_EQ(platform::bytesOf(*fetcher->data()), "<ok/>");
  const std::string raw = server.requests().at(0).raw;
  const std::string expected = "GET /svc?DeviceTag=" + platform::toUtf8(offersdktest::kDeviceTag) +
                               "&DeviceType=iPhone&DeviceOSVersion=3.1.3&AppID=app&AppVersion=1.0"
                               "&ConnectLibraryVersion=3.3&ConnectKey=" +
                               platform::toUtf8(shadow.connectKey()) +
                               "&Timestamp=1262304001 HTTP/1.1\r\n";
  // Adding 2 keeps the line ending, so the whole request line is compared, including the order of
  // the parameters and the protocol version.
  EXPECT_EQ(raw.substr(0, raw.find("\r\n") + 2), expected);

  completions = 0;
  server.route("/missing", HttpReply::withStatus(404, "gone away"));
  auto missing = fetch("/missing");
  // A 404 is still an answer: it is reported through the status code, with the body kept, and not
  // as an error. Callers have to check the status themselves.
  EXPECT_FALSE(missing->hasError());
  EXPECT_EQ(missing->responseStatusCode(), 404);
  EXPECT_EQ(platform::toUtf8(missing->responseStatusCodeString()), "not found");
  ASSERT_TRUE(missing->data());
  EXPECT_EQ(platform::bytesOf(*missing->data()), "gone away");

  completions = 0;
  server.route("/empty", HttpReply::ok(""));
  auto empty = fetch("/empty");
  EXPECT_EQ(empty->responseStatusCode(), 200);
  // An empty body leaves data unset rather than set to zero bytes, so data must be tested before
  // it is dereferenced, even after a 200.
  EXPECT_FALSE(empty->data());
}

TEST_F(VDGWebServiceFetcherTest, UserAgentRedirectsAndNoCache) {
  server.route("/from", HttpReply::redirect(302, "/to"));
  server.route("/to", HttpReply::ok("there").header("Cache-Control", "max-age=3600"));
  const String agent = u"OfferAgent/1.0";
  auto first = fetch("/from", std::nullopt, &agent);
  EXPECT_EQ(first->responseStatusCode(), 200);
  EXPECT_EQ(platform::bytesOf(*first->data()), "there");
  // One fetch makes two requests here, /from and then /to, but completes with the final reply
  // alone.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].headers.get("User-Agent"), "OfferAgent/1.0");
  completions = 0;
  fetch("/to");
  EXPECT_EQ(server.requestCount(), 3u);  // a cacheable reply is still fetched again

  // A sixth redirect is one too many.
  for (int i = 0; i < 6; ++i)
    server.route("/r" + std::to_string(i), HttpReply::redirect(302, "/r" + std::to_string(i + 1)));
  completions = 0;
  // The routes lead from /r0 to /r6, and /r6 has no route of its own. Giving up at the sixth
  // redirect must show as the redirect error, not as whatever the server answers for an unknown
  // path.
  auto loopy = fetch("/r0");
  EXPECT_TRUE(loopy->hasError());
  EXPECT_EQ(loopy->error()->code(), static_cast<int32_t>(HttpError::Code::kTooManyRedirects));
}

TEST_F(VDGWebServiceFetcherTest, FailuresCompleteOnceWithAnError) {
  // Lives for the whole test, because the URL in the first row is built from its port.
  testsupport::RefusingPort refusing;
  server.route("/closed", HttpReply::rawBytes(""));
  struct Case {
    const char* name;
    std::string url;
    HttpError::Code code;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/",
       HttpError::Code::kCannotConnect},
      {"closed unanswered", server.url("/closed"), HttpError::Code::kConnectionLost},
      {"empty base URL", "", HttpError::Code::kBadURL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    completions = 0;
    // The fetcher is built by hand because the fixture's helper turns a path into a server URL,
    // while these rows need a foreign port and an empty base.
    auto fetcher = VDGWebServiceFetcher::create();
    fetcher->setBaseURL(platform::fromUtf8(c.url));
    fetcher->fetchAsynchronouslyWithCompletionInvocation(
        [&](VDGWebServiceFetcher&) { ++completions; });
    EXPECT_EQ(completions, 0);  // never before the next turn
    ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return completions > 0; }));
    // Waiting ended at the first completion; draining afterwards is what makes the count of
    // exactly 1 below meaningful.
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(fetcher->hasFetched());
    ASSERT_TRUE(fetcher->hasError());
    EXPECT_EQ(fetcher->error()->code(), static_cast<int32_t>(c.code));
  }
}

TEST_F(VDGWebServiceFetcherTest, AStallPastTheTimeoutFailsOnTheLoopsClock) {
  loop.setClock(clock);
  // Puts the loop's own clock back on every way out, including the early return of a failed
  // ASSERT. The loop is not owned by the test, so a clock left behind would reach later users of
  // it.
  struct RestoreClock {
    platform::RunLoop& loop;
    ~RestoreClock() { loop.setClock(nullptr); }
  } restore{loop};
  server.route("/stall", HttpReply::silence());
  auto fetcher = fetch("/stall", std::nullopt, nullptr, false);
  // The request must have reached the server before time moves, so that what runs out is the wait
  // for a reply.
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return server.requestCount() == 1; }));
  clock->advance(29);
  // One fetch is expected to be still running, at 29 of its 30 seconds, so the drain is told to
  // allow for it.
  settle(1);
  EXPECT_EQ(completions, 0);
  // The total is now 31, past the limit of 30.
  clock->advance(2);
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return completions > 0; }));
  EXPECT_EQ(fetcher->error()->code(), static_cast<int32_t>(HttpError::Code::kTimedOut));
}

// A cancelled fetch never completes and lets go of itself at once; the SDK's end cancels every
// fetch running on the loop.
TEST_F(VDGWebServiceFetcherTest, CancelledFetchesNeverCompleteAndLetGo) {
  server.route("/held", HttpReply::silence());
  // The shared pointer that fetch returns dies at the end of the statement, which leaves the
  // running fetch as the owner. The weak pointer therefore tells whether the fetch has let go.
  const std::weak_ptr<VDGWebServiceFetcher> one = fetch("/held", std::nullopt, nullptr, false);
  const std::weak_ptr<VDGWebServiceFetcher> two = fetch("/held", std::nullopt, nullptr, false);
  const std::weak_ptr<VDGWebServiceFetcher> three = fetch("/held", std::nullopt, nullptr, false);
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return server.requestCount() >= 1; }));
  EXPECT_EQ(VDGWebServiceFetcher::runningCount(), 3);
  ASSERT_FALSE(one.expired());
  // The temporary from lock holds a reference until the end of this statement, so expiry can be
  // checked only on the next one.
  one.lock()->cancel();
  EXPECT_TRUE(one.expired());
  EXPECT_EQ(VDGWebServiceFetcher::runningCount(), 2);
  ombrix::VazavuDeruded::cancelRequests();
  EXPECT_TRUE(two.expired());
  EXPECT_TRUE(three.expired());
  EXPECT_EQ(VDGWebServiceFetcher::runningCount(), 0);
  // Turning the loop after the cancellations gives a stray completion time to arrive before the
  // count is checked.
  settle();
  EXPECT_EQ(completions, 0);

  // A finished fetch has nothing to cancel; the fetcher can fetch again.
  server.route("/svc", HttpReply::ok("<ok/>", "text/xml"));
  auto done = fetch("/svc");
  done->cancel();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(done->hasFetched());
}

TEST_F(VDGWebServiceFetcherTest, AFetchKeepsItselfAliveAndTheSynchronousFormFillsTheSameFields) {
  server.route("/body", HttpReply::ok("abc"));
  std::string seen;
  {
    auto fetcher = VDGWebServiceFetcher::create();
    fetcher->setBaseURL(platform::fromUtf8(server.url("/body")));
    fetcher->fetchAsynchronouslyWithCompletionInvocation(
        [&](VDGWebServiceFetcher& f) { seen = std::string(platform::bytesOf(*f.data())); });
  }  // the caller's reference is gone
  ASSERT_TRUE(testsupport::pumpUntil(loop, [&] { return !seen.empty(); }));
  EXPECT_EQ(seen, "abc");

  auto sync = VDGWebServiceFetcher::create();
  sync->setBaseURL(platform::fromUtf8(server.url("/body")));
  sync->setBindings(Dictionary{{u"x", u"1"}});
  // Results are read straight after the call, without turning the loop in the test.
  sync->fetchSynchronously();
  EXPECT_TRUE(sync->hasFetched());
  EXPECT_EQ(sync->responseStatusCode(), 200);
  EXPECT_EQ(platform::bytesOf(*sync->data()), "abc");
  EXPECT_EQ(server.requests().back().target, "/body?x=1");
}

// The same on a machine whose only interface up is its loopback: a refusing loopback server is
// still a failure to connect, not a missing network.
TEST(VDGWebServiceFetcherLoopbackOnlyTest, FailuresHoldWithNoOtherNetwork) {
  // Runs the named test again in the restricted network. The text must match its suite and test
  // name, so renaming that test means changing it here too.
  const testsupport::LoopbackOnlyRun run = testsupport::runInLoopbackOnlyNetwork(
      "VDGWebServiceFetcherTest.FailuresCompleteOnceWithAnError");
  // A machine that cannot set up such a network skips the test instead of failing it.
  if (run == testsupport::LoopbackOnlyRun::kUnavailable)
    GTEST_SKIP() << "no user and network namespaces here";
  EXPECT_EQ(run, testsupport::LoopbackOnlyRun::kPassed);
}

}  // namespace
