// The game natives against a real client: the application delegate's send queue, the games
// tab controller with the fixture game playing in room 7, a game cache in a sandbox home
// and sounds on a manual clock. Natives are called directly on an engine of their own, whose
// room (7 or another) decides the room check.
#include "tests/support/TestPrelude.h"

#include "game/script/GameNatives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/OmbrixAppDelegate.h"
#include "game/audio/OMXAudioPlayer.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "game/script/STLScriptCore.h"
#include "game/script/STLScriptEngine.h"
#include "game/script/ScriptError.h"
#include "game/script/ScriptValues.h"
#include "platform/audio/SoundFilePlayer.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "tests/core/RoutingFakes.h"
#include "tests/game/ScriptTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/SoundFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tools/script/TurnGame.h"

using namespace ombrix;
using platform::Array;
using platform::String;
using platform::Value;

namespace gamenativestest {

// Holds one test's surroundings: the environment with its clock, a rooms controller whose alerts
// and page scripts are recorded, and the engines that natives are called on. A test makes a World
// first, calls startGame() if it needs a playing screen, takes a core from core(), and runs
// env.runUntilIdle() before it looks at screens, alerts or scripts. The engines from core() are
// separate from the game's own engine, so a room check compares the number given to core() with
// the room of the playing screen.
struct World {
  World() {
    // From here on time is the environment's clock, so env.advance() moves sound positions without
    // any waiting.
    platform::Clock::setShared(env.clock);
    resetOmbrixForTesting();
    GameRoomHost host;
    // The host's callbacks capture this World, so it must stay where it was built and outlive the
    // controller's last callback.
    host.showAlert = [this](const GameAlert& a) { alerts.push_back(a); };
    host.callJS = [this](const String& s) { scripts.push_back(s); };
    host.screen.switchScreen = [](const std::shared_ptr<platform::View>&, bool, bool) {};
    host.screen.locked = [] { return false; };
    host.pageView = [this] { return page.get(); };
    rooms = std::make_shared<GameRoomWebController>(std::move(host));
    // A native gets only a core and its arguments. It finds the controller through these
    // application-wide services, so registering it here is what connects callNative() to this
    // World.
    ombrix::ombrix().services().setNewgamerooms(rooms);
    GameRoomWebController::kept().keep(rooms);
    // The cache is made by the factory, not here. HostConstantsAndTheCache later gets it from the
    // services and casts it back to the concrete type to feed it server answers.
    ombrix::ombrix().services().setGameCacheFactory([]() -> std::shared_ptr<GameCacheService> {
      std::shared_ptr<OmbrixGameCache> cache = OmbrixGameCache::create(ombrixClient());
      OmbrixGameCache::kept().keep(cache);
      return cache;
    });
    platform::SoundFilePlayer::setOutputAvailable(true);
  }
  ~World() {
    // Engines go first, while the shared clock and the application state are still in place,
    // because destroying a core stops the sounds it still plays.
    engines.clear();
    rooms.reset();
    resetOmbrixForTesting();
    platform::Clock::setShared(nullptr);
    // The output flag is static and SoundsPlayOnTheClock leaves it off, so it is switched on again
    // for whichever test runs next.
    platform::SoundFilePlayer::setOutputAvailable(true);
  }

  // The fixture game playing in room 7, game 42.
  void startGame(const platform::Data& image = turnGameImage()) {
    // The names and ids are parallel lists: index 0 is Ann with id 11, index 1 is Bob with id 12.
    // This call acts at once, so the screen exists when it returns, whereas handleServerResponse()
    // goes through the main loop.
    rooms->handleServerResponseInternal(
        Value(Array{21, u"Demo game", 7, 5, Value::array({u"Ann", u"Bob"}),
                    Value::array({u"11", u"12"}), image, 42, 0, 4}));
    // A fatal assertion in a helper leaves only the helper. The test itself would go on and find
    // screen() null.
    ASSERT_TRUE(rooms->playingScreen());
  }
  // Asks the controller afresh each time, so it turns null once the game is gone, even while a
  // test still holds the old screen.
  std::shared_ptr<ScriptController> screen() const { return rooms->playingScreen(); }

  // An engine of the game in `room` with two players.
  STLScriptCore& core(int32_t room = 7) {
    // Each call adds another engine. The vector holds pointers, so references to earlier cores
    // stay valid when it grows.
    engines.push_back(std::make_unique<STLScriptEngine>(
        scripttest::function("PUSH_INT8 0\n RETURN"), 5, room, 42,
        Array{Value(u"11"), Value(u"12")}, Array{Value(u"Ann"), Value(u"Bob")}, 320, 480));
    return engines.back()->core();
  }
  // This is the engine of the latest core() call, so a second core() changes what it refers to. At
  // least one core() must come before it.
  BaseScriptEngine& engine() { return *engines.back(); }

  // The position of a native in kNatives is the id that callNative() takes, which is why the
  // search runs over ids. An unknown name fails the test and gives null, so a misspelt native
  // cannot pass as one that did nothing.
  static ScriptValue call(STLScriptCore& core, std::string_view name,
                          std::initializer_list<ScriptValue> args) {
    for (int id = 0; id < kNativeCount; ++id) {
      if (kNatives[id].name != name) continue;
      // NativeArgs is built from a pointer and a length, so the words need an owner that lives
      // until the call returns.
      std::vector<ScriptValue> words(args);
      return callNative(static_cast<uint8_t>(id), core,
                        NativeArgs(words.data(), static_cast<uint32_t>(words.size())));
    }
    ADD_FAILURE() << "no native " << name;
    return kNullValue;
  }
  // The bytes go into this core's pool unchecked, which lets tests pass text that is not valid
  // UTF-8. The value is meant for the same core it was made with.
  static ScriptValue text(STLScriptCore& core, std::string_view bytes) {
    PData* data = core.pool().newData();
    data->bytes.assign(bytes.begin(), bytes.end());
    return data->value();
  }
  static Value ns(STLScriptCore& core, ScriptValue v) { return convertToNS(v, core.pool()); }

