// The headless shell's screens as the launch builds them: the messenger's pages reach the
// home tab and pushed page screens, the main screen knows the keyboard and its owner, and a
// game's landscape screen is turned as the device turns it.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <functional>

#include "Ads/OMXAdWrapperView.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "VazavuDeruded/WebService/RUV_WSCentralObj.h"
#include "VazavuDeruded/WebService/VDGWebServiceFetcher.h"
#include "analytics/Vantage/VantageAdView.h"
#include "app/Shell.h"
#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixAppDelegate.h"
#include "core/delegate/SendQueue.h"
#include "game/room/GameRoomWebController.h"
#include "messaging/IMController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"
#include "tests/web/pages/PageControllerFixture.h"
#include "tools/script/TurnGame.h"
#include "uikit/OmbrixStyle.h"
#include "web/OMXWebDatabaseManager.h"

namespace {

using platform::Rect;
using platform::String;
using platform::Value;

class ShellScreensTest : public pagetest::PageControllerFixture {
 protected:
  void SetUp() override {
    PageControllerFixture::SetUp();
    ombrix::resetOmbrixForTesting();
    screens = std::make_shared<ombrixapp::ShellScreens>(ombrixapp::Credentials{}, shellWindow);
    screens->createWindow();
    launched = screens->createScreens();
    screens->increaseTabbar(Value::array({Value(1), Value(1), Value(1), Value(1), Value(1)}));
    screens->observeKeyboard();
    settle();
  }
  void TearDown() override {
    ombrix::ombrix().removeConnectionDelegate(
        dynamic_cast<ombrix::OmbrixConnectionStateDelegate*>(launched.gameRoom.get()));
    launched = {};
    screens.reset();
    ombrix::resetOmbrixForTesting();
    PageControllerFixture::TearDown();
  }

  // The application delegate reaches these screens and alerts.
  void installScreens() {
    ombrix::ShellServices services;
    services.screens = screens;
    services.alerts = alerts;
    ombrix::ombrix().services().setShellServices(std::move(services));
  }
  // The packets queued for the server, in order, emptying the queue.
  std::vector<Value> sentPackets() {
    struct Recorder : ombrix::PacketOutlet {
      std::vector<Value> packets;
      bool isValid() const override { return true; }
      bool sendOmbrixData(const Value& packet) override {
        packets.push_back(packet);
        return true;
      }
      bool sendDataInBuffer() override { return true; }
    } recorder;
    ombrix::ombrix().sendQueue().drainInto(recorder);
    return recorder.packets;
  }

  testsupport::SandboxHome home;  // logout deletes the account's files
  ombrixapp::ShellWindow shellWindow;
  std::shared_ptr<ombrixapp::ShellScreens> screens;
  std::shared_ptr<ombrixapp::ShellAlerts> alerts =
      std::make_shared<ombrixapp::ShellAlerts>(shellWindow);
  ombrix::LaunchScreens launched;
};

TEST_F(ShellScreensTest,
       AFirstOrbisSignInWithoutCountryPicksOneOverTheMainScreenOnceTheWelcomeLeaves) {
  installScreens();
  const struct {
    bool choose;  // a country chosen, else the picker cancelled
    bool welcomeShown;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choose);
    ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
    if (c.welcomeShown) screens->presentWelcomeController();
    settle();
    // Its page is on screen once presented.
    EXPECT_EQ(screens->welcomeShowing(), c.welcomeShown);
    app.account().setLoginType(ombrix::kLoginByOrbis);
    app.setSessionKey(u"");
    app.routePacket(Value::array({Value(0), Value(u"key"), Value(), Value(u"Ann"), Value(u""),
                                  Value(), Value(), Value(), Value(), Value(7)}));
    settle();
    ombrix::CountryCodeController* picker = screens->countryPicker();
    ASSERT_TRUE(picker);
    // The welcome screen left first: the picker is the main screen's modal screen.
    EXPECT_FALSE(screens->welcomeShowing());
    EXPECT_EQ(screens->mainScreen()->contentController()->modalViewController().get(), picker);
    EXPECT_EQ(picker->view()->window(), shellWindow.window());
    sentPackets();

    if (c.choose)
      picker->tableViewDidSelectRowAtIndexPath(*picker->tableView(), platform::IndexPath{0, 2});
    else
      picker->CancelButtonClicked(*picker->cancelControl());
    EXPECT_EQ(screens->countryPicker(), nullptr);
    EXPECT_EQ(screens->mainScreen()->contentController()->modalViewController(), nullptr);
    settle();
    std::vector<Value> country;
    for (const Value& packet : sentPackets())
      if (packet[0].intValue() == 10002) country.push_back(packet);
    if (c.choose)
      EXPECT_EQ(country,
                std::vector<Value>{Value::array({Value(10002), Value(1), Value(u"Canada")})});
    else
      EXPECT_TRUE(country.empty());
  }
}

