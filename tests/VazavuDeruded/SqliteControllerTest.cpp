// The purchased-items database over runs: copy, upgrade, saves, reads, damage and faults; and
// the update check that compares it with the server's list.
#include "tests/support/TestPrelude.h"

#include "VazavuDeruded/Database/SqliteController.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "VazavuDeruded/Database/LocalPurchasedItems.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "platform/bundle/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/sql/Database.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "tests/VazavuDeruded/OfferSdkFixture.h"
#include "tests/VazavuDeruded/RecordingServices.h"

namespace {

using ombrix::RUVLocalVGStoreItem;
using ombrix::SqliteController;
using platform::String;
namespace fs = std::filesystem;

// The shape of the bundled database before any upgrade. It lacks the CurrencyName column and the
// reziza_Challenges table: these are the two changes the controller makes, and hasColumn looks for
// both. Adding either one here would leave the upgrade tests nothing to observe.
constexpr const char* kOldSchema =
    "CREATE TABLE reziza_VGStoreItems(VGStoreItemID TEXT, AppleProductID TEXT, Price INTEGER, "
    "Name TEXT, Description TEXT, ItemTypeName TEXT, ItemsOwned INTEGER, ThumbImageName TEXT, "
    "FullImageName TEXT, DataFileName TEXT);"
    "CREATE TABLE reziza_VGStoreItemAttribute(id INTEGER PRIMARY KEY, VGStoreItemID TEXT, "
    "AttributeName TEXT, AttributeValue TEXT);";

// The values are fixed because the round trip below compares them: price 150, two owned, and
// attributes numbered from zero, so makeItem(id, 2) carries t0/v0 and t1/v1. The currency and the
// image paths stay unset.
RUVLocalVGStoreItem makeItem(String id, int attributes = 0) {
  RUVLocalVGStoreItem item;
  item.VGStoreItemID = std::move(id);
  item.Name = u"name " + item.VGStoreItemID;
  item.Price = 150;
  item.NumberOwned = 2;
  for (int i = 0; i < attributes; ++i) {
    auto a = std::make_shared<ombrix::RUVAllVGStoreItemClassAttributeValues>();
    a->attributeType = u"t" + platform::fromUtf8(std::to_string(i));
    a->attributeValue = u"v" + platform::fromUtf8(std::to_string(i));
    item.AttributeValues.push_back(a);
  }
  return item;
}

// Gives each test a temporary bundle that holds an old-schema database and makes it the resource
// directory. The writable copy does not exist until a test first calls db(), which copies and
// upgrades it; a test that needs another run calls restart() and then db() again.
class SqliteControllerTest : public offersdktest::OfferSdkTest {
 protected:
  SqliteControllerTest() {
    fs::create_directories(bundle.path() / "RUV_Images/skins/standard");
    platform::Bundle::setResourceDirectory(bundle.path());
    auto old = platform::sql::Database::open(resource());
    EXPECT_TRUE(old && old->execute(kOldSchema));
  }
  // Both settings are static and would carry over into the next test. FaultLoopOnSaves relies on
  // this: it ends with its fault VFS still selected, and that VFS is a local of the test.
  ~SqliteControllerTest() override {
    SqliteController::setVfsForTesting("");
    platform::Bundle::setResourceDirectory({});
  }
  fs::path resource() const {
    return bundle.path() / "RUV_Images/skins/standard/RezizaLocalDB.sql";
  }
  static SqliteController& db() { return SqliteController::sharedInstance(); }
  static fs::path dbFile() { return platform::documentsDirectory() / "RezizaLocalDB.sql"; }
  // Only compiles the statement and never steps it: SQLite resolves table and column names while
  // preparing, so a missing name already gives null. The same trick finds a table with "select 1
  // from". The separate read-only handle looks at the file itself, not at what the controller
  // believes.
  static bool hasColumn(const char* sql) {
    auto file = platform::sql::Database::open(dbFile(), platform::sql::Database::kReadOnly);
    return file && file->prepare(std::string_view(sql)) != nullptr;
  }