  platform::Array sent() {
    routingtest::RecordingOutlet outlet;
    // Draining empties the queue: a second sent() shows only the packets queued since the first.
    ombrix::ombrix().sendQueue().drainInto(outlet);
    return outlet.packets;
  }

  // The sandbox home and the environment are declared first, so they are destroyed last, after the
  // members that may still use files or the main loop.
  testsupport::SandboxHome home;
  testsupport::UiTestEnvironment env;
  std::shared_ptr<platform::View> page =
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  std::shared_ptr<GameRoomWebController> rooms;
  std::vector<std::unique_ptr<STLScriptEngine>> engines;
  std::vector<GameAlert> alerts;
  std::vector<String> scripts;
};

ScriptValue I(int32_t v) {
  return intValue(v);
}

}  // namespace gamenativestest

using gamenativestest::I;
using gamenativestest::World;

TEST(GameNativesTest, PacketsCarryTheRoomAndTheConvertedValues) {
  World w;
  STLScriptCore& core = w.core();
  // The foe's score is not an argument of sendScoreReport. It comes from the engine and shows up
  // as the 30 in the last packet.
  w.engine().setFoescore(30);
  PArray* pair = core.pool().newArray();
  pair->elements = {I(1), I(2)};
  EXPECT_EQ(World::call(core, "sendGameData", {I(5), pair->value(), World::text(core, "ab")}),
            kNullValue);
  // A null argument must still take its place in the packet, giving three elements and not two.
  World::call(core, "sendGameData", {kNullValue});
  World::call(core, "sendGameDataSecondary", {I(9)});
  World::call(core, "sendScoreReport", {I(9), World::text(core, "x")});
  const platform::Array sent = w.sent();
  ASSERT_EQ(sent.size(), 4u);
  // Every argument follows the command and the room in order: the integer stays 5, the script
  // array becomes {1, 2} and the text becomes raw bytes, not a string.
  EXPECT_EQ(sent[0], Value(Array{15, 7, 5, Value::array({1, 2}), platform::dataFromBytes("ab")}));
  EXPECT_EQ(sent[1], Value(Array{15, 7, platform::kNull}));
  EXPECT_TRUE(sent[1][2].isNull());
  EXPECT_EQ(sent[2], Value(Array{73, 7, 9}));
  // After room 7 come game 42 and the foe's score 30, both from the engine, and only then the two
  // script arguments.
  EXPECT_EQ(sent[3], Value(Array{58, 7, 42, 30, 9, platform::dataFromBytes("x")}));
}

TEST(GameNativesTest, ScoreMailboxAsksOnceAndGivesTheAnswerOnce) {
  World w;
  STLScriptCore& core = w.core();
  // A script can poll this in a loop: the first call sends the request, and the next two find it
  // pending, send nothing and give the same -1000000.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(World::call(core, "requestMyScore", {I(1)}), I(-1'000'000));
  platform::Array sent = w.sent();
  ASSERT_EQ(sent.size(), 1u);
  // Index 1 is sent as that player's id, "12", the second entry in the id list given to the
  // engine.
  EXPECT_EQ(sent[0], Value(Array{72, platform::dataFromBytes("12"), 42, 7}));

  w.engine().setUserScore(250);  // command 79 stored the answer
  // Reading the answer also clears it: this call gives 250, and the next one is back to -1000000
  // with a new request in the queue.
  EXPECT_EQ(World::call(core, "requestMyScore", {I(1)}), I(250));
  EXPECT_EQ(World::call(core, "requestMyScore", {I(1)}), I(-1'000'000));
  sent = w.sent();
  ASSERT_EQ(sent.size(), 1u);  // the call after the answer asks again
  EXPECT_EQ(sent[0][0], Value(72));

  // Not an integer: null, nothing asked.
  STLScriptCore& other = w.core();
  // A fresh core has no request pending, so the empty queue below can only mean that the text
  // argument was refused.
  EXPECT_EQ(World::call(other, "requestMyScore", {World::text(other, "1")}), kNullValue);
  EXPECT_TRUE(w.sent().empty());
}

TEST(GameNativesTest, ScoreRequestBeyondThePlayersRaisesTheScriptException) {
  World w;
  STLScriptCore& core = w.core();
  // With two players the valid indexes are 0 and 1, so 2 is the first one too far. Called
  // directly, the native lets ScriptError out to the C++ caller.
  EXPECT_THROW(World::call(core, "requestMyScore", {I(2)}), ScriptError);
  EXPECT_THROW(World::call(core, "requestMyScore", {I(-1)}), ScriptError);
  EXPECT_TRUE(w.sent().empty());
  // The refused index must not mark a request as pending, or a later valid call would wait for an
  // answer nobody was asked for.
  EXPECT_EQ(w.engine().userScore(), BaseScriptEngine::kNoScoreRequest);
  // Through a host call it ends the call with the exception line.
  testsupport::ConsoleCapture console;
  auto engine =
      scripttest::engine(scripttest::function("PUSH_INT8 3\n NATIVE requestMyScore 1\n RETURN"));
  // Here the engine catches the exception itself: the host sees an absent value and a console
  // line, and no C++ exception.
  EXPECT_TRUE(engine->call(u"f", Value()).isAbsent());
  EXPECT_TRUE(console.contains("call exception"));
}

