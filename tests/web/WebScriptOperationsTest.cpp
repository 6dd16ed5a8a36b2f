// The bridge's shell and social operations as pages call them, against a recording
// application side: identity, sign-in, history, notices, friends, avatars, badges, mail,
// game sound and purchases; the table's names; and odd arguments on every operation.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "core/Utilities.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalFolders.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"
#include "tests/web/WebViewLayerSupport.h"
#include "uikit/ExchangeChipsView.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSplashView.h"
#include "web/BridgeServices.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebCache.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"

namespace webtest {
namespace {

using ombrix::BridgeServices;
using platform::String;
using platform::Value;

// Replaces the application behind the bridge. Questions get fixed or settable answers, and most
// actions become one line of text in the log, so a test can compare what happened, and in which
// order, as a list of strings.
class RecordingBridgeServices : public BridgeServices {
 public:
  platform::String deviceId() const override { return u"duid-1"; }
  platform::String webHost() const override { return u"127.0.0.1:8080"; }
  platform::String sessionKey() const override { return u"sk"; }
  int32_t userId() const override { return 77; }
  platform::String dispname() const override { return name; }
  void setDispname(const platform::String& n) override { name = n; }
  // The digest's bytes are written out as they are. That reads well because the tests expect the
  // digest in its text form, the same characters newMD5String gives.
  void saveCredentials(const platform::String& phone, const platform::Data& digest) override {
    log.push_back("save " + platform::toUtf8(phone) + " " + std::string(platform::bytesOf(digest)));
  }
  void signIn(const platform::String& phone, const platform::Data& digest) override {
    log.push_back("signIn " + platform::toUtf8(phone) + " " +
                  std::string(platform::bytesOf(digest)));
  }
  // The kind is logged as its number, which is what the table in the notice test compares.
  void showNotice(Notice kind, const platform::String& text) override {
    log.push_back("notice " + std::to_string(static_cast<int>(kind)) + " " +
                  platform::toUtf8(text));
  }
  void showAlert(const platform::String&, const platform::String& message) override {
    log.push_back("alert " + platform::toUtf8(message));
  }
  // No text means that the badge is removed, logged as "none" to tell it from a badge with a text.
  void setTabBadge(int32_t index, const std::optional<platform::String>& text) override {
    log.push_back("badge " + std::to_string(index) + " " +
                  (text ? platform::toUtf8(*text) : std::string("none")));
  }
  int32_t gameAudioEnable() const override { return audio; }
  void setGameAudioEnable(int32_t value) override {
    audio = value;
    log.push_back("audio stored " + std::to_string(value));
  }
  std::vector<Friend> friends() const override { return friendList; }
  // Shows nothing and keeps the callback, so that the test can play the user and choose a button
  // later.
  void showActionSheet(const platform::String& title, const std::vector<platform::String>& buttons,
                       std::function<void(int32_t)> chosen) override {
    std::string line = "sheet " + platform::toUtf8(title);
    for (const auto& b : buttons) line += " " + platform::toUtf8(b);
    log.push_back(line);
    sheetChosen = std::move(chosen);
  }
  void callWebDialogParent(ombrix::WebViewPageController*, const platform::String& s) override {
    log.push_back("parent " + platform::toUtf8(s));
  }
  std::function<void(int32_t)> sheetChosen;
  // Builds a path from the user and the type, such as 5_2.png for user 5 and type 2, without
  // looking whether the file exists. The grayscale flag plays no part.
  std::optional<platform::String> findAvatarPath(int32_t userId, int32_t type, bool) override {
    return platform::stringFromPath(avatarFolder.path()) +
           platform::format(u"/%d_%d.png", userId, type);
  }
  testsupport::TempDir avatarFolder;