  testsupport::TempDir bundle;
};

TEST_F(SqliteControllerTest, TheFirstRunCopiesAndUpgradesLaterRunsAreAlreadyUpdated) {
  EXPECT_FALSE(platform::fileExists(dbFile()));
  // The call alone does the work: obtaining the shared instance copies the resource and upgrades
  // it, so no further method is needed before the file is checked.
  db();
  EXPECT_TRUE(platform::fileExists(dbFile()));
  EXPECT_TRUE(hasColumn("select CurrencyName from reziza_VGStoreItems"));
  EXPECT_TRUE(hasColumn("select 1 from reziza_Challenges"));
  EXPECT_EQ(defaults().integerForKey(SqliteController::kVersionKey), 3);
  EXPECT_TRUE(console.contains("Currency Name Col Created"));
  EXPECT_TRUE(console.contains("Challenge Table Created"));
  restart();
  // Without this, the first run's lines would still be in the log and the check for an absent line
  // below would look at both runs.
  console.clear();
  db();
  EXPECT_TRUE(console.contains("[Log Level: 4]; Already Updated"));
  EXPECT_FALSE(console.contains("TEST DB PATH"));
}

TEST_F(SqliteControllerTest, ItemsRoundTripOnceWithTheirAttributesAndCurrency) {
  // No item in this test sets a currency, so the Gems read back further down can only come from
  // this cached account. It has to be cached before the item is saved and read.
  const platform::Dictionary account{{u"CurrencyName", u"Gems"}};
  ombrix::RUVModelController::sharedInstance().cacheUserAccountObjectWithInfo(&account);
  // The quote would end a string literal early if the id were pasted into a statement, and the
  // length is pinned by the next check so that an edit of the text cannot change it unnoticed.
  RUVLocalVGStoreItem item = makeItem(u"it'em-with-a-quote-and-forty-bytes-long!", 2);
  ASSERT_EQ(platform::toUtf8(item.VGStoreItemID).size(), 40u);
  item.thumbImageFilePath = platform::stringFromPath(platform::documentsDirectory() / "t.png");
  EXPECT_TRUE(db().saveVirtualGoodData(item));
  EXPECT_TRUE(db().storeItemIDExists(item.VGStoreItemID));
  // A prefix of the stored id must not count as a match; ids are compared whole.
  EXPECT_FALSE(db().storeItemIDExists(u"it'em"));
  // A known id changes nothing, not even its attributes.
  EXPECT_FALSE(db().saveVirtualGoodData(makeItem(item.VGStoreItemID, 5)));
  ASSERT_TRUE(db().saveVirtualGoodData(makeItem(u"plain")));
  const auto all = db().getAllPurchasedItems();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].VGStoreItemID, item.VGStoreItemID);
  EXPECT_EQ(all[0].Price, 150);
  EXPECT_EQ(all[0].NumberOwned, 2);
  EXPECT_EQ(all[0].currencyName, u"Gems");
  ASSERT_EQ(all[0].AttributeValues.size(), 2u);
  EXPECT_EQ(all[0].AttributeValues[1]->attributeType, u"t1");
  EXPECT_EQ(all[0].AttributeValues[1]->attributeValue, u"v1");
  EXPECT_EQ(all[0].thumbImageFilePath, item.thumbImageFilePath);
  EXPECT_EQ(all[0].fullImageFilePath, u"");
  EXPECT_TRUE(all[1].AttributeValues.empty());
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // two macro arguments.
  EXPECT_EQ(db().getPurchasedItemsIDArray(), (std::vector<String>{item.VGStoreItemID, u"plain"}));

  // The documents folder moves (a new install path): stored paths follow it.
  testsupport::TempDir moved;
  fs::create_directories(moved.path() / "Documents");
  // The copied file still holds what was saved under the first folder. The same controller then
  // reads it without a restart, so both the database path and the stored image path have to be
  // worked out from the documents folder at the time of the call.
  fs::copy_file(dbFile(), moved.path() / "Documents/RezizaLocalDB.sql");
  ::setenv("OMBRIX_HOME", moved.path().c_str(), 1);
  EXPECT_EQ(db().getAllPurchasedItems()[0].thumbImageFilePath,
            platform::stringFromPath(moved.path() / "Documents/t.png"));
  ::setenv("OMBRIX_HOME", home.path().c_str(), 1);
}

