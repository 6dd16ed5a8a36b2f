// The program's URL scheme as pages drive it: links and actions followed in real web views of
// a page controller, with the screens of other parts standing in as fakes.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/MainTab.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ImagePicker.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/web/pages/PageControllerFixture.h"
#include "uikit/PSimpleAlertView.h"
#include "web/OMXWebViewManager.h"
#include "web/OmbrixURLConnection.h"
#include "web/pages/OmbrixURLScheme.h"
#include "web/pages/PageActions.h"
#include "web/pages/PageScreens.h"
#include "web/pages/PageSheets.h"

namespace {

using ombrix::PAdvancedWebViewController;
using pagetest::text8;
using platform::String;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class UrlActionsTest : public pagetest::PageControllerFixture {
 protected:
  void SetUp() override {
    PageControllerFixture::SetUp();
    open(*controller);
    ASSERT_EQ(topURL(), page(u"static_home"));
    platform::AnimationLog::clear();
  }
};

TEST_F(UrlActionsTest, SlideFamilyPushesGoesBackAndReplaces) {
  ombrix::OmbrixWebView* home = &top();
  // A new page on top, resolved against the shown one, pushed from the right.
  EXPECT_FALSE(click(u"ombrix://slidenewpage?static_next"));
  ASSERT_EQ(controller->historyCount(), 2);
  EXPECT_EQ(topURL(), page(u"static_next"));
  EXPECT_TRUE(home->isHidden());
  ASSERT_NE(transition(), nullptr);
  EXPECT_EQ(transition()->type, platform::kTransitionPush);
  EXPECT_EQ(transition()->subtype, platform::kTransitionFromRight);
  EXPECT_DOUBLE_EQ(transition()->duration, 0.35);
  EXPECT_EQ(controller->title(), u"static_next");
  EXPECT_EQ(controller->pageAnimation(), ombrix::kPageAnimationNewPage);

  // Back to the previous entry, which still has its view: shown without a reload.
  env.advance(0.4);
  host(*home).clearRecords();
  EXPECT_FALSE(click(u"ombrix://slideback"));
  ASSERT_EQ(controller->historyCount(), 1);
  EXPECT_EQ(&top(), home);
  EXPECT_FALSE(home->isHidden());
  EXPECT_THAT(host(*home).loadedTexts(), IsEmpty());
  EXPECT_THAT(scriptsOf(*home), Contains("webappeared(false)"));
  ASSERT_NE(transition(), nullptr);
  EXPECT_EQ(transition()->subtype, platform::kTransitionFromLeft);
  EXPECT_EQ(controller->title(), u"static_home");

  // A slide without a "?" part, and "slideback" with one entry, do nothing.
  env.advance(0.4);
  EXPECT_FALSE(click(u"ombrix://slidetoright"));
  EXPECT_FALSE(click(u"ombrix://slideback"));
  EXPECT_EQ(controller->historyCount(), 1);
  EXPECT_EQ(transition(), nullptr);

  // A plain link replaces the top page without a transition; "about:blank" is refused.
  EXPECT_FALSE(click(u"static_other"));
  EXPECT_EQ(controller->historyCount(), 1);
  EXPECT_EQ(topURL(), page(u"static_other"));
  EXPECT_EQ(transition(), nullptr);
  EXPECT_FALSE(click(u"about:blank"));
  EXPECT_EQ(topURL(), page(u"static_other"));

  // "sliderefresh" loads in a fresh web view, without a transition; the fade variants fade.
  ombrix::OmbrixWebView* before = &top();
  EXPECT_FALSE(click(u"ombrix://sliderefresh?static_other"));
  EXPECT_NE(&top(), before);
  EXPECT_EQ(topURL(), page(u"static_other"));
  EXPECT_EQ(transition(), nullptr);
  EXPECT_FALSE(click(u"ombrix://slidenoanimated?static_home"));
  ASSERT_NE(transition(), nullptr);
  EXPECT_EQ(transition()->type, platform::kTransitionFade);
  EXPECT_EQ(controller->historyCount(), 1);
  env.advance(0.4);
  EXPECT_FALSE(click(u"ombrix://slidetobottom?static_c"));
  ASSERT_NE(transition(), nullptr);
  EXPECT_EQ(transition()->subtype, platform::kTransitionFromTop);
  EXPECT_EQ(controller->historyCount(), 1);
}

TEST_F(UrlActionsTest, LinksOfAHiddenPageOpenNewPagesAndCannotGoBack) {
  ombrix::OmbrixWebView* home = &top();
  click(u"ombrix://slidenewpage?static_next");
  ASSERT_EQ(controller->historyCount(), 2);
  // The hidden page's plain link opens a third page on top; its "slideback" does nothing.
  EXPECT_FALSE(host(*home).clickLink(u"static_other"));
  settle();
  EXPECT_EQ(controller->historyCount(), 3);
  EXPECT_EQ(topURL(), page(u"static_other"));
  EXPECT_FALSE(host(*home).clickLink(u"ombrix://slideback"));
  settle();
  EXPECT_EQ(controller->historyCount(), 3);
  // openUrl comes from no web view: a new page as well.
  controller->openUrl(String(u"static_c"));
  settle();
  EXPECT_EQ(controller->historyCount(), 4);
  EXPECT_EQ(topURL(), page(u"static_c"));
  controller->openUrl(std::nullopt);
  EXPECT_EQ(controller->historyCount(), 4);
}

TEST_F(UrlActionsTest, FormsGoToTheFormLoaderAndNeverReachAnAction) {
  EXPECT_FALSE(
      topHost().submitForm(u"ombrix://showsearchbar", "POST", platform::dataFromBytes("a=1")));
  settle();
  EXPECT_THAT(services->log, IsEmpty());
  const auto queued = cache_->queuedRequests();
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_EQ(queued[0]->type(), ombrix::kRequestForm);
  // As the page built it.
  const platform::HttpRequest& sent =
      static_cast<const ombrix::OmbrixFormRequest&>(*queued[0]).request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.body, platform::dataFromBytes("a=1"));
  EXPECT_EQ(sent.headers.get("Content-Type"),
            std::optional<std::string_view>("application/x-www-form-urlencoded"));
  cache_->removeURLRequest(queued[0]);
}