TEST_F(ShellScreensTest, TheLogoutNoticeAndTheServerAlertStayOverTheWindow) {
  installScreens();
  platform::Window& window = *shellWindow.window();
  ombrix::ombrix().routePacket(Value::array({Value(99), Value(), Value(u"Update the client")}));
  settle();
  const std::vector<std::shared_ptr<platform::AlertView>> shown =
      platform::AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->superview(), &window);
  EXPECT_EQ(shown[0]->title(), ombrix::PLS(u"ombrixInformation"));
  EXPECT_EQ(shown[0]->message(), u"Update the client");
  EXPECT_EQ(shown[0]->numberOfButtons(), 0);

  ombrix::ombrix().logout();
  settle();
  ombrix::PSimpleSplashView* notice = screens->notice();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->superview(), &window);
  EXPECT_EQ(window.subviews().back().get(), notice);
  EXPECT_EQ(notice->frame(), window.bounds());
  EXPECT_EQ(notice->label().text(), ombrix::PLS(u"logoutAlert"));
  // Both stay: nothing takes them down.
  env.advance(60.0);
  EXPECT_EQ(notice->superview(), &window);
  EXPECT_EQ(shown[0]->superview(), &window);
  shown[0]->removeFromSuperview();
}

TEST_F(ShellScreensTest, TheMessengerOpensAUsersHomeInTheHomeTabAndPushesPageScreens) {
  auto im = std::dynamic_pointer_cast<ombrix::IMController>(launched.im);
  ASSERT_TRUE(im);
  const auto home = screens->tabPage(ombrix::kTabHome);
  ASSERT_TRUE(home);
  im->chatCallbacks().showHome(42);
  // The home tab comes first, with the main screen's fade.
  ASSERT_TRUE(screens->mainScreen()->tabBarController());
  EXPECT_EQ(screens->mainScreen()->tabBarController()->selectedIndex(), ombrix::kTabHome);
  env.advance(ombrix::IMController::kShowHomeDelay);
  settle();
  ASSERT_TRUE(home->webView() && home->webView()->ombrixURL());
  EXPECT_NE(home->webView()->ombrixURL()->absoluteString().find(u"uid=42"), String::npos);

  const platform::ViewControllerPtr profile = im->newPageController(u"static_next?cid=8");
  auto* page = dynamic_cast<ombrix::PAdvancedWebViewController*>(profile.get());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->initUrl(), u"static_next?cid=8");
}

TEST_F(ShellScreensTest, TheMainScreenKnowsTheKeyboardAndHidesIt) {
  ombrix::MainScreenController* main = screens->mainScreen();
  ASSERT_TRUE(main);
  auto field = std::make_shared<platform::TextField>(platform::Rect(10, 10, 200, 30));
  shellWindow.window()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(main->hasKeyboard());
  main->hideKeyboard();
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(main->hasKeyboard());
  field->removeFromSuperview();
}

// The launch keeps the theme's navigation tint and puts the container, which does not lay
// out its subviews again, into the window.
TEST_F(ShellScreensTest, TheLaunchKeepsTheNavigationTintAndTheContainerInTheWindow) {
  installScreens();
  const platform::Color tint = ombrix::OmbrixStyle::sharedInstance().navigationBarTintColor();
  EXPECT_EQ(screens->navigationTintColor(), tint);
  EXPECT_EQ(ombrix::ombrix().services().screens()->navigationTintColor(), tint);
  const auto container = shellWindow.window()->rootViewController();
  ASSERT_TRUE(container);
  EXPECT_EQ(container->view()->superview(), shellWindow.window());
  EXPECT_FALSE(container->view()->autoresizesSubviews());
}