TEST_F(SqliteControllerTest, PagesReadInStoredOrder) {
  // The ids run from "1" to "10" because sorted as text "10" would come right after "1"; the pages
  // below therefore also prove that the order is that of saving.
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(db().saveVirtualGoodData(makeItem(platform::fromUtf8(std::to_string(i)))));
  struct Case {
    int32_t start, max;
    std::vector<String> ids;
    int32_t more;
  };
  // start is a zero-based offset, so {4, 3} skips four rows, returns ids 5 to 7 and leaves 10 - 7
  // = 3. A page size of zero returns nothing and reports all ten. A start of 12 lies past the end
  // and reports 0, not 10 - 12 = -2.
  const Case cases[] = {
      {4, 3, {u"5", u"6", u"7"}, 3},
      {8, 5, {u"9", u"10"}, 0},
      {0, 0, {}, 10},
      {12, 5, {}, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that fails to write the count is noticed.
    int32_t more = -1;
    const auto page = db().getVGPurchasedItems(c.start, c.max, more);
    std::vector<String> ids;
    for (const auto& item : page) ids.push_back(item.VGStoreItemID);
    EXPECT_EQ(ids, c.ids) << c.start << "," << c.max;
    EXPECT_EQ(more, c.more) << c.start << "," << c.max;
  }
  EXPECT_EQ(db().purchasedItemsCount(), 10);
}

TEST_F(SqliteControllerTest, ADamagedFileOrFolderGivesEmptyResultsAndALogLine) {
  db();
  // The controller already exists here, so the damage is met by the single calls below and not by
  // the copy or the upgrade.
  ASSERT_TRUE(platform::writeFileAtomically(dbFile(), platform::dataFromBytes("not a database")));
  console.clear();
  EXPECT_FALSE(db().saveVirtualGoodData(makeItem(u"x")));
  EXPECT_FALSE(db().storeItemIDExists(u"x"));
  EXPECT_EQ(db().purchasedItemsCount(), 0);
  EXPECT_TRUE(db().getPurchasedItemsIDArray().empty());
  EXPECT_TRUE(db().getAllPurchasedItems().empty());
  EXPECT_TRUE(console.contains("[Log Level: 3]; SqliteController:"));

  // No documents folder can be made: the copy fails, nothing is stored, nothing crashes.
  restart();
  platform::removeFile(dbFile());
  fs::remove_all(platform::documentsDirectory());
  // An empty plain file takes the folder's name, which is why the expected reason is "Not a
  // directory". The folder has to be removed first for the name to be free.
  ASSERT_TRUE(platform::writeFileAtomically(platform::documentsDirectory(), {}));
  console.clear();
  EXPECT_FALSE(db().saveVirtualGoodData(makeItem(u"x")));
  EXPECT_TRUE(db().getAllPurchasedItems().empty());
  EXPECT_TRUE(console.contains(
      "[Log Level: 3]; Failed to create writable database file with message 'Could not create "
      "the folder " +
      platform::documentsDirectory().string() + ": Not a directory'."));

  // No resource to copy: the step and the system's reason.
  restart();
  // Clears the plain file out of the way, so that the folder can be made again and the missing
  // resource is the step that fails.
  fs::remove(platform::documentsDirectory());
  fs::remove(resource());
  console.clear();
  db();
  EXPECT_TRUE(
      console.contains("Failed to create writable database file with message 'Could not "
                       "read " +
                       resource().string() + ": No such file or directory'."));
}

// Each write of the upgrade fails in turn: a change that does not go through is logged in its
// own words, the next change is still made, and the version stays unset until both are in.
TEST_F(SqliteControllerTest, FaultLoopOnTheUpgrade) {
  platform::sql::FaultInjectingVfs vfs;
  ASSERT_TRUE(vfs.isRegistered());
  // The loop has no fixed bound: n grows until a run makes fewer than n writes, the fault does not
  // fire and the break below ends it. The test thus follows the upgrade when its number of writes
  // changes.
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    restart();
    // The version outlives restart(). With 3 still stored, the controller would stop at "Already
    // Updated" and no write would be tried.
    defaults().removeObjectForKey(SqliteController::kVersionKey);
    fs::remove(dbFile());
    console.clear();
    // Has to be set before db(), because the controller opens the file while it is being built.
    SqliteController::setVfsForTesting(vfs.name());
    vfs.failNthWrite(n);
    db();
    // Kept before the fault is disarmed and the VFS deselected; the column checks that follow then
    // read the file undisturbed.
    const bool fired = vfs.fired();
    vfs.failNthWrite(0);
    SqliteController::setVfsForTesting("");
    const bool currency = hasColumn("select CurrencyName from reziza_VGStoreItems");
    const bool challenges = hasColumn("select 1 from reziza_Challenges");
    EXPECT_EQ(console.contains("[Log Level: 4]; Currency Name Col Created"), currency);
    EXPECT_EQ(console.contains("[Log Level: 4]; Currency Name already Exists"), !currency);
    EXPECT_EQ(console.contains("[Log Level: 4]; Challenge Table Created"), challenges);
    EXPECT_EQ(console.contains("[Log Level: 4]; Challenge table already exists"), !challenges);
    EXPECT_FALSE(console.contains("COLUMN DOESN'T EXIST"));
    // The version may be stored only when both changes are in the file. A run with one of them
    // leaves it absent, so that a later launch tries again.
    EXPECT_EQ(defaults().objectForKey(SqliteController::kVersionKey).isAbsent(),
              !(currency && challenges));
    if (!fired) break;
    // Reached only when a write did fail: at least one of the two changes must then be missing,
    // though the other may be there.
    EXPECT_FALSE(currency && challenges);
  }
}