TEST(GameNativesTest, RoomCheckedNativesAreInertForAnotherRoomOrNoGame) {
  // The first round has an engine for room 7 but no game playing. The second has the game playing
  // in room 7 and an engine for room 8.
  for (const bool playing : {false, true}) {
    World w;
    if (playing) w.startGame();
    STLScriptCore& core = w.core(playing ? 8 : 7);
    auto t = [&](std::string_view s) { return World::text(core, s); };
    World::call(core, "drawPlayerName", {I(1), I(10), I(20), I(12), I(0xFF0000), I(100)});
    World::call(core, "placeChat", {I(0), I(0), I(100), I(100), I(12), I(0), I(100)});
    World::call(core, "openChatInput", {});
    World::call(core, "openUserCard", {I(0)});
    World::call(core, "confirmQuit", {I(1), t("bye")});
    World::call(core, "erasePlayerName", {I(0)});
    World::call(core, "showScriptAlert", {t("a1"), t("Sure?"), I(1), t("OK")});
    World::call(core, "openPage", {t("page.html")});
    EXPECT_EQ(World::call(core, "playerName", {I(0)}), kNullValue);
    // Only the second round has a screen that could be closed, and the check of w.screen() below
    // shows that it stays.
    if (playing) World::call(core, "closeGuide", {I(0)});
    // Effects on the screen may be waiting in the main loop. Without running it, the checks for
    // nothing having happened would prove little.
    w.env.runUntilIdle();
    EXPECT_TRUE(w.alerts.empty());
    EXPECT_TRUE(w.scripts.empty());
    if (playing) {
      ASSERT_TRUE(w.screen());
      EXPECT_TRUE(w.screen()->nameLabels().empty());
      EXPECT_FALSE(w.screen()->chatVisible());
      EXPECT_FALSE(w.screen()->inputShown());
      EXPECT_FALSE(w.screen()->webDialog());
    }
  }
}

TEST(GameNativesTest, NameLabelsAndChatOnTheGamesScreen) {
  World w;
  w.startGame();
  STLScriptCore& core = w.core();
  // Six arguments: 200 wide, the colour and alpha in the label's order.
  World::call(core, "drawPlayerName", {I(1), I(10), I(20), I(12), I(0x0000FF), I(50)});
  // Eight arguments: the last two give the size, so the frame becomes 90 by 33 at (10, 60) instead
  // of the default 200 wide.
  World::call(core, "drawPlayerName", {I(0), I(10), I(60), I(12), I(0), I(100), I(90), I(33)});
  w.env.runUntilIdle();
  // A reference to the screen's own label table, so it also shows what erasePlayerName does later.
  const auto& labels = w.screen()->nameLabels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels.at(1)->text(), u"Bob");
  EXPECT_EQ(labels.at(1)->frame().size.width, 200);
  // 0x0000FF has only its lowest byte set, which is full blue, and alpha is given in percent, so
  // 50 becomes 0.5.
  const platform::Color color = labels.at(1)->textColor();
  EXPECT_FLOAT_EQ(color.blueComponent(), 1.0f);
  EXPECT_FLOAT_EQ(color.alpha(), 0.5f);
  EXPECT_EQ(labels.at(0)->frame(), platform::Rect(10, 60, 90, 33));
  EXPECT_EQ(World::ns(core, World::call(core, "playerName", {I(1)})),
            Value(platform::dataFromBytes("Bob")));
  EXPECT_EQ(World::ns(core, World::call(core, "playerIds", {})),
            Value::array({platform::dataFromBytes("11"), platform::dataFromBytes("12")}));
  World::call(core, "erasePlayerName", {I(1)});
  w.env.runUntilIdle();
  // Erasing takes the label off its view but leaves its entry in the table, which is why at(1)
  // still works here.
  EXPECT_FALSE(labels.at(1)->superview());

  // Chat: six arguments do nothing, seven place it; nine bring a colour table of two.
  World::call(core, "placeChat", {I(0), I(0), I(100), I(100), I(12), I(0)});
  w.env.runUntilIdle();
  EXPECT_FALSE(w.screen()->chatVisible());
  World::call(core, "placeChat", {I(0), I(0), I(100), I(100), I(12), I(0), I(80)});
  w.env.runUntilIdle();
  EXPECT_TRUE(w.screen()->chatVisible());
  EXPECT_TRUE(w.screen()->chat().colors().empty());
  // The eighth and ninth arguments become the colour table in the order given. With seven
  // arguments the table stayed empty.
  World::call(core, "placeChat",
              {I(0), I(0), I(100), I(100), I(12), I(0), I(80), I(0x112233), I(0x445566)});
  w.env.runUntilIdle();
  EXPECT_EQ(w.screen()->chat().colors(), (std::vector<int32_t>{0x112233, 0x445566}));
  World::call(core, "openChatInput", {});
  w.env.runUntilIdle();
  EXPECT_TRUE(w.screen()->inputShown());
}

