#pragma once
// The local database of the virtual goods the user bought and downloaded: "RezizaLocalDB.sql"
// in the documents folder, copied from the application's resources on the first run and
// brought to the current schema (version 3: a CurrencyName column, a reziza_Challenges table)
// whenever it is not there yet, the fresh copy included.
//
// Every operation opens the file, works and closes it, so paths follow the documents folder
// wherever it is now. Item ids are bound, never pasted into statements, so any id (a quote,
// any length) is its own; pages are read in insertion order. A save is one transaction: the
// item row and its attributes are stored whole or not at all. Nothing here is fatal: a file
// that cannot be opened or read gives the empty result and a log line.
// Threads: main thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VazavuDeruded/Models/RUVStoreModels.h"
#include "platform/foundation/String.h"

namespace platform::sql {
class Database;
}

namespace ombrix {

class SqliteController {
 public:
  static constexpr const char* kDatabaseName = "RezizaLocalDB.sql";
  static constexpr const char16_t* kVersionKey = u"RUV_SQLITE_DB_VERSION_KEY_NAME";
  static constexpr int32_t kSchemaVersion = 3;

  // The first call makes it and runs copyDatabaseIfNeeded.
  static SqliteController& sharedInstance();
  static void resetSharedInstanceForTesting();
  // Tests open every connection through this SQLite VFS (a fault injector); "" the default.
  static void setVfsForTesting(std::string vfs);

  SqliteController() = default;

  // Missing file: copied from the resources, then upgraded; existing file: upgraded.
  void copyDatabaseIfNeeded();
  // The schema upgrade, unless the stored version is 3 already.
  void updateClinetPerVersion();
  std::filesystem::path getDBPath() const;

  // False when the id is stored already or the item could not be stored (logged).
  bool saveVirtualGoodData(const RUVLocalVGStoreItem& item);
  bool storeItemIDExists(const platform::String& itemID);
  int32_t purchasedItemsCount();
  std::vector<platform::String> getPurchasedItemsIDArray();
  // Up to `max` items from row `start` on (in the order they were stored), attributes filled;
  // `moreDataAvailable`: the stored items after this page (never below 0).
  std::vector<RUVLocalVGStoreItem> getVGPurchasedItems(int32_t start, int32_t max,
                                                       int32_t& moreDataAvailable);
  std::vector<RUVLocalVGStoreItem> getAllPurchasedItems();
  // "YYYY-MM-DD HH:MM:SS +0000" of the moment that many days of 86400 s before now.
  static platform::String previousDateString(int32_t days);

  void updateItem(const platform::String& /*itemID*/, int32_t /*count*/) {}
  void updateVirtualGoodFullImagePath(const platform::String& /*path*/,
                                      const platform::String& /*itemID*/) {}
  void updateVirtualGoodDataFilePath(const platform::String& /*path*/,
                                     const platform::String& /*itemID*/) {}
  void updateVirtualGoodThumbImagePath(const platform::String& /*path*/,
                                       const platform::String& /*itemID*/) {}

 private:
  std::unique_ptr<platform::sql::Database> openDatabase() const;
};

}  // namespace ombrix
