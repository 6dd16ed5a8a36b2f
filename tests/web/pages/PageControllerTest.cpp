// The page controller over real web views: when the start page opens, the navigation bar a
// page describes, the replies of the pickers, photo uploads, giving web views back, ads and
// failed loads.
#include "tests/support/TestPrelude.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/LocalizedStrings.h"
#include "core/OmbrixCmd.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/NavigationController.h"
#include "tests/web/pages/PageControllerFixture.h"
#include "uikit/OMXDialog.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleAlertView.h"
#include "web/OMXWebUIHelper.h"
#include "web/OMXWebViewManager.h"
#include "web/pages/OMXWebDialog.h"
#include "web/pages/PageScreens.h"
#include "web/pages/PageSheets.h"
#include "web/pages/TabPageControllers.h"

namespace {

using ombrix::PAdvancedWebViewController;
using pagetest::text8;
using platform::String;
using platform::Value;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class PageControllerTest : public pagetest::PageControllerFixture {};

TEST_F(PageControllerTest, TabBarAndNavigationParentsOfAPageOutsideTheTabs) {
  // A page of a web dialog sits in no tab bar: parent code 4 is still the application's.
  services->tabBar = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  ASSERT_EQ(controller->tabBarController(), nullptr);
  EXPECT_EQ(controller->pageParentView(ombrix::kParentViewTabBar), services->tabBar.get());
  // Activity views go into the navigation controller's own view.
  auto navigation = platform::NavigationController::create(controller);
  EXPECT_EQ(controller->navigationView(), navigation->view().get());
}

TEST_F(PageControllerTest, StartPageOpensOnlyWhenItsConditionsHold) {
  struct Case {
    bool requireSid, hasKey, viewLoaded;
    int32_t storeStatus;
    bool opens;
  };
  const Case cases[] = {
      {true, true, true, 2, true},   {true, false, true, 2, false}, {false, false, true, 2, true},
      {true, true, false, 2, false}, {true, true, true, 1, false},  {true, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.requireSid << c.hasKey << c.viewLoaded << c.storeStatus);
    client_.setSessionKey(c.hasKey ? u"sid" : u"");
    pages_->setUpdateStatus(c.storeStatus);
    auto candidate = makeController(u"static_home");
    candidate->setRequireSid(c.requireSid);
    if (c.viewLoaded) candidate->view();
    candidate->viewWillAppear(false);
    settle();
    EXPECT_EQ(candidate->historyCount(), c.opens ? 1 : 0);
  }

  // Waiting for the store, then for the key: each event opens the page once it may.
  client_.setSessionKey(u"");
  pages_->setUpdateStatus(1);
  auto waiting = makeController(u"static_home");
  waiting->view();
  waiting->viewWillAppear(false);
  pages_->setUpdateStatus(2);
  waiting->webDBUpdated();
  EXPECT_EQ(waiting->historyCount(), 0);
  client_.setSessionKey(u"sid");
  waiting->sessionKeyUpdated();
  EXPECT_EQ(waiting->historyCount(), 0);  // performed on the main thread, later
  settle();
  ASSERT_EQ(waiting->historyCount(), 1);
  EXPECT_EQ(waiting->webView()->ombrixURL()->absoluteString(), page(u"static_home"));
  waiting->webDBUpdated();  // a page is shown: nothing more
  EXPECT_EQ(waiting->historyCount(), 1);
}

// The bar item's button (custom view).
platform::Button* barButton(const std::shared_ptr<platform::BarButtonItem>& item) {
  return item ? dynamic_cast<platform::Button*>(item->customView().get()) : nullptr;
}

TEST_F(PageControllerTest, NavigationBarFromThePage) {
  open(*controller);
  platform::ScriptedWebHost& shown = topHost();
  platform::NavigationItem& item = controller->navigationItem();
  auto apply = [&](const char16_t* json) {
    shown.setAnswer(u"nav", json);
    controller->updateNavigationBarWithJsonVar(u"nav", &top());
  };

  apply(
      u"{\"title\":\"Hello\",\"leftbtn\":{\"text\":\"Home\",\"action\":\"goHome()\"},"
      u"\"rightbtn\":{\"text\":\"A rather long button title for a bar\",\"action\":\"save()\"}}");
  EXPECT_EQ(controller->title(), u"Hello");
  EXPECT_EQ(top().title(), std::optional<String>(u"Hello"));
  platform::Button* left = barButton(item.leftBarButtonItem());
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->title(), u" Home");
  EXPECT_EQ(left->frame().height(), 26);
  platform::Button* right = barButton(item.rightBarButtonItem());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->frame().height(), 26);
  EXPECT_EQ(right->frame().width(), 120);  // as wide as the title needs, at most 120
  left->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  right->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_THAT(scriptsOf(top()), ::testing::IsSupersetOf({"goHome()", "save()"}));

  // A right button with only an action is none; system items by name, unknown ones Done;
  // a left button without text says "Back".
  apply(u"{\"leftbtn\":{\"action\":\"x()\"},\"rightbtn\":{\"action\":\"x()\"}}");
  EXPECT_EQ(item.rightBarButtonItem(), nullptr);
  EXPECT_EQ(barButton(item.leftBarButtonItem())->title(), u" Back");
  apply(u"{\"rightbtn\":{\"systemitem\":\"Trash\",\"action\":\"t()\"}}");
  ASSERT_NE(item.rightBarButtonItem(), nullptr);
  EXPECT_EQ(item.rightBarButtonItem()->systemItem(), platform::BarButtonSystemItem::Trash);
  EXPECT_EQ(item.leftBarButtonItem(), nullptr);  // one entry, no left button
  apply(u"{\"rightbtn\":{\"systemitem\":\"Bogus\",\"action\":\"t()\"}}");
  EXPECT_EQ(item.rightBarButtonItem()->systemItem(), platform::BarButtonSystemItem::Done);
  apply(u"{\"rightbtn\":{\"action\":\"t()\",\"other\":1}}");
  EXPECT_EQ(item.rightBarButtonItem()->systemItem(), platform::BarButtonSystemItem::Done);

  // An icon the cache holds makes an image button at once.
  auto icon = platform::Image::create(12, 10);
  const platform::Data png = *icon->pngData();
  ASSERT_TRUE(cache_->saveCacheWebFile(String(u"http://") + kHost + u"/iphone/ok.png", png));
  apply(u"{\"rightbtn\":{\"icon\":\"ombrix_cache_file://ok.png\",\"action\":\"t()\"}}");
  right = barButton(item.rightBarButtonItem());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->frame().size, (platform::Size{42, 26}));
  EXPECT_EQ(controller->barButtons().iconRequest(), nullptr);

  // One it lacks is fetched first, tunnelled, at the head of the queue; it arrives 33 high.
  apply(u"{\"rightbtn\":{\"icon\":\"new.png\",\"action\":\"t()\"}}");
  const auto request = controller->barButtons().iconRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->connectionType(), ombrix::kConnectionTcp);
  ASSERT_FALSE(cache_->queuedRequests().empty());
  EXPECT_EQ(cache_->queuedRequests().front(), request);
  answerTunnel(request->url().absoluteString(), platform::bytesOf(png));
  right = barButton(item.rightBarButtonItem());
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->frame().size, (platform::Size{42, 33}));
  EXPECT_EQ(controller->barButtons().iconRequest(), nullptr);

  // Without JSON: the page's title; a second entry gets a back button named after the
  // first, whose title the first JSON set.
  click(u"ombrix://slidenewpage?static_next");
  EXPECT_EQ(controller->title(), u"static_next");
  EXPECT_EQ(barButton(item.leftBarButtonItem())->title(), u" Hello");
  EXPECT_EQ(item.rightBarButtonItem(), nullptr);

  // Long titles keep their two ends in the tab.
  controller->setTitle(u"Hello World");
  EXPECT_EQ(controller->tabBarItem().title(), u"Hello...World");
  controller->setTitle(u"Hello Worl");
  EXPECT_EQ(controller->tabBarItem().title(), u"Hello Worl");
}

