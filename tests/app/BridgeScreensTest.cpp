// What the application does for the page bridge's operations that reach outside the web layer:
// the nickname, a controller's badge, avatars reported back to the pages that looked them up,
// web dialogs and their parent, and the page's action sheet.
#include "tests/support/TestPrelude.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/ShellWebServices.h"
#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/orbis/OBDialog.h"
#include "core/orbis/OrbisConnectSession.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/web/pages/PageControllerFixture.h"
#include "web/BridgeServices.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/pages/OMXWebDialog.h"
#include "web/widgets/OmbrixWebMenuView.h"

namespace {

using platform::String;
using platform::Value;
using ::testing::Contains;
using ::testing::Not;

class BridgeScreensTest : public pagetest::PageControllerFixture {
 protected:
  void SetUp() override {
    PageControllerFixture::SetUp();
    ombrix::resetOmbrixForTesting();
    bridge = std::make_shared<ombrixapp::ShellWebServices>(std::weak_ptr<ombrixapp::ShellScreens>(),
                                                           nullptr, nullptr, made);
    ombrix::BridgeServices::install(bridge);
    open(*controller);
    topHost().clearRecords();
  }
  void TearDown() override {
    ombrix::BridgeServices::install(nullptr);
    bridge.reset();
    ombrix::resetOmbrixForTesting();
    PageControllerFixture::TearDown();
  }
  Value call(ombrix::OmbrixWebView& page, const char16_t* selector, platform::Array args) {
    Value result =
        page.ombrixScript()->invokeScriptMethod(ombrix::bridgeScriptName(selector), args);
    settle();
    return result;
  }
  template <class T>
  static T* findIn(platform::View& view) {
    if (auto* t = dynamic_cast<T*>(&view)) return t;
    for (const auto& sub : view.subviews())
      if (T* t = findIn<T>(*sub)) return t;
    return nullptr;
  }
  template <class T>
  T* inWindow() {
    return findIn<T>(*window);
  }

