// The page web view: the client suffix, the request data, where a page's text comes from
// (page store, page cache, tunnelled fetch), what is loaded, and the lifecycle scripts.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include "tests/support/HttpTestServer.h"
#include "tests/web/WebViewLayerSupport.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebUIHelper.h"

namespace {

using ombrix::OmbrixWebView;
using platform::String;
using platform::URL;
using platform::Value;

URL webViewTestUrl(const char16_t* text) {
  return *URL::parse(text);
}

TEST(OmbrixWebViewAddressTest, ClientSuffix) {
  const struct {
    const char16_t* given;
    const char16_t* want;
  } cases[] = {
      {u"http://h/iphone/a.html", u"http://h/iphone/a.html?__m=iphone&__v=139"},
      {u"http://h/iphone/a.html?x=1", u"http://h/iphone/a.html?x=1&__m=iphone&__v=139"},
      {u"http://h/a?__m=android&__v=1", u"http://h/a?__m=android&__v=1"},
      {u"http://h/a#top", u"http://h/a?__m=iphone&__v=139#top"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OmbrixWebView::newModifiedURL(webViewTestUrl(c.given)).absoluteString(), c.want)
        << platform::toUtf8(c.given);
  }
}

TEST(OmbrixWebViewAddressTest, RequestJson) {
  const struct {
    const char16_t* url;
    const char16_t* want;  // null: no JSON
  } cases[] = {
      {u"http://h/iphone/a.html",
       u"{\"__page__\":\"/iphone/a.html\",\"__current__\":\"/iphone/a.html\"}"},
      {u"http://h/p?a=1&b=x%20y&c&=v&d=%E4%BD%A0",
       u"{\"__page__\":\"/p\",\"__current__\":\"/p?a=1&b=x%20y&c&=v&d=%E4%BD%A0\",\"a\":\"1\","
       u"\"b\":\"x y\",\"c\":\"\",\"\":\"v\",\"d\":\"\u4f60\"}"},
      {u"http://h/p?a=1%23sec",
       u"{\"__page__\":\"/p\",\"__current__\":\"/"
       u"p?a=1%23sec\",\"a\":\"1\",\"__anchor__\":\"sec\"}"},
      {u"http://h/p?a=%ZZ%C3#top",
       u"{\"__page__\":\"/p\",\"__current__\":\"/"
       u"p?a=%ZZ%C3\",\"a\":\"%ZZ%C3\",\"__anchor__\":\"top\"}"},
      {u"http://h", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<String> json = OmbrixWebView::requestJsonForURL(webViewTestUrl(c.url));
    if (c.want == nullptr) {
      EXPECT_FALSE(json) << platform::toUtf8(c.url);
    } else {
      ASSERT_TRUE(json) << platform::toUtf8(c.url);
      EXPECT_EQ(ombrix::OmbrixWidget::newJsonObject(*json),
                ombrix::OmbrixWidget::newJsonObject(c.want))
          << platform::toUtf8(*json);
      EXPECT_EQ(*json, String(c.want));
    }
  }
}

class OmbrixWebViewTest : public webtest::WebViewLayerFixture {
 protected:
  void SetUp() override {
    WebViewLayerFixture::SetUp();
    client_.setWebHost(u"h");  // the pages' host is the network's
    view = std::make_shared<OmbrixWebView>(platform::Rect(0, 0, 320, 416));
    controller.configWebView(*view);
  }
  std::vector<String> loaded() { return host(*view).loadedTexts(); }

  webtest::FakePageController controller;
  std::shared_ptr<OmbrixWebView> view;
};

TEST_F(OmbrixWebViewTest, PagesComeFromTheStoreTheCacheOrATunnelledFetch) {
  const String page = u"<img src=\"ombrix_cache_bundle://img/logo.png\">home";
  ASSERT_TRUE(pages_->pageDb()->savePage(u"static_home", page, 0, 1));
  ASSERT_TRUE(cache_->addHtmlCache(u"http://h/iphone/c.html?ombrix_html_cache=1",
                                   platform::dataFromBytes("cached")));

  // The page store: no fetch, the text rewritten to the bundled resource, the address suffixed.
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/static_home?tab=1"));
  EXPECT_TRUE(cache_->queuedRequests().empty());
  ASSERT_EQ(loaded().size(), 1u);
  EXPECT_EQ(loaded()[0], u"<img src=\"ombrix-local://web-bundle/img/logo.png\">home");
  EXPECT_TRUE(view->loadFromString());
  EXPECT_EQ(view->ombrixURL()->absoluteString(),
            u"http://h/iphone/static_home?tab=1&__m=iphone&__v=139");
  EXPECT_EQ(*view->ombrixScript()->requestJson(),
            u"{\"__page__\":\"/iphone/static_home\",\"__current__\":\"/iphone/"
            u"static_home?tab=1\",\"tab\":\"1\"}");
  env.runUntilIdle();
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"start", "finish"}));

  // The page cache, read under the address as given; no request data.
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/c.html?ombrix_html_cache=1"));
  EXPECT_EQ(loaded().back(), u"cached");
  EXPECT_FALSE(view->ombrixScript()->requestJson());
  EXPECT_TRUE(cache_->queuedRequests().empty());

  // Anything else (a static page the store lacks too) is fetched through the tunnel, first in
  // the queue, and only the fetch's start is reported until it arrives.
  cache_->appendURLRequest(
      std::make_shared<ombrix::OmbrixURLRequest>(webViewTestUrl(u"http://h/other.png")));
  controller.calls.clear();
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/static_missing"));
  ASSERT_EQ(cache_->queuedRequests().size(), 2u);
  const auto request = cache_->queuedRequests().front();
  EXPECT_EQ(request, view->contentRequest());
  EXPECT_EQ(request->url().absoluteString(), u"http://h/iphone/static_missing?__m=iphone&__v=139");
  EXPECT_EQ(request->connectionType(), ombrix::kConnectionTcp);
  EXPECT_FALSE(request->cacheable());
  EXPECT_TRUE(request->requireSid());
  EXPECT_FALSE(view->loadFromString());
  EXPECT_FALSE(view->ombrixURL());
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"start"}));
}