TEST_F(PageControllerTest, PickerRepliesRunInThePageOnce) {
  open(*controller);
  platform::ScriptedWebHost& shown = topHost();
  shown.setAnswer(u"sel", u"{\"options\":[],\"valueid\":\"f.v\",\"action\":\"chose\"}");
  shown.setAnswer(u"dp", u"{\"datetext\":\"f.t\",\"year\":\"y\",\"month\":\"m\",\"day\":\"d\"}");
  click(u"ombrix://createselector~sel");
  ASSERT_EQ(navigation->viewControllers().size(), 2u);
  controller->replies().optionSelected(ombrix::OmbrixWidget::jsonObject(u"{\"value\":\"it's\"}"));
  EXPECT_EQ(navigation->topViewController(), controller.get());
  controller->replies().optionSelected(
      ombrix::OmbrixWidget::jsonObject(u"{\"value\":2}"));  // cleared

  click(u"ombrix://createdatepicker~dp");
  controller->replies().dateSelected(2011, 2, 3, u"Feb 3, 2011");
  controller->replies().dateSelected(2012, 2, 3, u"again");

  controller->replies().pictureSelected(4, u"http://h/a\"b.png",
                                        ombrix::OmbrixWidget::jsonObject(u"{\"action\":\"pic\"}"));
  controller->replies().inputEnded(
      ombrix::OmbrixWidget::jsonObject(u"{\"callback\":\"cb\",\"id\":\"i\"}"), u"line1\nline2\r'");
  ombrix::AlbumPhotoManager album;
  controller->replies().photoSavedUrlBaseURLPhotoIdResult(album, u"x", *top().ombrixURL(), u"p9",
                                                          true);
  controller->replies().photoSavedUrlBaseURLPhotoIdResult(
      album, u"x", *platform::URL::parse(u"http://elsewhere/p"), u"p10", true);
  EXPECT_THAT(scriptsOf(top()),
              ::testing::IsSupersetOf({"f.v='it\\'s'", "chose('it\\'s')", "f.t='Feb 3, 2011'",
                                       "y=2011", "m=2", "d=3", "pic(4, \"http://h/a\\\"b.png\")",
                                       "cb('i', 'line1line2\\r\\'')", "photosaved(1, 'p9')"}));
  for (const std::string& script : scriptsOf(top())) {
    EXPECT_EQ(script.find("f.v=2"), std::string::npos);
    EXPECT_EQ(script.find("again"), std::string::npos);
    EXPECT_EQ(script.find("p10"), std::string::npos);
  }

  // Modal pickers: a person with several numbers lets the user choose; the choice answers
  // and dismisses.
  click(u"ombrix://showaddressbook");
  ASSERT_NE(controller->modalViewController(), nullptr);
  EXPECT_FALSE(controller->replies().personSelected({u"1", u"2"}));
  EXPECT_NE(controller->modalViewController(), nullptr);
  controller->replies().phoneSelected(u"(415) 555-0134");
  EXPECT_EQ(controller->modalViewController(), nullptr);
  click(u"ombrix://showcountry~onCountry");
  controller->replies().didSelectCountry(u"France", u"33", u"onCountry");
  EXPECT_EQ(controller->modalViewController(), nullptr);
  EXPECT_THAT(scriptsOf(top()), ::testing::IsSupersetOf({"phoneselected('1', '4155550134')",
                                                         "onCountry('France', '33')"}));
}

