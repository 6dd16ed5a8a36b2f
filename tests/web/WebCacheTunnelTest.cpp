// Fetches tunnelled through the server connection (command 400), on a manual clock.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/web/WebCacheTestSupport.h"

namespace webtest {
namespace {

using platform::Value;

// Requests here are made with connection type 1, which sends them through the client instead of
// over HTTP. The test plays the server: it reads the packets in client_.sent() and hands replies
// straight to handleServerResponse, so no pumping is needed for an answer to arrive.
class WebCacheTunnelTest : public WebCacheFixture {
 protected:
  void SetUp() override {
    // Set before the base fixture builds the cache, so that no part of it starts out on real time.
    platform::Clock::setShared(clock_);
    WebCacheFixture::SetUp();
    client_.setSessionKey(u"sid");
  }
  // The shared clock outlives the fixture object, so it is taken out again to keep later tests off
  // this one.
  void TearDown() override { platform::Clock::setShared(nullptr); }

  // The packet expected for one fetch: command, address, and null in third place.
  static Value ask(const char16_t* url) {
    return Value::array({Value(400), Value(url), Value(platform::kNull)});
  }
  // The server's answer: command, the address that was asked for, a redirect address or null, the
  // status, and the body. It carries no request number, so the address is what ties it to a
  // running fetch.
  static Value reply(const char16_t* url, Value redirect, int status, Value body) {
    return Value::array({Value(400), Value(url), redirect, Value(status), body});
  }

  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<Requester> requester_ = std::make_shared<Requester>();
};

TEST_F(WebCacheTunnelTest, SendsRequestsAndMatchesReplies) {
  // Three requests for two slots: a and b go out in queue order, and c stays queued until a slot
  // is free.
  cache_->appendURLRequests({request("http://h/a", requester_, 1),
                             request("http://h/b", requester_, 1),
                             request("http://h/c", requester_, 1)});
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_EQ(client_.sent(), (platform::Array{ask(u"http://h/a"), ask(u"http://h/b")}));
  EXPECT_EQ(cache_->tcpConnectionCount(), 2u);

  // An answer for an address nobody asked for must use up no slot and reach no requester; the
  // count of two outcomes below would show it.
  cache_->handleServerResponse(reply(u"http://h/zzz", Value(platform::kNull), 200,
                                     Value(platform::dataFromBytes("x"))));  // no such fetch
  // b is answered before a, so the outcomes follow the order of the replies and not that of the
  // requests.
  cache_->handleServerResponse(
      reply(u"http://h/b", Value(u"http://h/b2"), 200, Value(platform::dataFromBytes("bee"))));
  cache_->handleServerResponse(
      reply(u"http://h/a", Value(platform::kNull), 404, Value(platform::kNull)));
  ASSERT_EQ(requester_->outcomes.size(), 2u);
  EXPECT_TRUE(requester_->outcomes[0].finished);
  EXPECT_EQ(requester_->outcomes[0].body, "bee");
  EXPECT_EQ(requester_->outcomes[0].redirect, "http://h/b2");
  EXPECT_FALSE(requester_->outcomes[1].finished);
  // The third starts from the head of the queue once a slot is free.
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_EQ(client_.sent().back(), ask(u"http://h/c"));
}

TEST_F(WebCacheTunnelTest, MalformedRepliesAreLoggedOrIgnored) {
  cache_->appendURLRequest(request("http://h/a", requester_, 1));
  cache_->startNewCacheConnectionIfPossible();
  // None of these may settle the running fetch. The nearest misses are the one with the right
  // address under command 401, and the one with command 400 and an address that is not being
  // fetched.
  const Value bad[] = {
      Value(),
      Value(400),
      Value::array({}),
      Value::array({Value(400)}),
      Value::array({Value(400), Value(7)}),
      Value::array({Value(401), Value(u"http://h/a")}),
      Value::array({Value(400), Value(u"http://h/zzz"), Value(3), Value(u"x")}),
  };
  for (const Value& packet : bad) cache_->handleServerResponse(packet);
  EXPECT_TRUE(requester_->outcomes.empty());
  // Status 200 without byte data is a failure, not a crash.
  cache_->handleServerResponse(
      Value::array({Value(400), Value(u"http://h/a"), Value(5), Value(200), Value(u"text")}));
  ASSERT_EQ(requester_->outcomes.size(), 1u);
  EXPECT_FALSE(requester_->outcomes[0].finished);
}

// The limit is exclusive: at exactly 60 seconds the fetch is still running, at 61 it has failed
// and its slot is free. The clock alone changes nothing; the scheduler pass after it finds the
// expired fetch.
TEST_F(WebCacheTunnelTest, UnansweredFetchFailsWith408AfterSixtySeconds) {
  cache_->appendURLRequest(request("http://h/a", requester_, 1));
  cache_->startNewCacheConnectionIfPossible();
  clock_->advance(60);
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_TRUE(requester_->outcomes.empty());
  clock_->advance(1);
  cache_->startNewCacheConnectionIfPossible();
  ASSERT_EQ(requester_->outcomes.size(), 1u);
  EXPECT_FALSE(requester_->outcomes[0].finished);
  EXPECT_EQ(cache_->tcpConnectionCount(), 0u);
}

TEST_F(WebCacheTunnelTest, ReconnectionSendsRunningFetchesAgainAndRestartsTheirClock) {
  cache_->appendURLRequest(request("http://h/a", requester_, 1));
  cache_->startNewCacheConnectionIfPossible();
  clock_->advance(50);
  client_.loseConnection();
  // Forgets the first sending, so the comparison after the reconnection sees only what was sent
  // again.
  client_.clearSent();
  client_.resumeConnection();
  EXPECT_EQ(client_.sent(), (platform::Array{ask(u"http://h/a")}));
  // Now 100 seconds after the first sending but 50 after the second. The fetch survives the
  // scheduler pass only because its time is counted from the second one.
  clock_->advance(50);
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_TRUE(requester_->outcomes.empty());
  cache_->handleServerResponse(
      reply(u"http://h/a", Value(platform::kNull), 200, Value(platform::dataFromBytes("late"))));
  ASSERT_EQ(requester_->outcomes.size(), 1u);
  EXPECT_EQ(requester_->outcomes[0].body, "late");
}

// The form request is refused when the scheduler takes it up: nothing is sent, a line is logged,
// the requester is told of a failure, and the request leaves the queue, so it cannot block those
// behind it.
TEST_F(WebCacheTunnelTest, FormRequestCannotBeTunnelledAndItsRequesterHearsSo) {
  testsupport::ConsoleCapture console;
  platform::HttpRequest http;
  http.method = "POST";
  http.url = "http://h/form";
  auto form = std::make_shared<ombrix::OmbrixFormRequest>(url("http://h/form"), http);
  form->setConnectionType(1);
  form->setDelegate(requester_);
  cache_->appendURLRequest(form);
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_TRUE(client_.sent().empty());
  EXPECT_TRUE(console.contains("tcp connection doesn't support form request"));
  ASSERT_EQ(requester_->outcomes.size(), 1u);
  EXPECT_FALSE(requester_->outcomes[0].finished);
  EXPECT_TRUE(cache_->queuedRequests().empty());
}

TEST_F(WebCacheTunnelTest, FetchedBodyIsStoredInTheNamedPageDatabase) {
  client_.setWebHost(u"h");
  databases_->openDatabase(u"news", 5);
  // Another host's answer never reaches a page database, whatever its address asks.
  const char16_t* kForeignUrl =
      u"http://h:81/feed?__db_cache=%7B%22name%22%3A%22news%22%2C%22scope%22%3A5%2C%22key%22%3A%22"
      u"evil%22%2C%22life%22%3A60%7D";
  cache_->appendURLRequest(request(platform::toUtf8(kForeignUrl), requester_, 1));
  cache_->startNewCacheConnectionIfPossible();
  cache_->handleServerResponse(
      reply(kForeignUrl, Value(platform::kNull), 200, Value(platform::dataFromBytes("planted"))));
  EXPECT_EQ(databases_->findDatabase(u"news", 5)->countForTable(u"kv"), 0);

  // The __db_cache parameter is percent-encoded JSON that names the database, its scope, the key
  // to store under and the life in seconds; here news, 5, top and 60. A further parameter follows
  // it, which must not disturb the parsing.
  const char16_t* kUrl =
      u"http://h/feed?__db_cache=%7B%22name%22%3A%22news%22%2C%22scope%22%3A5%2C%22key%22%3A%22"
      u"top%22%2C%22life%22%3A60%7D&x=1";
  const char16_t* kRedirectUrl =
      u"http://h/r?__db_cache=%7B%22name%22%3A%22news%22%2C%22scope%22%3A5%2C%22key%22%3A%22"
      u"gone%22%2C%22life%22%3A60%7D";
  const char16_t* kLifeUrl =
      u"http://h/l?__db_cache=%7B%22name%22%3A%22news%22%2C%22scope%22%3A5%2C%22key%22%3A%22"
      u"long%22%2C%22life%22%3A1%7D";
  for (const char16_t* u : {kUrl, kRedirectUrl, kLifeUrl})
    cache_->appendURLRequest(request(platform::toUtf8(u), requester_, 1));
  // Fills the two slots with the first two addresses. The third can start only after both replies
  // below, in the scheduler pass that follows them.
  cache_->startNewCacheConnectionIfPossible();
  cache_->startNewCacheConnectionIfPossible();
  cache_->handleServerResponse(
      reply(kUrl, Value(platform::kNull), 200, Value(platform::dataFromBytes("[1,2]"))));
  cache_->handleServerResponse(reply(kRedirectUrl, Value(platform::kNull), 200,
                                     Value(platform::dataFromBytes("{\"__redirect__\":1}"))));
  cache_->startNewCacheConnectionIfPossible();
  // The body's own __life__ of 100 wins over the life of 1 in the address, as the check after 61
  // seconds shows.
  cache_->handleServerResponse(reply(kLifeUrl, Value(platform::kNull), 200,
                                     Value(platform::dataFromBytes("{\"__life__\":100}"))));
  auto db = databases_->findDatabase(u"news", 5);
  EXPECT_EQ(db->newKV(u"top"), platform::String(u"[1,2]"));
  EXPECT_EQ(db->newKV(u"gone"), std::nullopt);  // saved with no value and life 0
  // Saved in the pages' helper: the file has them once it has answered.
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::current(),
                                     [&] { return databases_->pagesSql().waiting() == 0; }));
  // Counts rows, not readable values: top, long, and also gone, which was stored without a value.
  EXPECT_EQ(db->countForTable(u"kv"), 3);
  // One second past the life of top, which is 60, and well inside the 100 of long.
  clock_->advance(61);
  EXPECT_EQ(db->newKV(u"top"), std::nullopt);
  EXPECT_EQ(db->newKV(u"long"), platform::String(u"{\"__life__\":100}"));
}

}  // namespace
}  // namespace webtest
