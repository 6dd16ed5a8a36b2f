// The platform web view over the scriptable host: the order of delegate calls for string and
// request loads, navigations the page makes (links resolved as the engine resolves them,
// forms, script), refusals and cancellation, script answers and window script objects.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "platform/net/Reachability.h"
#include "platform/ui/ScriptedWebHost.h"
#include "platform/ui/WebView.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using platform::ScriptedWebHost;
using platform::String;
using platform::URL;
using platform::Value;
using platform::WebRequest;
using platform::WebView;
using platform::WebViewNavigationType;

// Records each call as one line; refuses navigations to addresses listed in `refuse`.
class RecordingWebDelegate : public platform::WebViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, WebRequest& request,
                                                       WebViewNavigationType type) override {
    const String url = request.url.absoluteString();
    calls.push_back(u"should " + url + u" " +
                    platform::fromAscii(std::to_string(static_cast<int>(type))));
    lastRequest = request;
    for (const String& r : refuse) {
      if (r == url) return false;
    }
    return true;
  }
  void webViewDidStartLoad(WebView&) override { calls.push_back(u"start"); }
  void webViewDidFinishLoad(WebView&) override { calls.push_back(u"finish"); }
  void webViewDidFailLoadWithError(WebView&, const std::optional<platform::Error>& error) override {
    calls.push_back(u"fail");
    lastError = error;
  }

  std::vector<String> calls;
  std::vector<String> refuse;
  WebRequest lastRequest;
  std::optional<platform::Error> lastError;
};

class EchoScriptObject : public platform::ScriptObject {
 public:
  Value invokeScriptMethod(platform::StringView name, std::span<const Value> arguments) override {
    if (name != u"echo_") return {};
    return arguments.empty() ? Value() : arguments[0];
  }
  Value scriptProperty(platform::StringView name) override {
    return name == u"version" ? Value(139) : Value();
  }
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedWebHost::resetForTesting();
    view = std::make_shared<WebView>(platform::Rect(0, 0, 320, 416));
    view->setDelegate(&delegate);
    host = ScriptedWebHost::of(*view);
    ASSERT_NE(host, nullptr);
  }
  void TearDown() override { ScriptedWebHost::resetForTesting(); }

  testsupport::UiTestEnvironment env;
  RecordingWebDelegate delegate;
  std::shared_ptr<WebView> view;
  ScriptedWebHost* host = nullptr;
};

TEST_F(WebViewTest, StringLoadAsksFinishesAndResolvesLinksAgainstTheEnginesAddress) {
  ASSERT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(view->subviews()[0].get(), &view->scrollView());

  view->loadHTMLString(u"<title>Home</title><a href='x.html'>", std::nullopt);
  EXPECT_TRUE(delegate.calls.empty());  // an engine reports on later turns
  env.runUntilIdle();
  EXPECT_EQ(delegate.calls, (std::vector<String>{u"should about:blank 5", u"start", u"finish"}));
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"document.title"), u"Home");

  // A relative link of a page without a base goes to the engine's own address.
  delegate.calls.clear();
  delegate.refuse = {};
  ASSERT_TRUE(host->pageURL());
  const String pageAddress = host->pageURL()->absoluteString();
  EXPECT_EQ(pageAddress.rfind(u"applewebdata://", 0), 0u);
  delegate.refuse.push_back(pageAddress + u"img/x.html");
  EXPECT_FALSE(host->clickLink(u"img/x.html"));
  EXPECT_EQ(delegate.calls, (std::vector<String>{u"should " + pageAddress + u"img/x.html 0"}));

  // With a base URL, links resolve against it.
  view->loadHTMLString(u"<p>", URL::parse(u"http://127.0.0.1:1/dir/page"));
  env.runUntilIdle();
  delegate.calls.clear();
  delegate.refuse = {u"http://127.0.0.1:1/dir/next?a=1"};
  EXPECT_FALSE(host->clickLink(u"next?a=1"));
  EXPECT_EQ(delegate.calls.back(), u"should http://127.0.0.1:1/dir/next?a=1 0");
  EXPECT_FALSE(host->navigateByScript(u"/dir/next?a=1"));
  EXPECT_EQ(delegate.calls.back(), u"should http://127.0.0.1:1/dir/next?a=1 5");

  EXPECT_EQ(host->loadedTexts(),
            (std::vector<String>{u"<title>Home</title><a href='x.html'>", u"<p>"}));
}