// Each write of a save fails in turn: the save reports failure and stores nothing, or
// succeeds whole.
TEST_F(SqliteControllerTest, FaultLoopOnSaves) {
  // Copy and upgrade happen before the fault VFS is selected, so n counts the writes of the save
  // alone.
  db();
  platform::sql::FaultInjectingVfs vfs;
  ASSERT_TRUE(vfs.isRegistered());
  SqliteController::setVfsForTesting(vfs.name());
  for (int64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    // A new id for each round, since a known id is refused and would look like a failed save.
    const String id = u"item" + platform::fromUtf8(std::to_string(n));
    vfs.failNthWrite(n);
    const bool saved = db().saveVirtualGoodData(makeItem(id, 3));
    const bool fired = vfs.fired();
    vfs.failNthWrite(0);
    int32_t more = 0;
    const auto all = db().getVGPurchasedItems(0, 1000, more);
    const auto found = std::find_if(all.begin(), all.end(), [&](const RUVLocalVGStoreItem& i) {
      return i.VGStoreItemID == id;
    });
    if (saved) {
      ASSERT_NE(found, all.end());
      // A row with fewer than three attributes would be a save that went through in part.
      EXPECT_EQ(found->AttributeValues.size(), 3u);
    } else {
      EXPECT_EQ(found, all.end());
    }
    if (!fired) break;
  }
}

TEST_F(SqliteControllerTest, PreviousDateString) {
  // The argument counts days back from 2010-01-01, so a negative one goes forward: 365 days reach
  // 2011-01-01, as 2010 is no leap year, and the 366th reaches January 2.
  EXPECT_EQ(SqliteController::previousDateString(0), u"2010-01-01 00:00:00 +0000");
  EXPECT_EQ(SqliteController::previousDateString(1), u"2009-12-31 00:00:00 +0000");
  EXPECT_EQ(SqliteController::previousDateString(-366), u"2011-01-02 00:00:00 +0000");
}