TEST_F(UrlActionsTest, TheSessionKeyGoesOnlyWithFormsToTheWebHost) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"http://127.0.0.1:9/iphone/post", true},
      {u"http://127.0.0.2:9/iphone/post", false},
      {u"http://127.0.0.1:99/iphone/post", false},
  };
  for (const auto& [action, carries] : cases) {
    platform::WebRequest post(*platform::URL::parse(action));
    post.method = "POST";
    if (!carries) post.headers.set("ombrix-sid", "sid");  // the page even puts it there itself
    EXPECT_FALSE(controller->webViewShouldStartLoadWithRequestNavigationType(
        top(), post, platform::WebViewNavigationType::FormSubmitted));
    settle();
    const auto queued = cache_->queuedRequests();
    ASSERT_EQ(queued.size(), 1u) << text8(action);
    auto* form = static_cast<ombrix::OmbrixFormRequest*>(queued[0].get());
    EXPECT_EQ(form->request().headers.has("ombrix-sid"), carries) << text8(action);
    cache_->removeURLRequest(queued[0]);
  }
}

// What our page asks for goes for the user; what a foreign page starts goes for anyone: over
// HTTP, without the session key, unless a person tapped one of its links.
TEST_F(UrlActionsTest, WhatAForeignPageStartsGoesWithoutTheKeyUnlessAPersonTappedALink) {
  const String own = String(u"http://") + kHost + u"/iphone/own.html";
  const String foreign = u"http://127.0.0.2:9/evil";
  struct Case {
    const char* act;
    std::function<void()> run;
    bool tapped;
    bool form;
  };
  const Case cases[] = {
      {"a person's tap on a link", [&] { topHost().clickLink(own); }, true, false},
      {"a link clicked by script",
       [&] {
         platform::WebRequest request(*platform::URL::parse(own));
         controller->webViewShouldStartLoadWithRequestNavigationType(
             top(), request, platform::WebViewNavigationType::LinkClicked);
       },
       false, false},
      {"the location set by script", [&] { topHost().navigateByScript(own); }, false, false},
      {"a form", [&] { topHost().submitForm(own, "POST", platform::dataFromBytes("a=1")); }, false,
       true},
  };
  for (const bool fromOurs : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.act) + (fromOurs ? " of ours" : " of a foreign page");
      if (fromOurs) {
        controller->openUrl(String(u"static_home"));
        settle();
      } else {
        click(foreign);
        answerTunnel(foreign + u"?__m=iphone&__v=139", "<title>evil</title>");
        settle();
      }
      ASSERT_EQ(top().ownPageShown(), fromOurs) << what;
      c.run();
      settle();
      const auto queued = cache_->queuedRequests();
      ASSERT_EQ(queued.size(), 1u) << what;
      const bool user = fromOurs || c.tapped;
      EXPECT_EQ(queued[0]->credential() == ombrix::FetchCredential::kUser, user) << what;
      // The user's pages come through the server connection, anyone's over HTTP.
      EXPECT_EQ(queued[0]->connectionType(),
                user && !c.form ? ombrix::kConnectionTcp : ombrix::kConnectionHttp)
          << what;
      EXPECT_EQ(ombrix::OmbrixURLHttpConnection::buildRequest(*queued[0], u"sid",
                                                              client_.ombrixWebPrefix())
                    .headers.has("ombrix-sid"),
                user)
          << what;
      cache_->removeURLRequest(queued[0]);
    }
  }
}