TEST_F(WebViewTest, RefusedStoppedAndSupersededLoadsReportNothingMore) {
  delegate.refuse = {u"about:blank"};
  view->loadHTMLString(u"a", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(delegate.calls, (std::vector<String>{u"should about:blank 5"}));
  EXPECT_EQ(host->pageText(), u"");

  delegate.calls.clear();
  delegate.refuse.clear();
  view->loadHTMLString(u"old", std::nullopt);
  view->loadHTMLString(u"new", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(delegate.calls, (std::vector<String>{u"should about:blank 5", u"start", u"finish"}));
  EXPECT_EQ(host->pageText(), u"new");

  delegate.calls.clear();
  view->loadHTMLString(u"stopped", std::nullopt);
  view->stopLoading();
  env.runUntilIdle();
  EXPECT_TRUE(delegate.calls.empty());
  EXPECT_EQ(host->pageText(), u"new");
  EXPECT_FALSE(view->isLoading());
}

TEST_F(WebViewTest, RequestsAndFormsLoadThroughHttp) {
  testsupport::HttpTestServer server;
  server.route("/page", testsupport::HttpReply::ok("<title>Fetched</title>", "text/html"));
  server.route("/post", testsupport::HttpReply::ok("posted", "text/html"));

  view->loadRequest(WebRequest(*URL::parse(platform::fromUtf8(server.url("/page")))));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.calls.size() >= 3; }));
  EXPECT_EQ(delegate.calls[1], u"start");
  EXPECT_EQ(delegate.calls[2], u"finish");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"document.title"), u"Fetched");
  EXPECT_EQ(view->request()->url.absoluteString(), platform::fromUtf8(server.url("/page")));

  delegate.calls.clear();
  const std::string form = "a=1&b=2";
  ASSERT_TRUE(host->submitForm(u"post", "POST", platform::Data(form.begin(), form.end())));
  EXPECT_EQ(delegate.lastRequest.method, "POST");
  EXPECT_EQ(delegate.calls[0], u"should " + platform::fromUtf8(server.url("/post")) + u" 1");
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.calls.size() >= 3; }));
  EXPECT_EQ(delegate.calls[2], u"finish");
  EXPECT_EQ(host->pageText(), u"posted");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].method, "POST");
  EXPECT_EQ(server.requests()[1].body, form);

  // A fetch that cannot connect, and an address no engine loads, fail.
  delegate.calls.clear();
  const uint16_t closedPort = [] {
    testsupport::HttpTestServer gone;
    return gone.port();
  }();
  view->loadRequest(WebRequest(
      *URL::parse(platform::fromAscii("http://127.0.0.1:" + std::to_string(closedPort) + "/"))));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.calls.size() >= 3; }));
  EXPECT_EQ(delegate.calls[2], u"fail");
  EXPECT_TRUE(delegate.lastError.has_value());
  delegate.calls.clear();
  view->loadRequest(WebRequest(*URL::parse(u"ftp://127.0.0.1/")));
  env.runUntilIdle();
  EXPECT_EQ(delegate.calls.back(), u"fail");
}

