// Fetches over HTTP against the loopback server: redirects, failures, gzip, the session
// header, caching and the two slots.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "core/DataCategories.h"
#include "core/Utilities.h"
#include "tests/support/Drain.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/web/WebCacheTestSupport.h"

namespace webtest {
namespace {

using testsupport::HttpReply;

class WebCacheHttpTest : public WebCacheFixture {
 protected:
  testsupport::HttpTestServer server_;
};

TEST_F(WebCacheHttpTest, RedirectNotFoundAndGzip) {
  server_.route("/a", HttpReply::redirect(302, "/b"));
  server_.route("/b", HttpReply::ok("final body"));
  const auto zipped = ombrix::newGZipDeflate(platform::dataFromBytes("unzipped text"));
  server_.route(
      "/z",
      HttpReply::ok(std::string(platform::bytesOf(*zipped))).header("Content-Encoding", "gzip"));
  auto requester = std::make_shared<Requester>();
  client_.setSessionKey(u"sid");
  cache_->appendURLRequests({request(server_.url("/a"), requester),
                             request(server_.url("/missing"), requester, 0, true),
                             request(server_.url("/z"), requester)});
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 3; }));
  std::sort(requester->outcomes.begin(), requester->outcomes.end(),
            [](const Outcome& a, const Outcome& b) { return a.url < b.url; });
  EXPECT_TRUE(requester->outcomes[0].finished);
  EXPECT_EQ(requester->outcomes[0].body, "final body");
  EXPECT_EQ(requester->outcomes[0].redirect, server_.url("/b"));
  EXPECT_FALSE(requester->outcomes[1].finished);  // 404
  EXPECT_EQ(cachedText(server_.url("/missing")), "<missing>");
  EXPECT_TRUE(requester->outcomes[2].finished);
  EXPECT_EQ(requester->outcomes[2].body, "unzipped text");
  EXPECT_EQ(cache_->httpConnectionCount(), 0u);
}

// The cap on a body holds for what it inflates to: a small compressed answer that inflates
// past it fails the fetch, and the requester gets none of what had arrived.
TEST_F(WebCacheHttpTest, ACompressedBodyIsCappedAfterInflation) {
  const auto bomb = ombrix::newGZipDeflate(
      platform::Data(platform::HttpRequest::kDefaultMaxBodyBytes + 1, uint8_t{0}));
  ASSERT_TRUE(bomb);
  ASSERT_LT(bomb->size(), size_t{1} << 20);
  server_.route(
      "/bomb",
      HttpReply::ok(std::string(platform::bytesOf(*bomb))).header("Content-Encoding", "gzip"));
  auto requester = std::make_shared<Requester>();
  client_.setSessionKey(u"sid");
  cache_->appendURLRequests({request(server_.url("/bomb"), requester)});
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 1; }));
  EXPECT_FALSE(requester->outcomes[0].finished);
  EXPECT_TRUE(requester->outcomes[0].body.empty());
}

TEST_F(WebCacheHttpTest, SessionKeyGoesOnlyToTheWebHost) {
  // The web host is the loopback server; another port on loopback is a foreign host.
  client_.setWebHost(platform::fromUtf8("127.0.0.1:" + std::to_string(server_.port())));
  client_.setSessionKey(u"secret");
  testsupport::HttpTestServer foreign;
  server_.route("/own", HttpReply::ok("o"));
  server_.route("/away", HttpReply::redirect(302, foreign.url("/landed")));
  foreign.route("/other", HttpReply::ok("f"));
  foreign.route("/landed", HttpReply::ok("l"));
  foreign.route("/post", HttpReply::ok("p"));
  auto requester = std::make_shared<Requester>();
  auto own = request(server_.url("/own"), requester);
  own->setRequireSid(false);
  // A page's form posted to another host, with the header the page put on it.
  platform::HttpRequest form;
  form.method = "POST";
  form.url = foreign.url("/post");
  form.headers.set("ombrix-sid", "secret");
  auto post = std::make_shared<ombrix::OmbrixFormRequest>(url(form.url), form);
  post->setDelegate(requester);
  cache_->appendURLRequests({own, request(foreign.url("/other"), requester),
                             request(server_.url("/away"), requester), post});
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 4; }));
  ASSERT_EQ(server_.requests().size(), 2u);
  for (const auto& sent : server_.requests())
    EXPECT_EQ(sent.headers.get("ombrix-sid"), "secret") << sent.target;
  ASSERT_EQ(foreign.requests().size(), 3u);
  for (const auto& sent : foreign.requests())
    EXPECT_FALSE(sent.headers.has("ombrix-sid")) << sent.target;
  EXPECT_NE(server_.requests()[0].headers.get("Accept-Encoding")->find("gzip"), std::string::npos);
}