// A game's screen goes full screen in the main screen's container: the keyboard goes, the
// tab bar and the status bar hide, and a landscape game turns the interface as the device
// turns; leaving gives all of it back.
TEST_F(ShellScreensTest, AGameCoversTheMainScreenAndLeavingGivesItBack) {
  using ombrix::PViewController;
  using platform::InterfaceOrientation;
  auto room = std::dynamic_pointer_cast<ombrix::GameRoomWebController>(launched.gameRoom);
  ASSERT_TRUE(room);
  platform::Window& window = *shellWindow.window();
  ombrix::MainScreenController& main = *screens->mainScreen();
  platform::View& container = *main.contentController()->view();
  platform::View& tabs = *main.tabBarController()->view();
  const platform::Application& app = platform::Application::shared();
  const Rect normalFrame = container.frame();
  ASSERT_EQ(normalFrame, Rect(0, 20, 320, 460));
  const struct {
    int32_t bits;
    int32_t allowed;
    InterfaceOrientation orientation;
    Rect bounds;              // the container's
    platform::Point topLeft;  // where the game's own (0, 0) lies in the window
  } cases[] = {
      {4,
       PViewController::kOrientationPortraitToo,
       InterfaceOrientation::Portrait,
       Rect(0, 0, 320, 480),
       {0, 0}},
      {4 | 8,
       PViewController::kOrientationLandscape,
       InterfaceOrientation::LandscapeLeft,
       Rect(0, 0, 480, 320),
       {0, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    auto field = std::make_shared<platform::TextField>(Rect(10, 10, 200, 30));
    window.addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    room->handleServerResponse(
        Value::array({Value(21), Value(u"Demo game"), Value(7), Value(5),
                      Value::array({Value(u"Demo")}), Value::array({Value(u"5")}),
                      Value(ombrix::turnGameImage()), Value(42), Value(0), Value(c.bits)}));
    settle();
    const std::shared_ptr<ombrix::ScriptController> game = room->playingScreen();
    ASSERT_TRUE(game);
    platform::View& screen = *game->screenView();
    EXPECT_EQ(screen.superview(), &container);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(main.hasKeyboard());
    EXPECT_TRUE(tabs.isHidden());
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(main.contentController()->allowArbitraryOrientation(), c.allowed);
    EXPECT_EQ(app.statusBarOrientation(), c.orientation);
    EXPECT_EQ(container.bounds(), c.bounds);
    const platform::Point origin = screen.convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(origin.x, c.topLeft.x, 1e-3);
    EXPECT_NEAR(origin.y, c.topLeft.y, 1e-3);
    // A touch on the game's corner lands in the game.
    const platform::View* hit = window.hitTest(screen.convertPointToView({5, 5}, nullptr), nullptr);
    EXPECT_TRUE(hit && hit->isDescendantOfView(&screen));

    game->hideAndCloseGame();
    settle();
    EXPECT_EQ(screen.superview(), nullptr);
    EXPECT_FALSE(tabs.isHidden());
    EXPECT_EQ(tabs.superview(), &container);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(main.contentController()->allowArbitraryOrientation(),
              PViewController::kOrientationPortrait);
    EXPECT_EQ(container.frame(), normalFrame);
    EXPECT_EQ(container.bounds(), Rect(0, 0, 320, 460));
    field->removeFromSuperview();
  }

  // A finished landscape game closed late, under the next game's screen: only its own view
  // goes, and the next one stays full screen as it was turned.
  for (const bool nextLandscape : {true, false}) {
    SCOPED_TRACE(nextLandscape);
    auto finished = std::make_shared<platform::View>(Rect(0, 0, 480, 320));
    auto next = std::make_shared<platform::View>(nextLandscape ? Rect(0, 0, 480, 320)
                                                               : Rect(0, 0, 320, 480));
    screens->switchGameScreen(finished, true, true);
    screens->switchGameScreen(next, true, nextLandscape);
    EXPECT_EQ(platform::isLandscape(app.statusBarOrientation()), nextLandscape);
    EXPECT_EQ(container.bounds().width(), nextLandscape ? 480 : 320);
    screens->switchGameScreen(finished, false, true);
    EXPECT_EQ(finished->superview(), nullptr);
    EXPECT_EQ(next->superview(), &container);
    EXPECT_TRUE(tabs.isHidden());
    EXPECT_EQ(platform::isLandscape(app.statusBarOrientation()), nextLandscape);
    screens->switchGameScreen(next, false, nextLandscape);
    EXPECT_EQ(next->superview(), nullptr);
    EXPECT_FALSE(tabs.isHidden());
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(container.frame(), normalFrame);
  }
}

}  // namespace

namespace {

// The games tab keeps the user's table in the connection's page database and the shown
// guides with the account, and puts its strip on its own view.
TEST_F(ShellScreensTest, TheGamesTabKeepsItsTableAndGuidesWhereTheAccountDoes) {
  auto room = std::dynamic_pointer_cast<ombrix::GameRoomWebController>(launched.gameRoom);
  ASSERT_TRUE(room);
  auto databases =
      std::make_shared<ombrix::OMXWebDatabaseManager>(ombrix::ombrix(), [] { return int32_t{7}; });
  ombrix::OMXWebDatabaseManager::setSharedInstance(databases);
  sentPackets();

  // A found table is kept as "tid"; "cancelplay" leaves it and forgets it.
  room->handleServerResponseInternal(
      Value::array({Value(51), Value(1), Value::array({Value(33)})}));
  // Saved in the server's SQL helper, which writes that file too (command 108); read back
  // meanwhile from the save queued, then from the file.
  EXPECT_EQ(databases->serverSql().waiting(), 1u);
  EXPECT_EQ(databases->connectionDB()->kvInt(u"tid", -1), 33);
  ASSERT_TRUE(testsupport::pumpUntil(platform::RunLoop::main(),
                                     [&] { return databases->serverSql().waiting() == 0; }));
  settle();
  EXPECT_EQ(databases->connectionDB()->kvInt(u"tid", -1), 33);
  sentPackets();
  room->handleOmbrixUrl(u"cancelplay", nullptr, nullptr);
  EXPECT_EQ(sentPackets(), (std::vector<Value>{Value::array({Value(35), Value(33)})}));
  room->handleOmbrixUrl(u"cancelplay", nullptr, nullptr);
  EXPECT_TRUE(sentPackets().empty());

  // A game's guide shows once, and the account (and its file) remembers it; one the account
  // already knows from an earlier run goes straight to the page.
  ombrix::ombrix().account().setTable(ombrix::AccountTable::DisplayGuide,
                                      Value(platform::Dictionary{{Value(u"900"), Value(1)}}));
  const String game = u"1800", known = u"900", page = u"static_table_list";
  EXPECT_TRUE(room->handleOmbrixUrl(u"entertablelist", &game, &page));
  EXPECT_EQ(sentPackets(), (std::vector<Value>{Value::array({Value(74), Value(1800)})}));
  const Value guide = ombrix::ombrix().account().table(ombrix::AccountTable::DisplayGuide);
  EXPECT_TRUE(guide.dictionary().contains(Value(1800)));
  EXPECT_TRUE(ombrix::readfile(u"ombrix_game_displayguide").dictionary().contains(Value(1800)));
  EXPECT_TRUE(room->handleOmbrixUrl(u"entertablelist", &known, &page));
  EXPECT_TRUE(sentPackets().empty());

  // The create-table strip lands on the games tab's own view.
  const String parent = u"4";
  EXPECT_TRUE(room->handleOmbrixUrl(u"creategametable", &parent, nullptr));
  settle();
  ASSERT_TRUE(room->pageView());
  EXPECT_EQ(room->tableInput().view().superview(), room->pageView());
  EXPECT_EQ(room->pageView()->window(), shellWindow.window());
  ombrix::OMXWebDatabaseManager::setSharedInstance(nullptr);
}

// The offer wall opens over the tab bar, and the Vantage hook belongs to the tab bar's
// controller (its touches open their screens from there).
TEST_F(ShellScreensTest, TheOfferWallAndTheVantageHookBelongToTheTabBar) {
  installScreens();
  const std::shared_ptr<platform::TabBarController> tabs = screens->tabBarController();
  ASSERT_TRUE(tabs);
  const auto hook = ombrix::OMXAdVantageView::create();
  ASSERT_TRUE(hook && hook->vantageView());
  EXPECT_EQ(hook->vantageView()->viewController(), tabs.get());

  // The offer SDK's own requests are refused at once, and all of them end before the test.
  testsupport::RefusingPort refusing;
  ombrix::RUV_WSCentralObj::setServiceHost(
      platform::fromUtf8("127.0.0.1:" + std::to_string(refusing.port())));
  ombrix::OMXAdRezizaView::resetForTesting();
  ombrix::OMXAdViews views;
  views.initializeReziza();
  ASSERT_TRUE(ombrix::OMXAdRezizaView::started());
  const size_t before = tabs->view()->subviews().size();
  views.showOffers();
  ASSERT_EQ(tabs->view()->subviews().size(), before + 1);
  EXPECT_EQ(tabs->view()->subviews().back()->frame().size.width, 320);  // the wall
  tabs->view()->subviews().back()->removeFromSuperview();
  EXPECT_TRUE(testsupport::pumpUntil(
      platform::RunLoop::main(), [] { return ombrix::VDGWebServiceFetcher::runningCount() == 0; }));
  ombrix::OMXAdRezizaView::resetForTesting();
  ombrix::VazavuDeruded::resetForTesting();
  ombrix::RUV_WSCentralObj::setServiceHost(ombrix::RUV_WSCentralObj::kDefaultServiceHost);
}

// The games tab's dimming mask covers the tab's view while it waits; the answer that no table
// is free and both connection events take it away with its fade.
TEST_F(ShellScreensTest, TheGamesTabsMaskGoesOnEveryAnswerThatEndsTheWait) {
  auto room = std::dynamic_pointer_cast<ombrix::GameRoomWebController>(launched.gameRoom);
  ASSERT_TRUE(room);
  installScreens();
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  const struct {
    const char* name;
    std::function<void()> answer;
  } callers[] = {
      {"no table", [&] { room->handleServerResponse(Value::array({Value(52)})); }},
      {"connection lost",
       [&] { app.notifiyConnectionDelegates(ombrix::ConnectionSelector::ConnectionLost); }},
      {"connection resumed",
       [&] { app.notifiyConnectionDelegates(ombrix::ConnectionSelector::ConnectionResumed); }},
  };
  for (const auto& caller : callers) {
    SCOPED_TRACE(caller.name);
    room->showMask(u"Looking for a table", false);
    ombrix::PMaskView& mask = room->maskView();
    ASSERT_TRUE(room->pageView());
    EXPECT_EQ(mask.superview(), room->pageView());
    EXPECT_EQ(mask.frame(), room->pageView()->bounds());
    EXPECT_EQ(mask.messageLabel().text(), u"Looking for a table");
    EXPECT_EQ(room->pageView()->window(), shellWindow.window());
    caller.answer();
    settle();
    EXPECT_TRUE(mask.isMasking());  // fading
    env.advance(ombrix::PMaskView::kFadeDuration);
    settle();
    EXPECT_FALSE(mask.isMasking());
  }
  if (room->alerts().noticeAlert()) room->alerts().noticeAlert()->hide();
  settle();
}

TEST_F(ShellScreensTest, AGuideOrAGameStartShowsTheGamesTab) {
  auto room = std::dynamic_pointer_cast<ombrix::GameRoomWebController>(launched.gameRoom);
  ASSERT_TRUE(room);
  platform::TabBarController& tabs = *screens->mainScreen()->tabBarController();
  const platform::Data game = ombrix::turnGameImage();
  // The guide first: it starts only while no game runs; the game start closes the guide.
  const Value packets[] = {
      Value::array({Value(83), Value(game), Value(0)}),
      Value::array({Value(21), Value(u"Demo game"), Value(7), Value(5),
                    Value::array({Value(u"Demo")}), Value::array({Value(u"5")}), Value(game),
                    Value(42), Value(0), Value(4)}),
  };
  for (const Value& packet : packets) {
    SCOPED_TRACE(packet[0].intValue());
    tabs.setSelectedIndex(ombrix::kTabHome);
    room->handleServerResponse(packet);
    settle();
    ASSERT_TRUE(room->playingScreen());
    EXPECT_EQ(tabs.selectedIndex(), ombrix::kTabGames);
  }
  room->playingScreen()->hideAndCloseGame();
  settle();
}

}  // namespace