// The delegate sees the engine's user agent on every request (the scripted host's is set by
// tests), unless the request names its own; the page is fetched with what the delegate saw.
TEST_F(WebViewTest, RequestsCarryTheEnginesUserAgentUnlessTheyNameTheirOwn) {
  testsupport::HttpTestServer server;
  server.route("/page", testsupport::HttpReply::ok("<p>", "text/html"));
  const auto page = *URL::parse(platform::fromUtf8(server.url("/page")));
  view->loadHTMLString(u"<p>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(delegate.lastRequest.headers.get("User-Agent"), ScriptedWebHost::kDefaultUserAgent);

  ScriptedWebHost::setUserAgent("Probe/2");
  view->loadRequest(WebRequest(page));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() >= 1; }));
  EXPECT_EQ(delegate.lastRequest.headers.get("User-Agent"), "Probe/2");
  EXPECT_EQ(server.requests()[0].headers.get("User-Agent"), "Probe/2");

  WebRequest own(page);
  own.headers.set("User-Agent", "Own/1");
  view->loadRequest(own);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() >= 2; }));
  EXPECT_EQ(server.requests()[1].headers.get("User-Agent"), "Own/1");
}

// A load that ignores every cache asks the server to revalidate; one whose answer does not
// begin within its time-out fails as timed out.
TEST_F(WebViewTest, ARequestCarriesItsCachePolicyAndTimesOut) {
  testsupport::HttpTestServer server;
  server.route("/slow", testsupport::HttpReply::silence());
  view->loadRequest(WebRequest(*URL::parse(platform::fromUtf8(server.url("/slow"))),
                               WebRequest::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData,
                               600));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() >= 1; }));
  EXPECT_EQ(server.requests()[0].headers.get("Cache-Control"), "no-cache");
  EXPECT_EQ(server.requests()[0].headers.get("Pragma"), "no-cache");
  env.advance(599);
  EXPECT_TRUE(view->isLoading());
  env.advance(2);
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return !view->isLoading(); }));
  EXPECT_EQ(delegate.calls.back(), u"fail");
  ASSERT_TRUE(delegate.lastError);
  EXPECT_EQ(platform::HttpError::urlErrorCode(*delegate.lastError), -1001);
  // The platform's failures carry the kind of failure as their reason, a text of its own.
  ASSERT_TRUE(delegate.lastError->localizedFailureReason());
  EXPECT_EQ(*delegate.lastError->localizedFailureReason(), u"The request timed out.");
  EXPECT_NE(*delegate.lastError->localizedFailureReason(),
            delegate.lastError->localizedDescription());

  // The default sends no cache fields.
  view->loadRequest(WebRequest(*URL::parse(platform::fromUtf8(server.url("/slow")))));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return server.requestCount() >= 2; }));
  EXPECT_FALSE(server.requests()[1].headers.has("Cache-Control"));
}

// With the switch on, the telephone numbers of a page become call links.
TEST_F(WebViewTest, PhoneNumbersBecomeCallLinksOnlyWhenAsked) {
  struct Case {
    const char16_t* text;
    std::vector<String> links;
  };
  const Case cases[] = {
      {u"Call 555-123-4567 now", {u"tel:5551234567"}},
      {u"+1 (800) 555.0199 or 020 7946 0958", {u"tel:+18005550199", u"tel:02079460958"}},
      {u"too short 12-34-56, too long 1234567890123456", {}},
      {u"no numbers at all", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebView::phoneNumberLinks(c.text), c.links) << platform::toUtf8(c.text);

  view->loadHTMLString(u"<p>Call 555-123-4567</p>", std::nullopt);
  env.runUntilIdle();
  EXPECT_TRUE(host->phoneLinks().empty());  // off by default
  view->setDetectsPhoneNumbers(true);
  view->loadHTMLString(u"<p>Call 555-123-4567</p>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(host->phoneLinks(), std::vector<String>{u"tel:5551234567"});
}

// A page that cannot be fetched while no network is reachable fails as not connected: -1009,
// "no Internet connection"; with a network, the same refusal is a failed connection (-1004).
// A page of this machine needs no network and keeps its own failure. (0.0.0.0 is refused on
// this machine too, but as the unspecified address it stands for any network.)
TEST_F(WebViewTest, ALoadWithoutANetworkFailsAsNotConnected) {
  testsupport::RefusingPort refusing;
  const struct {
    const char* host;
    bool reachable;
    int32_t code;
  } cases[] = {{"0.0.0.0", false, -1009}, {"0.0.0.0", true, -1004}, {"127.0.0.1", false, -1004}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.reachable ? " reachable" : ""));
    platform::setReachabilityQuery([&c](const String&) -> std::optional<uint32_t> {
      return c.reachable ? platform::kReachabilityFlagsReachable : 0u;
    });
    delegate.lastError.reset();
    view->loadRequest(WebRequest(*URL::parse(platform::fromAscii(
        "http://" + std::string(c.host) + ":" + std::to_string(refusing.port()) + "/"))));
    ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.lastError.has_value(); }));
    EXPECT_EQ(platform::HttpError::urlErrorCode(*delegate.lastError), c.code);
    if (c.code == -1009) {
      EXPECT_EQ(delegate.lastError->localizedDescription(), u"no Internet connection");
    }
  }
  platform::setReachabilityQuery({});
}