TEST_F(UrlActionsTest, ForeignPagesAreShownWithoutTheBridge) {
  EXPECT_TRUE(top().windowScriptObject(u"Ombrix"));  // the page store's page has it
  const String ownLink = String(u"http://") + kHost + u"/iphone/own.html";
  const String own = ownLink + u"?__m=iphone&__v=139";
  const String movedLink = String(u"http://") + kHost + u"/iphone/moved.html";
  const String moved = movedLink + u"?__m=iphone&__v=139";
  struct Case {
    const char16_t* link;      // followed in the top page
    const char16_t* fetched;   // the address the tunnel answers
    const char16_t* redirect;  // where the server says the page ended, or null
    bool bridge;
  };
  const Case cases[] = {
      {ownLink.c_str(), own.c_str(), nullptr, true},
      {u"http://127.0.0.2:9/evil", u"http://127.0.0.2:9/evil?__m=iphone&__v=139", nullptr, false},
      {movedLink.c_str(), moved.c_str(), u"http://127.0.0.2:9/landed", false},
      {u"http://127.0.0.1:9@127.0.0.2/x", u"http://127.0.0.1:9@127.0.0.2/x?__m=iphone&__v=139",
       nullptr, false},
      // A page store name anywhere but under the web prefix is an address like any other.
      {u"http://127.0.0.2:9/iphone/static_home",
       u"http://127.0.0.2:9/iphone/static_home?__m=iphone&__v=139", nullptr, false},
      {u"http://127.0.0.1:99/static_home", u"http://127.0.0.1:99/static_home?__m=iphone&__v=139",
       nullptr, false},
      {u"data:text/html,/static_home", u"data:text/html,/static_home?__m=iphone&__v=139", nullptr,
       false},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(click(c.link));
    answerTunnel(
        c.fetched, "<title>page</title>", 200,
        c.redirect ? platform::Value(String(c.redirect)) : platform::Value(platform::kNull));
    settle();
    ASSERT_TRUE(top().ombrixURL()) << text8(c.link);
    EXPECT_EQ(bool(top().windowScriptObject(u"Ombrix")), c.bridge) << text8(c.link);
    EXPECT_EQ(controller->title(), u"page");
  }
  // The web prefix followed by a foreign address is not that address: what the foreign page
  // left in the page cache is not shown as ours (nor is it left there at all).
  const String foreign = u"http://127.0.0.2:9/c?ombrix_html_cache=1&__m=iphone&__v=139";
  EXPECT_FALSE(click(u"http://127.0.0.2:9/c?ombrix_html_cache=1"));
  answerTunnel(foreign, "<title>foreign</title>");
  settle();
  EXPECT_EQ(controller->title(), u"foreign");
  EXPECT_FALSE(click(String(u"http://") + kHost + u"/" + foreign));
  EXPECT_NE(controller->title(), u"foreign");
  EXPECT_FALSE(top().windowScriptObject(u"Ombrix"));
  EXPECT_EQ(cache_->newContentFromHtmlCache(foreign), std::nullopt);

  // A page that sends itself elsewhere while it loads does not take the engine there: the
  // address opens as a page like a link's.
  top().setLoadFromString(true);
  EXPECT_FALSE(topHost().navigateByScript(u"http://127.0.0.2:9/while-loading"));
  top().setLoadFromString(false);
  settle();
  const auto queued = cache_->queuedRequests();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(text8(queued[0]->url().absoluteString()),
            "http://127.0.0.2:9/while-loading?__m=iphone&__v=139");
}