  platform::String name = u"Nick";
  int32_t audio = 0;
  std::vector<Friend> friendList;
  std::vector<std::string> log;
};

// A page controller with a page history, a top web view, a content view, and a record of
// navigation bars, ad detection and exchange results.
class HistoryPageController : public FakePageController {
 public:
  std::vector<std::optional<platform::URL>> historyURLs() const override { return urls; }
  ombrix::OmbrixWebView* webView() const override { return top; }
  // Only the content code yields a view; any other parent code gets null.
  platform::View* pageParentView(int32_t code) override {
    return code == ombrix::kParentViewContent ? root.get() : nullptr;
  }
  // Notes whether the bar is updated for the top web view or another one. A context that gives no
  // JSON text is logged as "none", which is how an unparsable title shows up.
  void updateNavigationBarWithCtx(const Value& ctx, ombrix::OmbrixWebView* view) override {
    log.push_back((view == top ? "bar " : "bar elsewhere ") +
                  platform::toUtf8(ombrix::OmbrixWidget::jsonString(ctx).value_or(u"none")));
  }
  void detectAds(ombrix::OmbrixWebView&) override { log.push_back("detectAds"); }
  void cancelExchange() override { log.push_back("cancel"); }
  void exchangeOmbrix(int32_t amount) override {
    log.push_back("exchange " + std::to_string(amount));
  }
  std::vector<std::optional<platform::URL>> urls;
  ombrix::OmbrixWebView* top = nullptr;
  std::vector<std::string> log;
};

// Plugs the bridge into a web view on a scripted host, so that operations are called by name as a
// page would call them. Direct operations answer at once; for posted ones a test has to run
// env.runUntilIdle() before it looks at their effect.
class WebScriptOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording services are in place before the view exists, so nothing done while it is
    // built and plugged can reach another application side.
    BridgeServices::install(services_);
    platform::ScriptedWebHost::resetForTesting();
    view_ = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 400));
    controller_.configWebView(*view_);
    view_->plugOmbrixScript();
  }
  // Both the installed services and the scripted hosts are static state, so they are reset here to
  // keep one test's records out of the next.
  void TearDown() override {
    BridgeServices::install(nullptr);
    platform::ScriptedWebHost::resetForTesting();
  }
  // Takes the script name, in which each colon of the selector is an underscore: login:pwd:md5: is
  // called as login_pwd_md5_.
  Value call(const char16_t* name, platform::Array args = {}) {
    return platform::ScriptedWebHost::of(*view_)->callScriptObject(u"Ombrix", name,
                                                                   std::move(args));
  }
  // Returns the log and leaves it empty, so each check sees only what was logged since the last
  // one.
  std::vector<std::string> takeLog() { return std::exchange(services_->log, {}); }

  // Declared first and so destroyed last: the view, the controller and the services go while the
  // environment is still there.
  testsupport::UiTestEnvironment env;
  std::shared_ptr<RecordingBridgeServices> services_ = std::make_shared<RecordingBridgeServices>();
  HistoryPageController controller_;
  std::shared_ptr<ombrix::OmbrixWebView> view_;
};