TEST_F(PageControllerTest, UploadsGoOutTaggedAndTheReplyReachesOnlyTheirController) {
  auto other = makeController(u"static_c");
  open(*other);
  open(*controller);
  platform::ImagePickerController::setSourceTypeAvailableForTesting(
      platform::ImagePickerSourceType::PhotoLibrary, true);

  // An upload: fitted within 320 x 320 when wide, JPEG, tagged with the controller's id.
  controller->actions().sheets().showUploadPhoto();
  EXPECT_EQ(controller->actions().sheets().pickerType(), ombrix::PageSheets::kPickerPhotoUpload);
  client_.clearSent();
  controller->actions().sheets().imagePicked(platform::Image::create(640, 480));
  ASSERT_EQ(client_.sent().size(), 1u);
  const Value sent = client_.sent()[0];
  EXPECT_EQ(sent[0], Value(ombrix::ClientCmd::kCmdPhotoUpload));
  auto jpeg = platform::Image::decode(sent[1].data());
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->size(), (platform::Size{320, 240}));
  EXPECT_EQ(sent[2], Value(u"jpg"));
  const String tag = controller->uniqueId() + u"-1193041";
  EXPECT_EQ(sent[3], Value(tag));
  EXPECT_FALSE(controller->loadingView()->isHidden());
  {
    // The overlay covers the page's view; an unfilled box in its middle spins in grey.
    ombrix::OMXActivityView& overlay = *controller->loadingView();
    const std::shared_ptr<platform::View> view = controller->view();
    EXPECT_EQ(overlay.superview(), view.get());
    EXPECT_EQ(overlay.frame(), view->bounds());
    EXPECT_EQ(overlay.style(), ombrix::OMXActivityView::kStyleBoxWithoutFill);
    overlay.layoutIfNeeded();
    EXPECT_NEAR(overlay.loadingView().center().x, view->bounds().midX(), 1);
    EXPECT_NEAR(overlay.loadingView().center().y, view->bounds().midY(), 1);
    const platform::ActivityIndicatorView& spinner = overlay.loadingView().indicatorView();
    EXPECT_EQ(spinner.style(), platform::ActivityIndicatorViewStyle::Gray);
    EXPECT_TRUE(spinner.isAnimating());
    EXPECT_GE(spinner.frame().height(), 28);
  }
  EXPECT_EQ(controller->actions().sheets().pickerType(), 0);
  EXPECT_NE(controller->uniqueId(), other->uniqueId());

  // The core routes the reply by the tag's id to this controller.
  controller->actions().sheets().imageUploaded(ombrix::PageSheets::kPhotoUploadTag, 55);
  EXPECT_THAT(scriptsOf(top()), Contains("photouploaded(55)"));
  EXPECT_THAT(scriptsOf(*other->webView()), Not(Contains("photouploaded(55)")));
  EXPECT_TRUE(controller->loadingView()->isHidden());

  // A home picture (from the sheet's library button): 128 x 128 at most, command 64.
  controller->actions().sheets().showChangeHP();
  auto* sheet = dynamic_cast<platform::ActionSheet*>(controller->view()->subviews().back().get());
  ASSERT_NE(sheet, nullptr);
  sheet->clickButtonAtIndex(0);
  EXPECT_EQ(controller->actions().sheets().pickerType(), ombrix::PageSheets::kPickerHomePicture);
  client_.clearSent();
  controller->actions().sheets().imagePicked(platform::Image::create(300, 600));
  ASSERT_EQ(client_.sent().size(), 1u);
  EXPECT_EQ(client_.sent()[0][0], Value(ombrix::ClientCmd::kCmdHomePictureUpload));
  EXPECT_EQ(platform::Image::decode(client_.sent()[0][1].data())->size(),
            (platform::Size{64, 128}));
  controller->actions().sheets().imageUploaded(ombrix::PageSheets::kHomePictureUploadTag, 1);
  EXPECT_THAT(scriptsOf(top()), Contains("changehp()"));
  platform::ImagePickerController::resetForTesting();
}