TEST(GameNativesTest, NameIndexesOutOfRangeLogTheirErrorLines) {
  World w;
  w.startGame();
  STLScriptCore& core = w.core();
  // Two players make 2 the first index past the end. Unlike requestMyScore, these natives raise no
  // exception: they log the line and give null.
  const struct {
    const char* native;
    int32_t index;
    const char* line;
  } cases[] = {
      {"drawPlayerName", 2, "index out of bounds 2, failed to display username"},
      {"drawPlayerName", -1, "index out of bounds -1, failed to display username"},
      {"erasePlayerName", 2, "index out of bounds 2, failed to hide username"},
      {"playerName", 5, "index out of bounds 5, failed to display username"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a line logged by an earlier case cannot satisfy this one.
    testsupport::ConsoleCapture console;
    // The list is shaped for drawPlayerName. The other two natives take their index from the first
    // argument, so one list serves all cases.
    EXPECT_EQ(World::call(core, c.native, {I(c.index), I(0), I(0), I(12), I(0), I(100)}),
              kNullValue);
    EXPECT_TRUE(console.contains(c.line)) << c.native << " " << c.index;
    EXPECT_TRUE(console.contains("ERROR")) << c.native;
  }
  w.env.runUntilIdle();
  EXPECT_TRUE(w.screen()->nameLabels().empty());
}

TEST(GameNativesTest, ScriptsDriveTheControllersFlows) {
  World w;
  w.startGame();
  STLScriptCore& core = w.core();
  auto t = [&](std::string_view s) { return World::text(core, s); };
  // After the id, the text and the icon, the remaining arguments are button titles, two here and
  // one in the next call.
  World::call(core, "showScriptAlert", {t("a1"), t("Sure?"), I(1), t("OK"), t("Cancel")});
  w.env.runUntilIdle();
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].kind, GameAlert::kScriptAlert);
  EXPECT_EQ(w.alerts[0].alertId, Value(u"a1"));
  EXPECT_EQ(w.alerts[0].text, u"Sure?");
  EXPECT_EQ(w.alerts[0].buttons, (std::vector<String>{u"OK", u"Cancel"}));
  EXPECT_EQ(w.alerts[0].icon, 1);
  // An icon that is no integer word is taken as 0, like any integer argument.
  World::call(core, "showScriptAlert", {t("a2"), t("Again?"), t("1"), t("OK")});
  w.env.runUntilIdle();
  ASSERT_EQ(w.alerts.size(), 2u);
  EXPECT_EQ(w.alerts[1].alertId, Value(u"a2"));
  EXPECT_EQ(w.alerts[1].icon, 0);

  World::call(core, "confirmQuit", {I(1), t("bye")});
  w.env.runUntilIdle();
  ASSERT_EQ(w.alerts.size(), 3u);
  EXPECT_EQ(w.alerts[2].kind, GameAlert::kQuitConfirmation);
  // Both arguments of confirmQuit travel together as the alert's id, the integer first and the
  // text converted to a string.
  EXPECT_EQ(w.alerts[2].alertId, Value::array({1, u"bye"}));

  // The page change reaches the host as a script for the web page, which is why it is looked for
  // in w.scripts.
  World::call(core, "openPage", {t("gameover.html"), t("x")});
  w.env.runUntilIdle();
  ASSERT_FALSE(w.scripts.empty());
  EXPECT_NE(w.scripts.back().find(u"gameover.html"), String::npos);
  EXPECT_FALSE(w.screen());  // the page replaces the game
}

// The fixture game itself: its start shows a name and places the chat, a touch goes out as
// its move, and its flows bring the alert, the quit question and the result page.
TEST(GameNativesTest, TheFixtureGameUsesItsNatives) {
  World w;
  w.startGame();
  for (int i = 0; i < 4; ++i) w.rooms->executeScript();  // loaded and started
  w.env.runUntilIdle();
  auto screen = w.screen();
  ASSERT_EQ(screen->nameLabels().size(), 1u);
  EXPECT_EQ(screen->nameLabels().at(0)->text(), u"Ann");
  EXPECT_TRUE(screen->chatVisible());
  auto engine = screen->engine();
  // The coordinates come back after command 15 and room 7, the same packet form that sendGameData
  // gives in the first test.
  engine->call(u"touch", Value::array({12, 34}));
  EXPECT_EQ(w.sent(), (platform::Array{Value::array({15, 7, 12, 34})}));

  engine->call(u"flow", Value(1));
  engine->call(u"flow", Value(2));
  w.env.runUntilIdle();
  ASSERT_EQ(w.alerts.size(), 2u);
  EXPECT_EQ(w.alerts[0].alertId, Value(u"again"));
  EXPECT_EQ(w.alerts[0].buttons, (std::vector<String>{u"Yes", u"No"}));
  EXPECT_EQ(w.alerts[1].kind, GameAlert::kQuitConfirmation);
  // The result page ends the game, so this flow runs only after the alerts of the first two have
  // been checked.
  engine->call(u"flow", Value(3));
  w.env.runUntilIdle();
  ASSERT_FALSE(w.scripts.empty());
  EXPECT_NE(w.scripts.back().find(u"gameresult.html"), String::npos);
  // The local screen pointer is still set. The question is whether the controller still has a
  // playing screen.
  EXPECT_FALSE(w.screen());
}

// Its "Quit" in the top right corner asks the quit question instead of moving, and the
// confirmed quit goes back to the lobby page, which closes the game.
TEST(GameNativesTest, TheFixtureGamesQuitAsksAndGoesBackToTheLobby) {
  World w;
  w.startGame();
  for (int i = 0; i < 4; ++i) w.rooms->executeScript();
  w.env.runUntilIdle();
  auto engine = w.screen()->engine();
  engine->call(u"touch", Value::array({280, 20}));
  w.env.runUntilIdle();
  // The touch must not also count as a move: the queue stays empty while the quit question comes
  // up.
  EXPECT_TRUE(w.sent().empty());
  ASSERT_EQ(w.alerts.size(), 1u);
  EXPECT_EQ(w.alerts[0].kind, GameAlert::kQuitConfirmation);
  EXPECT_EQ(w.alerts[0].alertId, Value::array({1, u"bye"}));
  // Just outside the button: a move.
  engine->call(u"touch", Value::array({249, 20}));
  EXPECT_EQ(w.sent(), (platform::Array{Value::array({15, 7, 249, 20})}));

  // No button is pressed in this test, so the script's callback for a confirmed quit is called
  // directly.
  engine->call(u"quitGameCallback", Value());
  w.env.runUntilIdle();
  ASSERT_FALSE(w.scripts.empty());
  EXPECT_NE(w.scripts.back().find(u"slidenewpage?static_game_1800"), String::npos);
  EXPECT_FALSE(w.screen());
}