TEST(WebPrefixTest, OnlyTheWebHostsOwnAddressesAreUnderIt) {
  const std::pair<const char*, bool> cases[] = {
      {"http://web.example:8080/iphone/a", true},
      {"http://WEB.example:8080/", true},
      {"http://web.example:8080", false},  // no path: not under "/"
      {"https://web.example:8080/a", false},
      {"http://web.example/a", false},
      {"http://web.example:8081/a", false},
      {"http://web.example:8080@evil.example/a", false},
      {"http://web.example.evil.example:8080/a", false},
      {"ombrix://slideno?http://web.example:8080/", false},
  };
  for (const auto& [text, under] : cases)
    EXPECT_EQ(ombrix::isUnderWebPrefix(*platform::URL::parse(platform::fromUtf8(text)),
                                       u"http://web.example:8080/"),
              under)
        << text;
  EXPECT_FALSE(ombrix::isUnderWebPrefix(*platform::URL::parse(u"http://a/"), u""));
  EXPECT_TRUE(ombrix::isUnderWebPrefix(*platform::URL::parse(u"http://a/x"), u"http://a/"));
}

TEST_F(WebCacheHttpTest, RequestsNeedingTheSessionKeyWaitForIt) {
  server_.route("/x", HttpReply::ok("x"));
  auto requester = std::make_shared<Requester>();
  auto waiting = request(server_.url("/x?wait"), requester);
  auto free = request(server_.url("/x?free"), requester);
  free->setRequireSid(false);
  cache_->appendURLRequests({waiting, free});
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 1; }));
  EXPECT_EQ(requester->outcomes[0].url, server_.url("/x?free"));
  EXPECT_EQ(cache_->queuedRequests().size(), 1u);
  client_.setSessionKey(u"now");
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 2; }));
}

TEST_F(WebCacheHttpTest, CacheableBodiesAreStoredAndLaterAnsweredWithoutASlot) {
  client_.setSessionKey(u"sid");
  server_.route("/r", HttpReply::ok("resource"));
  server_.route("/slow", HttpReply::silence());
  auto requester = std::make_shared<Requester>();
  cache_->appendURLRequest(request(server_.url("/r"), requester, 0, true));
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 1; }));
  EXPECT_EQ(cachedText(server_.url("/r")), "resource");
  EXPECT_EQ(cache_->fileSize(platform::fromUtf8(server_.url("/r"))), 8);
  // Between two silent fetches the cached one is answered at once and takes no slot.
  auto slow1 = request(server_.url("/slow?1"), requester);
  cache_->appendURLRequests({slow1, request(server_.url("/r"), requester, 0, true),
                             request(server_.url("/slow?2"), requester)});
  cache_->startNewCacheConnectionIfPossible();
  EXPECT_EQ(cache_->httpConnectionCount(), 2u);
  EXPECT_TRUE(cache_->queuedRequests().empty());
  ASSERT_EQ(requester->outcomes.size(), 2u);
  EXPECT_EQ(requester->outcomes[1].body, "resource");
  // Removing a running fetch cancels it; its requester hears nothing more.
  EXPECT_TRUE(cache_->existInQueue(url(server_.url("/slow?1"))));
  cache_->removeURLRequest(slow1);
  EXPECT_EQ(cache_->httpConnectionCount(), 1u);
  EXPECT_FALSE(cache_->existInQueue(url(server_.url("/slow?1"))));
  // Quiet with /slow?2 still held open by the server.
  ASSERT_TRUE(testsupport::drain(platform::RunLoop::current(), server_, 1));
  EXPECT_EQ(requester->outcomes.size(), 2u);
}

// The web host is the loopback server: a resource an own page names is fetched once, then
// found in the cache by the page's next rewriting and by a later request alike, under the one
// name every lookup uses.
TEST_F(WebCacheHttpTest, OwnResourcesAreFetchedOnceAndThenServedFromTheCache) {
  client_.setWebHost(platform::fromUtf8("127.0.0.1:" + std::to_string(server_.port())));
  client_.setSessionKey(u"sid");
  server_.route("/iphone/demo.js", HttpReply::ok("demo()"));
  const platform::URL page = url(server_.url("/iphone/p.html"));
  const platform::String html = u"<script src=\"ombrix_cache_file://demo.js\"></script>";
  const platform::String first = cache_->newLocalReferenceHtmlContent(html, page, true, nullptr);
  EXPECT_EQ(first, u"<script src=\"" + platform::fromUtf8(server_.url("/iphone/demo.js")) +
                       u"\"></script>");
  const std::string address = server_.url("/iphone/demo.js");
  ASSERT_TRUE(pumpUntil([&] { return cachedText(address) == "demo()"; }));
  cache_->waitForStoredFiles();

  const platform::String second = cache_->newLocalReferenceHtmlContent(html, page, true, nullptr);
  EXPECT_EQ(second, u"<script src=\"ombrix-local://web-cache/" +
                        cache_->newCacheFilename(platform::fromUtf8(address)) + u"\"></script>");
  auto requester = std::make_shared<Requester>();
  cache_->appendURLRequest(request(address, requester, 0, true));
  cache_->startNewCacheConnectionIfPossible();
  ASSERT_EQ(requester->outcomes.size(), 1u);
  EXPECT_EQ(requester->outcomes[0].body, "demo()");
  EXPECT_TRUE(cache_->queuedRequests().empty());
  EXPECT_EQ(server_.requests().size(), 1u);
  // The file is the one named by what follows the web prefix.
  EXPECT_EQ(cache_->newCacheFilename(platform::fromUtf8(address)),
            ombrix::newMD5String(u"iphone/demo.js"));
}

