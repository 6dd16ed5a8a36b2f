#include "tests/support/TestPrelude.h"

#include "game/room/GameRoomWebController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "core/LocalizedStrings.h"
#include "core/NetworkingSupport/TCPConnection.h"
#include "core/OmbrixAppDelegate.h"
#include "core/delegate/CommandRouter.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/UiTestEnvironment.h"
#include "tools/gamepeer/GamePeer.h"
#include "tools/script/TurnGame.h"

using namespace ombrix;
using platform::Array;
using platform::String;
using platform::Value;

namespace gameroomtest {

// The controller with every outside effect recorded: packets, page scripts, pages opened,
// info lines, alerts, loading overlay and full-screen switches.
struct Room {
  Room() {
    GameRoomHost host;
    host.send = [this](const Value& p) { sent.push_back(p); };
    host.callJS = [this](const String& s) { scripts.push_back(s); };
    host.openUrl = [this](const String& s) { pages.push_back(s); };
    host.showInfo = [this](const String& text, const String&) { infos.push_back(text); };
    host.showAlert = [this](const GameAlert& a) { alerts.push_back(a); };
    host.showLoading = [this] { ++loadingShown; };
    host.hideLoading = [this] { ++loadingHidden; };
    host.webHost = [] { return String(u"web.test"); };
    host.tid = [this] { return tid; };
    host.setTid = [this](std::optional<int32_t> t) { tid = t; };
    host.pageView = [this] { return page.get(); };
    host.screen.switchScreen = [this](const std::shared_ptr<platform::View>& view, bool full,
                                      bool landscape) {
      EXPECT_TRUE(view);
      screens.push_back({full, landscape});
    };
    host.screen.locked = [this] { return locked; };
    host.screen.send = host.send;
    controller = std::make_shared<GameRoomWebController>(std::move(host));
  }
  void in(Value packet) { controller->handleServerResponseInternal(packet); }
  // [21, "Demo game", 7, 5, ["Demo"], ["5"], image, 42, 0, bits(, room attribute)]
  void start(const platform::Data& image, int32_t bits, std::optional<int32_t> attribute = {}) {
    Array p{21,    u"Demo game", 7, 5,   Value::array({u"Demo"}), Value::array({u"5"}),
            image, 42,           0, bits};
    if (attribute) p.push_back(*attribute);
    in(Value(std::move(p)));
  }
  std::shared_ptr<ScriptController> screen() const { return controller->playingScreen(); }
  Value take() {
    Value last = sent.empty() ? Value() : sent.back();
    return last;
  }

  testsupport::UiTestEnvironment env;
  // The application's window, where the client's own alert boxes show.
  std::shared_ptr<platform::Window> window = [] {
    auto made = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    made->makeKeyAndVisible();
    return made;
  }();
  std::shared_ptr<platform::View> page =
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  std::shared_ptr<GameRoomWebController> controller;
  platform::Array sent;
  std::vector<String> scripts, pages, infos;
  std::vector<GameAlert> alerts;
  std::vector<std::pair<bool, bool>> screens;
  std::optional<int32_t> tid;
  int loadingShown = 0, loadingHidden = 0;
  bool locked = false;
};

}  // namespace gameroomtest

using gameroomtest::Room;

TEST(GameRoomTest, TurnGameRunsEndToEnd) {
  Room r;
  r.start(turnGameImage(), 4);
  auto screen = r.screen();
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->frame(), platform::Rect(0, 0, 320, 480));
  EXPECT_EQ(r.screens, (std::vector<std::pair<bool, bool>>{{true, false}}));
  EXPECT_EQ(screen->room()->roomId, 7);
  EXPECT_EQ(screen->room()->multiple, 42);
  EXPECT_TRUE(screen->progressShown());

  r.controller->executeScript();  // "initialize": 30
  EXPECT_EQ(screen->progressText(), u"30%");
  EXPECT_EQ(screen->repaintRequests(), 0);  // nothing is painted while loading
  r.controller->executeScript();            // 60
  EXPECT_EQ(screen->progressText(), u"60%");
  r.controller->executeScript();  // -1: loaded
  EXPECT_FALSE(screen->progressShown());
  EXPECT_EQ(screen->engine()->state(), 0);
  r.controller->executeScript();  // "start"
  EXPECT_EQ(screen->engine()->state(), 1);

  r.in(Value::array({22, 8, 1}));  // another room's message is ignored
  r.controller->executeScript();
  EXPECT_TRUE(r.sent.empty());
  r.in(Value::array({22, 7, 1}));
  r.controller->executeScript();  // one "oncmd" with [1], then "execute" answers 1
  EXPECT_EQ(r.infos, std::vector<String>{u"You Win!"});
  EXPECT_EQ(screen->engine()->state(), 3);
  EXPECT_EQ(r.sent, (platform::Array{Value::array({47, 1, 0, 8, 42}), Value::array({40, 7})}));
  r.controller->executeScript();  // over: no script call, nothing more sent
  EXPECT_EQ(r.sent.size(), 2u);
}

TEST(GameRoomTest, ResultsOfExecute) {
  struct Case {
    int32_t outcome;
    std::vector<String> infos;
    platform::Array sent;
  };
  const Case cases[] = {
      {-1, {u"You Lose!"}, {Value::array({47, -1, 9, 8, 42}), Value::array({40, 7})}},
      {0, {u"Draw!"}, {Value::array({47, 0, 9, 8, 42}), Value::array({40, 7})}},
      {2, {}, {Value::array({47, 15, 0, 8}), Value::array({40, 7})}},  // blackjack form
      {3, {}, {}},                                                     // over, nothing sent
  };
  for (const Case& c : cases) {
    Room r;
    r.start(turnGameImage(), 4 | 8);
    EXPECT_EQ(r.screen()->frame(), platform::Rect(0, 0, 480, 320));
    for (int i = 0; i < 4; ++i) r.controller->executeScript();  // loaded and started
    r.in(Value::array({55, 7, 9}));                             // foe score
    r.in(Value::array({64, 7, 10}));                            // blackjack score grows
    r.in(Value::array({64, 7, 5}));
    r.in(Value::array({22, 7, c.outcome}));
    r.controller->executeScript();
    EXPECT_EQ(r.infos, c.infos) << c.outcome;
    EXPECT_EQ(r.sent, c.sent) << c.outcome;
    EXPECT_EQ(r.screen()->engine()->state(), 3) << c.outcome;
  }
}