// The attacks of a page that is not ours, or not the one asked: no action runs for it, and
// no answer meant for one page runs in another.
TEST_F(UrlActionsTest, ActionsComeOnlyFromOurPagesAndAnswerOnlyThePageThatAsked) {
  const String resource = String(u"http://") + kHost + u"/iphone/img/a.png";
  ASSERT_TRUE(cache_->saveCacheWebFile(resource, platform::dataFromBytes("png")));
  ombrix::OmbrixWebView* home = &top();
  click(u"ombrix://slidenewpage?static_next");
  ombrix::OmbrixWebView* next = &top();
  ASSERT_NE(home, next);
  // Our hidden page is answered itself, not the page shown over it; a callback that is no
  // name runs nowhere.
  host(*home).clearRecords();
  host(*next).clearRecords();
  host(*home).clickLink(u"ombrix://cachepath~onPath?img/a.png");
  host(*home).clickLink(u"ombrix://cachepath~alert(document.cookie)//?img/a.png");
  host(*home).clickLink(u"ombrix://cachepath~x;y?img/a.png");
  settle();
  ASSERT_EQ(scriptsOf(*home).size(), 1u);
  EXPECT_EQ(scriptsOf(*home)[0].rfind("onPath('ombrix_cache_file://img/a.png', '/", 0), 0u);
  EXPECT_THAT(scriptsOf(*next), IsEmpty());

  // A foreign page on top, and then hidden under one of ours, asks for every kind of action.
  EXPECT_FALSE(click(u"http://127.0.0.2:9/evil"));
  answerTunnel(u"http://127.0.0.2:9/evil?__m=iphone&__v=139", "<title>evil</title>");
  settle();
  ombrix::OmbrixWebView* evil = &top();
  ASSERT_FALSE(evil->windowScriptObject(u"Ombrix"));
  topHost().setAnswer(u"json", u"{\"text\":\"t\",\"options\":[1],\"callback\":\"cb\"}");
  const char16_t* attacks[] = {
      u"ombrix://clearcache",
      u"ombrix://synccontactsmerge",
      u"ombrix://ombrixlogout",
      u"ombrix://switchtab~home?static_other",
      u"ombrix://openexternal?mailto:a@b.test",
      u"ombrix://openurlandquit?http://127.0.0.2:9/app",
      u"ombrix://showcountry~cb",
      u"ombrix://showaddressbook",
      u"ombrix://createselector~json",
      u"ombrix://showalert~json",
      u"ombrix://showkeyboard~json",
      u"ombrix://cachepath~onPath?img/a.png",
      u"ombrix://startchat~7",
      u"ombrix://slidenewpage?static_c",
  };
  services->friends = {7};
  for (int round = 0; round < 2; ++round) {
    for (const char16_t* href : attacks) {
      SCOPED_TRACE(text8(href) + (round ? " (hidden)" : " (shown)"));
      services->log.clear();
      host(*evil).clearRecords();
      host(*evil).clickLink(href);
      settle();
      EXPECT_THAT(services->log, IsEmpty());
      EXPECT_EQ(controller->modalViewController(), nullptr);
      EXPECT_THAT(scriptsOf(*evil), IsEmpty());
    }
    if (round == 0) {
      // Our page opened over it by the client itself.
      controller->openUrl(String(u"http://") + kHost + u"/iphone/static_other");
      settle();
      ASSERT_NE(&top(), evil);
      ASSERT_TRUE(top().windowScriptObject(u"Ombrix"));
    }
  }
  EXPECT_EQ(controller->historyCount(), 3);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// A view given back to the pool keeps nothing of ours and goes nowhere; a foreign page in it
// gives way to an empty one.
TEST_F(UrlActionsTest, AFreedViewIsUnpluggedAndCannotNavigate) {
  click(u"ombrix://slidenewpage?static_next");
  std::shared_ptr<ombrix::OmbrixWebView> ours =
      std::static_pointer_cast<ombrix::OmbrixWebView>(top().shared_from_this());
  ASSERT_TRUE(ours->windowScriptObject(u"Ombrix"));
  click(u"ombrix://slideback");
  ASSERT_EQ(ombrix::OMXWebViewManager::sharedInstance().freeViews().size(), 1u);
  EXPECT_FALSE(ours->windowScriptObject(u"Ombrix"));
  EXPECT_FALSE(host(*ours).navigateByScript(u"http://127.0.0.2:9/next"));
  EXPECT_FALSE(host(*ours).clickLink(u"http://127.0.0.1:9/iphone/static_c"));
  settle();
  EXPECT_FALSE(ours->windowScriptObject(u"Ombrix"));
  // Lent again for its page, it is ours again, with the bridge.
  click(u"ombrix://slidenewpage?static_next");
  EXPECT_EQ(&top(), ours.get());
  EXPECT_TRUE(ours->windowScriptObject(u"Ombrix"));

  // A foreign page goes when its view is given back.
  click(u"http://127.0.0.2:9/evil");
  answerTunnel(u"http://127.0.0.2:9/evil?__m=iphone&__v=139", "<title>evil</title>");
  settle();
  ombrix::OmbrixWebView* evil = &top();
  // The back button: the client's own navigation, not the page's.
  EXPECT_FALSE(controller->routeNavigation(evil, *platform::URL::parse(u"ombrix://slideback")));
  settle();
  EXPECT_NE(&top(), evil);
  EXPECT_EQ(host(*evil).loadedTexts().back(), u"");
  EXPECT_FALSE(evil->ombrixURL());
}

// The bridge is plugged into the load that finished: a page of ours that replaced a foreign
// one before the foreign one's plug gets it only when it has itself loaded.
TEST_F(UrlActionsTest, TheBridgeGoesToTheLoadThatFinished) {
  click(u"http://127.0.0.2:9/evil");
  answerTunnel(u"http://127.0.0.2:9/evil?__m=iphone&__v=139", "<title>evil</title>");
  ombrix::OmbrixWebView& view = top();
  env.runUntilIdle();  // the foreign page has loaded; its plug is 15 ms away
  view.loadOmbrixUrl(*platform::URL::parse(String(u"http://") + kHost + u"/iphone/static_c"));
  env.advance(PAdvancedWebViewController::kDidFinishLoadDelay);
  EXPECT_FALSE(view.windowScriptObject(u"Ombrix"));
  env.advance(PAdvancedWebViewController::kDidFinishLoadDelay);
  EXPECT_TRUE(view.windowScriptObject(u"Ombrix"));
}

// The actions outside the slide family, in the order pages' requests are matched.
TEST(UrlActionTableTest, HoldsEveryActionInMatchingOrder) {
  const std::vector<String> expected = {u"recreateheader",
                                        u"refreshhoribar",
                                        u"createselector",
                                        u"showpictures",
                                        u"createdatepicker",
                                        u"showaddressbook",
                                        u"changehp",
                                        u"uploadphoto",
                                        u"uploadphotofromcamera",
                                        u"uploadphotofromlibrary",
                                        u"synccontacts",
                                        u"synccontactsmerge",
                                        u"synccontactsimport",
                                        u"synccontactsexport",
                                        u"ombrixlogout",
                                        u"clearcache",
                                        u"showalert",
                                        u"refreshavatarbar",
                                        u"hideavatarbar",
                                        u"showsearchbar",
                                        u"startchat",
                                        u"savetoalbum",
                                        u"showcountry",
                                        u"cachepath",
                                        u"showkeyboard",
                                        u"showmultiplelineinput",
                                        u"ajax",
                                        u"showads",
                                        u"showchatgroupinvite",
                                        u"openurlandquit",
                                        u"openexternal",
                                        u"switchtab"};
  EXPECT_EQ(ombrix::pageActionNames(), expected);
}

struct ActionCase {
  const char16_t* href;
  std::vector<std::string> log;   // what the services were asked
  const char* warning = nullptr;  // the WARN line it logs
};

TEST_F(UrlActionsTest, ActionsReachTheirServices) {
  services->friends = {7};
  const ActionCase cases[] = {
      {u"ombrix://recreateheader", {}},
      {u"ombrix://refreshhoribar", {}},
      {u"ombrix://synccontactsmerge", {"sync:1,noask"}},
      // Import and export replace contacts: the user is asked even when a page asks.
      {u"ombrix://synccontactsimport", {"sync:2,ask"}},
      {u"ombrix://synccontactsexport", {"sync:3,ask"}},
      {u"ombrix://ombrixlogout", {"logout"}},
      {u"ombrix://clearcache", {"clearCache"}},
      {u"ombrix://refreshavatarbar", {}, "refreshavatarbar is abandaned"},
      {u"ombrix://hideavatarbar", {}, "hideavatarbar is abandaned"},
      {u"ombrix://uploadphotofromcamera", {}},
      {u"ombrix://showsearchbar", {"alert:|showsearchbar has been deprecated"}},
      {u"ombrix://ajax", {"alert:|'ajax has been deprecated'"}},
      {u"ombrix://startchat~0", {}},
      {u"ombrix://startchat~8", {}},
      {u"ombrix://startchat~7", {"switchTab:2,animated", "chat:7"}},
      {u"ombrix://showchatgroupinvite~12", {}},
      {u"ombrix://showchatgroupinvite~12?Friends", {"screen:groupInvite:12|Friends"}},
      {u"ombrix://showads", {"screen:offers"}},
      {u"ombrix://openurlandquit", {}},
      {u"ombrix://openurlandquit?http://store.test/app", {"referral:http://store.test/app"}},
      {u"ombrix://openurlandquit~http://store.test/j", {"referral:http://store.test/j"}},
      {u"ombrix://openexternal?mailto:a@b.test", {"external:mailto:a@b.test"}},
      {u"ombrix://openexternal", {}},
      {u"ombrix://showaddressbook", {"screen:people"}},
      {u"ombrix://nosuchaction~x?y", {}, "unknown web url action nosuchaction"},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(text8(c.href));
    services->log.clear();
    services->selected = 1;
    testsupport::ConsoleCapture console;
    EXPECT_FALSE(click(c.href));
    EXPECT_EQ(services->log, c.log);
    if (c.warning) {
      EXPECT_TRUE(console.contains(c.warning));
    }
    if (controller->modalViewController()) {
      controller->dismissModalViewControllerAnimated(false);
      settle();
    }
  }
  EXPECT_EQ(controller->historyCount(), 1);
}

TEST_F(UrlActionsTest, JsonActionsReadThePageAndShowTheirScreens) {
  platform::ScriptedWebHost& shown = topHost();
  shown.setAnswer(u"sel", u"{\"title\":\"Pick\",\"options\":[{\"text\":\"A\",\"value\":1}]}");
  shown.setAnswer(u"pics", u"{\"action\":\"picked\"}");
  shown.setAnswer(u"dp",
                  u"{\"title\":\"Birthday\",\"year\":\"f.y\",\"month\":\"f.m\",\"day\":\"f.d\"}");
  shown.setAnswer(u"f.y", u"1990");
  shown.setAnswer(u"f.m", u"7");
  shown.setAnswer(u"f.d", u"15");
  const std::string base = text8(page(u"static_home"));

  EXPECT_FALSE(click(u"ombrix://createselector~missing"));
  EXPECT_FALSE(click(u"ombrix://createselector~sel"));
  EXPECT_FALSE(click(u"ombrix://showpictures"));
  EXPECT_FALSE(click(u"ombrix://showpictures~pics"));
  EXPECT_FALSE(click(u"ombrix://createdatepicker~dp"));
  // The controller made each itself and pushed it over itself.
  EXPECT_TRUE(services->log.empty());
  const auto pushed = navigation->viewControllers();
  ASSERT_EQ(pushed.size(), 4u);
  auto* selector = dynamic_cast<ombrix::PageSelectScreen*>(pushed[1].get());
  ASSERT_TRUE(selector);
  EXPECT_EQ(selector->title(), u"Pick");
  ASSERT_TRUE(selector->selectorView().baseURL());
  EXPECT_EQ(text8(selector->selectorView().baseURL()->absoluteString()), base);
  EXPECT_TRUE(dynamic_cast<ombrix::PagePictureScreen*>(pushed[2].get()));
  auto* date = dynamic_cast<ombrix::PageDatePickerScreen*>(pushed[3].get());
  ASSERT_TRUE(date);
  EXPECT_EQ(date->title(), u"Birthday");
  EXPECT_EQ(date->dateComponents(), (platform::DateComponents{1990, 7, 15}));

  // The calling-code picker is presented.
  EXPECT_FALSE(click(u"ombrix://showcountry~pickCode"));
  EXPECT_TRUE(dynamic_cast<ombrix::PageCountryPicker*>(controller->modalViewController().get()));
  EXPECT_TRUE(services->log.empty());
}

// A picture grid whose page value gives no JSON (none at all, or text that is not JSON)
// still opens, empty.
TEST_F(UrlActionsTest, PicturesWithoutJsonOpenAnEmptyGrid) {
  topHost().setAnswer(u"bad", u"{not json");
  EXPECT_FALSE(click(u"ombrix://showpictures~bad"));
  EXPECT_FALSE(click(u"ombrix://showpictures~missing"));
  const auto pushed = navigation->viewControllers();
  ASSERT_EQ(pushed.size(), 3u);
  for (size_t i = 1; i < pushed.size(); ++i) {
    auto* grid = dynamic_cast<ombrix::PagePictureScreen*>(pushed[i].get());
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->pictureView()->buttons().empty());
  }
}