TEST_F(WebViewTest, TheHostFailsTheLoadUnderWayWithTheDescriptionGiven) {
  testsupport::HttpTestServer server;
  server.route("/slow", testsupport::HttpReply::silence());
  EXPECT_FALSE(host->failLoadUnderWay(u"no Internet connection"));  // nothing loading
  view->loadRequest(WebRequest(*URL::parse(platform::fromUtf8(server.url("/slow")))));
  ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.calls.size() >= 2; }));
  ASSERT_TRUE(host->failLoadUnderWay(u"no Internet connection"));
  EXPECT_EQ(delegate.calls.back(), u"fail");
  ASSERT_TRUE(delegate.lastError);
  EXPECT_EQ(delegate.lastError->localizedDescription(), u"no Internet connection");
  EXPECT_FALSE(delegate.lastError->localizedFailureReason());  // one text: no reason again
  EXPECT_FALSE(view->isLoading());
  env.runUntilIdle();
  EXPECT_EQ(delegate.calls.size(), 3u);  // nothing more of that load
}

TEST_F(WebViewTest, BackAndForwardWalkTheCommittedPages) {
  EXPECT_FALSE(view->canGoBack());
  view->goBack();  // nothing to go to
  env.runUntilIdle();
  EXPECT_TRUE(delegate.calls.empty());

  testsupport::HttpTestServer server;
  auto page = [&](const char* path) {
    server.route(path, testsupport::HttpReply::ok(path, "text/html"));
    return *URL::parse(platform::fromUtf8(server.url(path)));
  };
  auto load = [&](std::function<void()> step) {
    delegate.calls.clear();
    step();
    ASSERT_TRUE(testsupport::pumpUntil(env.loop(), [&] { return delegate.calls.size() >= 3; }));
  };
  for (const char* path : {"/a", "/b"}) load([&] { view->loadRequest(WebRequest(page(path))); });
  ASSERT_TRUE(view->canGoBack());
  EXPECT_FALSE(view->canGoForward());
  load([&] { view->goBack(); });
  EXPECT_EQ(delegate.calls[0], u"should " + page("/a").absoluteString() + u" 2");
  EXPECT_EQ(host->pageText(), u"/a");
  EXPECT_FALSE(view->canGoBack());
  EXPECT_TRUE(view->canGoForward());

  // A new page drops the pages after the one shown.
  load([&] { view->loadRequest(WebRequest(page("/c"))); });
  EXPECT_FALSE(view->canGoForward());
  EXPECT_TRUE(view->canGoBack());
}