TEST(GameRoomTest, LoadingPercentAndNoPaintWhileLoading) {
  Room r;
  r.start(scripttest::image(".export initialize 3\n PUSH_ADDR16 i\n STORE16 3\n END\n"
                            "i: PUSH_INT8 50\n RETURN\n"),
          4);
  r.controller->executeScript();
  EXPECT_EQ(r.screen()->progressText(), u"50%");
  EXPECT_TRUE(r.screen()->progressShown());
  EXPECT_EQ(r.screen()->engine()->state(), -1);
  EXPECT_EQ(r.screen()->repaintRequests(), 0);
  // The script's answer is outside input: the percentage stays within 32 bits.
  EXPECT_EQ(gameLoadPercent(3e7f), INT32_MAX);
  EXPECT_EQ(gameLoadPercent(-3e7f), INT32_MIN);
  EXPECT_EQ(gameLoadPercent(0.5f), 50);
}

TEST(GameRoomTest, ResultCommandsOpenTheirPageAndCloseLater) {
  struct Case {
    Value packet;
    const char16_t* page;
  };
  const Case cases[] = {
      {Value::array({53, 7, 120, 0}),
       u"http://web.test/iphone/static_multigamescore_42?tid=7&score=120"},
      {Value::array({53, 7, 120}), u"http://web.test/iphone/static_halloffame_42?tid=7&score=120"},
      {Value::array({65, 7, 99}),
       u"http://web.test/iphone/static_singlegamescore_42?tid=7&score=99"},
  };
  for (const Case& c : cases) {
    Room r;
    r.start(turnGameImage(), c.packet[0].intValue() == 65 ? 2 : 4);
    auto old = r.screen();
    r.in(c.packet);
    EXPECT_EQ(r.pages, std::vector<String>{c.page});
    EXPECT_FALSE(r.screen());  // forgotten at once
    EXPECT_FALSE(old->closed());
    // A new game started before the delayed close is not the one that goes.
    r.start(turnGameImage(), 4);
    r.env.advance(0.49);
    EXPECT_FALSE(old->closed());
    r.env.advance(0.02);
    EXPECT_TRUE(old->closed());
    EXPECT_FALSE(old->engine());
    EXPECT_FALSE(old->view()->parent());
    ASSERT_TRUE(r.screen());
    EXPECT_FALSE(r.screen()->closed());
  }
}

TEST(GameRoomTest, EveryStartClosesTheRunningGame) {
  Room r;
  r.start(turnGameImage(), 32);  // neither single-player nor table
  auto first = r.screen();
  r.start(turnGameImage(), 2 | 4);  // both bits: single-player
  EXPECT_TRUE(first->closed());
  EXPECT_TRUE(r.screen()->room()->isSingleGame);
  EXPECT_EQ(r.screen()->room()->single, 42);
  EXPECT_EQ(r.screen()->room()->multiple, 0);
  EXPECT_EQ(r.loadingHidden, 1);
  r.start(turnGameImage(), 4, 9);
  EXPECT_EQ(r.screen()->room()->attribute, 9);
  r.start(turnGameImage(), 4);  // 10 elements: no room attribute
  EXPECT_EQ(r.screen()->room()->attribute, 0);
}

TEST(GameRoomTest, TheCommandTableIsWhatTheRouterGivesTheRoom) {
  std::vector<int32_t> numbers;
  std::set<std::string> names;
  for (const GameRoomWebController::Command& entry : GameRoomWebController::commands()) {
    numbers.push_back(entry.cmd);
    names.insert(entry.name);
    EXPECT_NE(entry.handler, nullptr) << entry.name;
  }
  // Routed to the room, answered by nothing: 38 and 69.
  numbers.push_back(38);
  numbers.push_back(69);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, CommandRouter::gameRoomCommands());
  EXPECT_EQ(names.size(), GameRoomWebController::commands().size());
}

