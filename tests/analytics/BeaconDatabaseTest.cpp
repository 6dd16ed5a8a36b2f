/*
 * Checks the store that keeps beacons, their sub-beacons and the user's demographics in a database
 * file. The store is shared by the whole process, so the fixture drops it around each test and
 * gives the test a home folder of its own. Tests open it through store(), drive it with start,
 * update and end calls, and read the result back with its selects. Where exact values or the state
 * on disk matter, they open the same file through a second connection. The last two tests damage
 * the surroundings, by a bad file or folder and by failing writes, and expect the store to carry
 * on.
 */
#include "tests/support/TestPrelude.h"

#include "analytics/TallyMedia/BeaconDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/FileSystem.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "tests/analytics/TallyTestSupport.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// Looks a member up by its string key. A key that is not there gives a value that tests false,
// which is how tests check that something was left out.
const Value& at(const Value& value, const char16_t* key) {
  return value[Value(String(key))];
}

class BeaconDatabaseTest : public ::testing::Test {
 protected:
  // Once a shared store exists, initWithApplicationCode hands it back whatever the code, so a
  // store left by another test would be used with its old file.
  void SetUp() override { BeaconDatabase::resetSharedForTesting(); }
  void TearDown() override { BeaconDatabase::resetSharedForTesting(); }
  // Opens the store on first use rather than in SetUp, so a test can put files in place
  // beforehand. To start over, a test must drop both store_ and the shared instance.
  BeaconDatabase& store() {
    if (!store_) store_ = BeaconDatabase::initWithApplicationCode(kCode);
    return *store_;
  }
  // Runs SQL over a separate connection to the store's own file, for values that its methods do
  // not let a test set.
  void exec(const char* sql) {
    auto db = platform::sql::Database::open(store().databasePath());
    ASSERT_TRUE(db->execute(sql)) << db->errorMessage();
  }

  testsupport::SandboxHome home;
  std::shared_ptr<BeaconDatabase> store_;
};

TEST_F(BeaconDatabaseTest, OneSharedStoreInItsOwnFile) {
  EXPECT_EQ(BeaconDatabase::shared(), nullptr);
  auto first = BeaconDatabase::initWithApplicationCode(kCode);
  // The second code is ignored: the store keeps the file named after the first.
  EXPECT_EQ(BeaconDatabase::initWithApplicationCode(u"another"), first);
  EXPECT_EQ(first->databasePath(),
            platform::documentsDirectory() / "tallymedia" / "0123456789abcdef0123456789abcdef.sql");
  EXPECT_TRUE(std::filesystem::exists(first->databasePath()));
}

TEST_F(BeaconDatabaseTest, WithNoBeaconOpenTheRunningIdIsZero) {
  EXPECT_EQ(store().currentRunningBeaconID(), 0);
  // With no beacon open there is no row to hold a position, and the call must pass without harm.
  store().updateLocationWithLatitude(1, 2);
  store().startNewSubBeaconWithName(u"early", false);
  EXPECT_FALSE(store().currentRunningBeacon());
  store().startNewBeacon();
  EXPECT_EQ(store().currentRunningBeaconID(), 1);
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(0).size(), 1u);  // kept under beacon 0
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(1).size(), 0u);
}

TEST_F(BeaconDatabaseTest, SubBeaconsCloseByNameAndWithTheirBeacon) {
  store().startNewBeacon();
  // The flag tells a timed sub-beacon (true) from a plain event (false).
  store().startNewSubBeaconWithName(u"event", false);
  store().startNewSubBeaconWithName(u"timed", true);
  store().startNewSubBeaconWithName(u"open", true);
  store().endSubBeaconWithName(u"timed");
  // Replaces the real stop time by a known one. Rows that have no stop yet are left alone, so
  // "open" stays open.
  exec("UPDATE sub_beacon SET time_stopped='5' WHERE time_stopped IS NOT NULL");
  platform::Array subBeacons = store().getCurrentRunningSubBeaconForId(1);
  ASSERT_EQ(subBeacons.size(), 3u);
  EXPECT_FALSE(at(subBeacons[0], u"o"));  // an event never has a stop
  EXPECT_EQ(at(subBeacons[1], u"o").string(), u"5");
  EXPECT_EQ(at(subBeacons[2], u"o").string(), u"");  // open and timed: empty

  // Ending the beacon also stops the sub-beacon that nobody closed by name.
  store().endBeacon();
  subBeacons = store().getCurrentRunningSubBeaconForId(1);
  EXPECT_FALSE(at(subBeacons[2], u"o").string().empty());
  EXPECT_EQ(store().currentRunningBeaconID(), 0);
}