// Every operation pages may call, each once. Not here: what only native code calls
// (clearSessionState, newJsonObject:, avatarUpdated:type:version:, the routed registry
// access, openDatabase:scope:, whose answer is a native object, setRequestJson:, webView).
TEST(WebScriptOperationTableTest, HoldsExactlyThePageOperations) {
  // Written out by hand rather than taken from the table, so that adding, renaming or dropping an
  // operation fails here until the list is changed on purpose. The names are selectors with
  // colons, as the families declare them.
  const std::vector<std::u16string_view> expected{
      // The bridge's own properties.
      u"requestJson", u"animationType", u"setAnimationType:", u"animationSubType",
      u"setAnimationSubType:", u"animationTiming", u"setAnimationTiming:", u"animationDuration",
      u"setAnimationDuration:",
      // Page-created views.
      u"viewCreate:type:", u"viewDestroy:type:", u"viewShow:type:parent:animated:",
      u"viewHide:type:animated:", u"viewVisible:type:", u"viewFrame:type:",
      u"viewSet:type:x:y:w:h:", u"viewConfig:type:json:", u"viewResetDelegate:type:",
      u"viewSet:type:property:value:", u"viewSetFont:type:property:fontName:size:",
      u"viewSetColor:type:property:color:alpha:", u"view:type:property:",
      u"animationSet:sub:duration:timing:", u"menuCreate:json:x:y:w:h:", u"menuCreate:x:y:w:h:",
      u"menuSet:x:y:w:h:", u"menuShow:", u"menuHide:", u"menuDispose:", u"menuReload:json:",
      u"menuReload:", u"menuPack:", u"menuClearSelection:", u"menuSelectedIndex:",
      u"menuSelectedIndices:", u"menuVisible:", u"menuFrame:", u"avatarBarCreate:json:x:y:w:h:",
      u"avatarBarCreate:x:y:w:h:", u"avatarBarSet:x:y:w:h:", u"avatarBarShow:", u"avatarBarHide:",
      u"avatarBarDispose:", u"avatarBarReload:json:", u"avatarBarSet:scroll:animated:",
      u"avatarBarSet:index:selected:", u"avatarBarSelectedIndex:", u"avatarBarVisible:",
      u"indicatorCreate:x:y:w:h:", u"indicatorSet:x:y:w:h:", u"indicatorSet:animating:",
      u"indicatorSet:style:", u"indicatorShow:", u"indicatorHide:", u"indicatorVisible:",
      u"indicatorFrame:", u"activityViewCreate:style:position:",
      u"activityViewShowOMT:parent:animated:", u"exchangeChipsViewCreate:ombrixs:",
      u"exchangeChipsViewSet:ombrixs:", u"horibarCreate:x:y:w:h:", u"horibarSet:active:",
      u"horibarCreate:json:x:y:w:h:", u"horibarShow:", u"horibarHide:", u"horibarDispose:",
      u"horibarSet:x:y:w:h:", u"horibarReload:json:", u"alertShow:", u"selectorShow:",
      u"selectorDialogCreate:", u"datePicker:", u"maskShow:", u"maskHide",
      // Ajax requests.
      u"ajaxStart:url:callback:db:scope:key:life:", u"ajaxStart:url:callback:", u"ajaxCancel:",
      u"ajaxGet:convert:", u"ajaxClear", u"ajaxFinished:",
      // Identity, sign-in, history, navigation bar, dialogs, progress, notices.
      u"version", u"model", u"isDebug", u"DUID", u"identifier", u"language", u"orientation",
      u"baseURL", u"tabName", u"isVisible", u"requestQuery", u"sessionId", u"userId",
      u"userNickname", u"setUserNickname:", u"log:", u"d:", u"login:pwd:md5:", u"login:pwd:",
      u"saveUser:pwd:md5:", u"login:lattice:", u"showOBConnectLoginDialog",
      u"showOBConnectx:y:icon:", u"showOBFeedDialogBid:json:", u"historyClear:", u"historyIndex",
      u"historyCount", u"histories", u"setUrl:", u"switchReusable:", u"switchRecyclable:",
      u"clearBrowserHistory", u"setTitleJson:", u"webDlgShow:", u"webDlgHide", u"webDlgParentCall:",
      u"progressDlgShow:msg:", u"progressDlgHide", u"info:type:", u"actionSheetShow:",
      // Fetches, cached files, web data, page databases.
      u"fetch:", u"fetch:job:", u"cacheUri:", u"cachePath:", u"load:cache:", u"save:content:",
      u"interval:", u"convertHtml:", u"db:scope:", u"db:scope:query:arguments:",
      u"db:scope:update:arguments:", u"db:scope:key:", u"db:scope:key:value:life:",
      u"db:scope:key:value:",
      // Friends, avatars, badges, mail, game sound, games, offers, ads, exchange, purchases.
      u"listFriends:", u"isFriend:", u"findAvatar:type:grayscale:", u"badgeTextSet:tab:",
      u"badgeTextSet:", u"mailSetChangeFlag:", u"mailChanged", u"mailUnreadCount",
      u"getGameAudioEnable", u"setGameAudioEnable", u"gameDownloadExists", u"gameDownloadShow",
      u"gameDownload:lang:name:", u"gameVersion:lang:", u"gameScriptCall:args:", u"gameInviteShow:",
      u"showAdOffer:", u"refreshAd", u"showExchangeChipsx:y:ombrix:", u"supportPurchase",
      u"canPurchase", u"transactionCount", u"containsTransaction:", u"containsTransaction",
      u"transaction:", u"startPurchase", u"startPurchase:", u"startPurchase:quantity:"};
  std::vector<std::u16string_view> declared;
  for (const auto family : ombrix::bridgeFamilies()) {
    for (const ombrix::BridgeOperation& op : family) declared.push_back(op.selector);
  }
  // Both lists are sorted before they are compared, so the order of the families does not matter,
  // while an operation declared twice still makes the lists differ.
  std::vector<std::u16string_view> sortedExpected = expected;
  std::sort(sortedExpected.begin(), sortedExpected.end());
  std::sort(declared.begin(), declared.end());
  // After sorting, equal names are neighbours; this guards the hand-written list itself against an
  // entry given twice.
  EXPECT_EQ(std::adjacent_find(sortedExpected.begin(), sortedExpected.end()), sortedExpected.end());
  EXPECT_EQ(declared, sortedExpected);  // each once, none missing, none extra
  const ombrix::BridgeOperationTable& table = ombrix::BridgeOperationTable::shared();
  EXPECT_TRUE(table.duplicateNames().empty());
  // The table is searched by script name, so each selector is converted first: viewCreate:type: is
  // looked up as viewCreate_type_.
  for (const std::u16string_view selector : expected)
    EXPECT_NE(table.find(ombrix::bridgeScriptName(selector)), nullptr);
  // Posted and waiting ones have their twins; twin-only ones only their own name.
  EXPECT_NE(table.find(u"historyClearOMT_"), nullptr);
  EXPECT_NE(table.find(u"listFriendsOMT_"), nullptr);
  EXPECT_NE(table.find(u"progressDlgHideOMT"), nullptr);
  // The selector in the list already has OMT in it, so the name without it must lead nowhere.
  EXPECT_EQ(table.find(u"activityViewShow_parent_animated_"), nullptr);
}