TEST(GameRoomTest, CommandTable) {
  Room r;
  struct JoinCase {
    Value reason;
    const char16_t* script;  // nullptr: nothing
  };
  const JoinCase joins[] = {
      {u"del", u"joingametable(3,1);"},
      {u"full", u"joingametable(3,2);"},
      {u"exist", u"joingametable(3,3);"},
      {u"more", u"joingametable(3,4);"},
      {u"logout", u"joingametable(3,5);"},
      {u"7", u"joingametable(3,7);"},
      {u"0", nullptr},
      {u"why", nullptr},
  };
  for (const JoinCase& c : joins) {
    r.scripts.clear();
    r.in(Value::array({44, 3, c.reason}));
    EXPECT_EQ(r.scripts, c.script ? std::vector<String>{c.script} : std::vector<String>{})
        << c.reason.description().size();
  }
  r.scripts.clear();
  r.in(Value::array({40, 12}));
  EXPECT_EQ(r.tid, 12);
  r.in(Value::array({51, 0, Value::array({})}));
  EXPECT_FALSE(r.tid);
  r.in(Value::array({51, 1, Value::array({33})}));
  EXPECT_EQ(r.tid, 33);
  // A table name is a text in the script: its quote cannot end the literal.
  r.in(Value::array({43, 0, Value::array({5, u"Bob's", 0, 0, 0, 0, 4})}));
  EXPECT_EQ(r.scripts,
            (std::vector<String>{u"joingametable(12,0);", u"playnow(-1);", u"playnow(33);",
                                 u"creategametable(5,'Bob\\'s','4');"}));
  EXPECT_EQ(r.sent, platform::Array{Value::array({65, 33})});

  r.sent.clear();
  r.in(Value::array({39, 3, Value::array({u"logout", 0, 0, u"Ann"})}));
  r.in(Value::array({39, 4, Value::array({u"left", 0, 0, u"Ann"})}));
  r.in(Value::array({39, 5, Value::array({u"gone", 0, 0, u"Ann"})}));
  EXPECT_EQ(r.sent, (platform::Array{Value::array({36, 3}), Value::array({36, 4})}));
  EXPECT_EQ(r.infos, std::vector<String>{u"Ann left"});

  r.sent.clear();
  r.in(Value::array({74, 61}));
  EXPECT_EQ(r.sent, platform::Array{Value::array({56, 0, 61})});

  // Invitation and its answers.
  r.sent.clear();
  r.in(Value::array({46, Value::array({0, 0, u"Ann", 9, 61, u"Chess"})}));
  ASSERT_EQ(r.alerts.size(), 1u);
  EXPECT_EQ(r.alerts[0].text, u"Ann invites you to play Chess");
  r.controller->alertAnswered(r.alerts[0], 0);
  r.controller->alertAnswered(r.alerts[0], 1);
  r.controller->alertAnswered(r.alerts[0], 2);
  EXPECT_EQ(r.sent, (platform::Array{Value::array({56, 9, 61}), Value::array({44, 9, 0})}));

  r.in(Value::array({52}));
  EXPECT_EQ(r.alerts.back().text, u"No available table");
  const int hidden = r.loadingHidden;
  r.in(Value::array({82}));
  EXPECT_EQ(r.loadingHidden, hidden + 1);
  r.in(Value::array({38}));  // delivered, handled by no case
  r.in(Value::array({69}));
}

// The loading overlay that "playnow" or "joingametable" raised must not stay up, its bar
// buttons disabled, when the answer is "no table" (52) or the connection goes or comes back.
TEST(GameRoomTest, NoTableAndConnectionEventsHideTheLoadingOverlay) {
  const struct {
    const char* what;
    void (*run)(Room&);
  } cases[] = {
      {"52", [](Room& r) { r.in(Value::array({52})); }},
      {"lost", [](Room& r) { r.controller->connectionLost(); }},
      {"resumed", [](Room& r) { r.controller->connectionResumed(); }},
  };
  for (const auto& c : cases) {
    Room r;
    const int hidden = r.loadingHidden;
    c.run(r);
    EXPECT_GT(r.loadingHidden, hidden) << c.what;
  }
}

// An answer ends only the wait it came under. The server's answer to one request is still in
// the post to the main loop when the person asks for another: the second keeps its overlay and
// its time-out. An answer that arrives after the second request went ends the second's wait.
TEST(GameRoomTest, AnAnswerInThePostEndsOnlyTheWaitItAnswers) {
  const String table(u"6"), game(u"5");
  const struct {
    const char* what;
    bool answerBeforeSecondRequest;
    bool secondTimesOut;
  } cases[] = {
      {"the first request's answer, posted before the second request", true, true},
      {"an answer posted after the second request", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room r;
    ASSERT_TRUE(r.controller->handleOmbrixUrl(u"playnow", &game, nullptr));
    const Value answer = Value::array({51, 1, Value::array({5})});
    if (c.answerBeforeSecondRequest) r.controller->handleServerResponse(answer);
    ASSERT_TRUE(r.controller->handleOmbrixUrl(u"joingametable", &table, nullptr));
    if (!c.answerBeforeSecondRequest) r.controller->handleServerResponse(answer);
    const int hiddenBefore = r.loadingHidden;
    r.env.runUntilIdle();
    EXPECT_EQ(r.scripts.back(), u"playnow(5);");
    EXPECT_EQ(r.loadingHidden, hiddenBefore + (c.secondTimesOut ? 0 : 1));

    r.env.advance(GameRoomWebController::kAnswerTimeout);
    PSimpleAlertView* alert = r.controller->alerts().noAnswerAlert();
    if (c.secondTimesOut) {
      ASSERT_NE(alert, nullptr);
      EXPECT_NE(alert->superview(), nullptr);
      EXPECT_EQ(r.controller->alerts().noAnswerRequest(), Value::array({65, 6}));
      // Escape answers "Cancel" (the last button): the request is not sent again.
      EXPECT_TRUE(alert->answerKey(platform::DialogKey::Escape));
      EXPECT_EQ(alert->superview(), nullptr);
      EXPECT_EQ(r.controller->alerts().noAnswerRequest(), Value::array({65, 6}));
    } else {
      EXPECT_EQ(alert, nullptr);
    }
  }
}

TEST(GameRoomTest, RoomCommandsReachTheRunningGame) {
  Room r;
  r.start(turnGameImage(), 4);
  auto screen = r.screen();
  r.in(Value::array({55, 7, 11}));
  r.in(Value::array({79, 7, 13}));
  r.in(Value::array({79, 8, 99}));  // another room
  EXPECT_EQ(screen->engine()->foescore(), 11);
  EXPECT_EQ(screen->engine()->userScore(), 13);
  r.in(Value::array({78, 7, 6, Value::array({u"Demo", u"Eve"}), Value::array({5, 6})}));
  EXPECT_EQ(screen->engine()->names(), (Array{u"Demo", u"Eve"}));
  r.in(Value::array({81, 7, 6, Value::array({u"Demo"}), Value::array({5})}));
  EXPECT_EQ(screen->engine()->userids(), Array{5});
  r.in(Value::array({41, 7, Value::array({-1, u"Eve: hi"})}));
  r.in(Value::array({41, 7, Value::array({-2, u"Eve joined"})}));
  r.in(Value::array({41, 7, Value::array({5, u"other"})}));
  r.in(Value::array({41, 8, Value::array({-1, u"elsewhere"})}));
  ASSERT_EQ(screen->chat().messages().size(), 2u);
  EXPECT_EQ(screen->chat().messages()[1]->type(), kIMMessageSystem);
}

// A packet short of an element the room would show, send or hand to the game as nothing is
// dropped whole with one line; an element with a default (the name of a player who just
// left) does not hold the packet up.
TEST(GameRoomTest, PacketsShortOfWhatTheyCarryAreDroppedWhole) {
  struct Case {
    const char* what;
    Value packet;
    platform::Array sent;  // what still goes out
  };
  const Case cases[] = {
      {"invitation without its record", Value::array({46}), {}},
      {"invitation whose record is a text", Value::array({46, u"Ann"}), {}},
      {"invitation without the game's name",
       Value::array({46, Value::array({0, 0, u"Ann", 9, 61})}),
       {}},
      {"logout without the name", Value::array({39, 3, Value::array({u"logout", 0, 0})}), {}},
      {"join without the user", Value::array({78, 7}), {}},
      {"leave without the user", Value::array({81, 7}), {}},
      {"left without the name",
       Value::array({39, 3, Value::array({u"left"})}),
       {Value::array({36, 3})}},
  };
  for (const Case& c : cases) {
    Room r;
    r.start(turnGameImage(), 4);
    r.sent.clear();
    testsupport::ConsoleCapture console;
    r.in(c.packet);
    EXPECT_EQ(r.sent, c.sent) << c.what;
    EXPECT_TRUE(r.alerts.empty()) << c.what;
    EXPECT_TRUE(r.infos.empty()) << c.what;
    EXPECT_TRUE(r.scripts.empty()) << c.what;
    // The game's seats are as the start gave them.
    EXPECT_EQ(r.screen()->engine()->names(), Array{u"Demo"}) << c.what;
    const std::string line = platform::toUtf8(platform::format(
        u"GameRoomController failed, %d, PacketFormatException", c.packet[0].intValue()));
    const auto lines = console.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(line) != l.npos; }),
              c.sent.empty() ? 1 : 0)
        << c.what;
  }
}