TEST_F(UrlActionsTest, InputViewsTakeTheirSettingsFromThePage) {
  services->content = std::make_shared<platform::ViewController>();
  topHost().setAnswer(u"kb",
                      u"{\"title\":\"Nick\",\"type\":\"EmailAddress\",\"initValue\":\"me\","
                      u"\"placeholder\":\"name\",\"returnKeyType\":\"Go\",\"secure\":1,"
                      u"\"capitalization\":2,\"callback\":\"nick\",\"id\":\"n1\"}");
  topHost().setAnswer(u"mk", u"{\"type\":\"Bogus\",\"initValue\":\"long\",\"actionbtn\":\"Post\"}");
  EXPECT_FALSE(click(u"ombrix://showkeyboard~"));
  EXPECT_FALSE(click(u"ombrix://showkeyboard~nothing"));
  EXPECT_FALSE(click(u"ombrix://showkeyboard~kb"));
  EXPECT_FALSE(click(u"ombrix://showmultiplelineinput~mk"));
  // Shown in the content controller's view, one box of each kind.
  ombrix::PageInputView* box = nullptr;
  ombrix::PageMultipleLineInputView* lines = nullptr;
  int32_t boxes = 0;
  for (const auto& view : services->content->view()->subviews()) {
    if (auto* found = dynamic_cast<ombrix::PageInputView*>(view.get())) box = found, ++boxes;
    if (auto* found = dynamic_cast<ombrix::PageMultipleLineInputView*>(view.get()))
      lines = found, ++boxes;
  }
  EXPECT_EQ(boxes, 2);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->titleLabel().text(), u"Nick");
  EXPECT_EQ(box->textField().text(), u"me");
  EXPECT_EQ(box->textField().placeholder(), u"name");
  EXPECT_EQ(box->textField().keyboardType(), platform::KeyboardType(7));
  EXPECT_EQ(box->textField().returnKeyType(), platform::ReturnKeyType(1));
  EXPECT_TRUE(box->textField().isSecureTextEntry());
  EXPECT_EQ(box->textField().traits().autocapitalizationType,
            platform::TextAutocapitalizationType(2));
  EXPECT_EQ(box->data()[platform::Value(u"id")], platform::Value(u"n1"));
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->textView().text(), u"long");
  EXPECT_EQ(lines->doneBtn().title(), u"Post");
  EXPECT_TRUE(services->log.empty());
}