TEST(GameNativesTest, ArgumentsOfTheWrongKindDoNothing) {
  World w;
  w.startGame();
  STLScriptCore& core = w.core();
  const ScriptValue notText = I(3);
  // The bytes FF and FE occur nowhere in valid UTF-8, so this value is text by kind but cannot
  // become a string.
  const ScriptValue badUtf8 = World::text(core, "\xFF\xFE");
  PArray* array = core.pool().newArray();
  // Each row has one bad argument, in turn the id, the message and the button title. The others
  // are good, so a refusal can only come from that one.
  const ScriptValue cases[][4] = {
      {notText, World::text(core, "m"), I(1), World::text(core, "OK")},
      {World::text(core, "a"), badUtf8, I(1), World::text(core, "OK")},
      {World::text(core, "a"), World::text(core, "m"), I(1), array->value()},
  };
  for (const auto& c : cases) World::call(core, "showScriptAlert", {c[0], c[1], c[2], c[3]});
  World::call(core, "confirmQuit", {World::text(core, "1"), World::text(core, "x")});
  World::call(core, "confirmQuit", {I(1), I(2)});
  World::call(core, "openPage", {I(4)});
  World::call(core, "cacheRequest", {World::text(core, "a"), array->value()});
  World::call(core, "openWebDialog", {I(4)});
  World::call(core, "highlightTap", {I(1), World::text(core, "2"), I(3), I(4)});
  EXPECT_EQ(World::call(core, "soundPlay", {array->value()}), kNullValue);
  EXPECT_EQ(World::call(core, "encodeImage", {I(0), World::text(core, "png")}), kNullValue);
  EXPECT_EQ(World::call(core, "takeScreenshot", {World::text(core, "0")}), kNullValue);
  // The argument is an integer this time, but there is no such buffer, and the result is null
  // again.
  EXPECT_EQ(World::call(core, "takeScreenshot", {I(9999)}), kNullValue);
  w.env.runUntilIdle();
  EXPECT_TRUE(w.alerts.empty());
  EXPECT_TRUE(w.scripts.empty());
  // The refused openPage must not have closed the game on its way.
  EXPECT_TRUE(w.screen());
  EXPECT_TRUE(w.sent().empty());  // no cache request went out
}

TEST(GameNativesTest, HostConstantsAndTheCache) {
  World w;
  STLScriptCore& core = w.core();
  EXPECT_EQ(World::call(core, "hostPlatform", {}), I(4));
  EXPECT_EQ(World::call(core, "hostVersion", {}), I(139));
  for (const char* zero : {"fixedZero"}) EXPECT_EQ(World::call(core, zero, {}), I(0));
  // This native is called by its id, and an empty argument list is a null pointer with a count of
  // 0.
  EXPECT_EQ(callNative(106, core, NativeArgs(nullptr, 0)), I(0));
  EXPECT_EQ(World::call(core, "roomFlag400", {}), I(0));
  EXPECT_EQ(World::call(core, "soundEnabled", {}), I(0));

  // A key asked of the server (signed in), answered, then taken once as a path or as data.
  ombrix::ombrix().setSessionKey(u"key");
  World::call(core, "cacheRequest", {World::text(core, "img/a.png"), World::text(core, "b")});
  const platform::Array sent = w.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], Value(76));
  // The concrete type is needed to hand the cache a server answer directly, as a command with the
  // key and the bytes.
  auto cache = std::dynamic_pointer_cast<OmbrixGameCache>(ombrix::ombrix().services().gameCache());
  cache->handleServerResponse(Value::array({23, u"img/a.png", platform::dataFromBytes("PIX")}));
  // Without a second argument the result is the path of a file that holds the answer, not the
  // answer itself, so the test opens that file to compare.
  const ScriptValue path = World::call(core, "cacheTake", {World::text(core, "img/a.png")});
  const Value pathValue = World::ns(core, path);
  ASSERT_TRUE(pathValue.isData());
  std::ifstream file(std::string(platform::bytesOf(pathValue.data())));
  std::string contents;
  // Extraction stops at white space, which is enough because the contents are a single word.
  file >> contents;
  EXPECT_EQ(contents, "PIX");
  // Taking the key used it up, so the same answer has to be delivered again before the second form
  // can be tried.
  EXPECT_EQ(World::call(core, "cacheTake", {World::text(core, "img/a.png")}), kNullValue);
  cache->handleServerResponse(Value::array({23, u"img/a.png", platform::dataFromBytes("PIX")}));
  // With 1 as the second argument the bytes themselves come back instead of a path.
  const ScriptValue data = World::call(core, "cacheTake", {World::text(core, "img/a.png"), I(1)});
  EXPECT_EQ(World::ns(core, data), Value(platform::dataFromBytes("PIX")));
}

namespace gamenativestest {

// A sound of 2.5 s in the sandbox, and its path as script text.
std::string writeTone(const testsupport::TempDir& dir, const char* name, std::string bytes) {
  const std::filesystem::path file = dir.path() / name;
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before its path is returned. The bytes are not checked, which lets another test write a page
  // under a sound's name.
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.string();
}

}  // namespace gamenativestest