// A page-store update is saved in one transaction across turns of the main loop. Pages loaded
// meanwhile are the store as last committed: the old pages until the commit and all the new
// ones after it, and nothing of an update that fails (its pages are rolled back).
TEST_F(OmbrixWebViewTest, LoadsDuringAStoreUpdateShowOnlyCommittedPages) {
  const URL home = webViewTestUrl(u"http://h/iphone/static_home");
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "an update that fails" : "an update that lands");
    ASSERT_TRUE(pages_->pageDb()->savePage(u"static_home", u"old home", 0, 1));
    const int32_t version = fails ? 30 : 20;
    // A page the update adds.
    const String name = platform::format("static_added%d", version);
    const URL added = webViewTestUrl((u"http://h/iphone/" + name).c_str());
    platform::Array records{
        Value(u"static_home"), Value(0), Value(version), Value(platform::dataFromBytes("new home")),
        Value(name),           Value(0), Value(version), Value(platform::dataFromBytes("added"))};
    // Enough pages after them for several turns; the last record broken when the update fails.
    for (size_t i = 0; i < 3 * ombrix::OMXWebPageManager::kUpdateTurnPages; ++i)
      for (Value v : {Value(platform::format("static_filler%zu", i)), Value(0), Value(version),
                      Value(platform::dataFromBytes("filler"))})
        records.push_back(std::move(v));
    if (fails)
      for (Value v : {Value(7), Value(0), Value(version), Value(platform::kNull)})
        records.push_back(std::move(v));
    pages_->sendUpdateRequest();
    pages_->updatePagesFromResponse(Value::array({Value(106), Value(version), Value(records)}));

    // The commit runs off the main loop: the update's pages show from the moment it is done,
    // which may come before the store says it is ready, all of them and for good. So once the
    // added page shows, the home page loaded after it is the new one.
    int turns = 0;
    bool addedShown = false;
    bool homeShown = false;
    for (bool ready = false; !ready; ++turns) {
      platform::RunLoop::main().runFor(0);
      ready = pages_->updateStatus() == 2;
      view->loadOmbrixUrl(added);
      const bool addedNow = view->loadFromString();  // else fetched
      view->loadOmbrixUrl(home);
      const bool homeNow = loaded().back() == u"new home";
      if (!homeNow) {
        EXPECT_EQ(loaded().back(), u"old home") << "turn " << turns;
      }
      EXPECT_TRUE(homeNow || !addedNow) << "turn " << turns;
      EXPECT_FALSE(fails && homeNow) << "turn " << turns;
      EXPECT_FALSE((addedShown && !addedNow) || (homeShown && !homeNow)) << "turn " << turns;
      if (ready) {
        EXPECT_EQ(addedNow && homeNow, !fails);
      }
      addedShown = addedNow;
      homeShown = homeNow;
      ASSERT_LT(turns, 100'000);
    }
    EXPECT_GT(turns, 3);
    EXPECT_EQ(pages_->pageDb()->version(), fails ? 20 : version);
  }
}