// The lobby's actions in the order pages' requests are matched; others go to the page.
TEST(GameRoomTest, LobbyActionsInMatchingOrder) {
  const std::vector<String> expected = {
      u"joingametable",   u"leavegametable", u"playnow",         u"playsinglegame",
      u"cancelplay",      u"invitefriend",   u"creategametable", u"rereadygame",
      u"startsinglegame", u"howtoplay",      u"entertablelist",  u"ombrix_game_displayguide"};
  EXPECT_EQ(GameRoomWebController::lobbyActionNames(), expected);
}

TEST(GameRoomTest, PageActions) {
  Room r;
  const String json3 = u"3~99", json12 = u"12~", plain = u"12", rel = u"games/list";
  EXPECT_TRUE(r.controller->handleOmbrixUrl(u"invitefriend", &json3, nullptr));
  EXPECT_TRUE(r.controller->handleOmbrixUrl(u"invitefriend", &json12, nullptr));
  EXPECT_TRUE(r.controller->handleOmbrixUrl(u"invitefriend", &plain, nullptr));
  EXPECT_EQ(r.sent, platform::Array{Value::array({43, 99, 3})});

  r.sent.clear();
  r.tid = 5;
  r.controller->handleOmbrixUrl(u"cancelplay", nullptr, nullptr);
  r.controller->handleOmbrixUrl(u"cancelplay", nullptr, nullptr);  // tid gone: nothing
  EXPECT_EQ(r.sent, platform::Array{Value::array({35, 5})});
  EXPECT_FALSE(r.tid);

  // The first visit of a game's table list shows its guide first; the second goes on.
  r.sent.clear();
  const String game = u"61";
  r.controller->handleOmbrixUrl(u"entertablelist", &game, &rel);
  EXPECT_EQ(r.sent, platform::Array{Value::array({74, 61})});
  EXPECT_EQ(r.controller->urlAfterGuide(), rel);
  r.controller->handleOmbrixUrl(u"entertablelist", &game, &rel);
  EXPECT_EQ(r.scripts,
            std::vector<String>{u"document.location='ombrix://slidenewpage?games/list';"});
  // The guide game opens the kept page once.
  r.scripts.clear();
  r.in(Value::array({83, turnGameImage(), 8}));
  ASSERT_TRUE(r.screen());
  EXPECT_EQ(r.screen()->title(), u"Tutorial");
  EXPECT_EQ(r.screen()->frame(), platform::Rect(0, 0, 480, 320));
  EXPECT_EQ(r.scripts,
            std::vector<String>{u"document.location='ombrix://slidenewpage?games/list';"});
  EXPECT_TRUE(r.controller->urlAfterGuide().empty());

  // Create a table.
  r.sent.clear();
  const String parent = u"17";
  r.controller->handleOmbrixUrl(u"creategametable", &parent, nullptr);
  ASSERT_TRUE(r.controller->tableInput().shown());
  EXPECT_EQ(r.controller->tableInput().view().frame(), platform::Rect(0, 146, 320, 56));
  EXPECT_EQ(r.controller->tableInput().field().frame(), platform::Rect(15, 25, 289, 26));
  // An empty name sends nothing; either way the strip goes.
  platform::TextField& field = r.controller->tableInput().field();
  field.delegate()->textFieldShouldReturn(field);
  EXPECT_FALSE(r.controller->tableInput().shown());
  r.controller->handleOmbrixUrl(u"creategametable", &parent, nullptr);
  field.setText(u"Night");
  field.delegate()->textFieldShouldReturn(field);
  EXPECT_EQ(r.sent, platform::Array{Value::array({41, u"Night", 17, 9, 1, 0})});
  EXPECT_TRUE(field.text().empty());
  EXPECT_FALSE(r.controller->tableInput().shown());
  // A page that finished loading takes the strip away.
  r.controller->handleOmbrixUrl(u"creategametable", &parent, nullptr);
  r.controller->pageLoaded(true);
  EXPECT_FALSE(r.controller->tableInput().shown());
  EXPECT_FALSE(r.controller->handleOmbrixUrl(u"somethingelse", nullptr, nullptr));
  // Claimed, and nothing happens.
  r.sent.clear();
  r.scripts.clear();
  EXPECT_TRUE(r.controller->handleOmbrixUrl(u"ombrix_game_displayguide", &game, &rel));
  EXPECT_TRUE(r.sent.empty() && r.scripts.empty());
}