TEST_F(WebCacheHttpTest, RequesterGoneBeforeTheEndIsNotTold) {
  client_.setSessionKey(u"sid");
  server_.route("/r", HttpReply::ok("resource"));
  auto requester = std::make_shared<Requester>();
  std::weak_ptr<Requester> weak = requester;
  cache_->appendURLRequest(request(server_.url("/r"), requester, 0, true));
  requester.reset();
  ASSERT_TRUE(
      pumpUntil([&] { return cache_->existInCache(platform::fromUtf8(server_.url("/r"))); }));
  EXPECT_TRUE(weak.expired());
}

TEST_F(WebCacheHttpTest, MainThreadRequestersAreToldOnTheMainLoop) {
  client_.setSessionKey(u"sid");
  server_.route("/m", HttpReply::ok("m"));
  auto requester = std::make_shared<Requester>(Requester::kDidFinishInMainThread |
                                               Requester::kDidFailInMainThread);
  cache_->appendURLRequest(request(server_.url("/m"), requester));
  ASSERT_TRUE(pumpUntil([&] { return requester->outcomes.size() == 1; }));
  EXPECT_EQ(requester->outcomes[0].body, "m");
}

// With a network thread of its own: a finished fetch lets go of its HTTP task there, though
// its main-thread delivery holds the connection longer, and the thread's end cancels the
// running fetches, puts them back at the front of the queue and takes the HTTP client along.
TEST_F(WebCacheHttpTest, TheNetworkThreadKeepsItsHttpPartsToItself) {
  client_.setSessionKey(u"sid");
  server_.route("/slow", HttpReply::silence());
  server_.route("/m", HttpReply::ok("m"));
  auto slow = std::make_shared<Requester>();
  auto onMain = std::make_shared<Requester>(Requester::kDidFinishInMainThread |
                                            Requester::kDidFailInMainThread);
  cache_->appendURLRequest(request(server_.url("/slow"), slow));
  cache_->appendURLRequest(request(server_.url("/m"), onMain));
  platform::RunLoop& mainLoop = platform::RunLoop::current();
  {
    platform::Thread network("network");
    const auto cache = cache_;
    const auto scheduler = network.runLoop().addTimer(
        0, [cache] { cache->startNewCacheConnectionIfPossible(); }, 0.01);
    ASSERT_TRUE(testsupport::pumpUntil(mainLoop, [&] { return onMain->outcomes.size() == 1; }));
    EXPECT_EQ(onMain->outcomes[0].body, "m");
    ASSERT_TRUE(server_.waitForRequests(2));
    network.runLoop().cancelTimer(scheduler);
    std::atomic<bool> ended{false};
    network.runLoop().post([&] {
      cache->networkThreadWillEnd();
      ended = true;
    });
    ASSERT_TRUE(testsupport::pumpUntil(mainLoop, [&] { return ended.load(); }));
  }
  EXPECT_EQ(cache_->httpConnectionCount(), 0u);
  ASSERT_EQ(cache_->queuedRequests().size(), 1u);
  EXPECT_EQ(platform::toUtf8(cache_->queuedRequests()[0]->url().absoluteString()),
            server_.url("/slow"));
  EXPECT_TRUE(slow->outcomes.empty());
}

TEST_F(WebCacheHttpTest, StylesheetIsCompletedOnceItsResourcesArrive) {
  client_.setSessionKey(u"sid");
  server_.route("/css/site.css",
                HttpReply::ok("a{background:url(\"../img/a.png\")} b{x:url(\"b.png\")}"));
  server_.route("/img/a.png", HttpReply::ok("A"));
  server_.route("/css/b.png", HttpReply::ok("B"));
  const std::string css = server_.url("/css/site.css");
  cache_->addCSSCacheRequest(url(css));
  cache_->addCSSCacheRequest(url(css));  // already queued
  EXPECT_EQ(cache_->queuedRequests().size(), 1u);
  ASSERT_TRUE(pumpUntil([&] {
    return cachedText(server_.url("/img/a.png")) == "A" &&
           cachedText(server_.url("/css/b.png")) == "B" && cachedText(css) != "<missing>";
  }));
  const std::string final = cachedText(css);
  EXPECT_EQ(final, "a{background:url(\"" + server_.url("/img/a.png") + "\")} b{x:url(\"" +
                       server_.url("/css/b.png") + "\")}");
  auto work = *cache_->cacheFilePath(platform::fromUtf8(css)) + u".work";
  EXPECT_TRUE(platform::fileExists(platform::pathFromString(work)));
  EXPECT_EQ(cache_->cacheCSSPath(platform::fromUtf8(css)),
            cache_->cacheFilePath(platform::fromUtf8(css)));
}

}  // namespace
}  // namespace webtest