// Sets up the comparison with exactly one local item, "a"; replyWith then decides whether the
// server has more, as many or fewer. The store screens are replaced by a recorder, so the tests
// read a log of calls and not real views.
class UpdateCheckTest : public SqliteControllerTest {
 protected:
  void SetUp() override {
    platform::Application::resetForTesting();
    window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    ombrix::RUVScreenServices::install(screens);
    ASSERT_TRUE(db().saveVirtualGoodData(makeItem(u"a")));
  }
  void TearDown() override {
    resetSingletons();
    platform::Application::resetForTesting();
  }
  // The purchased-items reply arrives with the ids.
  static void replyWith(std::initializer_list<const char16_t*> ids) {
    platform::Array list;
    for (const char16_t* id : ids)
      list.push_back(platform::Value(platform::Dictionary{{u"VGStoreItemID", id}}));
    platform::Dictionary root{
        {u"PurchasedVGStoreItemsArray",
         platform::Dictionary{{u"VGStoreItemReturnClass", platform::Value(list)}}}};
    // The reply is cached before the notification is posted, because the notification carries only
    // its name and the observer has to find the ids in the model.
    ombrix::RUVModelController::sharedInstance().cachePurchasedVGStoreArray(&root);
    platform::NotificationCenter::defaultCenter().postNotification(
        u"SUBMIT_PURCHASED_VG_STORE_ITEMS_RECIEVE_DATA");
  }
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<offersdktest::RecordingScreens> screens =
      std::make_shared<offersdktest::RecordingScreens>();
};

TEST_F(UpdateCheckTest, MoreOnTheServerAsksAndNoForgetsTheReply) {
  ombrix::LocalPurchasedItems& local = ombrix::LocalPurchasedItems::sharedInstance();
  local.addLocalDataUpdateObservers();
  replyWith({u"a", u"b"});
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), u"New purchased item update available\nDo you want to update ?");
  EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), u"NO");
  alerts[0]->clickButtonAtIndex(0);
  // NO drops the cached list as well as the alert, so the refused reply cannot be used later.
  EXPECT_FALSE(ombrix::RUVModelController::sharedInstance().getPurchasedVGStoreItemsArray());
  // Observers are gone after one reply.
  replyWith({u"a", u"b", u"c"});
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(UpdateCheckTest, YesShowsTheStoreOnItsSecondTab) {
  ombrix::VazavuDeruded::requestVazavuDerudedWithAppId(u"a", u"p", u"1.0");
  ombrix::LocalPurchasedItems& local = ombrix::LocalPurchasedItems::sharedInstance();
  local.addLocalDataUpdateObservers();
  replyWith({u"a", u"b"});
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  // Drops whatever the request and the reply logged, leaving only what the YES button causes.
  screens->log.clear();
  alerts[0]->clickButtonAtIndex(1);
  // The order matters: the tab is chosen before the store loads its view.
  EXPECT_EQ(screens->log, (offersdktest::CallLog{"store", "store tab 2", "store myLoadView"}));
  EXPECT_EQ(ombrix::VazavuDeruded::GetVirtualGoodsView()->superview(), window.get());
}

TEST_F(UpdateCheckTest, EqualOrFewerOnTheServerAsksNothing) {
  ombrix::LocalPurchasedItems& local = ombrix::LocalPurchasedItems::sharedInstance();
  local.addLocalDataUpdateObservers();
  replyWith({u"a"});
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  // The first reply used up the observers, so without this second call the empty reply would not
  // be heard and the log line below would be missing.
  local.addLocalDataUpdateObservers();
  replyWith({});
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(console.contains("Insane scenario. Local purchased item exceded remote server."));
}

}  // namespace