TEST_F(WebScriptOperationsTest, IdentityAndSignIn) {
  EXPECT_EQ(call(u"version"), Value(139));
  EXPECT_EQ(call(u"model"), Value(4));
  EXPECT_EQ(call(u"isDebug"), Value(0));
  EXPECT_EQ(call(u"DUID"), Value(u"duid-1"));
  EXPECT_EQ(call(u"baseURL"), Value(u"http://127.0.0.1:8080/iphone/"));
  EXPECT_EQ(call(u"sessionId"), Value(u"sk"));
  EXPECT_EQ(call(u"userId"), Value(77));
  // Without a request JSON the page gets an empty object as text and not undefined, so it can
  // parse the answer either way.
  EXPECT_EQ(call(u"requestQuery"), Value(u"{}"));
  view_->ombrixScript()->setRequestJson(u"{\"a\":1}");
  EXPECT_EQ(call(u"requestQuery"), Value(u"{\"a\":1}"));
  call(u"setUserNickname_", {Value(u"Zed")});
  EXPECT_EQ(call(u"userNickname"), Value(u"Zed"));
  {
    testsupport::ConsoleCapture console;
    call(u"d_", {Value(u"hello")});
    EXPECT_TRUE(console.contains("js d: hello"));
  }

  // The expected digest comes from the same function on the same password. Every sign-in form
  // below has to arrive at it.
  const std::string digest = platform::toUtf8(ombrix::newMD5String(u"secret"));
  // With the last argument 0 the password is plain and is hashed by the bridge. Credentials are
  // saved before the sign-in starts.
  call(u"login_pwd_md5_", {Value(u"555"), Value(u"secret"), Value(0)});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"save 555 " + digest, "signIn 555 " + digest}));
  // With 1 the second argument already is the digest and must pass through unchanged; hashing it
  // again would give another text.
  call(u"login_pwd_md5_", {Value(u"555"), Value(platform::fromUtf8(digest)), Value(1)});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"save 555 " + digest, "signIn 555 " + digest}));
  // The form without the flag treats the password as plain text, like a flag of 0.
  call(u"login_pwd_", {Value(u"555"), Value(u"secret")});
  EXPECT_EQ(takeLog().back(), "signIn 555 " + digest);
  // An empty password or an empty phone saves nothing, so stored credentials are not overwritten
  // by half a pair.
  call(u"saveUser_pwd_md5_", {Value(u"555"), Value(u""), Value(0)});
  call(u"saveUser_pwd_md5_", {Value(u""), Value(u"x"), Value(0)});
  EXPECT_TRUE(takeLog().empty());
  call(u"saveUser_pwd_md5_", {Value(u"555"), Value(u"secret"), Value(0)});
  EXPECT_EQ(takeLog(), std::vector<std::string>{"save 555 " + digest});
}

