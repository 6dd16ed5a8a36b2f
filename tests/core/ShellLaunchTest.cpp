// The launch in its fixed order with real threads against the scripted game server, the
// restart that signs in from storage, and termination, memory warnings and the services
// that the shell makes on first use.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/OmbrixCmd.h"
#include "core/Utilities.h"
#include "platform/foundation/UncaughtException.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RecordingVantage.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Data;
using platform::RunLoop;
using platform::Value;
using testing::ElementsAre;

// With the real clock: the threads run for real here.
class ShellLaunchTest : public shelltest::ShellTest {
 protected:
  // The test framework constructs the fixture before it calls SetUp, so the choice of clock is in
  // place when the base SetUp runs.
  ShellLaunchTest() { useManualClock = false; }
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(peer.listening());
    // The endpoints must point at the loopback peer before a test launches the application, or the
    // network thread would try the default game host.
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(peer.port());
  }
  // What other threads post to the main loop runs only while that loop is run, so the tests wait
  // through this instead of sleeping. A false result means the condition was not met in time.
  bool pumpMain(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(RunLoop::main(), condition, 10);
  }
  GamePeer peer;
};

TEST_F(ShellLaunchTest, LaunchRunsInItsOrderAndAFirstRunShowsTheWelcomeScreen) {
  app().applicationDidFinishLaunching();
  // Part one, at once.
  EXPECT_THAT(log->entries(), ElementsAre("vantage.startSession:QK3TZ8W2MPL5XN7RV4BD",
                                          "crash.inject", "screens.initResources", "splash.color:7",
                                          "screens.createWindow", "screens.createScreens",
                                          "screens.networkActivity:1", "screens.tabbar:11111"));
  EXPECT_NE(platform::uncaughtExceptionHandler(), nullptr);
  EXPECT_GT(app().ombrixStartTime(), 0);
  EXPECT_EQ(app().services().im(), messenger);
  // The first part returns without starting the threads, so nothing but this thread has written to
  // the log checked above.
  EXPECT_FALSE(app().threads().running());

  // Part two, 0.01 s later on the main loop.
  log->clear();
  // This is the last entry of part two, so once it is there the list compared below is complete.
  ASSERT_TRUE(pumpMain([&] { return log->has("screens.observeKeyboard"); }));
  // (The network thread may already have hidden the splash over the welcome screen.)
  std::vector<std::string> partTwo;
  // A reverse search limited to position 0 matches only at the start of the entry, so this leaves
  // out the splash entries and nothing else.
  for (const std::string& e : log->entries())
    if (e.rfind("splash.", 0) != 0) partTwo.push_back(e);
  EXPECT_THAT(partTwo, ElementsAre("im.loadStorage", "pages.sendUpdateRequest",
                                   "orbis.create:e3b1c90d5a7f4e2268d0bc4f1a93e7d5:"
                                   "0d9c4e7a1b5f3286ac0e9d71b4f2c635",
                                   "orbis.resume", "welcome.present", "screens.observeKeyboard"));
  EXPECT_TRUE(app().threads().running());
  // The table is an empty dictionary by now, not absent.
  EXPECT_EQ(app().account().table(ombrix::AccountTable::DisplayGuide),
            Value(platform::Dictionary()));

  // The network thread connects, and the page-store request is the run's first packet.
  std::optional<Value> first = peer.nextPacket(10);
  // The optional is empty when no packet came in time, and it is dereferenced next.
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first,
            Value::array({Value(106), Value(platform::bundleIdentifier()), Value(139), Value(7)}));
  ASSERT_TRUE(pumpMain([&] { return app().network().state() == 1; }));
  // The game thread's idle round has run.
  ASSERT_TRUE(pumpMain([&] { return gameCache->expired.load() > 0; }));

  // The threads run for real and use the fixture's fakes, so they are stopped before the fixture
  // is taken down.
  app().stopThreads();
  EXPECT_FALSE(app().threads().running());
}

