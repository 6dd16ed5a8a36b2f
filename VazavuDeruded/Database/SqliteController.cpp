/*
 * Stores bought goods and their attributes in an SQLite file and reads them back in pages.
 * sharedInstance prepares the file once through copyDatabaseIfNeeded, which goes on to
 * updateClinetPerVersion; after that each operation takes its own connection from openDatabase and
 * drops it on return. Statements are declared after their connection, so they are destroyed before
 * it. Failures come back as false, 0 or an empty list, so a caller cannot tell an unreadable file
 * from an empty one by the result alone.
 */
#include "VazavuDeruded/Database/SqliteController.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/sql/Database.h"

namespace ombrix {

using platform::String;
using platform::sql::Database;
using platform::sql::Statement;

namespace {

// Never destroyed, like the other shared objects of the SDK.
std::unique_ptr<SqliteController>& sqlSharedSlot() {
  static auto* shared = new std::unique_ptr<SqliteController>();
  return *shared;
}

std::string& sqlVfsSlot() {
  static std::string vfs;
  return vfs;
}

// There is no IF NOT EXISTS here, so the statement fails on a file that has the table already;
// updateClinetPerVersion probes for the table first.
constexpr const char* kChallengesTable =
    "CREATE TABLE reziza_Challenges(id INTEGER PRIMARY KEY, State TEXT,ChallengeID TEXT, Name "
    "TEXT, Difficulty TEXT, Description TEXT(1000), PrizeType TEXT, TicketID TEXT, EmailAddress "
    "TEXT,Filter1 TEXT, Filter2 TEXT, Filter3 TEXT, Filter4 TEXT, Filter5 TEXT, Filter6 "
    "TEXT,CostInPoints INTEGER,MinScore1 INTEGER, MinScore2 INTEGER, MinScore3 INTEGER, "
    "MinScore4 INTEGER, MinScore5 INTEGER,MinScore6 INTEGER, MinScore7 INTEGER, MaxScore1 "
    "INTEGER, MaxScore2 INTEGER, MaxScore3 INTEGER, MaxScore4 INTEGER, MaxScore5 INTEGER, "
    "MaxScore6 INTEGER, MaxScore7 INTEGER, UserScore1 INTEGER, UserScore2 INTEGER, UserScore3 "
    "INTEGER, UserScore4 INTEGER, UserScore5 INTEGER, UserScore6 INTEGER, UserScore7 "
    "INTEGER,ImageData BLOB)";

String sqlDocumentsPrefix() {
  return platform::stringFromPath(platform::documentsDirectory());
}

// Paths are stored without the documents folder, so they survive its move.
String sqlStoredPath(const String& path) {
  const String prefix = sqlDocumentsPrefix();
  // An empty prefix would match at every position without moving `from` forward, and the loop
  // below would never end.
  if (prefix.empty()) return path;
  String out;
  size_t from = 0;
  // Each occurrence of the prefix is cut out, not just a leading one. With the prefix "/docs",
  // "/docs/a.png" is stored as "/a.png", and sqlReadPath makes "/docs/a.png" of it again.
  for (size_t at; (at = path.find(prefix, from)) != String::npos; from = at + prefix.size())
    out.append(path, from, at - from);
  out.append(path, from, String::npos);
  return out;
}

String sqlReadPath(const String& stored) {
  // An empty path stays empty; otherwise an item without a file would come back with the documents
  // folder itself as its path.
  return stored.empty() ? String() : sqlDocumentsPrefix() + stored;
}

// Call this straight after the failing step: SQLite keeps the message per connection, and a later
// call on the same one can replace it.
void sqlLogFailure(const char* what, const Database& db) {
  RUVLog::logWithLevel(3, "SqliteController: %s '%@'", what, platform::fromUtf8(db.errorMessage()));
}

// A query that does not prepare (a damaged file, a missing table) yields nothing, logged.
std::unique_ptr<Statement> sqlPrepare(Database& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) sqlLogFailure("Error while preparing a query.", db);
  return statement;
}

int32_t sqlClampCount(int64_t count) {
  // Out-of-range counts stop at the limits instead of wrapping in the cast: -3 becomes 0 and
  // 3000000000 becomes 2147483647.
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
}

}  // namespace

SqliteController& SqliteController::sharedInstance() {
  auto& slot = sqlSharedSlot();
  if (!slot) {
    slot = std::make_unique<SqliteController>();
    slot->copyDatabaseIfNeeded();
  }
  return *slot;
}