TEST_F(PageControllerTest, FreeingWalksTheControllersInASeededOrder) {
  // The documented generator's first values; a seed of 0 starts from 123459876.
  const struct {
    uint32_t seed;
    int32_t values[3];
  } seeds[] = {
      {1, {16807, 282475249, 1622650073}},
      {0, {520932930, 28925691, 822784415}},
  };
  for (const auto& c : seeds) {
    PAdvancedWebViewController::seedRandom(c.seed);
    for (const int32_t value : c.values)
      EXPECT_EQ(PAdvancedWebViewController::nextRandom(), value) << c.seed;
  }

  // Three controllers of two, three and two entries: seven lent views, the pool's limit,
  // with one, two and one hidden below the tops.
  navigation.reset();
  controller.reset();
  std::vector<std::shared_ptr<PAdvancedWebViewController>> pages;
  for (int entries : {2, 3, 2}) {
    pages.push_back(makeController(u"static_home"));
    open(*pages.back());
    for (const char16_t* next : {u"static_next", u"static_other"}) {
      if (pages.back()->historyCount() == entries) break;
      pages.back()->openUrl(String(next));
      settle();
    }
    ASSERT_EQ(pages.back()->historyCount(), entries);
  }
  auto kept = [&](int i) {
    int32_t n = 0;
    for (const auto& entry : pages[size_t(i)]->histories()) n += entry->webView() ? 1 : 0;
    return n;
  };
  // Seed 1 shuffles [0 1 2] into [1 2 0]: the second controller gives two, the third one.
  PAdvancedWebViewController::seedRandom(1);
  EXPECT_EQ(PAdvancedWebViewController::freeWebViews(3, nullptr, false), 3);
  EXPECT_EQ(kept(0), 2);
  EXPECT_EQ(kept(1), 1);
  EXPECT_EQ(kept(2), 1);
  // The ignored controller is spared without force; with force it gives last.
  EXPECT_EQ(PAdvancedWebViewController::freeWebViews(-1, pages[0].get(), false), 0);
  EXPECT_EQ(PAdvancedWebViewController::freeWebViews(1, pages[0].get(), false), 0);
  EXPECT_EQ(kept(0), 2);
  EXPECT_EQ(PAdvancedWebViewController::freeWebViews(1, pages[0].get(), true), 0);
  EXPECT_EQ(kept(0), 1);
  EXPECT_EQ(PAdvancedWebViewController::freeWebViews(0, nullptr, true), 0);
  // A freed entry gets a fresh view when it comes back on top.
  host(*pages[1]->webView()).clickLink(u"ombrix://slideback");
  settle();
  EXPECT_EQ(pages[1]->historyCount(), 2);
  EXPECT_NE(pages[1]->webView(), nullptr);
  EXPECT_EQ(pages[1]->webView()->ombrixURL()->absoluteString(), page(u"static_next"));
}