TEST_F(BeaconDatabaseTest, SelectsAndDeletesByWhetherABeaconRuns) {
  store().startNewBeacon();
  store().startNewSubBeaconWithName(u"one", true);
  store().endBeacon();
  // From here beacon 1 is ended and beacon 2 is open, the two states that the flag below tells
  // apart.
  store().startNewBeacon();
  store().updateLocationWithLatitude(48.5, -2.25);
  store().startNewSubBeaconWithName(u"two", false);

  std::vector<int64_t> ids;
  platform::Array all = store().getBeaconsToSendWithBeaconRunning(false, &ids);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(at(all[0], u"lat"));  // no position: no "lat"/"lon"
  EXPECT_EQ(at(all[1], u"lat").string(), u"48.5");
  EXPECT_EQ(at(all[1], u"lon").string(), u"-2.25");
  EXPECT_EQ(at(at(all[1], u"sb")[0], u"n").string(), u"two");
  // With true the selection narrows from both beacons to one.
  EXPECT_EQ(store().getBeaconsToSendWithBeaconRunning(true).size(), 1u);

  // Takes the ended beacon 1 together with its sub-beacon and keeps the open beacon 2.
  store().deleteBeaconsWithBeaconRunning(true);
  // Emptied first, so that the comparison sees the ids of the next call alone.
  ids.clear();
  store().getBeaconsToSendWithBeaconRunning(false, &ids);
  EXPECT_EQ(ids, std::vector<int64_t>{2});
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(1).size(), 0u);
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(2).size(), 1u);

  // Deleting by id makes no exception for a beacon that is still open.
  store().deleteBeaconsWithIds({2});
  EXPECT_TRUE(store().getBeaconsToSendWithBeaconRunning(false).empty());
  EXPECT_TRUE(store().getCurrentRunningSubBeaconForId(2).empty());
}

TEST_F(BeaconDatabaseTest, DemographicsDropUnknownValues) {
  EXPECT_TRUE(store().userData().empty());
  EXPECT_FALSE(store().hasUserData());
  // The empty gender and the year -1 count as unknown, so of the three values just the month 3 is
  // kept.
  store().saveUserWithGender(u"", 3, -1);
  const platform::Dictionary user = store().userData();
  EXPECT_EQ(user.size(), 1u);
  EXPECT_EQ(user.get(Value(String(u"birth_month"))).longLongValue(), 3);
  EXPECT_TRUE(store().hasUserData());
  store().saveUserWithGender(u"f", 0, 1980);
  EXPECT_FALSE(store().hasUserData());  // two rows are not one user
}