void SqliteController::resetSharedInstanceForTesting() {
  sqlSharedSlot().reset();
}

void SqliteController::setVfsForTesting(std::string vfs) {
  sqlVfsSlot() = std::move(vfs);
}

std::filesystem::path SqliteController::getDBPath() const {
  std::filesystem::path path = platform::documentsDirectory() / kDatabaseName;
  RUVLog::logWithLevel(4, "%@", platform::stringFromPath(path));
  return path;
}

std::unique_ptr<Database> SqliteController::openDatabase() const {
  const std::filesystem::path path = getDBPath();
  // A missing file gets its own log line and never reaches open.
  if (!platform::fileExists(path)) {
    RUVLog::logWithLevel(3, "SqliteController: no database at %@", platform::stringFromPath(path));
    return nullptr;
  }
  std::string error;
  auto db = Database::open(path, Database::kReadWrite, sqlVfsSlot(), &error);
  if (!db) {
    RUVLog::logWithLevel(3, "SqliteController: cannot open the database '%@'",
                         platform::fromUtf8(error));
    return nullptr;
  }
  // A statement that meets another connection's lock retries for up to 1000 ms before it fails as
  // busy.
  sqlite3_busy_timeout(db->handle(), 1000);
  return db;
}

void SqliteController::copyDatabaseIfNeeded() {
  const std::filesystem::path path = getDBPath();
  // A file that is there already is never overwritten, as it holds the user's purchases; it goes
  // straight to the upgrade.
  if (!platform::fileExists(path)) {
    const std::filesystem::path source =
        platform::Bundle::resourceDirectory() / "RUV_Images/skins/standard" / kDatabaseName;
    // The failure's own description: the step that failed and the system's reason.
    std::error_code error;
    const auto failed = [&error](const char* step, const std::filesystem::path& file) {
      RUVLog::logWithLevel(3, "Failed to create writable database file with message '%@'.",
                           platform::format("%s %@: %s", step, platform::stringFromPath(file),
                                            error.message().c_str()));
    };
    // Each step needs the one before it. A failure returns from the whole method, which also skips
    // the upgrade, as there is no file to upgrade yet; the next start finds the file missing and
    // copies again.
    std::optional<platform::Data> bytes = platform::readFileContents(source, &error);
    if (!bytes) return failed("Could not read", source);
    if (!platform::createDirectories(path.parent_path(), &error))
      return failed("Could not create the folder", path.parent_path());
    // An interrupted plain write could leave a partial file, which the existence check above would
    // accept on the next start; the atomic write avoids that.
    if (!platform::writeFileAtomically(path, *bytes, &error))
      return failed("Could not write", path);
  }
  // A fresh copy is brought to the current schema at once: the resource may be older.
  updateClinetPerVersion();
}

void SqliteController::updateClinetPerVersion() {
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // Compared as a number: a stored 3 skips the work, while an absent value or any other number, a
  // higher one included, runs the probes below.
  const platform::Value stored = defaults.objectForKey(kVersionKey);
  if (stored && stored.doubleValue() == double(kSchemaVersion)) {
    RUVLog::logWithLevel(4, "Already Updated");
    return;
  }
  RUVLog::logWithLevel(4, "TEST DB PATH %@", platform::stringFromPath(getDBPath()));
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return;
  // A change that does not go through is logged and the next goes on; the version then stays
  // unset, so the next start tries again.
  bool upgraded = true;
  // Preparing compiles the query against the schema without running it, so it fails when the
  // column is missing. The probe is needed because SQLite reports an error when a column is added
  // twice.
  if (db->prepare(std::string_view("select CurrencyName from reziza_VGStoreItems"))) {
    RUVLog::logWithLevel(4, "Currency Column Exists");
  } else if (db->execute("alter table reziza_VGStoreItems add column CurrencyName TEXT(100)")) {
    RUVLog::logWithLevel(4, "Currency Name Col Created");
  } else {
    RUVLog::logWithLevel(4, "Currency Name already Exists");
    upgraded = false;
  }
  // The same kind of probe for the table: the query only has to compile, and its condition matches
  // no row in any case.
  if (db->prepare(std::string_view("select 1 from reziza_Challenges where 1==2"))) {
    RUVLog::logWithLevel(4, "Challenges table Exists");
  } else if (db->execute(kChallengesTable)) {
    RUVLog::logWithLevel(4, "Challenge Table Created");
  } else {
    RUVLog::logWithLevel(4, "Challenge table already exists");
    upgraded = false;
  }
  if (!upgraded) return;
  defaults.setInteger(kSchemaVersion, kVersionKey);
  defaults.synchronize();
}