  // The services the application's factories make, as the shell keeps them.
  std::shared_ptr<ombrixapp::MadeServices> made = std::make_shared<ombrixapp::MadeServices>();
  std::shared_ptr<ombrixapp::ShellWebServices> bridge;
};

TEST_F(BridgeScreensTest, NicknameBadgeAndTheOrbisSignInsOrigin) {
  call(top(), u"setUserNickname:", {Value(u"Zed")});
  EXPECT_EQ(ombrix::ombrix().account().dispname(), u"Zed");
  call(top(), u"badgeTextSet:", {Value(u"3")});
  EXPECT_EQ(controller->tabBarItem().badgeValue(), std::optional<String>(u"3"));
  call(top(), u"badgeTextSet:", {Value(u"")});
  EXPECT_EQ(controller->tabBarItem().badgeValue(), std::nullopt);
  // The Orbis sign-in's origin: the page's dialog, or a button in the page (the client's).
  call(top(), u"showOBConnectLoginDialog", {});
  EXPECT_EQ(ombrix::ombrix().account().obLoginType(), ombrix::kObLoginByPage);
  call(top(), u"showOBConnectx:y:icon:", {Value(10), Value(20), Value(1)});
  EXPECT_EQ(ombrix::ombrix().account().obLoginType(), ombrix::kObLoginByClient);
}

// A loopback port nothing listens on: taken from the system, then let go.
uint16_t closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// "Sign in with Orbis" while Orbis's web host is down: the dialog cannot load its page and
// closes, and the person is told so in the client's alert and the log, once.
TEST_F(BridgeScreensTest, AnOrbisSignInWithItsHostDownIsToldInAnAlert) {
  struct Alerts : ombrix::ShellAlerts {
    std::vector<std::pair<int32_t, String>> shown;
    void showMessageBox(int32_t icon, const String& text) override {
      shown.emplace_back(icon, text);
    }
  };
  const auto alerts = std::make_shared<Alerts>();
  ombrix::ShellServices services;
  services.alerts = alerts;
  ombrix::ombrix().services().setShellServices(std::move(services));
  const auto session = std::make_shared<ombrix::OrbisConnectSession>(u"key", u"secret");
  made->keptOrbisSession.keep(session);
  ombrix::ombrix().services().setOrbisSession(session);
  ombrix::OBSession::setLoginHost("127.0.0.1:" + std::to_string(closedLoopbackPort()));

  testsupport::ConsoleCapture console;
  call(top(), u"showOBConnectLoginDialog", {});
  ASSERT_TRUE(
      testsupport::pumpUntil(platform::RunLoop::current(), [&] { return !alerts->shown.empty(); }));
  env.advance(ombrix::OBDialog::kFadeDuration);
  settle();
  ASSERT_EQ(alerts->shown.size(), 1u);
  EXPECT_EQ(alerts->shown[0].first, 1);  // the alert's icon
  EXPECT_EQ(alerts->shown[0].second, ombrix::PLS(u"ob_unreachable"));
  EXPECT_EQ(inWindow<ombrix::OBLoginDialog>(), nullptr);
  size_t logged = 0;
  for (const std::string& line : console.lines())
    logged += line.find("Orbis could not be reached") != std::string::npos;
  EXPECT_EQ(logged, 1u);

  ombrix::OBSession::setLoginHost("www.orbis.invalid");
  ombrix::ombrix().services().setOrbisSession(nullptr);
}

// Every view put into the page's scrolling content enters with the page's transition, once:
// a menu, the inline ad and the Orbis login button.
TEST_F(BridgeScreensTest, ViewsAddedToThePageEnterWithItsTransitionOnce) {
  const auto session = std::make_shared<ombrix::OrbisConnectSession>(u"key", u"secret");
  made->keptOrbisSession.keep(session);
  ombrix::ombrix().services().setOrbisSession(session);
  testsupport::ConsoleCapture console;
  // An unknown type still gives a transition, and says so each time one is made.
  call(top(), u"animationSet:sub:duration:timing:", {Value(9), Value(2), Value(60000), Value(0)});
  call(top(), u"menuCreate:x:y:w:h:", {Value(u"m"), Value(0), Value(0), Value(100), Value(40)});
  call(top(), u"menuShow:", {Value(u"m")});
  call(top(), u"showOBConnectx:y:icon:", {Value(10), Value(20), Value(1)});
  const String element = u"document.getElementById('vantage')";
  topHost().setAnswer(element + u".offsetLeft", u"10");
  topHost().setAnswer(element + u".offsetTop", u"20");
  topHost().setAnswer(element + u".offsetWidth", u"300");
  topHost().setAnswer(element + u".offsetHeight", u"50");
  controller->webViewPostProcess(&top(), true);
  ASSERT_TRUE(controller->adView());

  const std::vector<platform::View*> added{findIn<ombrix::OmbrixWebMenuView>(top().scrollView()),
                                           findIn<ombrix::OBLoginButton>(top().scrollView()),
                                           &controller->adView()->view()};
  for (platform::View* view : added) {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->superview(), &top().scrollView());
    const platform::Transition* transition =
        view->layer().animationForKey(platform::kTransitionKey);
    ASSERT_NE(transition, nullptr);
    EXPECT_EQ(transition->subtype, platform::kTransitionFromRight);
  }
  size_t made = 0;
  for (const std::string& line : console.lines())
    made += line.find("unknown animation type 9") != std::string::npos;
  EXPECT_EQ(made, added.size());
  ombrix::ombrix().services().setOrbisSession(nullptr);
}

// A page hears of the avatars it looked up, once however often it looked; a page that is
// gone hears nothing.
TEST_F(BridgeScreensTest, AvatarUpdatesReachThePagesThatLookedThemUp) {
  ASSERT_TRUE(platform::createDirectories(ombrix::storagePath(u"x").parent_path()));
  auto avatars = std::make_shared<ombrix::OmbrixAvatarManager>(
      ombrix::ombrix(), ombrix::storagePath(u"avatar_cache"));
  ASSERT_TRUE(avatars->initCache());
  made->keptAvatars.keep(avatars);
  ombrix::ombrix().services().setAvatarManagerFactory([avatars] { return avatars; });
  call(top(), u"findAvatar:type:grayscale:", {Value(5), Value(2), Value(0)});
  call(top(), u"findAvatar:type:grayscale:", {Value(5), Value(2), Value(1)});
  avatars->fireAvatarUpdatedEvent(5, 2, 3);
  avatars->fireAvatarUpdatedEvent(6, 2, 3);  // not looked up
  settle();
  const auto scripts = scriptsOf(top());
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "avatarUpdated(5, 2, 3)"), 1);
  EXPECT_THAT(scripts, Not(Contains("avatarUpdated(6, 2, 3)")));
  ombrix::ombrix().services().setAvatarManagerFactory(nullptr);
}