TEST_F(OmbrixWebViewTest, AFetchedPageIsRewrittenLoadedAndCachedWhenItAsks) {
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/p.html?ombrix_html_cache=1"));
  const String suffixed = u"http://h/iphone/p.html?ombrix_html_cache=1&__m=iphone&__v=139";
  answerTunnel(suffixed, "<b>fetched</b>");
  EXPECT_EQ(loaded().back(), u"<b>fetched</b>");
  EXPECT_FALSE(view->contentRequest());
  EXPECT_TRUE(view->loadFromString());
  EXPECT_EQ(view->ombrixURL()->absoluteString(), suffixed);
  EXPECT_EQ(cache_->newContentFromHtmlCache(suffixed), u"<b>fetched</b>");

  // A redirect names the page.
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/q.html"));
  answerTunnel(u"http://h/iphone/q.html?__m=iphone&__v=139", "q", 200,
               Value(u"http://h/iphone/r.html"));
  EXPECT_EQ(view->ombrixURL()->absoluteString(), u"http://h/iphone/r.html");

  // A failure is the controller's to retry: the failed address is kept.
  controller.calls.clear();
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/gone.html"));
  answerTunnel(u"http://h/iphone/gone.html?__m=iphone&__v=139", "", 404);
  EXPECT_EQ(controller.calls, (std::vector<std::string>{"start", "fail"}));
  EXPECT_EQ(view->failedURL()->absoluteString(), u"http://h/iphone/gone.html?__m=iphone&__v=139");
  EXPECT_FALSE(view->contentRequest());

  // A page fetch that was dropped (another load, stop) never reaches the view.
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/slow.html"));
  cache_->startNewCacheConnectionIfPossible();
  view->stopLoading();
  const size_t before = loaded().size();
  answerTunnel(u"http://h/iphone/slow.html?__m=iphone&__v=139", "late");
  EXPECT_EQ(loaded().size(), before);
}

TEST_F(OmbrixWebViewTest, AFormIsPostedOverHttpAndNamedByItsRedirect) {
  testsupport::HttpTestServer server;
  server.route("/form", testsupport::HttpReply::redirect(302, "/done"));
  server.route("/done", testsupport::HttpReply::ok("<p>thanks</p>", "text/html"));
  platform::WebRequest form(*URL::parse(platform::fromUtf8(server.url("/form"))));
  form.method = "POST";
  form.body = platform::dataFromBytes("a=1");
  view->loadFormRequest(form);
  ASSERT_EQ(cache_->queuedRequests().size(), 1u);
  EXPECT_EQ(cache_->queuedRequests()[0]->type(), ombrix::kRequestForm);
  EXPECT_EQ(cache_->queuedRequests()[0]->connectionType(), ombrix::kConnectionHttp);
  ASSERT_TRUE(pumpUntil([&] { return !view->contentRequest(); }));
  EXPECT_EQ(loaded().back(), u"<p>thanks</p>");
  EXPECT_EQ(view->ombrixURL()->absoluteString(), platform::fromUtf8(server.url("/done")));
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].method, "POST");
  EXPECT_EQ(server.requests()[0].body, "a=1");
}

// A redirect that is given but cannot be read (a space in its address) may have led
// anywhere: the text is foreign, through the tunnel and over HTTP alike, and a form's key
// does not follow it.
TEST_F(OmbrixWebViewTest, AnUnreadableRedirectMakesThePageForeign) {
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/q.html"));
  answerTunnel(u"http://h/iphone/q.html?__m=iphone&__v=139",
               "<a href=\"ombrix_cache_file://x.png\">", 200, Value(u"http://h/a b"));
  EXPECT_EQ(loaded().back(), u"<a href=\"ombrix_cache_file://x.png\">");  // not rewritten
  EXPECT_FALSE(view->trustedPage());
  EXPECT_FALSE(view->ombrixURL());

  testsupport::HttpTestServer server;
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  client_.setWebHost(platform::fromUtf8(authority));
  server.route("/form", testsupport::HttpReply::redirect(302, "http://" + authority + "/a b"));
  server.route("/a b", testsupport::HttpReply::ok("<p>landed</p>", "text/html"));
  server.route("/a%20b", testsupport::HttpReply::ok("<p>landed</p>", "text/html"));
  platform::WebRequest form(*URL::parse(platform::fromUtf8(server.url("/form"))));
  form.method = "POST";
  form.body = platform::dataFromBytes("a=1");
  view->loadFormRequest(form);
  ASSERT_TRUE(pumpUntil([&] { return !view->contentRequest(); }));
  // Followed or not, what comes of it is not ours and the key stays behind.
  EXPECT_FALSE(view->trustedPage());
  view->plugOmbrixScript();
  EXPECT_TRUE(host(*view).callScriptObject(u"Ombrix", u"requestJson").isAbsent());
  ASSERT_GE(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].headers.has("ombrix-sid"));
  for (size_t i = 1; i < server.requests().size(); ++i) {
    EXPECT_FALSE(server.requests()[i].headers.has("ombrix-sid"));
  }
}