TEST_F(ShellLaunchTest, ARestartWithAStoredAccountSignsInByItself) {
  const Data digest = ombrix::md5(u"pw");
  // Written before the launch, which is what reads it. The stored form is the phone number and the
  // MD5 digest, not the password itself.
  ombrix::writefile(u"ombrixaccount", Value::array({Value(u"15550100009"), Value(digest)}));
  // Installed before the launch so that the first sign-in finds an answer. The reply carries the
  // session key at index 1 and the user id, 77, at index 9, and both are checked below.
  peer.onCommand(0, [](GamePeer& p, const Value&) {
    p.sendPacket(
        Value::array({Value(0), Value(u"sess-stored"), Value(platform::Array()), Value(u"D"),
                      Value(u""), Value(platform::kNull), Value(platform::kNull),
                      Value(platform::kNull), Value(platform::kNull), Value(77)}));
  });

  app().applicationDidFinishLaunching();
  ASSERT_TRUE(pumpMain([&] { return app().sessionKey() == u"sess-stored"; }));
  EXPECT_FALSE(log->has("welcome.present"));
  EXPECT_EQ(log->with("splash.show")[0], "splash.show:Signing in...|");

  std::vector<int> seen;
  // The condition is tried again and again while the main loop is pumped, so the list is kept
  // outside it and grows with each try. A wait of 0 takes only what has already arrived and does
  // not hold up the loop.
  ASSERT_TRUE(pumpMain([&] {
    while (std::optional<Value> p = peer.nextPacket(0)) seen.push_back((*p)[0].intValue());
    return std::find(seen.begin(), seen.end(), 403) != seen.end();
  }));
  // The page-store request was queued during launch, so it precedes the sign-in, command 0. The
  // 403 comes last, which is why finding it ends the wait with the whole sequence in hand.
  EXPECT_THAT(seen, ElementsAre(106, 0, 77, 109, 403));
  EXPECT_EQ(app().account().userId(), 77);
  // The splash is hidden by work on the main loop, which may still be pending when the last packet
  // reaches the peer.
  ASSERT_TRUE(pumpMain([&] { return !splash->visible(); }));
}

TEST_F(ShellLaunchTest, TerminationRunsItsStepsAndStopsTheThreads) {
  app().applicationDidFinishLaunching();
  // Termination is to meet a live run, so this waits for both the threads and the open connection.
  ASSERT_TRUE(pumpMain([&] { return app().threads().running() && app().network().state() == 1; }));
  // Runs the main loop until it has nothing left to do. Otherwise a late task could write to the
  // log after it is cleared and spoil the exact list below.
  while (RunLoop::main().runFor(0)) {  // what the opening posted to the main thread
  }
  // A game in play brings the quit call, and a connected session with a page sign-in brings the
  // logout. Without these the first two entries would be missing.
  room->playing = true;
  orbis->connected = true;
  app().account().setObLoginType(ombrix::kObLoginByPage);
  log->clear();

  app().applicationWillTerminate();
  EXPECT_THAT(log->entries(),
              ElementsAre("game.call:quit", "orbis.logout", "im.saveStorage", "db.releaseAllDBs"));
  EXPECT_FALSE(app().threads().running());
}

// Leaves the base fixture's clock setting alone, so time here is manual and elapsed time can be
// compared exactly.
class ShellLifecycleTest : public shelltest::ShellTest {};