TEST_F(UrlActionsTest, CachePathAnswersWithTheCachedFile) {
  const String resource = String(u"http://") + kHost + u"/iphone/img/a.png";
  EXPECT_FALSE(click(u"ombrix://cachepath~onPath?img/a.png"));
  ASSERT_TRUE(cache_->saveCacheWebFile(resource, platform::dataFromBytes("png")));
  EXPECT_FALSE(click(u"ombrix://cachepath~onPath?img/a.png"));
  EXPECT_FALSE(click(u"ombrix://cachepath~onPath"));
  const auto path = cache_->cacheFilePath(resource);
  ASSERT_TRUE(path);
  const auto scripts = scriptsOf(top());
  EXPECT_THAT(scripts, Contains("onPath('ombrix_cache_file://img/a.png', '')"));
  EXPECT_THAT(scripts, Contains("onPath('ombrix_cache_file://img/a.png', '" + text8(*path) + "')"));
}

TEST_F(UrlActionsTest, SwitchTabOpensThePageOfTheTab) {
  auto circle = makeController(u"static_c");
  open(*circle);
  services->tabs[ombrix::kTabCircle] = circle;
  services->tabs[ombrix::kTabHome] = controller;

  // Another tab: switched, and its page opens 0.4 s later.
  EXPECT_FALSE(click(u"ombrix://switchtab~circle?static_next"));
  EXPECT_THAT(services->log, ElementsAre("switchTab:3,animated"));
  EXPECT_EQ(circle->historyCount(), 1);
  env.advance(0.38);  // the click settled 0.015 s already
  EXPECT_EQ(circle->historyCount(), 1);
  env.advance(0.01);
  settle();
  EXPECT_EQ(circle->historyCount(), 2);
  EXPECT_EQ(circle->webView()->ombrixURL()->absoluteString(), page(u"static_next"));

  // The selected tab opens it at once; the messenger has no page; unknown names nothing.
  services->log.clear();
  services->selected = ombrix::kTabHome;
  EXPECT_FALSE(click(u"ombrix://switchtab~home?static_other"));
  EXPECT_EQ(controller->historyCount(), 2);
  services->selected = ombrix::kTabMessenger;
  EXPECT_FALSE(click(u"ombrix://switchtab~im?static_next"));
  services->selected = 1;
  EXPECT_FALSE(click(u"ombrix://switchtab~im?static_next"));
  EXPECT_FALSE(click(u"ombrix://switchtab~chat"));
  env.advance(0.5);
  EXPECT_THAT(services->log, ElementsAre("switchTab:2,animated"));
  EXPECT_EQ(controller->historyCount(), 2);
}

