// Sign-in against the scripted game server over loopback, stepping the network thread's loop
// body on the test thread: the packets after a successful sign-in and their order, the
// failure codes, and the Orbis and Lattice replies that end in a phone sign-in.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/OmbrixCmd.h"
#include "core/Utilities.h"
#include "platform/foundation/FileSystem.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Data;
using platform::String;
using platform::Value;
using shelltest::utf8;
using testing::ElementsAre;

const String kPhone = u"15550100001";
const Data kDigest = ombrix::md5(u"secret");

Value playingSignInReply(const String& key, int32_t userId) {
  return Value::array({Value(0), Value(key), Value::array({Value(u"chirpline")}), Value(u"Demo"),
                       Value(u"playing"), Value(platform::kNull), Value(platform::kNull),
                       Value(platform::kNull), Value(platform::kNull), Value(userId)});
}

// Records what the account looks like when the observers hear of a new session key.
struct KeyWatcher : ombrix::OmbrixConnectionStateDelegate {
  void connectionResumed() override {}
  void connectionLost() override {}
  void sessionKeyUpdated() override {
    ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
    if (app.sessionKey().empty()) return;
    seen.push_back(utf8(app.sessionKey()) + "|" + utf8(app.account().dispname()) + "|" +
                   std::to_string(app.account().userId()) + "|" +
                   std::to_string(app.sessionGate().waitingCount()));
  }
  std::vector<std::string> seen;
};

class ShellSignInTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ASSERT_TRUE(peer.listening());
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(peer.port());
  }
  void TearDown() override {
    app().network().release();
    ShellTest::TearDown();
  }

  // Connects and steps until the connection is open.
  void connect() {
    app().openConnection();
    ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  }

  // Steps until the peer holds a packet of the command, then takes every packet received.
  platform::Array receiveThrough(int32_t cmd) {
    platform::Array got;
    bool seen = false;
    stepNetworkUntil([&] {
      for (Value& p : peer.takeReceived()) {
        seen = seen || p[0].intValue() == cmd;
        got.push_back(std::move(p));
      }
      return seen;
    });
    EXPECT_TRUE(seen) << "no packet " << cmd;
    return got;
  }

  static std::vector<int> commands(const platform::Array& packets) {
    std::vector<int> out;
    for (const Value& p : packets)
      if (p[0].intValue() != 9999) out.push_back(p[0].intValue());
    return out;
  }

  GamePeer peer;
};