TEST_F(ShellLifecycleTest, OrbisIsLoggedOutAtTerminationOnlyAfterAPageSignIn) {
  // A loopback port that refuses connections keeps the network thread from reaching any server
  // during this test.
  testsupport::RefusingPort refusing;
  app().endpoints().setOmbrixHost(u"127.0.0.1");
  app().endpoints().setOmbrixPort(refusing.port());
  // Runs the second part of the launch directly, without waiting for the main loop. The threads it
  // starts are stopped at once, so the log afterwards holds only what termination does.
  app().applicationDidFinishLaunchingLater(Value());
  app().stopThreads();
  struct Case {
    bool connected;
    ombrix::ObLoginType obLoginType;
    bool logsOut;
  };
  // Both conditions are needed: a client sign-in is not logged out even when connected, nor is a
  // page sign-in without a connection. The same application is terminated three times, so
  // termination must bear being repeated.
  for (const Case c :
       {Case{true, ombrix::kObLoginByPage, true}, Case{true, ombrix::kObLoginByClient, false},
        Case{false, ombrix::kObLoginByPage, false}}) {
    orbis->connected = c.connected;
    app().account().setObLoginType(c.obLoginType);
    log->clear();
    app().applicationWillTerminate();
    EXPECT_EQ(log->has("orbis.logout"), c.logsOut);
    EXPECT_FALSE(log->has("game.call:quit"));  // no game plays
  }
}

TEST_F(ShellLifecycleTest, AMemoryWarningFreesCachesAndCollectsTheGame) {
  testsupport::ConsoleCapture console;
  app().applicationDidReceiveMemoryWarning();
  EXPECT_TRUE(console.contains("applicationDidReceiveMemoryWarning"));
  EXPECT_THAT(log->entries(), ElementsAre("screens.freeWidgetCaches", "avatars.freeCache",
                                          "screens.freeWebViews", "room.gc:-1"));
}

TEST_F(ShellLifecycleTest, ClearCacheClearsTheThreeCachesBehindTheSplash) {
  const double start = clock->now();
  app().clearCache();
  // The splash is up as soon as the call returns, before the main loop has run.
  EXPECT_EQ(log->entries()[0], "splash.show:Clearing the cache...|");
  ASSERT_TRUE(testsupport::pumpUntil(RunLoop::main(), [&] { return log->has("splash.hide"); }));
  // Hiding the splash is the final step, so the wait above ensures that all three caches have had
  // their turn.
  EXPECT_THAT(log->entries(),
              ElementsAre("splash.show:Clearing the cache...|", "webCache.clearCache",
                          "avatars.clearCache", "gameCache.clearCache", "splash.hide"));
  // The three seconds pass on the manual clock, so the test does not really wait for them.
  EXPECT_DOUBLE_EQ(clock->now() - start, 3);
}

TEST_F(ShellLifecycleTest, ServicesMadeOnFirstUse) {
  // The StarPoints offer list for this user.
  auto controller = app().newSPController();
  // The cast gives null if the controller came from anything but the fake, and the check below
  // stops the test before its fields are read.
  auto* sp = dynamic_cast<shelltest::FakeOfferWalls::Controller*>(controller.get());
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->gameId, u"kwmtbnvex.520847193614");
  // Nobody has signed in, so the user id is still 0.
  EXPECT_EQ(sp->userId, u"0");
  EXPECT_EQ(sp->mode, 0);
  EXPECT_EQ(sp->perPage, 15);

  // One ad view of type 0, until replaced.
  auto ad = app().services().adView();
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(ad->contentType(), 0);
  // A second request returns the same object, and the count of 1 confirms that the factory was not
  // asked again.
  EXPECT_EQ(app().services().adView(), ad);
  EXPECT_EQ(adViews->made, 1);
  auto other = std::make_shared<shelltest::FakeAdView>(3);
  app().services().setAdView(other);
  EXPECT_EQ(app().services().adView(), other);
  // Types beyond the four SDKs' give none and reach no SDK.
  for (const int32_t type : {4, -1}) EXPECT_EQ(adViews->newAdViewWithType(type), nullptr);
  EXPECT_EQ(adViews->made, 1);

  // Voice data goes out only while the voice client is ready.
  app().sendVoip(Data{1});
  voice->ready = true;
  app().sendVoip(Data{2});
  // The data sent before the client was ready is dropped, not kept: only the second piece arrives,
  // even though the client became ready in between.
  EXPECT_THAT(voice->sent, ElementsAre(Data{2}));
}