// The page cache gives back only what the client wrote there: a file planted in its folder,
// or one changed there after it was written, is never shown as ours; the page is fetched.
TEST_F(OmbrixWebViewTest, APageCacheFileTheClientDidNotWriteIsNotShown) {
  const String address = u"http://h/iphone/c.html?ombrix_html_cache=1";
  const std::filesystem::path file = platform::pathFromString(cache_->htmlCachePath()) /
                                     platform::toUtf8(cache_->newCacheFilename(address));
  const struct {
    const char* name;
    bool writtenFirst;
  } cases[] = {{"planted", false}, {"changed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.writtenFirst) {
      ASSERT_TRUE(cache_->addHtmlCache(address, platform::dataFromBytes("<p>ours</p>")));
    }
    writeText(file, "<p>planted</p>");
    const size_t before = loaded().size();
    view->loadOmbrixUrl(webViewTestUrl(address.c_str()));
    EXPECT_EQ(loaded().size(), before);
    EXPECT_FALSE(view->trustedPage());
    ASSERT_TRUE(view->contentRequest());
    EXPECT_EQ(view->contentRequest()->url().absoluteString(), address + u"&__m=iphone&__v=139");
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // What it wrote itself still comes back.
  ASSERT_TRUE(cache_->addHtmlCache(address, platform::dataFromBytes("<p>ours</p>")));
  view->loadOmbrixUrl(webViewTestUrl(address.c_str()));
  EXPECT_EQ(loaded().back(), u"<p>ours</p>");
  EXPECT_TRUE(view->trustedPage());
}

TEST_F(OmbrixWebViewTest, LifecycleScriptsAndTheBridgeWindowProperty) {
  ASSERT_TRUE(pages_->pageDb()->savePage(u"static_a", u"a", 0, 1));
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/static_a"));
  view->loadOmbrixUrl(webViewTestUrl(u"http://h/iphone/static_a"));
  EXPECT_EQ(host(*view).evaluatedScripts(),
            (std::vector<String>{u"webdestroyed()", u"webdestroyed()"}));

  view->plugOmbrixScript();
  EXPECT_EQ(host(*view).callScriptObject(u"Ombrix", u"requestJson"),
            Value(u"{\"__page__\":\"/iphone/static_a\",\"__current__\":\"/iphone/static_a\"}"));
  view->callJSFuncAsync(u"later(%d)", 1);
  EXPECT_EQ(view->callJSFunc(u"now('%@')", String(u"x")), u"");
  EXPECT_EQ(host(*view).evaluatedScripts().back(), u"now('x')");  // at once; "later" waits
  env.advance(0.01);
  EXPECT_EQ(host(*view).evaluatedScripts().back(), u"later(1)");

  // Unplugged: the page's window no longer has it.
  view->unplugOmbrixScript();
  EXPECT_TRUE(host(*view).callScriptObject(u"Ombrix", u"requestJson").isAbsent());

  // Gone: a bridge that the page's script still holds is detached; what it is asked to show
  // goes nowhere.
  const std::shared_ptr<ombrix::OmbrixWebScript> script = view->ombrixScript();
  view->removeFromSuperview();
  view.reset();
  EXPECT_EQ(script->webView(), nullptr);
  script->invokeScriptMethod(u"viewCreate_type_", platform::Array{Value(u"spin"), Value(3)});
  script->invokeScriptMethod(u"viewShow_type_parent_animated_",
                             platform::Array{Value(u"spin"), Value(3), Value(0), Value(0)});
  env.runUntilIdle();
  const std::shared_ptr<platform::View> spin =
      ombrix::OMXPageViews::of(*script).findView(3, u"spin");
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->superview(), nullptr);
}

TEST_F(OmbrixWebViewTest, NewUrlResolvesAsThePageControllerDoes) {
  EXPECT_FALSE(view->newURL(u""));
  EXPECT_EQ(view->newURL(u"http://x/y")->absoluteString(), u"http://x/y");
  EXPECT_EQ(view->newURL(u"home.html")->absoluteString(),
            u"http://" + ombrix::ombrixClient().ombrixWebHost() + u"/iphone/home.html");
  view->setOmbrixURL(webViewTestUrl(u"http://h/iphone/dir/p.html"));
  EXPECT_EQ(view->newURL(u"../q.html")->absoluteString(), u"http://h/iphone/q.html");
}

}  // namespace