TEST_F(BeaconDatabaseTest, BadFilesAndFoldersAreLoggedNeverFatal) {
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& documents);
    const char* logged;
  };
  const Case cases[] = {
      {"garbage file",
       [](const std::filesystem::path& documents) {
         std::filesystem::create_directories(documents / "tallymedia");
         std::ofstream(documents / "tallymedia" / "0123456789abcdef0123456789abcdef.sql")
             << std::string(4096, 'g');
       },
       "file is not a database"},
      {"folder that cannot be made",
       [](const std::filesystem::path& documents) {
         std::filesystem::create_directories(documents);
         std::ofstream(documents / "tallymedia") << "a file in the folder's place";
       },
       "Failed to create tallymedia directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A home for each case, so that the bad file or folder of one is not met by the next.
    testsupport::SandboxHome caseHome;
    BeaconDatabase::resetSharedForTesting();
    store_.reset();
    // Has to run before the first store() call, which opens the database and would otherwise make
    // its own folder and file.
    c.prepare(platform::documentsDirectory());
    testsupport::ConsoleCapture console;
    store().startNewBeacon();
    store().startNewSubBeaconWithName(u"x", true);
    store().endBeacon();
    EXPECT_TRUE(store().getBeaconsToSendWithBeaconRunning(false).empty());
    EXPECT_TRUE(store().userData().empty());
    // -1 tells that the query failed, while 0 would mean a working store with no beacon open.
    EXPECT_EQ(store().currentRunningBeaconID(), -1);
    EXPECT_TRUE(console.contains(c.logged));
    store_.reset();
    BeaconDatabase::resetSharedForTesting();
  }
}

// Each write of a run's bookkeeping fails in turn: the store logs and goes on, and what is on
// disk stays whole (an acknowledged beacon goes with all its sub-beacons or not at all).
TEST_F(BeaconDatabaseTest, AFailingWriteLeavesTheStoreWhole) {
  platform::sql::FaultInjectingVfs vfs;
  ASSERT_TRUE(vfs.isRegistered());
  TM_Database::setVfsForTesting(vfs.name());
  testsupport::ConsoleCapture console;  // the failures' lines
  int fired = 0;
  // Round n lets the nth write after arming fail. The first round in which no fault fires has gone
  // past the last write and ends the loop.
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 1000) << "the fault loop does not end";
    testsupport::SandboxHome caseHome;
    BeaconDatabase::resetSharedForTesting();
    store_.reset();
    store().startNewBeacon();
    store().startNewSubBeaconWithName(u"a", true);
    store().startNewSubBeaconWithName(u"b", false);
    store().endBeacon();
    // Armed after beacon 1 and its two sub-beacons are written, so each round begins from the same
    // known rows.
    vfs.failNthWrite(n);
    store().startNewBeacon();
    store().startNewSubBeaconWithName(u"c", true);
    store().updateLocationWithLatitude(1, 2);
    store().deleteBeaconsWithIds({1});
    store().endBeacon();
    // Read before the fault is disarmed, so that the answer belongs to this round.
    const bool faulted = vfs.fired();
    vfs.failNthWrite(0);
    store_.reset();
    BeaconDatabase::resetSharedForTesting();

    auto db = platform::sql::Database::open(platform::documentsDirectory() / "tallymedia" /
                                            "0123456789abcdef0123456789abcdef.sql");
    ASSERT_TRUE(db);
    // Gives -1 when the query cannot run. That fits neither accepted pair below, so an unreadable
    // file fails the test too.
    auto count = [&](const char* sql) -> int64_t {
      auto statement = db->prepare(std::string_view(sql));
      return statement && statement->step() == platform::sql::Statement::Step::Row
                 ? statement->columnInt64(0)
                 : -1;
    };
    const int64_t first = count("SELECT COUNT(*) FROM beacon WHERE id=1");
    const int64_t itsSubBeacons = count("SELECT COUNT(*) FROM sub_beacon WHERE beacon_id=1");
    // Allowed are 1 beacon with 2 sub-beacons, or 0 with 0. A pair such as 1 and 0 would mean that
    // a delete stopped halfway and was kept.
    EXPECT_TRUE((first == 1 && itsSubBeacons == 2) || (first == 0 && itsSubBeacons == 0))
        << "fault " << n << ": beacon " << first << ", sub-beacons " << itsSubBeacons;
    if (!faulted) break;
    ++fired;
  }
  // Without this, a fault layer that the store does not use would pass: the loop would end at n =
  // 1 with nothing tested.
  EXPECT_GT(fired, 0);
  // The name must not stay set, since vfs is destroyed when the test returns.
  TM_Database::setVfsForTesting({});
}

}  // namespace
}  // namespace ombrix