TEST_F(UrlActionsTest, SheetsAlertsAndAlbum) {
  platform::ImagePickerController::setSourceTypeAvailableForTesting(
      platform::ImagePickerSourceType::PhotoLibrary, true);
  // Without a camera the upload goes straight to the library picker.
  EXPECT_FALSE(click(u"ombrix://uploadphoto"));
  EXPECT_TRUE(dynamic_cast<ombrix::PageImagePicker*>(controller->modalViewController().get()));
  EXPECT_TRUE(services->log.empty());
  EXPECT_EQ(controller->actions().sheets().pickerType(), ombrix::PageSheets::kPickerPhotoUpload);
  controller->actions().sheets().imagePickerCancelled();
  settle();
  EXPECT_EQ(controller->actions().sheets().pickerType(), 0);

  services->tabBar = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  EXPECT_FALSE(click(u"ombrix://changehp"));
  ASSERT_EQ(services->tabBar->subviews().size(), 1u);
  auto* sheet = dynamic_cast<platform::ActionSheet*>(services->tabBar->subviews()[0].get());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->tag(), ombrix::PageSheets::kSheetChangeHP);
  ASSERT_EQ(sheet->numberOfButtons(), 3);  // library, Ombrix Photos, cancel
  EXPECT_EQ(sheet->buttonTitleAtIndex(0), u"Photo Library");
  EXPECT_EQ(sheet->buttonTitleAtIndex(1), u"Ombrix Photos");
  sheet->clickButtonAtIndex(1);
  settle();
  EXPECT_EQ(topURL(), String(u"http://") + kHost +
                          u"/iphone/static_photos?pub=1&hpmode=1&__m=iphone&__v=139");

  services->log.clear();
  EXPECT_FALSE(click(u"ombrix://synccontacts"));
  auto* sync = dynamic_cast<platform::ActionSheet*>(services->tabBar->subviews().back().get());
  ASSERT_NE(sync, nullptr);
  EXPECT_EQ(sync->buttonTitleAtIndex(2), u"Ombrix to Phone");
  sync->clickButtonAtIndex(2);
  EXPECT_THAT(services->log, ElementsAre("sync:3,ask"));
  platform::ImagePickerController::resetForTesting();

  // A page alert: its buttons' actions run in the page.
  topHost().setAnswer(u"al",
                      u"{\"text\":\"Sure?\",\"icon\":2,\"buttons\":[{\"text\":\"No\"},"
                      u"{\"text\":\"Yes\",\"action\":\"doIt()\"}]}");
  EXPECT_FALSE(click(u"ombrix://showalert~al"));
  ombrix::PSimpleAlertView* alert = nullptr;
  for (const auto& v : controller->view()->subviews())
    if (auto* a = dynamic_cast<ombrix::PSimpleAlertView*>(v.get())) alert = a;
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), u"Sure?");
  EXPECT_EQ(alert->icon(), 2);
  ASSERT_EQ(alert->buttons().size(), 2u);
  alert->delegate()->buttonClickedFromAlert(*alert, u"Yes", 1);
  EXPECT_THAT(scriptsOf(top()), Contains("doIt()"));

  // Saving a picture: at once with 1 when the cache holds it, with 0 when there is none.
  ASSERT_TRUE(cache_->saveCacheWebFile(String(u"http://") + kHost + u"/iphone/pic.png",
                                       *platform::Image::create(4, 4)->pngData()));
  EXPECT_FALSE(click(u"ombrix://savetoalbum~p2?ombrix_cache_file://pic.png"));
  EXPECT_FALSE(click(u"ombrix://savetoalbum~p1"));
  EXPECT_THAT(scriptsOf(top()),
              ::testing::IsSupersetOf({"photosaved(1, 'p2')", "photosaved(0, 'p1')"}));
}

}  // namespace