TEST(GameNativesTest, SoundsPlayOnTheClock) {
  World w;
  STLScriptCore& core = w.core();
  const std::string tone = gamenativestest::writeTone(w.home, "tone.wav", soundfixture::wav(2.5));
  const ScriptValue s = World::call(core, "soundCreate", {World::text(core, tone)});
  ASSERT_NE(s, kNullValue);
  // The core keeps its own list of players, and the next test shows that natives accept only
  // players from that list.
  ASSERT_EQ(core.audioPlayers().size(), 1u);
  EXPECT_EQ(World::call(core, "soundDuration", {s}), I(2));  // 2.5 truncated
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(0));
  EXPECT_EQ(World::call(core, "soundPrepare", {s}), I(1));

  World::call(core, "soundPlay", {s});
  w.env.advance(1.7);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(1));
  // Positions are truncated to whole seconds like the duration: 1.7 gives 1.
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(1));
  // stop keeps the position; play goes on from there and ends after 0.8 s more.
  World::call(core, "soundStop", {s});
  // Time spent stopped must not count towards playing, so these 5 s leave the position where it
  // was.
  w.env.advance(5);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(0));
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(1));
  World::call(core, "soundPlay", {s});
  // 1.7 s were played before the stop, and 0.9 s more passes the end at 2.5 s. A finished sound
  // goes back to position 0.
  w.env.advance(0.9);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(0));
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(0));

  // One loop more: two plays of 2.5 s; pause holds the position.
  World::call(core, "soundPlay", {s, I(1)});
  // Two plays last 5.0 s. After 4.0 s the second one is 1.5 s in, so the position is 1.
  w.env.advance(4.0);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(1));
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(1));
  World::call(core, "soundPause", {s});
  w.env.advance(10);
  World::call(core, "soundPlay", {s});
  // The 10 s of pause do not count: 4.0 + 1.1 = 5.1 s, just past the end of the second play.
  w.env.advance(1.1);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(0));
  // −1 loops for ever.
  World::call(core, "soundPlay", {s, I(-1)});
  // 1000.2 s are 400 whole plays of 2.5 s and 0.2 s of the next, so the sound still plays and its
  // position truncates to 0.
  w.env.advance(1000.2);
  EXPECT_EQ(World::call(core, "soundIsPlaying", {s}), I(1));
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(0));

  // Seeking prepares first: while the output is unavailable the position stays.
  World::call(core, "soundSeek", {s, I(2)});
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(2));
  platform::SoundFilePlayer::setOutputAvailable(false);
  World::call(core, "soundSeek", {s, I(0)});
  EXPECT_EQ(World::call(core, "soundPosition", {s}), I(2));
  EXPECT_EQ(World::call(core, "soundPrepare", {s}), I(0));
}

TEST(GameNativesTest, DestroyedAndForeignPlayersAreIgnored) {
  World w;
  STLScriptCore& core = w.core();
  const std::string tone = gamenativestest::writeTone(w.home, "tone.wav", soundfixture::wav(2.5));
  const ScriptValue s = World::call(core, "soundCreate", {World::text(core, tone)});
  ASSERT_NE(s, kNullValue);
  // This extra reference keeps the player alive after soundDestroy, so the test can see that it
  // was stopped and not just dropped from the list.
  std::shared_ptr<OMXAudioPlayer> player = core.audioPlayers().front();
  World::call(core, "soundPlay", {s});
  World::call(core, "soundDestroy", {s});
  EXPECT_TRUE(player->destroy());
  EXPECT_FALSE(player->player().isPlaying());
  EXPECT_TRUE(core.audioPlayers().empty());
  World::call(core, "soundDestroy", {s});  // twice: nothing
  // The script may still hold the old value. It stays a valid word, but each of these natives must
  // answer null for it.
  for (const char* native : {"soundPlay", "soundIsPlaying", "soundDuration", "soundPrepare"})
    EXPECT_EQ(World::call(core, native, {s}), kNullValue) << native;
  EXPECT_FALSE(player->player().isPlaying());

  // Another core's player, and a wrapper of something else.
  STLScriptCore& other = w.core();
  const ScriptValue foreign = World::call(other, "soundCreate", {World::text(other, tone)});
  // The host object has the right type and is alive, but it belongs to the other core. It is
  // refused because this core's list does not contain it.
  PNSObject* wrapper = core.pool().newNSObject();
  wrapper->setHost(other.audioPlayers().front());
  EXPECT_EQ(World::call(core, "soundIsPlaying", {wrapper->value()}), kNullValue);
  // Here the host is an image, so the native must check what the wrapper holds before using it as
  // a player.
  PNSObject* image = core.pool().newNSObject();
  image->setHost(platform::BitmapContext::create(2, 2)->makeImage());
  EXPECT_EQ(World::call(core, "soundIsPlaying", {image->value()}), kNullValue);

  // Destroying the core stops and releases its players.
  World::call(other, "soundPlay", {foreign});
  // The weak pointer will tell whether the player was freed. The strong one beside it lets the
  // test look at the player once the core is gone.
  std::weak_ptr<OMXAudioPlayer> left = other.audioPlayers().front();
  std::shared_ptr<OMXAudioPlayer> held = left.lock();
  // The wrapper lives in the first core's pool and would keep the player alive, so the expiry
  // check at the end needs it emptied.
  wrapper->setHost(std::shared_ptr<int>());
  // The last engine is the one behind other, so other and foreign must not be used after this
  // line.
  w.engines.pop_back();
  EXPECT_TRUE(held->destroy());
  EXPECT_FALSE(held->player().isPlaying());
  held.reset();
  EXPECT_TRUE(left.expired());
}