TEST_F(WebScriptOperationsTest, HistoryUrlAndNotices) {
  EXPECT_EQ(call(u"histories"), Value(u"[]"));
  controller_.urls = {platform::URL::parse(u"http://h/a"), std::nullopt};
  // An entry without an address becomes an empty string instead of being left out, so the array
  // keeps one element for each history entry and agrees with historyCount.
  EXPECT_EQ(call(u"histories"), Value(u"[\"http://h/a\",\"\"]"));
  EXPECT_EQ(call(u"historyCount"), Value(2));
  EXPECT_EQ(call(u"historyIndex"), Value(-1));

  // Only flags above zero switch on: -1 gives false, although it would count as true in script or
  // in C++. The values go through false first and then true, so both directions are seen.
  for (const auto& [flag, on] : {std::pair{-1, false}, {0, false}, {2, true}, {1, true}}) {
    call(u"switchReusable_", {Value(flag)});
    EXPECT_EQ(view_->reusable(), on) << flag;
    call(u"switchRecyclable_", {Value(flag)});
    EXPECT_EQ(view_->recyclable(), on) << flag;
  }
  view_->setOmbrixURL(platform::URL::parse(u"http://h/iphone/a.html"));
  // An empty address clears the one the view had.
  call(u"setUrl_", {Value(u"")});
  EXPECT_FALSE(view_->ombrixURL());

  // type -1 no icon (0), 0 info (1), 1 alert (2), 2 help (3), anything else info.
  for (const auto& [type, kind] : {std::pair{-1, 0}, {0, 1}, {1, 2}, {2, 3}, {7, 1}}) {
    call(u"info_type_", {Value(u"t"), Value(type)});
    EXPECT_EQ(takeLog(), std::vector<std::string>{"notice " + std::to_string(kind) + " t"});
  }
  // A notice without text is not shown at all.
  call(u"info_type_", {Value(u""), Value(1)});
  EXPECT_TRUE(takeLog().empty());

  // The action sheet: posted; a chosen button calls the page back with its index.
  call(u"actionSheetShow_", {Value(u"{\"title\":\"T\",\"buttons\":[\"a\",7,\"b\"]}")});
  // Valid JSON but not an object, so it shows no sheet. In the first call the 7 among the buttons
  // is no string and is dropped, which leaves a and b.
  call(u"actionSheetShow_", {Value(u"[1]")});
  env.runUntilIdle();
  EXPECT_EQ(takeLog(), std::vector<std::string>{"sheet T a b"});
  ASSERT_TRUE(services_->sheetChosen);
  auto* host = platform::ScriptedWebHost::of(*view_);
  // Clears the scripts evaluated so far, so that the comparison below sees the callback alone.
  host->clearRecords();
  // The index is counted among the buttons shown: 1 is b, although b stood third in the page's own
  // list.
  services_->sheetChosen(1);
  EXPECT_EQ(host->evaluatedScripts(), std::vector<String>{u"actionSheetCallback(1)"});
}

TEST_F(WebScriptOperationsTest, VisibilityTitleBarProgressBoxAndAds) {
  EXPECT_EQ(call(u"isVisible"), Value(0));
  // The same view becomes the controller's top web view, and that alone turns the answer from 0 to
  // 1.
  controller_.top = view_.get();
  EXPECT_EQ(call(u"isVisible"), Value(1));

  // Posted: nothing before the main loop turns. A title that does not parse still updates
  // the bar (from the page's title), without the loading view.
  call(u"setTitleJson_", {Value(u"{\"title\":\"T\"}")});
  call(u"setTitleJson_", {Value(u"{bad")});
  call(u"refreshAd");
  // All three calls above have returned, yet the controller has heard of none of them.
  EXPECT_TRUE(controller_.log.empty());
  env.runUntilIdle();
  EXPECT_EQ(controller_.log,
            (std::vector<std::string>{"bar {\"title\":\"T\"}", "bar none", "detectAds"}));
  // The twin, called by the page itself, waits for the call to return all the same (the
  // page's title cannot be read while the page waits on its call), in the page's order.
  controller_.log.clear();
  call(u"setTitleJsonOMT_", {Value(u"{bad")});
  call(u"setTitleJsonOMT_", {Value(u"{\"title\":\"U\"}")});
  EXPECT_TRUE(controller_.log.empty());
  env.runUntilIdle();
  EXPECT_EQ(controller_.log, (std::vector<std::string>{"bar none", "bar {\"title\":\"U\"}"}));

  // The progress box: made once, retitled, shown in the content view, hidden, dropped at the
  // next page load.
  const auto script = view_->ombrixScript();
  call(u"progressDlgShow_msg_", {Value(u"Wait"), Value(u"loading")});
  env.runUntilIdle();
  // A bare pointer, kept to show that the later calls reuse the same box. It must not be followed
  // after the session state is cleared, because the bridge drops the box there.
  ombrix::PSplashView* box = script->progressDialog();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->visible());
  EXPECT_EQ(box->superview(), controller_.root.get());
  // A number given as the message is turned into text, so 7 is shown as "7".
  call(u"progressDlgShow_msg_", {Value(u"Again"), Value(7)});
  env.runUntilIdle();
  EXPECT_EQ(script->progressDialog(), box);
  EXPECT_EQ(box->title(), u"Again");
  EXPECT_EQ(box->content(), u"7");
  // Hiding makes the box invisible but keeps it for the next showing; only clearing the session
  // state lets go of it.
  call(u"progressDlgHide");
  env.runUntilIdle();
  EXPECT_FALSE(box->visible());
  EXPECT_EQ(script->progressDialog(), box);
  script->clearSessionState();
  EXPECT_EQ(script->progressDialog(), nullptr);
}

