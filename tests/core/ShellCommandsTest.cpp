// The commands the application delegate handles itself: each case observed through the
// installed fakes (the test thread is the main thread and routes as the network thread
// would), the redirect end to end over two loopback game servers, and the bad packets
// that must cost one log line and nothing else.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "BuildPaths.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixCmd.h"
#include "core/Utilities.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/SourceAllowance.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Data;
using platform::String;
using platform::Value;
using shelltest::utf8;
using testing::ElementsAre;
using testing::IsEmpty;

Value shellPacket(std::initializer_list<Value> elements) {
  return Value(platform::Array(elements));
}

Data pngFixture() {
  std::ifstream in(OMBRIX_SOURCE_DIR "/app/resources/images/DorvIndicator-0.png", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return Data(bytes.begin(), bytes.end());
}

class ShellCommandsTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    app().services().setTabBadges(badges);
    home = std::make_shared<shelltest::FakePage>(log, "home", u"home");
    pageControllers->home = home;
    const std::vector<std::pair<std::string, String>> pages{
        {"a", u"p1"}, {"b", u"p2"}, {"c", u"p3"}, {"d", u"p2"}};
    for (const auto& [name, uid] : pages)
      pageControllers->all.push_back(std::make_shared<shelltest::FakePage>(log, name, uid));
  }

  // Routes the packet as the network thread does, then runs what it posted.
  std::vector<std::string> handle(const Value& p) {
    log->clear();
    app().routePacket(p);
    drainMain();
    return log->entries();
  }

  platform::Array sent() {
    routingtest::RecordingOutlet outlet;
    app().sendQueue().drainInto(outlet);
    return outlet.packets;
  }

  std::shared_ptr<shelltest::FakeBadges> badges = std::make_shared<shelltest::FakeBadges>(log);
  std::shared_ptr<shelltest::FakePage> home;
  testsupport::ConsoleCapture console;
};

