// The account's storage files: loading at launch (and what a damaged file stops), which
// file a sign-in is saved to, the stored Lattice sign-in, and logout.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Utilities.h"
#include "tests/core/RoutingFakes.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ShellFakes.h"

namespace {

using platform::Data;
using platform::Dictionary;
using platform::String;
using platform::Value;
using testing::ElementsAre;

// Writes straight through an ofstream instead of writefile, so the file exists in the right place
// but its content cannot be decoded.
void writeGarbage(const String& name) {
  std::ofstream out(ombrix::storagePath(name), std::ios::binary);
  out << "\x7f\x01not an archive";
}

// The name x serves only to reach the storage folder; no such file is made. The names are sorted
// because a directory iterator gives them in no fixed order, while the tests compare whole lists.
std::vector<std::string> storedFiles() {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(ombrix::storagePath(u"x").parent_path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ShellStorageTest : public shelltest::ShellTest {
 protected:
  // Part two of the launch makes the Orbis session; its threads are stopped at once, with
  // nothing to connect to.
  void launchPartTwo() {
    // Host and port are set before the launch, so that a network thread started by it finds the
    // refusing port from the outset.
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(refusing.port());
    app().applicationDidFinishLaunchingLater(Value());
    app().stopThreads();
    drainMain();  // what the network thread handed over before it stopped
    // Whatever the launch logged is dropped, so a test that calls this compares only the entries
    // of its own steps.
    log->clear();
  }
  // A member rather than a local, so the port stays reserved for the whole test and not just
  // during launchPartTwo.
  testsupport::RefusingPort refusing;
};

TEST_F(ShellStorageTest, LoadstorageReadsEveryFile) {
  Dictionary icons;
  // The tables differ in their key types: an integer for the icons, text for the guide and the
  // rule log. Loading must hand them back unconverted, as the comparisons below match key and
  // value types.
  icons.set(Value(3), Value(Data{1, 2}));
  Dictionary guide;
  guide.set(Value(u"12"), Value(1));
  Dictionary rules;
  rules.set(Value(u"room-1"), Value(1700000000.0));
  // The account file is an array in the order phone, pass. The phone is text and the pass is
  // bytes; ADamagedFileStopsTheLoadingAndKeepsWhatCameBefore shows that text in the second place
  // is refused.
  ombrix::writefile(u"ombrixaccount", Value::array({Value(u"15550100001"), Value(Data{'d'})}));
  ombrix::writefile(u"ombrixgameaudioenable", Value(1));
  ombrix::writefile(u"ombrixfact", Value(u"Tip: stored"));
  ombrix::writefile(u"ombrixgameicons", Value(icons));
  ombrix::writefile(u"ombrix_game_displayguide", Value(guide));
  ombrix::writefile(u"ombrix_chatroom_rulelog", Value(rules));

  app().loadstorage();
  EXPECT_EQ(app().account().phone(), u"15550100001");
  EXPECT_EQ(app().account().pass(), Data{'d'});
  EXPECT_EQ(app().account().gameAudioEnable(), 1);
  EXPECT_EQ(app().account().funnyfact(), u"Tip: stored");
  EXPECT_EQ(app().account().table(ombrix::AccountTable::GameIcons), Value(icons));
  EXPECT_EQ(app().account().table(ombrix::AccountTable::DisplayGuide), Value(guide));
  EXPECT_EQ(app().account().table(ombrix::AccountTable::ChatRoomRuleLogs), Value(rules));
  EXPECT_TRUE(log->has("im.loadStorage"));
}

TEST_F(ShellStorageTest, AStoredGameSoundSwitchIsClampedToOffOrOn) {
  // Positive numbers load as 1 and negative ones as 0: 7 becomes 1, then -3 takes the switch back
  // to 0. The same app loads all four in turn, so each load must replace the value before it.
  for (const auto& [stored, loaded] : {std::pair{0, 0}, {1, 1}, {7, 1}, {-3, 0}}) {
    ombrix::writefile(u"ombrixgameaudioenable", Value(stored));
    app().loadstorage();
    EXPECT_EQ(app().account().gameAudioEnable(), loaded) << stored;
  }
}

TEST_F(ShellStorageTest, TheGameSoundSwitchIsWrittenAtOnceAndReadBackAfterARestart) {
  app().setGameAudioEnable(1);
  EXPECT_EQ(ombrix::readfile(u"ombrixgameaudioenable"), Value(1));
  app().setGameAudioEnable(0);
  EXPECT_EQ(ombrix::readfile(u"ombrixgameaudioenable"), Value(0));
  app().setGameAudioEnable(1);
  // Stands in for a restart: the state in memory is thrown away and the app installed again, while
  // the files stay on disk.
  ombrix::resetOmbrixForTesting();
  install(app());
  // The 0 proves that the reset cleared the switch, so the 1 after loadstorage can have come only
  // from the file.
  EXPECT_EQ(app().account().gameAudioEnable(), 0);
  app().loadstorage();
  EXPECT_EQ(app().account().gameAudioEnable(), 1);
}

// The cases pin the loading order: account, game sound, fact, icons, then the guide. With
// ombrixfact damaged, the phone and the sound switch are loaded but the fact is not; with
// ombrixaccount damaged, nothing is.
TEST_F(ShellStorageTest, ADamagedFileStopsTheLoadingAndKeepsWhatCameBefore) {
  struct Case {
    const char16_t* damaged;
    bool phoneLoaded, audioLoaded, factLoaded;
  };
  for (const Case c :
       {Case{u"ombrixfact", true, true, false}, Case{u"ombrixaccount", false, false, false},
        Case{u"ombrixgameicons", true, true, true}}) {
    SCOPED_TRACE(shelltest::utf8(String(c.damaged)));
    // Without a new start for each case, values loaded by the case before would pass for values
    // loaded by this one.
    ombrix::resetOmbrixForTesting();
    install(app());
    ombrix::writefile(u"ombrixaccount", Value::array({Value(u"15550100001"), Value(Data{'d'})}));
    ombrix::writefile(u"ombrixgameaudioenable", Value(1));
    ombrix::writefile(u"ombrixfact", Value(u"Tip: stored"));
    // This file is sound in every case, so finding its table absent shows that loading stopped
    // earlier, not that the file was bad.
    ombrix::writefile(u"ombrix_game_displayguide", Value(Dictionary()));
    // Comes after the good files, since it overwrites one of them. The next round writes the
    // account and fact files anew, which repairs them.
    writeGarbage(c.damaged);

    testsupport::ConsoleCapture console;
    app().loadstorage();
    EXPECT_TRUE(console.contains("failed to load storage NSInvalidArchiveOperationException"));
    EXPECT_EQ(app().account().phone().empty(), !c.phoneLoaded);
    EXPECT_EQ(app().account().gameAudioEnable(), c.audioLoaded ? 1 : 0);
    EXPECT_EQ(app().account().funnyfact() == u"Tip: stored", c.factLoaded);
    // Everything after the damaged file stays as it was.
    EXPECT_TRUE(app().account().table(ombrix::AccountTable::DisplayGuide).isAbsent());
    EXPECT_TRUE(app().account().table(ombrix::AccountTable::ChatRoomRuleLogs).isAbsent());
  }

  // Content of the wrong kind stops it as well.
  ombrix::resetOmbrixForTesting();
  install(app());
  // The icons file damaged by the last case is still there, but the account file is read first and
  // ends the loading with a different exception.
  ombrix::writefile(u"ombrixaccount", Value::array({Value(u"15550100001"), Value(u"not data")}));
  testsupport::ConsoleCapture console;
  app().loadstorage();
  EXPECT_TRUE(console.contains("failed to load storage NSInvalidArgumentException"));
  // The first element was a proper phone, yet it is not kept: a bad pass rejects the account as a
  // whole.
  EXPECT_TRUE(app().account().phone().empty());
}

// The account file is chosen for a sign-in by phone with a phone number present. Otherwise the
// Lattice file is written if there are Lattice credentials, and nothing if there are none. The
// last case has a phone number, but its login type is Lattice and it has no credentials, so
// neither file appears.
TEST_F(ShellStorageTest, SaveloginChoosesTheAccountOrTheLatticeFile) {
  struct Case {
    const char16_t* phone;
    ombrix::LoginType loginType;
    bool orbisConnected;
    bool withLattice;
    const char* written;  // nullptr: nothing
  };
  const Case cases[] = {
      {u"15550100001", ombrix::kLoginByPhone, false, true, "ombrixaccount"},
      {u"15550100001", ombrix::kLoginByLattice, false, true, "ombrixlattice"},
      {u"15550100001", ombrix::kLoginByOrbis, true, true, "ombrixlattice"},
      {u"", ombrix::kLoginByPhone, false, true, "ombrixlattice"},
      {u"", ombrix::kLoginByPhone, false, false, nullptr},
      {u"15550100001", ombrix::kLoginByLattice, false, false, nullptr},
  };
  for (const Case& c : cases) {
    // The index comes from the element's address, which works only while the loop variable is a
    // reference into the array.
    SCOPED_TRACE(std::to_string(&c - cases));
    // The reset clears memory but not the disk, so files from the case before must be deleted by
    // hand.
    ombrix::deletefile(u"ombrixaccount");
    ombrix::deletefile(u"ombrixlattice");
    ombrix::resetOmbrixForTesting();
    install(app());
    orbis->connected = c.orbisConnected;
    if (c.orbisConnected) launchPartTwo();
    // Supplies the user and password that savelogin later stores. The login type is set after it,
    // so the case's own type is the one in force when saving.
    if (c.withLattice) app().latticetrylogin(u"lt-user", u"lt-pass");
    app().account().setPhone(c.phone);
    app().account().setPass(Data{'p'});
    app().account().setLoginType(c.loginType);
    app().savelogin();
    // Both files are checked in every case, which also catches a save that writes the two of them.
    EXPECT_EQ(ombrix::existfile(u"ombrixaccount"),
              c.written && std::string(c.written) == "ombrixaccount");
    EXPECT_EQ(ombrix::existfile(u"ombrixlattice"),
              c.written && std::string(c.written) == "ombrixlattice");
    if (c.written && std::string(c.written) == "ombrixlattice") {
      EXPECT_EQ(ombrix::readfile(u"ombrixlattice"),
                Value::array({Value(u"lt-user"), Value(u"lt-pass")}));
    }
    if (c.written && std::string(c.written) == "ombrixaccount") {
      EXPECT_EQ(ombrix::readfile(u"ombrixaccount"),
                Value::array({Value(String(c.phone)), Value(Data{'p'})}));
      struct stat st {};
      ASSERT_EQ(::stat(ombrix::storagePath(u"ombrixaccount").c_str(), &st), 0);
      // The mask drops the file type bits and leaves the permissions: the owner may read and
      // write, nobody else anything.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
  }
}

TEST_F(ShellStorageTest, AStoredLatticeAccountSignsInAtLaunch) {
  // With no stored file there is nothing to resume, and no packet may be queued.
  EXPECT_FALSE(app().latticeResume());
  EXPECT_EQ(app().sendQueue().count(), 0);

  ombrix::writefile(u"ombrixlattice", Value::array({Value(u"lt-user"), Value(u"lt-pass")}));
  EXPECT_TRUE(app().latticeResume());
  EXPECT_EQ(app().account().ltid(), u"lt-user");
  EXPECT_EQ(app().account().ltpwd(), u"lt-pass");
  // The sign-in is queued, not sent directly. Draining the queue into the outlet shows one packet:
  // 10007, the user, the password.
  routingtest::RecordingOutlet outlet;
  app().sendQueue().drainInto(outlet);
  EXPECT_THAT(outlet.packets,
              ElementsAre(Value::array({Value(10007), Value(u"lt-user"), Value(u"lt-pass")})));
  EXPECT_THAT(log->with("splash.show"), ElementsAre("splash.show:Signing in...|"));

  writeGarbage(u"ombrixlattice");
  testsupport::ConsoleCapture console;
  // The decoding error is caught inside latticeResume, which logs it and answers false as if
  // nothing were stored.
  EXPECT_FALSE(app().latticeResume());
  EXPECT_TRUE(console.contains("failed to load lattice storage"));
}

TEST_F(ShellStorageTest, LogoutDeletesExactlyItsFilesAndTheClientGoesQuiet) {
  // These names share the ombrix prefix with the deleted ones, so logout has to go by exact names
  // and not by a pattern.
  const std::vector<const char16_t*> kept{u"ombrixgameaudioenable", u"ombrixgameversion",
                                          u"ombrixsomethingelse"};
  for (const String& name : ombrix::OmbrixAppDelegate::logoutFiles())
    ombrix::writefile(name, Value(1));
  for (const char16_t* name : kept) ombrix::writefile(name, Value(1));
  // Eleven names from logoutFiles plus the three kept ones. A name added to that list changes this
  // number.
  ASSERT_EQ(storedFiles().size(), 14u);

  launchPartTwo();  // makes the Orbis session
  orbis->connected = true;
  app().account().setPhone(u"15550100001");
  app().account().setPass(Data{'p'});
  log->clear();

  app().logout();
  EXPECT_THAT(storedFiles(),
              ElementsAre("ombrixgameaudioenable", "ombrixgameversion", "ombrixsomethingelse"));
  // The order matters too: the Orbis session is ended first, then the web data is cleared, and the
  // notice comes last.
  EXPECT_THAT(log->entries(), ElementsAre("orbis.logout", "webCache.clearWebData",
                                          "notice:" + shelltest::utf8(text(u"logoutAlert"))));
  EXPECT_TRUE(app().account().loggedout());

  // Packets are ignored, nothing is saved and the splash stays as it is.
  log->clear();
  // The first packet carries a session key, which must not be taken over after logout; sessionKey
  // is checked for that below.
  app().routePacket(Value::array({Value(0), Value(u"late-session")}));
  app().routePacket(Value::array({Value(3), Value(u"chat")}));
  // Runs anything the packets might have handed to the main thread, so a late effect would show in
  // the log.
  drainMain();
  // A save after logout must not bring the deleted account file back.
  app().savestorage();
  app().showSplash(u"title", u"");
  EXPECT_TRUE(log->entries().empty());
  EXPECT_TRUE(app().sessionKey().empty());
  EXPECT_FALSE(ombrix::existfile(u"ombrixaccount"));
}

}  // namespace