// Exchange panels placed in the page answer the page controller; each leaves the page at the
// next load and none answers after it.
TEST_F(WebScriptOperationsTest, ExchangePanelsInThePage) {
  call(u"showExchangeChipsx_y_ombrix_", {Value(10), Value(20), Value(30)});
  // 40000 is above what a panel accepts, so the second panel ends up with kMaxOmbrix, while the 30
  // of the first is kept as given.
  call(u"showExchangeChipsx_y_ombrix_", {Value(5), Value(6), Value(40000)});
  env.runUntilIdle();
  // Holds the panels by shared pointer, so that they still exist after the page has let go of them
  // and can be asked about their superview and delegate.
  std::vector<std::shared_ptr<ombrix::ExchangeChipsView>> panels;
  for (const auto& sub : view_->scrollView().subviews()) {
    if (auto panel = std::dynamic_pointer_cast<ombrix::ExchangeChipsView>(sub))
      panels.push_back(panel);
  }
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]->frame().origin, platform::Point(10, 20));
  EXPECT_EQ(panels[0]->maxombrix(), 30);
  EXPECT_EQ(panels[1]->maxombrix(), ombrix::ExchangeChipsView::kMaxOmbrix);
  // The amount set on the panel, and not its maximum of 30, is what reaches the controller.
  panels[0]->setExombrix(3);
  panels[0]->submitExchange();
  panels[1]->cancel();
  EXPECT_EQ(controller_.log, (std::vector<std::string>{"exchange 3", "cancel"}));
  view_->ombrixScript()->clearSessionState();
  for (const auto& panel : panels) {
    EXPECT_EQ(panel->superview(), nullptr);
    // With the delegate gone, a press on a panel that something still holds cannot reach the
    // controller of a page that has moved on.
    EXPECT_EQ(panel->exchangeChipsViewDelegate(), nullptr);
  }
}