TEST_F(ShellCommandsTest, EachCaseReachesItsHandlerOnTheMainThread) {
  const std::string info = utf8(text(u"ombrixInformation"));
  struct Case {
    Value packet;
    std::vector<std::string> entries;
  };
  const Value welcome = shellPacket({Value(104), Value(u"x")});
  const Value pages = shellPacket({Value(106), Value(u"p")});
  const Value version = shellPacket({Value(107), Value(3)});
  const Value push = shellPacket({Value(108), Value(u"db"), Value(5)});
  const Value features = shellPacket({Value(109), Value(platform::Array{})});
  const std::vector<Case> cases{
      {welcome, {"welcome.cmd:" + utf8(welcome)}},
      {shellPacket({Value(19), Value(u"Maintenance at 3")}), {"alert.box:0:Maintenance at 3"}},
      {shellPacket({Value(87), Value(u"reziza"), Value(u"plexa"), Value(u"happyrewards"),
                    Value(u"other"), Value(5)}),
       {"ads.reziza", "ads.plexa", "happyRewards.key:Qm7TzPw2LkR9vXs4NbY6cHd8JfG3aUe5",
        "happyRewards.uid:0"}},
      {shellPacket({Value(99), Value(1), Value(u"Closed for good")}),
       {"alert.system:" + info + "|Closed for good"}},
      {pages, {"pages.update:" + utf8(pages)}},
      {version, {"pages.check:" + utf8(version)}},
      {push, {"db.push:" + utf8(push)}},
      {features, {"db.features:" + utf8(features)}},
      {shellPacket({Value(110), Value(0), Value(1), Value(0), Value(0)}),
       {"screens.tabbar:1100100"}},
      {shellPacket({Value(10005), Value(u"dlgcustom")}), {"emailBinding:dlgcustom"}},
      {shellPacket({Value(10005), Value(platform::kNull)}), {"emailBinding:dlgbindemail"}},
      {shellPacket({Value(10005)}), {"emailBinding:dlgbindemail"}},
      // A status at most 0, number or text, fails whatever follows it.
      {shellPacket({Value(71), Value(0), Value(5)}), {"alert.box:1:Failed to upload your photo."}},
      {shellPacket({Value(71), Value(0)}), {"alert.box:1:Failed to upload your photo."}},
      {shellPacket({Value(71), Value(u"0")}), {"alert.box:1:Failed to upload your photo."}},
      {shellPacket({Value(71), Value(-1), Value(u"x")}),
       {"alert.box:1:Failed to upload your photo."}},
      {shellPacket({Value(71), Value(u"1"), Value(7)}), {"page.home.uploaded:7:0"}},
      {shellPacket({Value(71), Value(1), Value(7), Value(99)}), {"page.home.uploaded:7:99"}},
      {shellPacket({Value(71), Value(1), Value(7), Value(u"x")}), {"page.home.uploaded:7:0"}},
      // A text target reaches only the page controllers with its unique id.
      {shellPacket({Value(71), Value(1), Value(u"p2-15"), Value(42)}),
       {"page.b.uploaded:15:42", "page.d.uploaded:15:42"}},
      {shellPacket({Value(71), Value(1), Value(u"p2-15-3"), Value(42)}), {}},
      {shellPacket({Value(62), Value(3)}),
       {"badge:1:3", "iconBadge:3", "db.deleteKeys:k_mail_0%", "page.home.js:updatemailstatus()"}},
      {shellPacket({Value(62), Value(0)}),
       {"badge:1:", "iconBadge:0", "db.deleteKeys:k_mail_0%", "page.home.js:updatemailstatus()"}},
      // Signed in by phone: no share prompt.
      {shellPacket({Value(10008), Value(1), Value(u"share this")}), {}},
      // A command number sent as text.
      {shellPacket({Value(u"19"), Value(u"As text")}), {"alert.box:0:As text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.packet));
    console.clear();
    EXPECT_EQ(handle(c.packet), c.entries);
    EXPECT_THAT(console.lines(), IsEmpty());
  }
  EXPECT_EQ(app().account().unreadMail(), 0);
  EXPECT_TRUE(app().account().newMail());

  // The dropped numbers: nothing done, nothing logged.
  for (int cmd : {9, 20, 50, 60, 63, 66, 200, 9999}) {
    EXPECT_THAT(handle(shellPacket({Value(cmd), Value(1)})), IsEmpty()) << cmd;
  }
  EXPECT_THAT(console.lines(), IsEmpty());

  // The voice signalling goes to the voice client on the main thread.
  const Value voip = shellPacket({Value(10), Value(-1), Value(77), Value(3)});
  app().routePacket(voip);
  EXPECT_TRUE(voice->handled.empty());
  drainMain();
  EXPECT_THAT(voice->handled, ElementsAre(voip));

  // With the splash up, a notice refreshes it under the sign-in title.
  splash->shown = true;
  EXPECT_THAT(handle(shellPacket({Value(19), Value(u"Busy")})),
              ElementsAre("splash.refresh:" + utf8(text(u"loggingsplash")) + "|Busy"));
}

// The server's SQL goes to its databases as it comes, in order, even while the server's time
// is spent: the server's helper keeps it and runs it once the time is back, so nothing the
// server sends is dropped for a count, and nothing sent after it (62's session keys) overtakes
// it.
TEST_F(ShellCommandsTest, TheServersDatabaseUpdatesReachTheDatabasesInOrderWhateverItsTime) {
  platform::Clock::setShared(clock);
  platform::OutsideSource::resetAllForTesting();
  platform::OutsideSource::server()->chargeTime(1);  // spent for the next few seconds
  const Value first = shellPacket({Value(108), Value(u"db"), Value(5), Value(u"a")});
  const Value second = shellPacket({Value(108), Value(u"db"), Value(5), Value(u"b")});
  EXPECT_THAT(handle(first), ElementsAre("db.push:" + utf8(first)));
  EXPECT_THAT(handle(shellPacket({Value(19), Value(u"Meanwhile")})),
              ElementsAre("alert.box:0:Meanwhile"));
  EXPECT_THAT(handle(second), ElementsAre("db.push:" + utf8(second)));
  EXPECT_EQ(platform::OutsideSource::server()->waiting(), 0u);
  platform::OutsideSource::resetAllForTesting();
  platform::Clock::setShared(nullptr);
}

TEST_F(ShellCommandsTest, FirstRunExtrasWaitForTheEndOfTheFirstSignIn) {
  app().account().setFirstSignin(true);
  EXPECT_THAT(handle(shellPacket({Value(10005), Value(u"dlgcustom")})), IsEmpty());
}

TEST_F(ShellCommandsTest, SharePromptFollowsHowTheUserSignedIn) {
  app().account().setLoginType(ombrix::kLoginByLattice);
  EXPECT_THAT(
      handle(shellPacket({Value(10008), Value(1), Value(u"Tell friends?")})),
      ElementsAre("alert.share:Tell friends?|" + utf8(text(u"No")) + "|" + utf8(text(u"Yes"))));

  app().account().setLoginType(ombrix::kLoginByOrbis);
  app().services().setOrbisSession(orbis);
  // Not connected: no dialog.
  EXPECT_THAT(handle(shellPacket({Value(10008), Value(1), Value(7), Value(u"{}")})), IsEmpty());
  orbis->connected = true;
  // The template id keeps all 64 bits, from a number or a text; empty data is none.
  EXPECT_THAT(handle(shellPacket(
                  {Value(10008), Value(1), Value(u"9007199254740993"), Value(u"{\"a\":1}")})),
              ElementsAre("orbis.feed:9007199254740993:{\"a\":1}"));
  EXPECT_THAT(handle(shellPacket({Value(10008), Value(1), Value(int64_t{1} << 40), Value(u"")})),
              ElementsAre("orbis.feed:1099511627776"));
}

TEST_F(ShellCommandsTest, TipIsStoredAtOnceAndAppliedOnTheMainThread) {
  const String before = app().account().funnyfact();
  std::thread network([&] {
    app().routePacket(shellPacket({Value(36), Value(u"Tip: bluff less")}));
  });
  network.join();
  EXPECT_EQ(ombrix::readfile(u"ombrixfact"), Value(u"Tip: bluff less"));
  EXPECT_EQ(app().account().funnyfact(), before);  // pages read it on the main thread
  drainMain();
  EXPECT_EQ(app().account().funnyfact(), u"Tip: bluff less");
}

TEST_F(ShellCommandsTest, GameIconsAreMadeFromDataAndMissingOnesAreAskedFor) {
  const Data png = pngFixture();
  ASSERT_FALSE(png.empty());
  std::thread network([&] {
    app().routePacket(
        shellPacket({Value(48), Value(platform::Array{Value(platform::kNull), Value(png),
                                                      Value(Data{1, 2, 3}), Value(png)})}));
  });
  network.join();
  // Applied on the main thread.
  EXPECT_TRUE(app().account().table(ombrix::AccountTable::GameIcons).isAbsent());
  drainMain();
  const Value icons = app().account().table(ombrix::AccountTable::GameIcons);
  ASSERT_TRUE(icons.isDictionary());
  EXPECT_EQ(icons.dictionary().size(), 2u);
  EXPECT_EQ(icons.dictionary().get(Value(2)), Value(png));
  EXPECT_EQ(icons.dictionary().get(Value(4)), Value(png));

  sent();
  const auto list = [](std::initializer_list<int> games) {
    platform::Dictionary d;
    for (int g : games) d.set(Value(g), Value(u"v1"));
    return Value(std::move(d));
  };
  app().routePacket(shellPacket({Value(49), list({1, 2, 3, 4})}));
  EXPECT_THAT(sent(), ElementsAre(shellPacket({Value(45), Value(1), Value(3)})));
  app().routePacket(shellPacket({Value(49), list({2, 4})}));
  EXPECT_THAT(sent(), IsEmpty());
  // A null icon list leaves the table alone.
  handle(shellPacket({Value(48), Value(platform::kNull)}));
  EXPECT_EQ(app().account().table(ombrix::AccountTable::GameIcons), icons);
}

TEST_F(ShellCommandsTest, BadPacketsCostOneLogLineAndNothingElse) {
  app().account().setLoginType(ombrix::kLoginByLattice);
  const platform::Array bad{
      shellPacket({Value(19)}),
      shellPacket({Value(19), Value(5)}),
      shellPacket({Value(36)}),
      shellPacket({Value(36), Value(platform::Array{})}),
      shellPacket({Value(48), Value(u"icons")}),
      shellPacket({Value(49), Value(3)}),
      shellPacket({Value(62)}),
      shellPacket({Value(62), Value(u"3")}),
      shellPacket({Value(71)}),
      shellPacket({Value(71), Value(1)}),
      shellPacket({Value(71), Value(platform::kNull), Value(7)}),
      shellPacket({Value(71), Value(1), Value(platform::Array{})}),
      shellPacket({Value(99)}),
      shellPacket({Value(99), Value(1), Value(2)}),
      shellPacket({Value(201)}),
      shellPacket({Value(201), Value(5)}),
      shellPacket({Value(201), Value(u"h"), Value(3)}),
      shellPacket({Value(10005), Value(7)}),
      shellPacket({Value(10008), Value(7)}),
  };
  const String host = app().ombrixHost();
  const String prefix = app().ombrixWebPrefix();
  for (const Value& p : bad) {
    SCOPED_TRACE(utf8(p));
    console.clear();
    EXPECT_THAT(handle(p), IsEmpty());
    EXPECT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.contains("malformed cmd dropped"));
  }
  EXPECT_EQ(app().ombrixHost(), host);
  EXPECT_EQ(app().ombrixWebPrefix(), prefix);
  EXPECT_THAT(sent(), IsEmpty());
}

Value successReply(const String& key, int32_t userId) {
  return shellPacket({Value(0), Value(key), Value(platform::Array{}), Value(u"Demo"), Value(u""),
                      Value(platform::kNull), Value(platform::kNull), Value(platform::kNull),
                      Value(platform::kNull), Value(userId)});
}

class ShellRedirectTest : public ShellCommandsTest {
 protected:
  void SetUp() override {
    ShellCommandsTest::SetUp();
    ASSERT_TRUE(first.listening());
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(first.port());
    first.onCommand(0, [](GamePeer& p, const Value&) { p.sendPacket(successReply(u"s1", 9)); });
  }
  void TearDown() override {
    app().network().release();
    ShellCommandsTest::TearDown();
  }

  // Connects to the first server and signs in there.
  void signIn() {
    app().openConnection();
    ASSERT_TRUE(
        stepNetworkUntil([&] { return app().network().state() == ombrix::kConnectionOpen; }));
    app().account().setPhone(u"15550100001");
    app().account().setPass(ombrix::md5(u"secret"));
    app().trylogin(app().account().phone(), app().account().pass());
    ASSERT_TRUE(stepNetworkUntil([&] { return app().account().haslogin(); }));
  }

  GamePeer first;
};

TEST_F(ShellRedirectTest, ANewGameHostClosesAndSignsInThere) {
  GamePeer second(first.port(), 0x7F000002);  // 127.0.0.2, the same port
  ASSERT_TRUE(second.listening());
  std::atomic<int> signIns{0};
  second.onCommand(0, [&](GamePeer& p, const Value& signIn) {
    if (signIn[3] == Value(u"15550100001")) ++signIns;
    p.sendPacket(successReply(u"s2", 9));
  });
  signIn();

  // The same host, or only a web host: the connection stays; the prefix changes at once.
  first.sendPacket(shellPacket({Value(201), Value(u"127.0.0.1")}));
  first.sendPacket(shellPacket({Value(201), Value(platform::kNull), Value(u"pages.test:8080")}));
  ASSERT_TRUE(stepNetworkUntil([&] { return app().ombrixWebHost() == u"pages.test:8080"; }));
  EXPECT_EQ(app().ombrixWebPrefix(), u"http://pages.test:8080/");
  EXPECT_EQ(app().network().state(), ombrix::kConnectionOpen);
  EXPECT_EQ(first.connectionsAccepted(), 1);

  // A bad packet costs a log line; the client stays connected.
  first.sendPacket(shellPacket({Value(201), Value(42)}));
  first.sendPacket(shellPacket({Value(201), Value(u"127.0.0.2")}));
  ASSERT_TRUE(stepNetworkUntil([&] { return signIns.load() == 1 && app().sessionKey() == u"s2"; }));
  EXPECT_EQ(app().ombrixHost(), u"127.0.0.2");
  EXPECT_TRUE(first.waitForDisconnect());
  EXPECT_EQ(first.connectionsAccepted(), 1);
  EXPECT_TRUE(console.contains("malformed cmd dropped"));
}

}  // namespace
