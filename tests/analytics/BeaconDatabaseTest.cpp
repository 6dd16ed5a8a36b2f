#include "analytics/TallyMedia/BeaconDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/FileSystem.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

constexpr char16_t kCode[] = u"0123456789abcdef0123456789abcdef";

const Value& at(const Value& value, const char16_t* key) {
  return value[Value(String(key))];
}

class BeaconDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { BeaconDatabase::resetSharedForTesting(); }
  void TearDown() override { BeaconDatabase::resetSharedForTesting(); }
  BeaconDatabase& store() {
    if (!store_) store_ = BeaconDatabase::initWithApplicationCode(kCode);
    return *store_;
  }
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
  EXPECT_EQ(BeaconDatabase::initWithApplicationCode(u"another"), first);
  EXPECT_EQ(first->databasePath(),
            platform::documentsDirectory() / "tallymedia" / "0123456789abcdef0123456789abcdef.sql");
  EXPECT_TRUE(std::filesystem::exists(first->databasePath()));
}

TEST_F(BeaconDatabaseTest, WithNoBeaconOpenTheRunningIdIsZero) {
  EXPECT_EQ(store().currentRunningBeaconID(), 0);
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
  store().startNewSubBeaconWithName(u"event", false);
  store().startNewSubBeaconWithName(u"timed", true);
  store().startNewSubBeaconWithName(u"open", true);
  store().endSubBeaconWithName(u"timed");
  exec("UPDATE sub_beacon SET time_stopped='5' WHERE time_stopped IS NOT NULL");
  platform::Array subBeacons = store().getCurrentRunningSubBeaconForId(1);
  ASSERT_EQ(subBeacons.size(), 3u);
  EXPECT_FALSE(at(subBeacons[0], u"o"));  // an event never has a stop
  EXPECT_EQ(at(subBeacons[1], u"o").string(), u"5");
  EXPECT_EQ(at(subBeacons[2], u"o").string(), u"");  // open and timed: empty

  store().endBeacon();
  subBeacons = store().getCurrentRunningSubBeaconForId(1);
  EXPECT_FALSE(at(subBeacons[2], u"o").string().empty());
  EXPECT_EQ(store().currentRunningBeaconID(), 0);
}

TEST_F(BeaconDatabaseTest, SelectsAndDeletesByWhetherABeaconRuns) {
  store().startNewBeacon();
  store().startNewSubBeaconWithName(u"one", true);
  store().endBeacon();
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
  EXPECT_EQ(store().getBeaconsToSendWithBeaconRunning(true).size(), 1u);

  store().deleteBeaconsWithBeaconRunning(true);
  ids.clear();
  store().getBeaconsToSendWithBeaconRunning(false, &ids);
  EXPECT_EQ(ids, std::vector<int64_t>{2});
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(1).size(), 0u);
  EXPECT_EQ(store().getCurrentRunningSubBeaconForId(2).size(), 1u);

  store().deleteBeaconsWithIds({2});
  EXPECT_TRUE(store().getBeaconsToSendWithBeaconRunning(false).empty());
  EXPECT_TRUE(store().getCurrentRunningSubBeaconForId(2).empty());
}

TEST_F(BeaconDatabaseTest, DemographicsDropUnknownValues) {
  EXPECT_TRUE(store().userData().empty());
  EXPECT_FALSE(store().hasUserData());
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
      {"unwritable folder",
       [](const std::filesystem::path& documents) {
         std::filesystem::create_directories(documents);
         ::chmod(documents.c_str(), 0500);
       },
       "Failed to create tallymedia directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "unwritable folder" && ::geteuid() == 0)
      continue;  // root writes anyway
    testsupport::SandboxHome caseHome;
    BeaconDatabase::resetSharedForTesting();
    store_.reset();
    c.prepare(platform::documentsDirectory());
    testsupport::ConsoleCapture console;
    store().startNewBeacon();
    store().startNewSubBeaconWithName(u"x", true);
    store().endBeacon();
    EXPECT_TRUE(store().getBeaconsToSendWithBeaconRunning(false).empty());
    EXPECT_TRUE(store().userData().empty());
    EXPECT_EQ(store().currentRunningBeaconID(), -1);
    EXPECT_TRUE(console.contains(c.logged));
    ::chmod(platform::documentsDirectory().c_str(), 0700);
    store_.reset();
    BeaconDatabase::resetSharedForTesting();
  }
}

}  // namespace
}  // namespace ombrix