TEST_F(PageControllerTest, HistoryClearingModes) {
  open(*controller);
  for (const char16_t* p : {u"static_next", u"static_other", u"static_c"}) {
    click(String(u"ombrix://slidenewpage?") + p);
  }
  ASSERT_EQ(controller->historyCount(), 4);
  ombrix::OmbrixWebView* third = controller->histories()[2]->webView().get();
  controller->clearHistory(PAdvancedWebViewController::kClearBetween, third);
  ASSERT_EQ(controller->historyCount(), 3);
  EXPECT_EQ(controller->historyIndex(third), 1);
  controller->clearHistory(PAdvancedWebViewController::kClearToWebView, third);
  EXPECT_EQ(controller->historyCount(), 2);
  EXPECT_EQ(controller->historyIndex(third), 0);
  controller->clearHistory(7, third);
  EXPECT_EQ(controller->historyCount(), 2);
  EXPECT_EQ(controller->historyIndex(nullptr), -1);
}

TEST_F(PageControllerTest, AdsArePlacedWhereThePageHasAnElement) {
  open(*controller);
  platform::ScriptedWebHost& shown = topHost();
  auto ad = [&] { return std::static_pointer_cast<pagetest::FakeAdView>(controller->adView()); };

  // No element: no ad view.
  controller->webViewPostProcess(&top(), true);
  EXPECT_EQ(controller->adView(), nullptr);

  // "vantage" in the page, inline: the element's frame, inside the page's scroller.
  shown.setAnswer(u"document.getElementById('vantage').offsetLeft", u"10");
  const String element = u"document.getElementById('vantage')";
  shown.setAnswer(element + u".offsetTop", u"20");
  shown.setAnswer(element + u".offsetWidth", u"300");
  shown.setAnswer(element + u".offsetHeight", u"50");
  controller->webViewPostProcess(&top(), true);
  ASSERT_NE(ad(), nullptr);
  EXPECT_EQ(ad()->contentType(), 2);
  EXPECT_EQ(ad()->displayMode(), ombrix::PageAdView::kDisplayInline);
  EXPECT_EQ(ad()->view().frame(), platform::Rect(10, 20, 300, 50));
  EXPECT_EQ(ad()->view().superview(), &top().scrollView());

  // "ardent" comes first and floats: a new view of its type in the controller's view.
  shown.setAnswer(u"document.getElementById('ardent').offsetLeft", u"0");
  shown.setAnswer(u"document.getElementById('ardent').getAttribute(\"mode\")", u"float");
  controller->webViewPostProcess(&top(), true);
  EXPECT_EQ(ad()->contentType(), 0);
  EXPECT_EQ(ad()->displayMode(), ombrix::PageAdView::kDisplayFloat);
  EXPECT_EQ(ad()->view().superview(), controller->view().get());
  EXPECT_FALSE(ad()->view().isHidden());
  EXPECT_THAT(services->log, ElementsAre("newAd:2", "newAd:0"));

  // A page without one hides and removes it.
  click(u"static_next");
  EXPECT_TRUE(ad()->view().isHidden());
  EXPECT_EQ(ad()->view().superview(), nullptr);
}