// The message sound: made once, prepared to play; a sound that cannot be opened is asked
// for again on the next use, without a line of the shell's own.
TEST_F(ShellLifecycleTest, TheMessageSoundIsMadeOnFirstUseAndPrepared) {
  struct Sound : ombrix::AudioPlayerService {
    // The assignment's own value is returned, so the call both records the preparation and reports
    // success.
    bool prepareToPlay() override { return prepared = true; }
    bool prepared = false;
  };
  EXPECT_EQ(app().services().msgPlayer(), nullptr);  // no factory: no sound
  int made = 0;
  bool available = false;
  // Counts each call of the factory, including those that give no sound, and gives one only once
  // the flag below is turned on.
  app().services().setMsgPlayerFactory([&]() -> std::shared_ptr<ombrix::AudioPlayerService> {
    ++made;
    return available ? std::make_shared<Sound>() : nullptr;
  });
  {
    testsupport::ConsoleCapture console;
    EXPECT_EQ(app().services().msgPlayer(), nullptr);
    EXPECT_FALSE(console.contains("ERROR"));
  }
  available = true;
  const auto sound = app().services().msgPlayer();
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(static_cast<Sound&>(*sound).prepared);
  EXPECT_EQ(app().services().msgPlayer(), sound);
  // One call failed and one succeeded. The failure was not remembered, or the sound would never
  // have been made; the success was, so the last request did not reach the factory.
  EXPECT_EQ(made, 2);
  // The factory refers to locals of this test, while the services live on in the fixture, so it is
  // removed before those locals go.
  app().services().setMsgPlayerFactory(nullptr);
}

TEST_F(ShellLifecycleTest, TheUncaughtExceptionHandlerReportsAndPrintsTheException) {
  testsupport::RecordingVantage analytics;
  testsupport::ConsoleCapture console;
  // Called as a plain function, because an exception really left uncaught would end the test
  // process.
  ombrix::uncaughtExceptionHandler(
      platform::Exception(u"NSRangeException", u"index 3 beyond bounds", Value(u"detail")));
  ASSERT_EQ(analytics.errors().size(), 1u);
  EXPECT_EQ(analytics.errors()[0].name, "Uncaught");
  EXPECT_EQ(analytics.errors()[0].message, "Crash");
  EXPECT_EQ(analytics.errors()[0].exception,
            std::make_pair(std::string("NSRangeException"), std::string("index 3 beyond bounds")));
  // The match stops at the opening bracket, since the call stack after it differs between builds
  // and runs.
  EXPECT_TRUE(console.contains(
      "Uncaught exception name NSRangeException, reason index 3 beyond bounds, info detail, "
      "callstack ("));
}

TEST_F(ShellLifecycleTest, DefaultsAfterInit) {
  EXPECT_EQ(app().ombrixHost(), u"game.ombrix.net");
  EXPECT_EQ(app().ombrixWebHost(), u"game.ombrix.net:80");
  EXPECT_EQ(app().ombrixWebPrefix(), u"http://game.ombrix.net:80/");
  EXPECT_EQ(app().endpoints().ombrixPort(), 1237);
  // Only the start of the text is checked, so the wording of the tip itself is free to change.
  EXPECT_EQ(app().account().funnyfact().rfind(u"Tip: ", 0), 0u);
  EXPECT_EQ(app().network().state(), 0);
  EXPECT_EQ(app().network().retryTimes(), 0);
  EXPECT_FALSE(app().network().retryWait());
  EXPECT_FALSE(app().locked());
  // The lock follows the active state: set on resigning, released on becoming active again.
  app().applicationWillResignActive();
  EXPECT_TRUE(app().locked());
  app().applicationDidBecomeActive();
  EXPECT_FALSE(app().locked());
}

}  // namespace