TEST_F(BridgeScreensTest, AWebDialogShowsItsPageAndCallsItsParent) {
  call(top(), u"webDlgShow:", {Value(u"static_next")});
  // Held here: the window lets go of the dialog once it is hidden.
  const auto dialog = std::static_pointer_cast<ombrix::OMXWebDialog>(
      inWindow<ombrix::OMXWebDialog>() ? inWindow<ombrix::OMXWebDialog>()->shared_from_this()
                                       : nullptr);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->controller());
  EXPECT_EQ(dialog->controller()->parentController(), controller);
  for (int i = 0; i < 5; ++i) env.advance(0.1);  // the entrance, then the page opens
  settle();
  auto& page = static_cast<ombrix::PAdvancedWebViewController&>(dialog->controller()->page());
  ASSERT_TRUE(page.webView());
  // The parent runs the script once the dialog page's call has returned: the engine's pages
  // share one process, which waits on the call meanwhile.
  page.webView()->ombrixScript()->invokeScriptMethod(ombrix::bridgeScriptName(u"webDlgParentCall:"),
                                                     platform::Array{Value(u"fromDialog()")});
  EXPECT_THAT(scriptsOf(top()), Not(Contains("fromDialog()")));
  settle();
  EXPECT_THAT(scriptsOf(top()), Contains("fromDialog()"));
  // Not a dialog's page: nothing.
  call(top(), u"webDlgParentCall:", {Value(u"again()")});
  call(top(), u"webDlgHide", {});
  EXPECT_TRUE(dialog->isVisible());
  call(*page.webView(), u"webDlgHide", {});
  env.advance(0.5);
  EXPECT_FALSE(dialog->isVisible());
}

struct RecordingGame : ombrix::PlayingGame {
  Value call(const String& name, const Value& args) override {
    calls.emplace_back(name, args);
    return {};
  }
  std::vector<std::pair<String, Value>> calls;
};
// A game screen as the opener of a dialog: it runs the game while `game` is set.
struct GameScreenOpener : ombrix::WebDialogParent {
  std::shared_ptr<ombrix::PlayingGame> runningGame() override { return game; }
  std::shared_ptr<RecordingGame> game;
};

// Only the page dialog of a screen that runs a game reaches the game, and only while it runs.
TEST_F(BridgeScreensTest, AGameScreensPageDialogCallsTheRunningGame) {
  auto screen = std::make_shared<GameScreenOpener>();
  auto page = std::make_shared<ombrixapp::GameDialogPage>();
  page->setStartPage(u"static_next");
  auto dialog = ombrix::OMXDialog::create<ombrix::OMXWebDialog>([page] { return page; });
  dialog->controller()->setParentController(screen);
  dialog->showInView(window.get(), false);
  settle();
  ASSERT_TRUE(page->webView());
  const auto gameCall = [&](ombrix::OmbrixWebView& from, const char16_t* name) {
    call(from, u"gameScriptCall:args:", {Value(name), Value(u"[1,2]")});
  };
  gameCall(*page->webView(), u"none");  // no game runs yet
  screen->game = std::make_shared<RecordingGame>();
  gameCall(*page->webView(), u"move");
  gameCall(top(), u"other");  // not a dialog's page
  dialog->controller()->setParentController(controller);
  gameCall(*page->webView(), u"page");  // opened by a page, which runs no game
  ASSERT_EQ(screen->game->calls.size(), 1u);
  EXPECT_EQ(screen->game->calls[0].first, u"move");
  EXPECT_EQ(screen->game->calls[0].second, Value::array({Value(1), Value(2)}));
  dialog->hide(false);
}

struct RecordingOffers : ombrix::AdViews, ombrix::OfferWalls {
  void showOffers() override { calls.push_back("offer wall"); }
  void happyRewardsDisplayPaymentWindow() override { calls.push_back("payment window"); }
  std::vector<std::string> calls;
};

TEST_F(BridgeScreensTest, OffersOpenTheOfferWallAndThePaymentWindow) {
  auto offers = std::make_shared<RecordingOffers>();
  ombrix::BridgeServices::install(std::make_shared<ombrixapp::ShellWebServices>(
      std::weak_ptr<ombrixapp::ShellScreens>(), offers, offers));
  for (int32_t kind : {1, 2, 0, 3, -1}) call(top(), u"showAdOffer:", {Value(kind)});
  EXPECT_THAT(offers->calls, ::testing::ElementsAre("offer wall", "payment window"));
}

TEST_F(BridgeScreensTest, TheActionSheetTellsThePageTheChosenButton) {
  call(top(), u"actionSheetShow:",
       {Value(u"{\"title\":\"Share\",\"buttons\":[\"Mail\",\"SMS\"]}")});
  auto* sheet = inWindow<platform::ActionSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), u"Share");
  ASSERT_EQ(sheet->numberOfButtons(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(2), u"Cancel");
  sheet->clickButtonAtIndex(1);
  settle();
  EXPECT_THAT(scriptsOf(top()), Contains("actionSheetCallback(1)"));
  EXPECT_FALSE(inWindow<platform::ActionSheet>());
}

}  // namespace