TEST(GameNativesTest, SoundFilesThatCannotPlayGiveNull) {
  World w;
  STLScriptCore& core = w.core();
  // The file exists and has a sound's extension but holds a web page, so it gets past the path
  // check and fails when the player is created.
  const std::string page = gamenativestest::writeTone(w.home, "page.caf", "<html></html>");
  // Each case fails at a different stage: no such file, a file that is no sound, and a path that
  // is not text. In the last, C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
  const struct {
    std::string path;
    const char* line;
  } cases[] = {
      {(w.home.path() / "missing.wav").string(), "get file path failed in creating audio player"},
      {page, "create audio from file url ,error:"},
      {"\xC3\x28", "file path is null on creating audio"},
  };
  for (const auto& c : cases) {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(World::call(core, "soundCreate", {World::text(core, c.path)}), kNullValue);
    EXPECT_TRUE(console.contains(c.line)) << c.path;
  }
  // A failed creation must leave no half-made player in the core's list.
  EXPECT_TRUE(core.audioPlayers().empty());
}

TEST(GameNativesTest, ScreenshotsEncodingAndTheAlbum) {
  World w;
  w.startGame();
  STLScriptCore& core = w.core();
  // A buffer: a snapshot of its bitmap; an empty entry or no argument: null.
  World::call(core, "selectBuffer", {I(5)});
  World::call(core, "setColor", {I(255), I(0), I(0)});
  // The fill covers the whole 320 by 480 buffer, and the width of 320 is what the decoded picture
  // is checked for.
  World::call(core, "fillRect", {I(0), I(0), I(320), I(480)});
  const ScriptValue shot = World::call(core, "takeScreenshot", {I(5)});
  ASSERT_NE(shot, kNullValue);
  // Nothing was drawn into buffer 7 in this test, so it has no bitmap to copy.
  EXPECT_EQ(World::call(core, "takeScreenshot", {I(7)}), kNullValue);
  EXPECT_EQ(World::call(core, "takeScreenshot", {}), kNullValue);

  // PNG decodes back to the picture; JPEG at the default 0.4; other formats nothing.
  const ScriptValue png = World::call(core, "encodeImage", {shot, World::text(core, "png")});
  const Value pngData = World::ns(core, png);
  ASSERT_TRUE(pngData.isData());
  const platform::ImagePtr decoded = platform::Image::decode(pngData.data());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 320);
  const platform::ImagePtr source = core.pool().nsObject(shot)->sharedHost<platform::Image>();
  // Comparing with the source image's own JPEG at 0.4 pins the exact quality, as another value
  // would normally give other bytes.
  EXPECT_EQ(World::ns(core, World::call(core, "encodeImage", {shot, World::text(core, "jpeg")})),
            Value(*source->jpegData(0.4f)));
  // The quality argument is in percent: 90 becomes 0.9.
  EXPECT_EQ(
      World::ns(core, World::call(core, "encodeImage", {shot, World::text(core, "jpeg"), I(90)})),
      Value(*source->jpegData(0.9f)));
  EXPECT_EQ(World::call(core, "encodeImage", {shot, World::text(core, "gif")}), kNullValue);

  // The game screen (−1) and the key window (below −1), rendered on the main thread.
  const ScriptValue screen = World::call(core, "takeScreenshot", {I(-1)});
  ASSERT_NE(screen, kNullValue);
  EXPECT_EQ(core.pool().nsObject(screen)->sharedHost<platform::Image>()->pixelWidth(), 320);
  EXPECT_EQ(World::call(core, "takeScreenshot", {I(-2)}), kNullValue);  // no window yet
  // The window is a local of the test and has to stay alive until the screenshot below has been
  // taken.
  platform::Window window(platform::Rect(0, 0, 320, 480));
  window.makeKeyAndVisible();
  EXPECT_NE(World::call(core, "takeScreenshot", {I(-5)}), kNullValue);

  // The album gets the next numbered PNG.
  World::call(core, "saveToAlbum", {shot});
  // An integer is no image, so this call adds nothing and the album ends up with a single photo.
  World::call(core, "saveToAlbum", {I(3)});
  w.env.runUntilIdle();
  const auto photos = platform::SavedPhotosAlbum::photos();
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0].extension(), ".png");
}

// A screenshot of the game screen taken by the game's own script shows the last frame: the
// view does not ask the script to paint again (it could not: the script is running).
TEST(GameNativesTest, AGameScreenshotShowsTheLastFrameWithoutPainting) {
  World w;
  // The start code stores each routine's address in the cell named by its export: 3, 4 and 5. Cell
  // 10 counts the runs of paint, and painted returns that count.
  const platform::Data image = scripttest::image(
      ".export paint 3\n.export shot 4\n.export painted 5\n"
      " PUSH_ADDR16 paint\n STORE16 3\n PUSH_ADDR16 shot\n STORE16 4\n PUSH_ADDR16 painted\n"
      " STORE16 5\n PUSH_INT8 0\n STORE16 10\n END\n"
      "paint: LOAD16 10\n PUSH_INT8 1\n ADD\n STORE16 10\n END\n"
      "shot: PUSH_INT8 -1\n NATIVE takeScreenshot 1\n RETURN\n"
      "painted: LOAD16 10\n RETURN\n");
  w.rooms->handleServerResponseInternal(Value(
      Array{21, u"Shots", 7, 5, Value::array({u"Ann"}), Value::array({u"11"}), image, 42, 0, 4}));
  auto screen = w.screen();
  ASSERT_TRUE(screen);
  auto engine = screen->engine();
  engine->setstate(1);
  screen->view()->setNeedsDisplay();
  platform::renderViewToImage(*screen->screenView());  // one real frame
  // The count is read after the real frame. If the screenshot painted again, the second reading
  // would be higher by one.
  const Value painted = engine->call(u"painted", Value());
  testsupport::ConsoleCapture console;
  EXPECT_FALSE(engine->call(u"shot", Value()).isAbsent());
  EXPECT_EQ(engine->call(u"painted", Value()), painted);
  // The screenshot runs inside the script's own call, so an attempt to enter the script again
  // would show up here.
  EXPECT_FALSE(console.contains("call exception"));
}