TEST(GameRoomTest, ScriptQuitAndAlerts) {
  Room r;
  r.start(scripttest::image(
              ".export quitGameCallback 3\n.export alertClicked 4\n.export seen 5\n"
              " PUSH_ADDR16 q\n STORE16 3\n PUSH_ADDR16 a\n STORE16 4\n PUSH_ADDR16 s\n STORE16 5\n"
              " END\nq: PUSH_INT8 1\n STORE16 10\n RETURN\n"
              "a: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MAKE_ARRAY 3\n STORE16 11\n RETURN\n"
              "s: LOAD16 10\n LOAD16 11\n MAKE_ARRAY 2\n RETURN\n"),
          4);
  auto screen = r.screen();
  r.controller->scriptShowAlert(Value::array({u"id9", u"Sure?", 1, u"A", u"B"}));
  ASSERT_EQ(r.alerts.size(), 1u);
  EXPECT_EQ(r.alerts[0].buttons, (std::vector<String>{u"A", u"B"}));
  r.controller->alertAnswered(r.alerts[0], 1);
  r.controller->scriptQuitGame(Value::array({0, u"x", 4}));
  ASSERT_EQ(r.alerts.size(), 2u);
  EXPECT_EQ(r.alerts[1].text, u"Do you want to quit the game?");
  r.controller->alertAnswered(r.alerts[1], 0);  // "No"
  r.env.advance(1);
  EXPECT_TRUE(r.sent.empty());
  r.controller->alertAnswered(r.alerts[1], 1);  // "Yes"
  EXPECT_EQ(formatScriptResult(screen->engine()->call(u"seen", Value())),
            "[1, [\"id9\", 1, \"B\"]]");
  r.env.advance(0.19);
  EXPECT_TRUE(r.sent.empty());
  r.env.advance(0.02);
  EXPECT_EQ(r.sent, platform::Array{Value::array({35, 7, u"x", 4})});
  EXPECT_EQ(r.scripts, std::vector<String>{u"joingametable(7,5);"});
  EXPECT_FALSE(screen->closed());  // the game stays until the script or the server closes it

  // Opening a page leaves the table and closes the game.
  r.sent.clear();
  r.controller->scriptOpenUrl(Value::array({u"page1", 8}));
  EXPECT_FALSE(screen->closed());  // queued: the script asking may still be running
  r.env.runUntilIdle();
  EXPECT_EQ(r.sent, platform::Array{Value::array({35, 7, 8})});
  EXPECT_EQ(r.scripts.back(), u"document.location='ombrix://slidenewpage?page1';");
  EXPECT_TRUE(screen->closed());
  EXPECT_FALSE(r.screen());
  // With no game left only the sends are skipped: the page still opens.
  r.sent.clear();
  r.controller->scriptOpenUrl(Value::array({u"page2", 8}));
  r.env.runUntilIdle();
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(r.scripts.back(), u"document.location='ombrix://slidenewpage?page2';");
}

TEST(GameRoomTest, FailuresNameTheirException) {
  struct Case {
    std::function<void()> raise;
    const char* line;
  };
  const Case cases[] = {
      {[] { throw platform::Exception(u"NSRangeException", u"index 9"); },
       "NSRangeException, index 9"},
      {[] { throw std::out_of_range("bad index"); }, "std::out_of_range, bad index"},
  };
  for (const Case& c : cases) {
    testsupport::UiTestEnvironment env;
    testsupport::ConsoleCapture console;
    // A hidden loading overlay that throws: the packet is dropped with a WARN line.
    GameRoomHost host;
    host.hideLoading = c.raise;
    host.send = [&c](const Value&) { c.raise(); };
    auto failing = std::make_shared<GameRoomWebController>(std::move(host));
    failing->handleServerResponseInternal(Value::array({82}));
    EXPECT_TRUE(console.contains(std::string("GameRoomController failed, 82, ") + c.line))
        << c.line;
    // A frame whose result packet throws: an ERROR line.
    failing->handleServerResponseInternal(
        Value::array({21, u"Demo game", 7, 5, Value::array({u"Demo"}), Value::array({u"5"}),
                      turnGameImage(), 42, 0, 4}));
    for (int i = 0; i < 4; ++i) failing->executeScript();  // loaded and started
    failing->handleServerResponseInternal(Value::array({22, 7, 1}));
    failing->executeScript();  // "execute" answers 1: the result packet goes out and throws
    EXPECT_TRUE(console.contains(std::string("GameRoomController executeScript failed, ") + c.line))
        << c.line;
  }
}