// A page in a web dialog: once the dialog hides, its web views are free in the pool and its
// history is empty.
TEST_F(PageControllerTest, AHiddenWebDialogGivesItsWebViewsBackToThePool) {
  std::shared_ptr<PAdvancedWebViewController> page;
  auto dialog = ombrix::OMXDialog::create<ombrix::OMXWebDialog>([&page] {
    page = makeController(u"static_next");
    return page;
  });
  dialog->showInView(window.get(), true);
  for (int i = 0; i < 5; ++i) env.advance(0.1);  // the entrance, then the page opens
  settle();
  ASSERT_TRUE(page && page->webView());
  page->openUrl(String(u"static_other"));
  settle();
  ASSERT_EQ(page->historyCount(), 2);
  std::vector<std::shared_ptr<ombrix::OmbrixWebView>> lent;
  for (const auto& entry : page->histories()) lent.push_back(entry->webView());
  const auto& pool = ombrix::OMXWebViewManager::sharedInstance();
  for (const auto& view : lent) {
    ASSERT_TRUE(view);
    EXPECT_THAT(pool.freeViews(), Not(Contains(view)));
  }

  dialog->hide(true);
  EXPECT_EQ(page->historyCount(), 0);
  EXPECT_FALSE(page->webView());
  for (const auto& view : lent) {
    EXPECT_THAT(pool.freeViews(), Contains(view));
    EXPECT_THAT(pool.workViews(), Not(Contains(view)));
  }
  env.advance(0.5);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(PageControllerTest, FailedLoadsAlertOrOfferRetry) {
  open(*controller);
  // A page the store lacks is fetched through the tunnel; the server fails it.
  click(u"missing.html");
  const String missing = String(u"http://") + kHost + u"/iphone/missing.html?__m=iphone&__v=139";
  answerTunnel(missing, "", 404);
  EXPECT_THAT(services->log, ElementsAre("alert:Error|loadPageFailed"));
  EXPECT_TRUE(controller->loadingView()->isHidden());

  // With reload support the alert offers Retry, which fetches the page again.
  controller->setSupportReload(true);
  services->log.clear();
  controller->openUrl(String(u"missing.html"));
  settle();
  answerTunnel(missing, "", 404);
  EXPECT_THAT(services->log, IsEmpty());
  ombrix::PSimpleAlertView* alert = nullptr;
  for (const auto& v : window->subviews())
    if (auto* a = dynamic_cast<ombrix::PSimpleAlertView*>(v.get())) alert = a;
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->tag(), PAdvancedWebViewController::kReloadAlertTag);
  EXPECT_EQ(alert->alertId(), Value(missing));
  ASSERT_EQ(alert->buttons().size(), 2u);
  client_.clearSent();
  alert->delegate()->buttonClickedFromAlert(*alert, u"Retry", 1);
  EXPECT_FALSE(alert->alertId());
  cache_->startNewCacheConnectionIfPossible();
  ASSERT_FALSE(client_.sent().empty());
  EXPECT_EQ(client_.sent().back()[1], Value(missing));
  answerTunnel(missing, "<title>found</title>");
  settle();
  EXPECT_EQ(controller->title(), u"found");
}