// The game thread takes a screenshot of the game screen while the main thread keeps
// calling into the same engine: the main thread renders it from inside its wait for the
// engine's lock, and neither waits for ever.
TEST(GameNativesTest, AScreenshotFromTheGameThreadNeverDeadlocksTheMainThread) {
  World w;
  w.startGame();
  // A second engine for the same room 7, so its screenshots pass the room check and show the
  // playing game's screen.
  auto engine = std::make_shared<STLScriptEngine>(
      scripttest::image(".export shot 3\n.export noop 4\n PUSH_ADDR16 shot\n STORE16 3\n"
                        " PUSH_ADDR16 noop\n STORE16 4\n END\n"
                        "shot: PUSH_INT8 -1\n NATIVE takeScreenshot 1\n RETURN\n"
                        "noop: PUSH_INT8 0\n RETURN\n"),
      5, 7, 42, Array{}, Array{}, 320, 480);
  // Both threads use this flag at the same time, so it is atomic. The plain shot value is read by
  // the main thread only after join().
  std::atomic<bool> done{false};
  Value shot;
  std::thread game([&] {
    // Twenty rounds give the two threads many chances to meet at the engine's lock. A deadlock
    // would show as a test that hangs, not as a failed check.
    for (int i = 0; i < 20; ++i) shot = engine->call(u"shot", Value());
    // Set only after the last screenshot: the main thread has to keep calling until then, since it
    // does the rendering. Going to join() earlier could leave both threads waiting for each other.
    done = true;
  });
  while (!done) engine->call(u"noop", Value());
  game.join();
  EXPECT_FALSE(shot.isAbsent());
}

// A game that ends itself from a call on the main thread (a touch opening a page, a paint
// closing the guide) keeps running that call to its end: the close comes after it, and the
// test holds no reference to the engine that could keep it alive.
TEST(GameNativesTest, AGameClosingItselfFromAMainThreadCallClosesAfterTheCall) {
  for (const bool touch : {true, false}) {
    World w;
    // Both routines write to cell 10 after the native that ends the game, so there is script left
    // to run when the close is asked for.
    w.startGame(scripttest::image(
        ".export touch 3\n.export paint 4\n PUSH_ADDR16 t\n STORE16 3\n PUSH_ADDR16 p\n"
        " STORE16 4\n END\n"
        "t: PUSH_DATA \"over.html\"\n NATIVE openPage 1\n PUSH_INT8 1\n STORE16 10\n RETURN\n"
        "p: PUSH_INT8 0\n NATIVE closeGuide 1\n PUSH_INT8 2\n STORE16 10\n RETURN\n"));
    // Only the screen is held. The engine is reached through temporaries, so keeping it alive
    // during the call is left to the code under test.
    const std::shared_ptr<ScriptController> screen = w.screen();
    screen->engine()->setstate(1);
    if (touch) {
      auto finger = std::make_shared<platform::Touch>();
      finger->set(platform::TouchPhase::Began, {10, 10}, 1);
      screen->view()->touchesBegan({finger}, {});
    } else {
      auto out = platform::BitmapContext::create(320, 480);
      // Drawing the view directly runs the script's paint on this thread, inside the call.
      screen->view()->drawRect(*out, screen->view()->bounds());
    }
    // When the call returns the close is still only pending, and the screen is still the playing
    // one. The main loop carries it out below.
    EXPECT_FALSE(screen->closed()) << touch;
    EXPECT_EQ(w.screen(), screen);
    w.env.runUntilIdle();
    EXPECT_TRUE(screen->closed()) << touch;
    EXPECT_FALSE(w.screen());
    // Only the touch round opens the page, so the script must appear there and be missing in the
    // paint round. The test for empty comes first because back() needs an element.
    EXPECT_EQ(!w.scripts.empty() && w.scripts.back().find(u"over.html") != String::npos, touch);
  }
}

// A close that arrives while the game's paint sleeps (the main thread runs its loop inside
// the call, holding the engine) waits for the paint to end; the game then closes.
TEST(GameNativesTest, ACloseDuringASleepingPaintWaitsForThePaint) {
  World w;
  // The sleep sits in the middle of paint, with instructions after it that still need the engine
  // once the main loop has run.
  w.startGame(
      scripttest::image(".export paint 3\n PUSH_ADDR16 p\n STORE16 3\n END\n"
                        "p: PUSH_INT16 50\n NATIVE sleep 1\n PUSH_INT8 1\n STORE16 10\n RETURN\n"));
  const std::shared_ptr<ScriptController> screen = w.screen();
  screen->engine()->setstate(1);
  // The server starts another game meanwhile: its command reaches the main loop in the sleep.
  w.rooms->handleServerResponse(Value(Array{21, u"Next", 8, 5, Value::array({u"Ann"}),
                                            Value::array({u"11"}), turnGameImage(), 43, 0, 4}));
  auto out = platform::BitmapContext::create(320, 480);
  testsupport::ConsoleCapture console;
  screen->view()->drawRect(*out, screen->view()->bounds());
  // The new game has already taken over, yet the old screen is not closed when its paint returns:
  // the close waits for the next run of the main loop.
  EXPECT_FALSE(screen->closed());
  ASSERT_TRUE(w.screen());
  EXPECT_EQ(w.screen()->room()->roomId, 8);  // the new game came in during the sleep
  w.env.runUntilIdle();
  EXPECT_TRUE(screen->closed());
  // Closing also lets go of the engine, which the screen must not do while the paint is still
  // running in it.
  EXPECT_FALSE(screen->engine());
  EXPECT_FALSE(console.contains("call exception"));
}