TEST(GameRoomTest, AGameWhoseImageDoesNotLoadIsReportedAndItsRoomLeft) {
  const platform::Data cut{5, 0, 1};  // five exports announced, one byte left
  struct Case {
    const char* what;
    Value packet;
    platform::Array sent;
    std::vector<String> scripts;
  };
  const Case cases[] = {
      {"single player",
       Value::array(
           {21, u"Demo game", 7, 5, Value::array({u"Demo"}), Value::array({u"5"}), cut, 42, 0, 2}),
       {Value::array({68, 7})},
       {}},
      {"table",
       Value::array(
           {21, u"Demo game", 7, 5, Value::array({u"Demo"}), Value::array({u"5"}), cut, 42, 0, 4}),
       {Value::array({35, 7})},
       {u"joingametable(7,5);"}},
      {"guide", Value::array({83, cut, 0}), {}, {}},
  };
  for (const Case& c : cases) {
    Room r;
    r.in(c.packet);
    EXPECT_FALSE(r.screen()) << c.what;
    EXPECT_TRUE(r.screens.empty()) << c.what;
    EXPECT_GT(r.loadingHidden, 0) << c.what;
    EXPECT_EQ(r.sent, c.sent) << c.what;
    EXPECT_EQ(r.scripts, c.scripts) << c.what;
    ASSERT_EQ(r.alerts.size(), 1u) << c.what;
    EXPECT_EQ(r.alerts[0].kind, GameAlert::kNotice);
    EXPECT_EQ(r.alerts[0].text, PLS(u"gameStartFailed"));
    EXPECT_EQ(r.alerts[0].icon, kAlertIconWarning);
  }
}

TEST(GameRoomTest, GcByTicks) {
  Room r;
  r.controller->gc(5);  // no game: the count stays 0
  EXPECT_EQ(r.controller->gcTick(), 0);
  r.start(turnGameImage(), 4);
  for (int i = 0; i < 600; ++i) r.controller->gc(1);
  EXPECT_EQ(r.controller->gcTick(), 600);
  r.controller->gc(0);
  EXPECT_EQ(r.controller->gcTick(), 600);
  r.controller->gc(1);  // the 601st turn collects
  EXPECT_EQ(r.controller->gcTick(), 0);
  r.controller->gc(1);
  r.controller->gc(-1);  // at once
  EXPECT_EQ(r.controller->gcTick(), 0);
}

TEST(GameRoomTest, ConnectionLossClosesTheGame) {
  Room r;
  r.start(turnGameImage(), 4);
  auto screen = r.screen();
  r.controller->connectionLost();
  EXPECT_TRUE(screen->closed());
  EXPECT_FALSE(r.controller->playingGame());
  EXPECT_EQ(r.screens.back(), std::make_pair(false, false));
}