TEST_F(WebViewTest, EvaluationsAreRecordedAndAnsweredFromTheTables) {
  ScriptedWebHost::setPageAnswers(u"marker-page", {{u"navJson", u"{\"title\":\"T\"}"}});
  view->loadHTMLString(u"<div>marker-page</div>", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"navJson"), u"{\"title\":\"T\"}");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"undefinedThing"), u"");
  host->setAnswer(u"x", u"1");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"x"), u"1");
  host->setEvaluationHook([](const String& s) -> std::optional<String> {
    if (s == u"x") return u"hooked";
    return std::nullopt;
  });
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"x"), u"hooked");
  EXPECT_EQ(host->evaluatedScripts(),
            (std::vector<String>{u"navJson", u"undefinedThing", u"x", u"x"}));

  // Another page forgets this page's answers.
  host->setEvaluationHook(nullptr);
  view->loadHTMLString(u"other", std::nullopt);
  env.runUntilIdle();
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"x"), u"");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(u"navJson"), u"");
}

TEST_F(WebViewTest, WindowScriptObjectsAreReachedByName) {
  EXPECT_TRUE(host->callScriptObject(u"Ombrix", u"echo_", {Value(7)}).isAbsent());
  view->setWindowScriptObject(u"Ombrix", std::make_shared<EchoScriptObject>());
  EXPECT_EQ(host->callScriptObject(u"Ombrix", u"echo_", {Value(7)}), Value(7));
  EXPECT_TRUE(host->callScriptObject(u"Ombrix", u"other").isAbsent());
  EXPECT_EQ(host->scriptObjectProperty(u"Ombrix", u"version"), Value(139));
  view->removeWindowScriptObject(u"Ombrix");
  EXPECT_TRUE(host->callScriptObject(u"Ombrix", u"echo_", {Value(7)}).isAbsent());
}

// An object that answers later keeps its responder: the page's call is answered once, with
// what it is given; a responder dropped, or replaced by another, answers undefined; one moved
// answers through its new holder only.
TEST_F(WebViewTest, ACallAnsweredLaterIsAnsweredOnceWhateverBecomesOfItsResponder) {
  struct Deferrer : platform::ScriptObject {
    std::vector<platform::ScriptResponder> held;
    Value invokeScriptMethod(platform::StringView, std::span<const Value>) override {
      return Value(-1);
    }
    void answerScriptMethod(platform::StringView, std::span<const Value>,
                            platform::ScriptResponder responder) override {
      held.push_back(std::move(responder));
    }
  };
  const auto deferrer = std::make_shared<Deferrer>();
  view->setWindowScriptObject(u"d", deferrer);
  std::vector<std::optional<Value>> answers(4);
  for (size_t i = 0; i < answers.size(); ++i)
    host->callScriptObjectLater(u"d", u"ask", {}, [&answers, i](Value value) {
      EXPECT_FALSE(answers[i]) << "answered twice: call " << i;
      answers[i] = std::move(value);
    });
  ASSERT_EQ(deferrer->held.size(), 4u);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), std::nullopt), 4);

  deferrer->held[0].answer(Value(7));
  deferrer->held[0].answer(Value(8));  // a second answer sends nothing
  platform::ScriptResponder moved = std::move(deferrer->held[1]);
  deferrer->held[1] = std::move(deferrer->held[2]);  // the moved-from one is replaced quietly
  EXPECT_FALSE(answers[1]);
  EXPECT_FALSE(answers[2]);
  moved = std::move(deferrer->held[3]);  // replacing call 1's responder answers it
  ASSERT_TRUE(answers[1]);
  EXPECT_TRUE(answers[1]->isAbsent());
  deferrer->held.clear();  // call 2's, unanswered
  ASSERT_TRUE(answers[2]);
  EXPECT_TRUE(answers[2]->isAbsent());
  moved.answer(Value(u"x"));
  EXPECT_EQ(answers[0], Value(7));
  EXPECT_EQ(answers[3], Value(u"x"));

  // An object that answers at once (the default) is answered inline.
  view->setWindowScriptObject(u"e", std::make_shared<EchoScriptObject>());
  std::optional<Value> echoed;
  host->callScriptObjectLater(u"e", u"echo_", {Value(5)}, [&](Value v) { echoed = v; });
  EXPECT_EQ(echoed, Value(5));
}

}  // namespace