bool SqliteController::saveVirtualGoodData(const RUVLocalVGStoreItem& item) {
  // An id that is stored already is refused before a connection is opened here; the check opens
  // and closes its own.
  if (storeItemIDExists(item.VGStoreItemID)) return false;
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return false;
  // A return before commit() destroys the transaction uncommitted. If the item row goes in and its
  // second attribute then fails, neither the row nor the first attribute is kept.
  platform::sql::Transaction transaction(*db);
  {
    // The block around this statement ends its life before the attributes are written and the
    // transaction is committed.
    auto insert = db->prepare(std::string_view(
        "insert into reziza_VGStoreItems(VGStoreItemID,AppleProductID,Price,Name,Description,"
        "ItemTypeName,ItemsOwned,ThumbImageName,FullImageName,DataFileName,CurrencyName) "
        "Values(?,?,?,?,?,?,?,?,?,?,?)"));
    if (!insert) {
      sqlLogFailure("Error while creating add statement.", *db);
      return false;
    }
    // The currency comes from the user account at the time of saving, not from item.currencyName,
    // and is stored as empty text when there is no account.
    const auto& account = RUVModelController::sharedInstance().rezizaUserAccountObj();
    insert->bindText(1, item.VGStoreItemID);
    insert->bindText(2, item.AppleProductID);
    insert->bindInt64(3, item.Price);
    insert->bindText(4, item.Name);
    insert->bindText(5, item.Description);
    insert->bindText(6, item.VGStoreItemTypeName);
    insert->bindInt64(7, item.NumberOwned);
    insert->bindText(8, sqlStoredPath(item.thumbImageFilePath));
    insert->bindText(9, sqlStoredPath(item.fullImageFilePath));
    insert->bindText(10, sqlStoredPath(item.dataFileDirPath));
    insert->bindText(11, account ? account->currencyName : String());
    // An insert yields no rows, so Done is its one successful result.
    if (insert->step() != Statement::Step::Done) {
      sqlLogFailure("Error while inserting data.", *db);
      return false;
    }
  }
  for (const RUVAttributePtr& attribute : item.AttributeValues) {
    // Null entries are skipped and do not fail the save.
    if (!attribute) continue;
    auto insert = db->prepare(std::string_view(
        "insert into reziza_VGStoreItemAttribute(VGStoreItemID,AttributeName,AttributeValue) "
        "Values(?,?,?)"));
    if (!insert) {
      sqlLogFailure("Error while creating add statement.", *db);
      return false;
    }
    insert->bindText(1, item.VGStoreItemID);
    insert->bindText(2, attribute->attributeType);
    insert->bindText(3, attribute->attributeValue);
    if (insert->step() != Statement::Step::Done) {
      sqlLogFailure("Error while inserting data.", *db);
      return false;
    }
  }
  // The commit itself can fail, and then the item is not stored, so the caller must get false here
  // too.
  if (!transaction.commit()) {
    sqlLogFailure("Error while inserting data.", *db);
    return false;
  }
  return true;
}

bool SqliteController::storeItemIDExists(const String& itemID) {
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return false;
  auto query = sqlPrepare(*db, "select count(*) from reziza_VGStoreItems where VGStoreItemID=?");
  if (!query) return false;
  query->bindText(1, itemID);
  // count(*) gives one row. A step that fails also ends the loop, which leaves the count at 0, so
  // the id then reads as not stored.
  int64_t count = 0;
  while (query->step() == Statement::Step::Row) count = query->columnInt64(0);
  return count > 0;
}

int32_t SqliteController::purchasedItemsCount() {
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return 0;
  auto query = sqlPrepare(*db, "select count(*) from reziza_VGStoreItems");
  if (!query) return 0;
  int64_t count = 0;
  while (query->step() == Statement::Step::Row) count = query->columnInt64(0);
  return sqlClampCount(count);
}

std::vector<String> SqliteController::getPurchasedItemsIDArray() {
  std::vector<String> ids;
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return ids;
  auto query = sqlPrepare(*db, "select VGStoreItemID from reziza_VGStoreItems order by rowid");
  if (!query) return ids;
  while (query->step() == Statement::Step::Row) ids.push_back(query->columnText(0));
  return ids;
}