TEST_F(WebScriptOperationsTest, FriendsAvatarsBadgesSoundAndPurchases) {
  EXPECT_EQ(call(u"listFriends_", {Value(0)}), Value(u"[]"));
  // The second friend has an empty name and is left out of both lists. The third has 0 in its last
  // field, so it appears for argument 0 but not for argument 1.
  services_->friendList = {{1, u"Ann", 1}, {2, u"", 1}, {3, u"Bo\"b", 0}};
  // The answer is one flat array in which each id is followed by its name. The quote inside the
  // third name has to come out escaped, or the page could not parse the text.
  EXPECT_EQ(call(u"listFriends_", {Value(0)}), Value(u"[1,\"Ann\",3,\"Bo\\\"b\"]"));
  EXPECT_EQ(call(u"listFriends_", {Value(1)}), Value(u"[1,\"Ann\"]"));

  // Avatar updates reach the page only for what it looked up since it loaded.
  auto* host = platform::ScriptedWebHost::of(*view_);
  // The page gets the address it shows the picture by, never a path or a file: address.
  platform::LocalFolders::serve(String(ombrix::OmbrixWebCache::kAvatarFolderName),
                                services_->avatarFolder.path());
  // The name has the form that findAvatarPath builds for user 5 and type 2, so the lookup below
  // leads to a real file in the served folder.
  platform::writeFileAtomically(services_->avatarFolder.path() / "5_2.png",
                                platform::dataFromBytes("png"));
  // Besides giving the address, the lookup notes user 5 with type 2 as something this page wants
  // updates for.
  EXPECT_EQ(call(u"findAvatar_type_grayscale_", {Value(5), Value(2), Value(0)}),
            Value(u"ombrix-local://avatars/5_2.png"));
  host->clearRecords();
  const auto script = view_->ombrixScript();
  // Of these three only the first matches user and type together: the second has another type, the
  // third another user.
  script->avatarUpdated(5, 2, 9);
  script->avatarUpdated(5, 3, 9);
  script->avatarUpdated(6, 2, 9);
  EXPECT_EQ(host->evaluatedScripts(), std::vector<String>{u"avatarUpdated(5, 2, 9)"});
  // A new page has looked up nothing yet, so the next update for the same avatar evaluates no
  // script and the count stays at 1.
  script->clearSessionState();
  script->avatarUpdated(5, 2, 10);
  EXPECT_EQ(host->evaluatedScripts().size(), 1u);

  // Badges: tabs 0 to 4 only; an empty text removes the badge. Posted.
  for (const int tab : {-1, 0, 4, 5}) call(u"badgeTextSet_tab_", {Value(u"3"), Value(tab)});
  call(u"badgeTextSet_tab_", {Value(u""), Value(1)});
  EXPECT_TRUE(takeLog().empty());
  env.runUntilIdle();
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"badge 0 3", "badge 4 3", "badge 1 none"}));

  // The sound switch toggles and is stored; twice returns to the first value.
  EXPECT_EQ(call(u"setGameAudioEnable"), Value(1));
  EXPECT_EQ(call(u"setGameAudioEnable"), Value(0));
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"audio stored 1", "audio stored 0"}));
  EXPECT_EQ(call(u"getGameAudioEnable"), Value(0));

  EXPECT_EQ(call(u"supportPurchase"), Value(0));
  EXPECT_EQ(call(u"containsTransaction_", {Value(u"p")}), Value(false));
  EXPECT_EQ(call(u"transaction_", {Value(0)}), Value(platform::Array()));
  // Without a product nothing happens, not even the alert that the call with a product brings up.
  call(u"startPurchase");
  EXPECT_TRUE(takeLog().empty());
  call(u"startPurchase_", {Value(u"p")});
  EXPECT_EQ(takeLog(), std::vector<std::string>{
                           "alert This version of Ombrix doesn't support In-App Purchase"});
}

// Every operation under odd arguments answers something or nothing, never crashes.
TEST_F(WebScriptOperationsTest, OddArgumentsOnEveryOperation) {
  const platform::String huge(100000, u'x');
  // Between them the sets cover missing arguments, numbers that no 32-bit integer can hold or that
  // are not numbers, broken JSON, and null, an array, a very long text, quotes and line breaks
  // where other types are expected. Operations that take more arguments than a set has also meet
  // missing ones at the end.
  const std::vector<platform::Array> argumentSets{
      {},
      {Value(1.5), Value(std::numeric_limits<double>::quiet_NaN()), Value(1e300), Value(-1)},
      {Value(u"{"), Value(u"[1,"), Value(u"{\"a\":1}"), Value(u"not json"), Value(u"")},
      {Value(platform::kNull), Value(platform::Array{Value(1)}), Value(true), Value(huge),
       Value(u"'\\\n"), Value(-2147483648.0)},
  };
  testsupport::ConsoleCapture console;
  // The names come from the table itself, so a new operation is covered without a change here.
  for (const String& name : ombrix::BridgeOperationTable::shared().scriptNames()) {
    for (const auto& args : argumentSets) call(name.c_str(), args);
  }
  // Posted operations have only been queued so far; they meet their odd arguments in this call,
  // and a crash there counts as much as one in the loop above.
  env.runUntilIdle();
  // Every name reached its operation, and none of them left the page without its bridge or
  // the bridge without its answers.
  EXPECT_FALSE(console.contains("unknown bridge operation"));
  // Two plain questions at the end show that the bridge is still plugged in and still reaches its
  // services after all those calls.
  EXPECT_EQ(call(u"userId"), Value(77));
  EXPECT_EQ(call(u"baseURL"), Value(u"http://127.0.0.1:8080/iphone/"));
}

}  // namespace
}  // namespace webtest