TEST_F(ShellSignInTest, SuccessSendsTheStartUpPacketsInOrderAndStoresTheAccount) {
  peer.onCommand(
      0, [](GamePeer& p, const Value&) { p.sendPacket(playingSignInReply(u"sess-1", 4242)); });
  crash->pending = true;
  // Packets that wait for the sign-in, and one that does not.
  app().sendPacket(ombrix::OmbrixPacket(3));
  app().sendPacket(ombrix::OmbrixPacket(5));
  connect();

  app().account().setPhone(kPhone);
  app().account().setPass(kDigest);
  app().account().setLoginType(ombrix::kLoginByPhone);
  app().account().setFirstSignin(true);
  screens->welcome = true;  // signing in from the welcome screen
  KeyWatcher watcher;
  app().addConnectionDelegate(&watcher);
  app().trylogin(kPhone, kDigest);
  EXPECT_TRUE(screens->idleTimerOff.load());
  EXPECT_EQ(log->with("splash.show"), std::vector<std::string>{"splash.show:Signing in...|"});

  const platform::Array got = receiveThrough(403);
  EXPECT_THAT(commands(got), ElementsAre(0, 77, 3, 5, 109, 405, 403));
  EXPECT_EQ(got[0], Value::array({Value(0), Value(4), Value(139), Value(kPhone), Value(kDigest),
                                  Value(5), Value(u"appStore"), Value(u"240"), Value(u"en")}));
  EXPECT_EQ(got[1],
            Value::array({Value(77), Value(u"0123456789abcdef0123456789abcdef01234567"),
                          Value(u"Test Phone"), Value(u"iPhone"), Value(u"iPhone"),
                          Value(u"iPhone OS"), Value(u"3.1.3"), Value(platform::bundleIdentifier()),
                          Value(ombrix::newMD5String(u"0123456789abcdef0123456789abcdef01234567"
                                                     u"device-salt-orchard-x"))}));
  EXPECT_EQ(got[4], Value::array({Value(109), Value(u"imads"), Value(u"chatads")}));
  EXPECT_EQ(got[5], Value::array({Value(405), Value(Data{0xc0, 0xde})}));
  EXPECT_EQ(got[6], Value::array({Value(403), Value(1), Value(0), Value(11), Value(12)}));

  EXPECT_EQ(app().sessionKey(), u"sess-1");
  EXPECT_EQ(app().account().userId(), 4242);
  EXPECT_EQ(app().account().dispname(), u"Demo");
  EXPECT_EQ(app().account().status(), u"playing");
  EXPECT_EQ(app().account().protocol(), Value::array({Value(u"chirpline")}));
  // The waiting packets were sent before the key was set, and the account fields that the
  // reply carries were taken after it.
  EXPECT_THAT(watcher.seen, ElementsAre("sess-1||0|0"));
  app().removeConnectionDelegate(&watcher);
  EXPECT_TRUE(app().account().haslogin());
  EXPECT_EQ(app().sessionGate().waitingCount(), 0);
  EXPECT_FALSE(screens->idleTimerOff.load());
  EXPECT_FALSE(splash->visible());
  // The welcome screen went away, then the first sign-in synchronised the contacts.
  EXPECT_THAT(log->with("welcome."), ElementsAre("welcome.dismiss"));
  EXPECT_TRUE(log->has("im.syncContacts:11"));
  EXPECT_FALSE(log->has("country.present"));

  // The account is stored, readable by its owner only.
  EXPECT_EQ(ombrix::readfile(u"ombrixaccount"), Value::array({Value(kPhone), Value(kDigest)}));
  struct stat st {};
  ASSERT_EQ(::stat(ombrix::storagePath(u"ombrixaccount").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Signed in, a packet that requires sign-in leaves at once.
  app().sendPacket(ombrix::OmbrixPacket(8));
  EXPECT_THAT(commands(receiveThrough(8)), ElementsAre(8));
}

TEST_F(ShellSignInTest, EachFailureCodeShowsItsTextAndDeletesTheStoredAccount) {
  struct Case {
    Value reply;
    std::string text;
  };
  const std::vector<Case> cases{
      {Value::array({Value(0), Value(0)}), utf8(text(u"loginFailed1"))},
      {Value::array({Value(0), Value(1)}), utf8(text(u"loginFailed2"))},
      {Value::array({Value(0), Value(2)}), utf8(text(u"loginFailed3"))},
      {Value::array({Value(0), Value(3), Value(u"Account locked by the server")}),
       "Account locked by the server"},
      {Value::array({Value(0), Value(7)}), "Unkown error"},
      {Value::array({Value(0), Value(-1), Value(u"ignored")}), "Unkown error"},
  };
  connect();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Value reply = cases[i].reply;
    peer.onCommand(0, [reply](GamePeer& p, const Value&) { p.sendPacket(reply); });
    ombrix::writefile(u"ombrixaccount", Value::array({Value(kPhone), Value(kDigest)}));
    app().account().setPhone(kPhone);
    app().account().setPass(kDigest);
    log->clear();
    app().trylogin(kPhone, kDigest);
    ASSERT_TRUE(stepNetworkUntil([&] { return !log->with("welcome.error").empty(); }));

    EXPECT_THAT(log->with("welcome.error"), ElementsAre("welcome.error:" + cases[i].text));
    // The first failure brings the welcome screen; later ones find it and end its wait.
    EXPECT_THAT(log->with("welcome."), ElementsAre(i == 0 ? "welcome.present" : "welcome.stopwait",
                                                   "welcome.error:" + cases[i].text));
    EXPECT_FALSE(ombrix::existfile(u"ombrixaccount"));
    EXPECT_TRUE(app().account().phone().empty());
    EXPECT_TRUE(app().account().pass().empty());
    EXPECT_TRUE(log->has("im.resetAllData"));
    EXPECT_TRUE(log->has("splash.hide"));
    EXPECT_FALSE(screens->idleTimerOff.load());
    EXPECT_TRUE(app().sessionKey().empty());
    EXPECT_FALSE(app().account().haslogin());
  }
}

TEST_F(ShellSignInTest, OrbisAndLatticeRepliesSignInWithTheAccountTheServerHandsOver) {
  peer.onCommand(
      0, [](GamePeer& p, const Value&) { p.sendPacket(playingSignInReply(u"sess-ob", 7)); });
  connect();

  // The Orbis session signed in; the server answers with a phone account that has no
  // country yet: the country picker comes, the contacts wait for it.
  app().sessionDidLogin(*orbis, 123456789012ull);
  peer.onCommand(10001, [](GamePeer& p, const Value&) {
    p.sendPacket(Value::array(
        {Value(10001), Value(0), Value(u"15550100002"), Value(Data{'a', 'b'}), Value(0)}));
  });
  const platform::Array got = receiveThrough(403);
  EXPECT_EQ(got[0], Value::array({Value(10001), Value(int64_t{123456789012}), Value(u"ob-key"),
                                  Value(u"iphone")}));
  EXPECT_EQ(got[1][0].intValue(), 0);
  EXPECT_EQ(got[1][3], Value(u"15550100002"));
  EXPECT_EQ(got[1][4], Value(Data{'a', 'b'}));
  EXPECT_EQ(app().account().loginType(), 1);
  EXPECT_FALSE(app().account().obCountry());
  EXPECT_TRUE(log->has("country.present"));
  EXPECT_TRUE(log->has("alert.box:0:" + utf8(text(u"ob_countryselect"))));
  EXPECT_FALSE(log->has("im.syncContacts:11"));

  // Choosing a country sends 10002 and then synchronises.
  app().didSelectCountry(u"Canada", u"1");
  EXPECT_THAT(receiveThrough(10002),
              ElementsAre(Value::array({Value(10002), Value(1), Value(u"Canada")})));
  EXPECT_TRUE(log->has("country.dismiss"));
  EXPECT_TRUE(log->has("im.syncContacts:11"));
}

TEST_F(ShellSignInTest, AfterTheSignInAnAccountWithoutCountryChoosesOneElseContactsSync) {
  struct Case {
    Value serverAccount;  // the Orbis or Lattice reply that ends in the phone sign-in
    bool firstSignin;
    const char16_t* notice;  // nullptr: no country picker
    bool syncs;
  };
  auto account = [](int32_t cmd, int32_t country) {
    return Value::array(
        {Value(cmd), Value(0), Value(u"15550100004"), Value(Data{'d'}), Value(country)});
  };
  const std::vector<Case> cases{
      {Value(), true, nullptr, true},
      {Value(), false, nullptr, false},
      {account(10001, 0), true, u"ob_countryselect", false},
      {account(10007, 0), false, u"lt_countryselect", false},
      {account(10007, -1), true, u"lt_countryselect", false},
      {account(10001, 1), true, nullptr, true},
      {account(10007, 2), false, nullptr, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    ombrix::resetOmbrixForTesting();
    install(app());
    if (!c.serverAccount.isAbsent()) app().routePacket(c.serverAccount);
    app().account().setFirstSignin(c.firstSignin);
    log->clear();
    app().handleLoginResult(playingSignInReply(u"sess", 1));
    drainMain();
    EXPECT_EQ(log->has("country.present"), c.notice != nullptr);
    EXPECT_EQ(log->with("alert.box"),
              c.notice ? std::vector<std::string>{"alert.box:0:" + utf8(text(c.notice))}
                       : std::vector<std::string>{});
    EXPECT_EQ(log->has("im.syncContacts:11"), c.syncs);
    EXPECT_EQ(log->entries().back(), "splash.hide");
  }
}

TEST_F(ShellSignInTest, AnOrbisSignInStartedByAPageGoesBackToThePage) {
  app().account().setObLoginType(ombrix::kObLoginByPage);
  app().sessionDidLogin(*orbis, 42);
  EXPECT_THAT(log->with("room.callJS"), ElementsAre("room.callJS:obLoginResult('ob-key','42');"));
  EXPECT_EQ(app().sendQueue().count(), 0);
}

TEST_F(ShellSignInTest, RefusedOrbisAndLatticeRepliesShowTheServersMessage) {
  splash->shown = true;
  app().routePacket(Value::array({Value(10001), Value(1), Value(u"Orbis says no")}));
  app().routePacket(Value::array({Value(10001), Value(5), Value(u"ignored")}));
  drainMain();
  EXPECT_THAT(log->with("alert."), ElementsAre("alert.box:1:Orbis says no"));
  EXPECT_FALSE(splash->visible());

  ombrix::writefile(u"ombrixlattice", Value::array({Value(u"lt"), Value(u"pw")}));
  log->clear();
  app().routePacket(Value::array({Value(10007), Value(2)}));  // no message
  drainMain();
  EXPECT_FALSE(ombrix::existfile(u"ombrixlattice"));
  EXPECT_TRUE(log->with("alert.").empty());
  EXPECT_TRUE(log->has("welcome.present"));

  // A Lattice account that the server accepts: a phone sign-in with what it hands over.
  app().routePacket(
      Value::array({Value(10007), Value(0), Value(u"15550100003"), Value(Data{'x'}), Value(1)}));
  EXPECT_EQ(app().account().loginType(), 2);
  EXPECT_TRUE(app().account().obCountry());
  EXPECT_EQ(app().account().phone(), u"15550100003");
  EXPECT_EQ(app().sendQueue().count(), 1);
}

}  // namespace
