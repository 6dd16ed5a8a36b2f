// The offer SDK's purchased-items database beside the same statements on one bare SQLite
// connection: reading 1 000 items with 3 attributes each, and saving 1 000 items (the
// existence check and the insert of each). What SqliteController adds: a connection per
// operation, the model objects, the path rewriting.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>
#include "bench/BenchCommandLine.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "VazavuDeruded/Database/SqliteController.h"
#include "platform/foundation/FileSystem.h"

namespace {

namespace fs = std::filesystem;
using ombrix::SqliteController;

constexpr int kItems = 1000;

// Column order matters here: BM_BareReadAll selects * and takes column 0 as the item's id and 0 to
// 10 as the whole row. The two indexes let a lookup by VGStoreItemID go straight to its rows
// instead of scanning the table.
constexpr const char* kSchema =
    "CREATE TABLE reziza_VGStoreItems(VGStoreItemID TEXT, AppleProductID TEXT, Price INTEGER, "
    "Name TEXT, Description TEXT, ItemTypeName TEXT, ItemsOwned INTEGER, ThumbImageName TEXT, "
    "FullImageName TEXT, DataFileName TEXT, CurrencyName TEXT(100));"
    "CREATE INDEX reziza_VGStoreItems_id ON reziza_VGStoreItems(VGStoreItemID);"
    "CREATE TABLE reziza_VGStoreItemAttribute(id INTEGER PRIMARY KEY, VGStoreItemID TEXT, "
    "AttributeName TEXT, AttributeValue TEXT);"
    "CREATE INDEX reziza_VGStoreItemAttribute_id ON reziza_VGStoreItemAttribute(VGStoreItemID);"
    "CREATE TABLE reziza_Challenges(id INTEGER PRIMARY KEY);";

// The static's initialiser runs once, on the first call, and sets OMBRIX_HOME. Each benchmark
// makes its database through this path before it creates a controller, so the variable is in place
// by then. The process id in the folder's name keeps two runs at the same time apart.
fs::path benchHome() {
  static const fs::path home = [] {
    fs::path dir = fs::temp_directory_path() / ("ombrix-bench-sqlite-" + std::to_string(getpid()));
    fs::create_directories(dir / "Documents");
    ::setenv("OMBRIX_HOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

fs::path benchDbPath() {
  return benchHome() / "Documents" / SqliteController::kDatabaseName;
}

// The old file must go first, because the schema's CREATE TABLE statements fail on tables that
// exist; on the first call there is nothing to remove, which is no error. sqlite3_open also
// creates the file, which the later READWRITE opens do not.
void benchFreshDatabase() {
  fs::remove(benchDbPath());
  sqlite3* db = nullptr;
  sqlite3_open(benchDbPath().c_str(), &db);
  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The same i gives the same item: 7 gives id "item-7", price 7 and a thumbnail path ending in
// Documents/t7.png. The path is absolute and under the sandbox home; no such picture is created.
ombrix::RUVLocalVGStoreItem benchItem(int i) {
  ombrix::RUVLocalVGStoreItem item;
  item.VGStoreItemID = platform::fromUtf8("item-" + std::to_string(i));
  item.Name = u"A fine thing";
  item.Description = u"For the store, and for the bench.";
  item.Price = i;
  item.NumberOwned = 1;
  item.thumbImageFilePath =
      platform::stringFromPath(benchHome() / "Documents" / ("t" + std::to_string(i) + ".png"));
  for (const char16_t* name : {u"color", u"size", u"weight"}) {
    auto a = std::make_shared<ombrix::RUVAllVGStoreItemClassAttributeValues>();
    a->attributeType = name;
    a->attributeValue = u"value";
    item.AttributeValues.push_back(a);
  }
  return item;
}

// The library may call a benchmark function several times while it settles on an iteration count;
// starting from an empty database gives each call the same kItems rows. The ids are distinct, so
// no save meets an item already stored.
void benchFill() {
  benchFreshDatabase();
  SqliteController controller;
  for (int i = 0; i < kItems; ++i) controller.saveVirtualGoodData(benchItem(i));
}

// Filling the database and making the controller stay outside the loop and so outside the measured
// time.
void BM_GetAllPurchasedItems(benchmark::State& state) {
  benchFill();
  SqliteController controller;
  for (auto _ : state) {
    auto items = controller.getAllPurchasedItems();
    benchmark::DoNotOptimize(items);
  }
}
BENCHMARK(BM_GetAllPurchasedItems)->Unit(benchmark::kMillisecond);

void BM_BareReadAll(benchmark::State& state) {
  benchFill();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(benchDbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "select count(*) from reziza_VGStoreItems", -1, &count, nullptr);
    sqlite3_step(count);
    // The count becomes the page's limit below, so the one page holds the whole table.
    const int total = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, "select * from reziza_VGStoreItems order by rowid limit ?, ?", -1, &page,
                       nullptr);
    // SQLite reads "limit ?, ?" as offset, then count: here 0 and 1000.
    sqlite3_bind_int(page, 1, 0);
    sqlite3_bind_int(page, 2, total);
    std::vector<std::string> ids;
    while (sqlite3_step(page) == SQLITE_ROW) {
      for (int c = 0; c < 11; ++c) benchmark::DoNotOptimize(sqlite3_column_text(page, c));
      // The id is copied because SQLite's text pointer dies with the next step or the finalize,
      // while the ids are needed after both.
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page, 0)));
    }
    sqlite3_finalize(page);
    sqlite3_stmt* attributes = nullptr;
    sqlite3_prepare_v2(db,
                       "select AttributeName, AttributeValue from reziza_VGStoreItemAttribute "
                       "where VGStoreItemID = ? order by rowid",
                       -1, &attributes, nullptr);
    for (const std::string& id : ids) {
      // A statement that has been stepped takes no new binding until it is reset; the reset before
      // the first use does nothing. Reusing one statement saves 999 preparations per iteration.
      sqlite3_reset(attributes);
      sqlite3_bind_text(attributes, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      while (sqlite3_step(attributes) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(attributes, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(attributes, 1));
      }
    }
    sqlite3_finalize(attributes);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_BareReadAll)->Unit(benchmark::kMillisecond);

// Each iteration needs an empty database: on a filled one every id would already exist and no
// insert would be measured. That preparation runs with the clock paused, while building the items
// is timed, as it is in BM_BareSave1000.
void BM_Save1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    benchFreshDatabase();
    SqliteController controller;
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) controller.saveVirtualGoodData(benchItem(i));
  }
}
BENCHMARK(BM_Save1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareSave1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    benchFreshDatabase();
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      const ombrix::RUVLocalVGStoreItem item = benchItem(i);
      const std::string id = platform::toUtf8(item.VGStoreItemID);
      sqlite3* db = nullptr;
      // One connection is opened and closed for each item, inside the timing.
      sqlite3_open_v2(benchDbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_stmt* exists = nullptr;
      sqlite3_prepare_v2(db, "select count(*) from reziza_VGStoreItems where VGStoreItemID=?", -1,
                         &exists, nullptr);
      sqlite3_bind_text(exists, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(exists);
      // With a fresh database and distinct ids the count is 0 each time, so the insert branch runs
      // for all 1000 items.
      const bool known = sqlite3_column_int(exists, 0) > 0;
      sqlite3_finalize(exists);
      if (!known) {
        // The item's row and its three attribute rows share one transaction. Without it each of
        // the four inserts would commit by itself, with its own journal work.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into reziza_VGStoreItems(VGStoreItemID,AppleProductID,Price,"
                           "Name,Description,ItemTypeName,ItemsOwned,ThumbImageName,"
                           "FullImageName,DataFileName,CurrencyName) Values(?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        // Parameters 2 to 11 get a one-letter text in place of the item's values; SQLite keeps
        // such text even in the INTEGER columns.
        for (int p = 2; p <= 11; ++p) sqlite3_bind_text(insert, p, "x", -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
        for (int a = 0; a < 3; ++a) {
          sqlite3_stmt* attribute = nullptr;
          sqlite3_prepare_v2(db,
                             "insert into reziza_VGStoreItemAttribute(VGStoreItemID,AttributeName,"
                             "AttributeValue) Values(?,?,?)",
                             -1, &attribute, nullptr);
          sqlite3_bind_text(attribute, 1, id.c_str(), -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(attribute, 2, "color", -1, SQLITE_TRANSIENT);
          sqlite3_bind_text(attribute, 3, "value", -1, SQLITE_TRANSIENT);
          sqlite3_step(attribute);
          sqlite3_finalize(attribute);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      }
      sqlite3_close(db);
    }
  }
}
BENCHMARK(BM_BareSave1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

OMBRIX_BENCHMARK_MAIN()