// A screen built on the controller: takes its own actions first and hears of titles and loads.
class GamesTab : public ombrix::PageControllerExtension {
 public:
  void titleChanged(const String& title) override { log.push_back("title:" + text8(title)); }
  void pageLoaded(bool loadWeb) override { log.push_back(loadWeb ? "loaded:1" : "loaded:0"); }
  platform::View* contentView() override { return &inputs; }
  bool handleOmbrixUrl(const String& action, const String* jsonVar, const String*) override {
    if (action != u"joingametable") return false;
    log.push_back("join:" + (jsonVar ? text8(*jsonVar) : std::string()));
    return true;
  }
  std::vector<std::string> log;
  platform::View inputs;
};

TEST_F(PageControllerTest, ScreensBuiltOnTheControllerAddTheirSteps) {
  GamesTab games;
  controller->setExtension(&games);
  services->content = std::make_shared<platform::ViewController>();
  open(*controller);
  EXPECT_THAT(games.log, ElementsAre("title:static_home", "loaded:1"));
  games.log.clear();
  topHost().setAnswer(u"kb", u"{\"title\":\"t\"}");
  click(u"ombrix://joingametable~5");
  click(u"ombrix://showkeyboard~kb");
  EXPECT_THAT(games.log, ElementsAre("join:5"));
  // The input box goes into the view the tab gives.
  EXPECT_TRUE(std::any_of(games.inputs.subviews().begin(), games.inputs.subviews().end(),
                          [](const auto& view) {
                            return dynamic_cast<ombrix::PageInputView*>(view.get()) != nullptr;
                          }));
  controller->setExtension(nullptr);

  // The home tab keeps its tab title whatever the page calls itself.
  {
    ombrix::OmbrixHomeController home(controller);
    controller->updateNavigationBarWithCtx(
        ombrix::OmbrixWidget::jsonObject(u"{\"title\":\"Latest news\"}"), &top());
    EXPECT_EQ(controller->title(), u"Latest news");
    EXPECT_EQ(controller->tabBarItem().title(), ombrix::PLS(u"Home"));
  }
  // The welcome screen hides the bar on its first page and shows it from the second on; it
  // knows whether its page is on screen.
  {
    ombrix::WelcomeController welcome(controller);
    click(u"ombrix://slidenewpage?static_next");
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    click(u"ombrix://slideback");
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(welcome.showed());
    navigation->viewDidAppear(false);
    EXPECT_TRUE(welcome.showed());
    navigation->viewDidDisappear(false);
    EXPECT_FALSE(welcome.showed());
  }
}

TEST_F(PageControllerTest, OpenUrlAndCallJSFromAnotherThreadRunOnTheMainThread) {
  open(*controller);
  std::thread([this] {
    controller->openUrl(String(u"static_next"));
    controller->callJS(u"fromElsewhere()");
  }).join();
  EXPECT_EQ(controller->historyCount(), 1);
  settle();
  EXPECT_EQ(controller->historyCount(), 2);
  EXPECT_THAT(scriptsOf(top()), Contains("fromElsewhere()"));
}

}  // namespace

// Views the controller's pages placed in its registry (over the window here) leave the screen
// with the controller, a dialog with its mask.
TEST_F(PageControllerTest, AControllerTakesItsPagesViewsAlongWhenItGoes) {
  auto other = makeController(u"static_other");
  auto plain = std::make_shared<platform::View>(platform::Rect(0, 0, 10, 10));
  auto dialog = ombrix::OMXDialog::create();
  other->uiHelper()->addView(ombrix::kViewTypeIndicator, u"___c1", plain);
  other->uiHelper()->addView(ombrix::kViewTypeSelector, u"___c2", dialog);
  window->addSubview(plain);
  dialog->showInView(window.get(), false);
  ASSERT_EQ(dialog->maskView().superview(), window.get());
  other.reset();
  EXPECT_EQ(plain->superview(), nullptr);
  EXPECT_EQ(dialog->maskView().superview(), nullptr);
}