std::vector<RUVLocalVGStoreItem> SqliteController::getVGPurchasedItems(int32_t start, int32_t max,
                                                                       int32_t& moreDataAvailable) {
  // Set before the first early return, so the caller gets 0 and not its own old value when the
  // file cannot be opened.
  moreDataAvailable = 0;
  std::vector<RUVLocalVGStoreItem> items;
  std::unique_ptr<Database> db = openDatabase();
  if (!db) return items;
  int64_t total = 0;
  if (auto count = sqlPrepare(*db, "select count(*) from reziza_VGStoreItems"))
    while (count->step() == Statement::Step::Row) total = count->columnInt64(0);
  // Holds the full total for now: if the page query below does not prepare, the caller gets an
  // empty page and this number.
  moreDataAvailable = sqlClampCount(total);
  // SQLite's "limit a, b" takes the offset first: start 20 and max 10 give the 21st to the 30th
  // row. With "select *" the columns are read by position, so indexes 0 to 10 rely on the table's
  // column order, with CurrencyName last, where "add column" puts it.
  auto page = sqlPrepare(*db, "select * from reziza_VGStoreItems order by rowid limit ?, ?");
  if (!page) return items;
  page->bindInt64(1, start);
  page->bindInt64(2, max);
  while (page->step() == Statement::Step::Row) {
    RUVLocalVGStoreItem item;
    item.VGStoreItemID = page->columnText(0);
    item.AppleProductID = page->columnText(1);
    item.Price = static_cast<int32_t>(page->columnInt64(2));
    item.Name = page->columnText(3);
    item.Description = page->columnText(4);
    item.VGStoreItemTypeName = page->columnText(5);
    item.NumberOwned = static_cast<int32_t>(page->columnInt64(6));
    item.thumbImageFilePath = sqlReadPath(page->columnText(7));
    item.fullImageFilePath = sqlReadPath(page->columnText(8));
    item.dataFileDirPath = sqlReadPath(page->columnText(9));
    item.currencyName = page->columnText(10);
    items.push_back(std::move(item));
  }
  page.reset();
  // One statement serves the whole page, bound anew for each item. If it does not prepare, the
  // items are still returned, without attributes.
  auto attributes = db->prepare(std::string_view(
      "select AttributeName, AttributeValue from reziza_VGStoreItemAttribute where "
      "VGStoreItemID = ? order by rowid"));
  if (attributes) {
    for (RUVLocalVGStoreItem& item : items) {
      // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
      // must come before the bind.
      attributes->reset();
      attributes->bindText(1, item.VGStoreItemID);
      while (attributes->step() == Statement::Step::Row) {
        auto attribute = std::make_shared<RUVAllVGStoreItemClassAttributeValues>();
        attribute->attributeType = attributes->columnText(0);
        attribute->attributeValue = attributes->columnText(1);
        item.AttributeValues.push_back(std::move(attribute));
      }
    }
  }
  // With 25 stored, start 10 and 10 items read, 25 - (10 + 10) leaves 5. A start past the end,
  // such as 30, gives -5, which the clamp turns into 0. The sum is made in 64 bits, so a large
  // start cannot overflow it.
  const int64_t after = total - (int64_t(items.size()) + start);
  moreDataAvailable = sqlClampCount(after);
  return items;
}

std::vector<RUVLocalVGStoreItem> SqliteController::getAllPurchasedItems() {
  int32_t more = 0;
  // The stored count serves as the page size, so a single page starting at 0 covers the whole
  // table.
  return getVGPurchasedItems(0, purchasedItemsCount(), more);
}

String SqliteController::previousDateString(int32_t days) {
  // A negative `days` gives a moment in the future.
  const double then = platform::Clock::shared().now() - double(days) * 86400.0;
  // floor rounds down before 1970 as well (-0.5 becomes -1, where a bare cast would give 0). The
  // clamp comes before the cast because converting a double that does not fit the integer type is
  // undefined.
  const std::time_t seconds =
      static_cast<std::time_t>(std::clamp(std::floor(then), -62135596800.0, 253402300799.0));
  std::tm utc{};
  // Broken down as UTC, which is what makes the fixed "+0000" in the format true.
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
  return platform::fromUtf8(text);
}

}  // namespace ombrix