// The main thread closes the game while the game thread runs its frames: the close waits for
// the frame, and a frame never runs on a disposed engine.
TEST(GameRoomTest, CloseDuringFramesIsSafe) {
  Room r;
  r.start(turnGameImage(), 4);
  std::atomic<bool> stop{false};
  std::thread game([&] {
    while (!stop.load()) {
      r.controller->executeScript();
      r.controller->gc(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    r.start(turnGameImage(), 4);
    r.in(Value::array({22, 7, Value()}));
  }
  r.controller->connectionLost();
  stop.store(true);
  game.join();
  EXPECT_FALSE(r.controller->playingGame());
}

TEST(GameRoomTest, ScreenRepaintsAndLabels) {
  Room r;
  r.start(turnGameImage(), 4);
  auto screen = r.screen();
  const size_t shown = screen->view()->displayRequestCount();
  r.locked = true;
  screen->safeRefresh();
  EXPECT_EQ(screen->repaintRequests(), 0);
  r.locked = false;
  screen->setWebDialogVisible(true);
  for (int i = 0; i < 8; ++i) screen->safeRefresh();
  EXPECT_EQ(screen->repaintRequests(), 2);  // one in four under the dialog
  screen->setWebDialogVisible(false);
  screen->safeRefresh();
  EXPECT_EQ(screen->repaintRequests(), 3);
  EXPECT_EQ(screen->view()->displayRequestCount(), shown + 3);

  screen->drawUserName(Value::array({u"Ann", 10, 20, 12, 100, 0xff0000, 1, 80}));
  screen->drawUserName(Value::array({u"Bob", 10, 40, 12, 50, 0x00ff00, 2, 80, 30}));
  EXPECT_GT(screen->nameLabels().at(1)->frame().size.height, 0);
  EXPECT_EQ(screen->nameLabels().at(2)->frame(), platform::Rect(10, 40, 80, 30));
  EXPECT_FLOAT_EQ(screen->nameLabels().at(2)->textColor().alpha(), 0.5f);
  // A label replaced under its key: only the new one is shown.
  platform::Label* bob = screen->nameLabels().at(2).get();
  EXPECT_EQ(bob->superview(), screen->screenView().get());
  screen->drawUserName(Value::array({u"Cid", 10, 40, 12, 100, 0, 2, 80, 30}));
  EXPECT_EQ(screen->nameLabels().size(), 2u);
  EXPECT_EQ(screen->nameLabels().at(2)->text(), u"Cid");
  EXPECT_EQ(screen->screenView()->indexOfSubview(bob), -1);
  testsupport::ConsoleCapture console;
  screen->hideUserName(2);
  EXPECT_FALSE(screen->nameLabels().at(2)->superview());
  screen->hideUserName(2);  // known key: no warning
  EXPECT_TRUE(console.lines().empty());
  screen->hideUserName(5);
  EXPECT_TRUE(console.contains("hideUserNameInMainThread not found 5"));

  screen->sendChat(u"");
  screen->sendChat(u"hello");
  EXPECT_EQ(r.sent, platform::Array{Value::array({34, 7, u"hello"})});
  EXPECT_EQ(screen->chat().messages().size(), 1u);
  screen->displayChat(10, 300, 200, 100, 12, 0xffffff, 80, {0x111111, 0x222222});
  EXPECT_TRUE(screen->chatVisible());
  EXPECT_EQ(screen->chatFrame(), platform::Rect(10, 300, 200, 100));
  EXPECT_EQ(screen->chat().colors().size(), 2u);
}

// The alerts are the kit's boxes: the script's in the game screen, answered through the
// box's buttons; invitations as a system alert carrying their data; "no table" in the tab.
TEST(GameRoomTest, KitAlertsCarryTheirAnswers) {
  Room r;
  r.start(
      scripttest::image(".export alertClicked 3\n.export seen 4\n"
                        " PUSH_ADDR16 a\n STORE16 3\n PUSH_ADDR16 s\n STORE16 4\n END\n"
                        "a: LOAD8 -1\n LOAD8 -2\n LOAD8 -3\n MAKE_ARRAY 3\n STORE16 10\n RETURN\n"
                        "s: LOAD16 10\n RETURN\n"),
      4);
  auto screen = r.screen();
  r.controller->scriptShowAlert(Value::array({u"id1", u"Pick", 2, u"Red", u"Blue"}));
  PSimpleAlertView* box = r.controller->alerts().gameAlert();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->superview(), screen->screenView().get());
  EXPECT_EQ(box->text(), u"Pick");
  EXPECT_EQ(box->icon(), 2);
  ASSERT_EQ(box->buttons().size(), 2u);
  // Shown again for the quit question: the old buttons go first.
  r.controller->scriptQuitGame(Value::array({0}));
  ASSERT_EQ(box->buttons().size(), 2u);
  EXPECT_EQ(box->buttons()[1]->title(), u"Yes");
  r.controller->scriptShowAlert(Value::array({u"id2", u"Again", 0, u"Red", u"Blue"}));
  box->buttonClicked(*box->buttons()[1]);
  EXPECT_EQ(formatScriptResult(screen->engine()->call(u"seen", Value())), "[\"id2\", 1, \"Blue\"]");

  r.in(Value::array({46, Value::array({0, 0, u"Ann", 9, 61, u"Chess"})}));
  PAlertView* invitation = r.controller->alerts().confirmation();
  ASSERT_TRUE(invitation);
  EXPECT_EQ(invitation->tag(), 2);
  EXPECT_EQ(invitation->title(), u"Game invitation");
  EXPECT_EQ(invitation->numberOfButtons(), 3);
  EXPECT_EQ(invitation->carryData(), Value::array({9, u"Ann", 61}));
  invitation->delegate()->alertViewClickedButtonAtIndex(*invitation, 0);  // Accept
  EXPECT_EQ(r.sent.back(), Value::array({56, 9, 61}));
  r.controller->alerts().showConfirmation(1, u"Sure?", u"Title", Value());
  EXPECT_EQ(r.controller->alerts().confirmation()->buttonTitleAtIndex(0), u"Yes");
  r.controller->alerts().confirmation()->delegate()->alertViewClickedButtonAtIndex(
      *r.controller->alerts().confirmation(), 0);  // not an invitation: nothing
  EXPECT_EQ(r.sent.back(), Value::array({56, 9, 61}));

  r.in(Value::array({52}));
  ASSERT_TRUE(r.controller->alerts().noticeAlert());
  EXPECT_EQ(r.controller->alerts().noticeAlert()->superview(), r.page.get());
  EXPECT_EQ(r.controller->alerts().noticeAlert()->icon(), kAlertIconWarning);
}

// The lobby countdown: once more than 5 whole seconds have passed it tells the page; a
// re-ready stops it at once, a leave only while it runs.
TEST(GameRoomTest, CountdownEndsAfterFiveWholeSeconds) {
  Room r;
  r.controller->startTiming();
  EXPECT_TRUE(r.controller->timing());
  for (int i = 0; i < 5; ++i) r.env.advance(1);
  EXPECT_TRUE(r.scripts.empty());
  r.env.advance(1);  // 6 s
  EXPECT_EQ(r.scripts, std::vector<String>{u"hidecountdown();"});
  EXPECT_FALSE(r.controller->timing());
  r.env.advance(3);
  EXPECT_EQ(r.scripts.size(), 1u);

  const String table = u"12";
  r.controller->handleOmbrixUrl(u"leavegametable", &table, nullptr);  // not running: no call
  EXPECT_EQ(r.scripts.size(), 1u);
  r.controller->startTiming();
  r.controller->handleOmbrixUrl(u"leavegametable", &table, nullptr);
  EXPECT_EQ(r.scripts.size(), 2u);
  EXPECT_FALSE(r.controller->timing());
  r.controller->handleOmbrixUrl(u"rereadygame", &table, nullptr);
  EXPECT_EQ(r.scripts.back(), u"hidecountdown();");
  EXPECT_EQ(r.sent.back(), Value::array({36, 12}));
}

namespace gameroomtest {

// The client's network thread, as the shell runs it: connect, then slices that drain the send
// queue while the connection is open.
class NetworkThread {
 public:
  NetworkThread(ombrix::OmbrixAppDelegate& app, uint16_t port)
      : thread_("network", [&app, port](std::stop_token stop) {
          auto connection = ombrix::TCPConnection::create(u"127.0.0.1", port);
          if (!connection) return;
          app.network().setState(ombrix::kConnecting);
          connection->setDelegate(&app);
          while (!stop.stop_requested()) {
            platform::RunLoop::current().runFor(0.1);
            if (app.network().state() == ombrix::kConnectionOpen) app.drainSendQueue(*connection);
          }
          connection->setDelegate(nullptr);
        }) {}

 private:
  platform::Thread thread_;
};

// The games tab against a game server on loopback that answers "play now" once and then stops
// answering, its connection left open. The tab's own time runs on the manual clock. A request
// the person waits for under the overlay that gets no answer in its time is told, with a way to
// ask again; one answered leaves nothing behind.
class SilentServerTest : public ::testing::Test {
 protected:
  SilentServerTest() {
    ombrix::resetOmbrixForTesting();
    GameRoomHost host;
    host.send = [](const Value& p) { ombrix::ombrix().send(p); };
    host.callJS = [this](const String& s) { scripts.push_back(s); };
    host.showLoading = [this] { loading = true; };
    host.hideLoading = [this] { loading = false; };
    controller = std::make_shared<GameRoomWebController>(std::move(host));
    ombrix::ombrix().services().setNewgamerooms(controller);
    peer.onCommand(66, [this](ombrix::gamepeer::GamePeer& p, const Value& request) {
      if (answers-- > 0) p.sendPacket(Value::array({51, 1, Value::array({request[1]})}));
    });
    network = std::make_unique<NetworkThread>(ombrix::ombrix(), peer.port());
  }
  ~SilentServerTest() override {
    network.reset();
    ombrix::resetOmbrixForTesting();
  }

  void playNow(const char16_t* table) {
    const String json(table);
    ASSERT_TRUE(controller->handleOmbrixUrl(u"playnow", &json, nullptr));
  }
  bool pump(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(platform::RunLoop::main(), condition, 10, 0);
  }
  size_t playNowsReceived() {
    for (const Value& p : peer.takeReceived())
      if (p[0].intValue() == 66) ++playNows;
    return playNows;
  }

  Room room;  // the environment: a fresh main loop on a manual clock
  std::shared_ptr<GameRoomWebController> controller;
  std::vector<String> scripts;
  bool loading = false;
  std::atomic<int> answers{1};
  size_t playNows = 0;
  ombrix::gamepeer::GamePeer peer;
  std::unique_ptr<NetworkThread> network;
};

TEST_F(SilentServerTest, APlayNowTheServerNeverAnswersIsToldAndMayBeAskedAgain) {
  ASSERT_TRUE(peer.waitForConnection());
  // Answered: the overlay goes and the page hears of the table.
  playNow(u"5");
  ASSERT_TRUE(pump([&] { return !loading; }));
  EXPECT_EQ(scripts.back(), u"playnow(5);");
  room.env.advance(2 * GameRoomWebController::kAnswerTimeout);
  EXPECT_EQ(controller->alerts().noAnswerAlert(), nullptr);

  // The server goes quiet: the overlay stays for the time-out, then the person is told.
  playNow(u"6");
  ASSERT_TRUE(pump([&] { return playNowsReceived() == 2; }));
  EXPECT_TRUE(loading);
  room.env.advance(GameRoomWebController::kAnswerTimeout - 1);
  EXPECT_TRUE(loading);
  EXPECT_EQ(controller->alerts().noAnswerAlert(), nullptr);
  room.env.advance(1);
  EXPECT_FALSE(loading);
  // The client's own box, in the window, as every other question of the client is.
  PSimpleAlertView* alert = controller->alerts().noAnswerAlert();
  ASSERT_NE(alert, nullptr);
  ASSERT_EQ(alert->superview(), platform::Application::shared().keyWindow());
  EXPECT_EQ(alert->text(), u"The server did not answer. Try again?");
  ASSERT_EQ(alert->buttons().size(), 2u);
  const platform::ButtonPtr tryAgain = alert->buttons()[ombrix::GameRoomAlerts::kNoAnswerTryAgain];
  EXPECT_EQ(tryAgain->title(), u"Try Again");

  // Asked again: the same request goes out under the overlay, and waits its time again.
  alert->buttonClicked(*tryAgain);
  EXPECT_TRUE(loading);
  ASSERT_TRUE(pump([&] { return playNowsReceived() == 3; }));
  room.env.advance(GameRoomWebController::kAnswerTimeout);
  EXPECT_FALSE(loading);
  ASSERT_NE(controller->alerts().noAnswerAlert(), nullptr);
  EXPECT_NE(controller->alerts().noAnswerAlert()->superview(), nullptr);
  EXPECT_TRUE(peer.isConnected());
}

// An answer that comes after the person was told there was none is dropped: otherwise it would
// open the table, and "Try Again" open it a second time. What the server sends by itself still
// arrives.
TEST_F(SilentServerTest, AnAnswerAfterThePersonWasAskedIsDropped) {
  ASSERT_TRUE(peer.waitForConnection());
  answers = 0;
  playNow(u"7");
  ASSERT_TRUE(pump([&] { return playNowsReceived() == 1; }));
  room.env.advance(GameRoomWebController::kAnswerTimeout);
  PSimpleAlertView* alert = controller->alerts().noAnswerAlert();
  ASSERT_NE(alert, nullptr);

  testsupport::ConsoleCapture console;
  ASSERT_TRUE(peer.sendPacket(Value::array({51, 1, Value::array({7})})));
  ASSERT_TRUE(pump([&] {
    for (const std::string& line : console.lines())
      if (line.find("late answer 51 dropped") != std::string::npos) return true;
    return false;
  }));
  EXPECT_TRUE(std::find(scripts.begin(), scripts.end(), u"playnow(7);") == scripts.end());

  // Asked again, the answer is taken, once.
  answers = 1;
  alert->buttonClicked(*alert->buttons()[ombrix::GameRoomAlerts::kNoAnswerTryAgain]);
  ASSERT_TRUE(pump([&] { return !loading; }));
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), u"playnow(7);"), 1);
}

}  // namespace gameroomtest
