// The page store: first-start unpacking (with a fault loop on its writes), commands 106 and
// 107, the update status, a damaged store and one on a full disk.
#include "tests/support/TestPrelude.h"

#include "BuildPaths.h"
#include "web/OMXWebPageManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/DataCategories.h"
#include "core/PUtils.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/FaultInjectingVfs.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/web/WebCacheTestSupport.h"

namespace webtest {
namespace {

using ombrix::OMXWebPageManager;
using platform::String;
using platform::Value;

class OMXWebPageManagerTest : public WebCacheFixture {
 protected:
  void SetUp() override {
    WebCacheFixture::SetUp();
    // A shipped store with one small and one large page (several writes to unpack).
    const auto source = home_.path() / "source.db";
    {
      auto db = ombrix::OMXWebPageDatabase::createWithFile(platform::stringFromPath(source));
      ASSERT_TRUE(db);
      db->savePage(u"static_home", u"<p>home</p>", 0, 3);
      db->savePage(u"static_big", String(100000, u'x'), 0, 3);
      db->setVersion(3);
    }
    const auto bytes = platform::readFileContents(source);
    const auto zipped = ombrix::newGZipDeflate(*bytes);
    writeText(resources_ / platform::toUtf8(OMXWebPageManager::shippedFileName()),
              platform::bytesOf(*zipped));
  }
  void TearDown() override {
    ombrix::PUtils::setWriteFaultForTesting(0);
    platform::setDiskFullHandler(nullptr);
    platform::Clock::setShared(nullptr);
  }

  std::unique_ptr<OMXWebPageManager> makeManager(const std::string& vfs = {}) {
    OMXWebPageManager::Options options;
    options.vfs = vfs;
    options.resourceDirectory = platform::stringFromPath(resources_);
    options.cache = [this] { return cache_; };
    options.webDBUpdated = [this] { ++webDBUpdated_; };
    options.alert = [this](const String& text) { alerts_.push_back(text); };
    return std::make_unique<OMXWebPageManager>(client_, options);
  }
  std::filesystem::path dbPath() const {
    return platform::pathFromString(
        ombrix::OMXDatabase::pathForFile(OMXWebPageManager::databaseFileName()));
  }
  std::filesystem::path tmpPath() const { return dbPath().string() + ".tmp"; }

  // A 106 reply, saved a share of its pages each turn of the main loop until the store is
  // ready again.
  void saveUpdate(OMXWebPageManager& manager, const Value& reply) {
    manager.updatePagesFromResponse(reply);
    ASSERT_TRUE(pumpUntil([&] { return manager.updateStatus() == 2; }));
  }
  std::filesystem::path shippedPath() const {
    return resources_ / platform::toUtf8(OMXWebPageManager::shippedFileName());
  }

  int webDBUpdated_ = 0;
  std::vector<String> alerts_;
};

// Bytes that are no SQLite file, the same on every run.
std::string randomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  return bytes;
}

TEST_F(OMXWebPageManagerTest, FirstStartUnpacksTheShippedStoreOnce) {
  writeText(tmpPath(), "left by a crash");
  {
    auto manager = makeManager();
    ASSERT_TRUE(manager->pageDb());
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"<p>home</p>"));
    EXPECT_EQ(manager->pageDb()->version(), 3);
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    manager->pageDb()->savePage(u"static_home", u"changed", 0, 4);
  }
  auto manager = makeManager();  // not unpacked again
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"changed"));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"missing"), std::nullopt);
}

TEST_F(OMXWebPageManagerTest, ALogLeftBesideAMissingStoreIsNotPlayedIntoTheUnpackedOne) {
  const std::filesystem::path log = dbPath().string() + "-wal";
  const std::filesystem::path keptLog = home_.path() / "kept-wal";
  {
    auto manager = makeManager();
    ASSERT_TRUE(manager->pageDb());
    manager->pageDb()->savePage(u"static_home", u"from the old log", 0, 9);
    // The log as it stands before the store closes (closing plays it into the file).
    ASSERT_TRUE(std::filesystem::copy_file(log, keptLog));
  }
  std::filesystem::remove(dbPath());
  std::filesystem::copy_file(keptLog, log, std::filesystem::copy_options::overwrite_existing);
  auto manager = makeManager();
  ASSERT_TRUE(manager->pageDb());
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"<p>home</p>"));
  EXPECT_EQ(manager->pageDb()->version(), 3);
}

TEST_F(OMXWebPageManagerTest, AFailedWriteLeavesNoTemporaryFileAndAWholeStore) {
  for (int fault = 1;; ++fault) {
    SCOPED_TRACE(fault);
    std::filesystem::remove(dbPath());
    ombrix::PUtils::setWriteFaultForTesting(fault);
    auto manager = makeManager();
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    ASSERT_TRUE(manager->pageDb());
    const auto home = manager->pageDb()->newPageContent(u"static_home");
    if (home) {  // no fault fired: the whole store is there
      EXPECT_EQ(manager->pageDb()->newPageContent(u"static_big"), String(100000, u'x'));
      EXPECT_GT(fault, 2);
      break;
    }
    EXPECT_EQ(manager->pageDb()->version(), 0);  // an empty store, not a torn one
  }
}

TEST_F(OMXWebPageManagerTest, TruncatedOrMissingArchiveGivesAnEmptyStore) {
  testsupport::ConsoleCapture console;
  const auto shipped = resources_ / platform::toUtf8(OMXWebPageManager::shippedFileName());
  auto bytes = *platform::readFileContents(shipped);
  bytes.resize(bytes.size() / 2);
  writeText(shipped, platform::bytesOf(bytes));
  {
    auto manager = makeManager();
    EXPECT_TRUE(console.contains("Failed to decompress bundled database!!!"));
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    EXPECT_EQ(manager->pageDb()->countForTable(u"page"), 0);
  }
  std::filesystem::remove(dbPath());
  std::filesystem::remove(shipped);
  auto manager = makeManager();
  EXPECT_TRUE(console.contains("no bundled db: "));
  EXPECT_EQ(manager->pageDb()->countForTable(u"page"), 0);
}

// A shipped file that is not compressed is read as it is: the store's own bytes make the
// store, and bytes that are no database (a few, or many) an empty store, with the person told.
TEST_F(OMXWebPageManagerTest, AnUncompressedShippedFileIsTheStoreItHolds) {
  std::string store;
  {
    auto manager = makeManager();
    store = std::string(platform::bytesOf(*platform::readFileContents(dbPath())));
  }
  const struct {
    const char* what;
    std::string shipped;
    bool sound;
  } cases[] = {
      {"the store itself", store, true},
      {"a few bytes", "SQLite", false},
      {"the store's header on other bytes", store.substr(0, 15) + randomBytes(4096), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dbPath());
    std::filesystem::remove(dbPath().string() + "-wal");
    writeText(shippedPath(), c.shipped);
    alerts_.clear();
    auto manager = makeManager();
    ASSERT_TRUE(manager->pageDb());
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"),
              c.sound ? std::optional<String>(u"<p>home</p>") : std::nullopt);
    EXPECT_EQ(manager->pageDb()->version(), c.sound ? 3 : 0);
    EXPECT_EQ(alerts_.size(), c.sound ? 0u : 1u);
  }
}

TEST_F(OMXWebPageManagerTest, UpdateStatusTransitions) {
  auto manager = makeManager();
  auto version = [](int v) { return Value::array({Value(107), Value(v)}); };
  struct Step {
    const char* what;
    std::function<void()> act;
    int status;
    size_t sent;  // packets sent so far
  } steps[] = {
      {"made", [] {}, 0, 0},
      {"lost while idle", [&] { client_.loseConnection(); }, 0, 0},
      {"resumed", [&] { client_.resumeConnection(); }, 1, 1},
      {"107 while waiting", [&] { manager->checkUpdateRequest(version(9)); }, 1, 1},
      {"lost while waiting", [&] { client_.loseConnection(); }, 0, 1},
      {"resumed again", [&] { client_.resumeConnection(); }, 1, 2},
      {"106 same version",
       [&] {
         manager->updatePagesFromResponse(
             Value::array({Value(106), Value(3), Value(platform::kNull)}));
       },
       2, 2},
      {"resumed when ready", [&] { client_.resumeConnection(); }, 2, 2},
      {"107 same version", [&] { manager->checkUpdateRequest(version(3)); }, 2, 2},
      {"107 without a version", [&] { manager->checkUpdateRequest(Value::array({Value(107)})); }, 2,
       2},
      {"107 with a text version",
       [&] {
         manager->checkUpdateRequest(Value::array({Value(107), Value(u"4")}));
       },
       2, 2},
      {"107 new version", [&] { manager->checkUpdateRequest(version(4)); }, 1, 3},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(manager->updateStatus(), step.status) << step.what;
    EXPECT_EQ(client_.sent().size(), step.sent) << step.what;
  }
  EXPECT_EQ(client_.sent()[0],
            Value::array({Value(106), Value(platform::bundleIdentifier()), Value(139), Value(3)}));
  EXPECT_EQ(webDBUpdated_, 1);
}

TEST_F(OMXWebPageManagerTest, UpdateReplySavesPagesAndCachesResources) {
  testsupport::ConsoleCapture console;
  auto manager = makeManager();
  manager->sendUpdateRequest();
  saveUpdate(*manager,
             Value::array(
                 {Value(106), Value(5),
                  Value::array({Value(u"static_home"), Value(0), Value(5),
                                Value(platform::dataFromBytes("new home")), Value(u"css/site.css"),
                                Value(1), Value(5), Value(platform::dataFromBytes("a{}")),
                                Value(u"static_bad"), Value(0), Value(5),
                                Value(platform::Data{0xff, 0xfe, 'x'}), Value(u"static_empty"),
                                Value(0), Value(5), Value(platform::kNull)})}));
  EXPECT_EQ(manager->updateStatus(), 2);
  EXPECT_EQ(manager->pageDb()->version(), 5);
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"new home"));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_empty"), String());
  EXPECT_TRUE(console.contains("is not UTF-8"));
  EXPECT_EQ(cachedText("http://web.example.invalid/css/site.css"), "a{}");
  EXPECT_EQ(cachedText("http://web.example.invalid/static_home"), "<missing>");

  // A reply that breaks half-way leaves the store as it was, old version and all (the pages
  // before the break, saved in the same transaction, are rolled back with it), and is ready.
  manager->sendUpdateRequest();
  saveUpdate(*manager,
             Value::array({Value(106), Value(6),
                           Value::array({Value(u"static_home"), Value(0), Value(6),
                                         Value(platform::dataFromBytes("a")), Value(7), Value(u"x"),
                                         Value(6), Value(platform::kNull)})}));
  EXPECT_TRUE(console.contains("failed to update pages from server"));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"new home"));
  EXPECT_EQ(manager->pageDb()->version(), 5);
  EXPECT_EQ(manager->updateStatus(), 2);
  for (const Value& bad :
       {Value(), Value::array({Value(106)}), Value::array({Value(106), Value(u"v")}),
        Value::array({Value(106), Value(7), Value(u"pages")})}) {
    manager->updatePagesFromResponse(bad);
    EXPECT_EQ(manager->pageDb()->version(), 5);
  }
}

TEST_F(OMXWebPageManagerTest, APageOverTheCapIsLeftOutAndTheRestOfTheUpdateLands) {
  testsupport::ConsoleCapture console;
  auto manager = makeManager();
  manager->sendUpdateRequest();
  manager->updatePagesFromResponse(Value::array(
      {Value(106), Value(8),
       Value::array({Value(u"static_huge"), Value(0), Value(8),
                     Value(platform::Data(9 * 1024 * 1024, 'h')), Value(u"static_home"), Value(0),
                     Value(8), Value(platform::dataFromBytes("after the huge one"))})}));
  // Saved in turns of the main loop: until then the store is as it was, and not ready.
  EXPECT_EQ(manager->updateStatus(), 1);
  EXPECT_EQ(manager->pageDb()->version(), 3);
  ASSERT_TRUE(pumpUntil([&] { return manager->updateStatus() == 2; }));
  EXPECT_TRUE(console.contains("static_huge of 9437184 bytes is over the page store's cap"));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_huge"), std::nullopt);
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"after the huge one"));
  EXPECT_EQ(manager->pageDb()->version(), 8);
  EXPECT_EQ(manager->updateStatus(), 2);
}

// Replies that come while one is saved: only the latest waits, its bytes held on the page
// store's allowance, and the versions between are never saved. A reply the allowance has no
// room for is dropped and logged, and the store stays as it was.
TEST_F(OMXWebPageManagerTest, WhileOneReplyIsSavedOnlyTheLatestWaits) {
  testsupport::ConsoleCapture console;
  platform::SourceAllowance& allowance = *OMXWebPageManager::pageStoreSource();
  const uint64_t heldBefore = allowance.memoryHeld();
  constexpr size_t kBig = 3 * 1024 * 1024;
  auto reply = [](int version, const std::string& home) {
    return Value::array(
        {Value(106), Value(version),
         Value::array({Value(u"static_big"), Value(0), Value(version),
                       Value(platform::Data(kBig, 'b')), Value(u"static_home"), Value(0),
                       Value(version), Value(platform::dataFromBytes(home))})});
  };
  {
    auto manager = makeManager();
    manager->sendUpdateRequest();
    for (int version = 8; version < 48; ++version)
      manager->updatePagesFromResponse(reply(version, std::to_string(version)));
    // The one saved and the latest: two replies' pages, not forty.
    EXPECT_GE(allowance.memoryHeld() - heldBefore, 2 * kBig);
    EXPECT_LT(allowance.memoryHeld() - heldBefore, 3 * kBig);
    // The committed home page, at every turn until both updates are done.
    std::vector<String> homes;
    ASSERT_TRUE(pumpUntil([&] {
      const String now = manager->pageDb()->newPageContent(u"static_home").value_or(u"?");
      if (homes.empty() || homes.back() != now) homes.push_back(now);
      return webDBUpdated_ == 2;
    }));
    // In that order, the versions between never shown (a slow machine's turn may see 8 and 47
    // committed both before it looks again).
    const std::vector<String> saved = {u"<p>home</p>", u"8", u"47"};
    size_t at = 0;
    for (const String& home : homes) {
      while (at < saved.size() && saved[at] != home) ++at;
      EXPECT_LT(at, saved.size()) << platform::toUtf8(home);
    }
    EXPECT_EQ(homes.back(), u"47");
    EXPECT_EQ(manager->pageDb()->version(), 47);
    EXPECT_EQ(manager->updateStatus(), 2);
    EXPECT_EQ(allowance.memoryHeld(), heldBefore);

    // No room left on the allowance: the reply is dropped, the store keeps its version.
    ASSERT_TRUE(allowance.reserveMemory(allowance.limits().memoryBytes - heldBefore - kBig));
    manager->sendUpdateRequest();
    manager->updatePagesFromResponse(reply(50, "fifty"));
    EXPECT_EQ(manager->updateStatus(), 2);
    EXPECT_TRUE(console.contains("pagestore: update 50 refused (memory)"));
    EXPECT_EQ(manager->pageDb()->version(), 47);
    allowance.releaseMemory(allowance.limits().memoryBytes - heldBefore - kBig);
    // A manager that goes with a reply half saved gives back what it held.
    manager->updatePagesFromResponse(reply(51, "fifty-one"));
  }
  EXPECT_EQ(allowance.memoryHeld(), heldBefore);
}

// A clock whose monotonic time moves on by `tick` at every read: a turn of the main loop takes
// as long as the reads of the clock made in it say.
class TickingClock final : public platform::Clock {
 public:
  explicit TickingClock(double tick) : tick_(tick) {}
  double now() const override { return 1'700'000'000.0 + monotonic(); }
  double monotonic() const override { return elapsed_.fetch_add(tick_) + tick_; }
  void sleepFor(double seconds) override { elapsed_.fetch_add(seconds); }
  bool isManual() const override { return true; }

 private:
  const double tick_;
  mutable std::atomic<double> elapsed_{0};
};

// However small the pages, each turn of the main loop saves a bounded share of an update: as
// many pages as the bound allows while the clock hardly moves, as many as its time allows when
// each page takes long. All the pages are there at the end.
TEST_F(OMXWebPageManagerTest, EachTurnOfAnUpdateOfTinyPagesStaysWithinItsBounds) {
  const struct {
    int pages;
    double tick;  // the clock's move at every read
  } cases[] = {{500'000, 1e-6}, {20'000, 1e-4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    std::filesystem::remove(dbPath());
    auto clock = std::make_shared<TickingClock>(c.tick);
    platform::Clock::setShared(clock);
    auto manager = makeManager();
    const int32_t version = 100 + c.pages;
    {
      platform::Array records;
      records.reserve(static_cast<size_t>(c.pages) * 4);
      for (int i = 0; i < c.pages; ++i) {
        records.push_back(Value(platform::format("static_tiny%d", i)));
        records.push_back(Value(0));
        records.push_back(Value(version));
        records.push_back(Value(platform::Data{'t'}));
      }
      manager->sendUpdateRequest();
      manager->updatePagesFromResponse(
          Value::array({Value(106), Value(version), Value(std::move(records))}));
    }
    // Pages saved so far, committed or not (the writing connection sees its own).
    auto saved = [&] {
      const auto rows = manager->pageDb()->newQueryResult(u"SELECT max(rowid) FROM page", {});
      return rows ? (*rows)[0][0].longLongValue() : -1;
    };
    int64_t before = saved();
    int turns = 0;
    double longest = 0;
    int64_t most = 0;
    while (manager->updateStatus() != 2) {
      const double start = clock->monotonic();
      platform::RunLoop::main().runFor(0);
      longest = std::max(longest, clock->monotonic() - start);
      const int64_t now = saved();
      most = std::max(most, now - before);
      before = now;
      ASSERT_LT(++turns, 2 * c.pages) << "the update never ends";
    }
    platform::Clock::setShared(nullptr);
    EXPECT_LE(most, static_cast<int64_t>(OMXWebPageManager::kUpdateTurnPages));
    // A turn stops at its time, give or take one page's statement.
    EXPECT_LE(longest, OMXWebPageManager::kUpdateTurnSeconds + 100 * c.tick);
    EXPECT_EQ(manager->pageDb()->version(), version);
    EXPECT_EQ(manager->pageDb()->countForTable(u"page"), c.pages + 2);
    EXPECT_EQ(manager->pageDb()->newPageContent(platform::format("static_tiny%d", c.pages - 1)),
              String(u"t"));
  }
}

// The default VFS registered under another name, its files opened by a test's own `open`:
// what each test VFS below starts from.
class RenamedDefaultVfs {
 public:
  RenamedDefaultVfs(const RenamedDefaultVfs&) = delete;
  RenamedDefaultVfs& operator=(const RenamedDefaultVfs&) = delete;

  std::string name() const { return vfs_.zName; }

 protected:
  using Open = int (*)(sqlite3_vfs*, const char*, sqlite3_file*, int, int*);
  RenamedDefaultVfs(const char* name, Open open) : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
    vfs_.zName = name;
    vfs_.pNext = nullptr;
    vfs_.pAppData = this;
    vfs_.xOpen = open;
    sqlite3_vfs_register(&vfs_, 0);
  }
  ~RenamedDefaultVfs() { sqlite3_vfs_unregister(&vfs_); }

  // The test VFS a call of the engine's is made on.
  template <typename Vfs>
  static Vfs& of(sqlite3_vfs* vfs) {
    return static_cast<Vfs&>(*static_cast<RenamedDefaultVfs*>(vfs->pAppData));
  }

  sqlite3_vfs* const base_;

 private:
  sqlite3_vfs vfs_;
};

// Files that count the writes made on the main thread and elsewhere. Each file is the default
// VFS's own, with its methods but the write: one copy of each table of methods the default VFS
// gives (its files of different kinds have different ones).
class WritingThreadsVfs final : public RenamedDefaultVfs {
 public:
  WritingThreadsVfs() : RenamedDefaultVfs("pagestore-writing-threads", &open) {}

  void startCounting() {
    mainThreadWrites_ = 0;
    otherWrites_ = 0;
    counting_ = true;
  }
  void stopCounting() { counting_ = false; }
  int mainThreadWrites() const { return mainThreadWrites_; }
  int otherWrites() const { return otherWrites_; }

 private:
  // A file's table: the counted copy first, so that the file's methods lead back to it.
  struct Methods {
    sqlite3_io_methods counted;
    const sqlite3_io_methods* original;
    WritingThreadsVfs* owner;
  };

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
    WritingThreadsVfs& owner = of<WritingThreadsVfs>(vfs);
    const int rc = owner.base_->xOpen(owner.base_, name, file, flags, out);
    if (rc == SQLITE_OK && file->pMethods) file->pMethods = &owner.countedFor(file->pMethods);
    return rc;
  }
  const sqlite3_io_methods& countedFor(const sqlite3_io_methods* original) {
    platform::MutexLock lock(mutex_);
    for (const Methods& methods : tables_)
      if (methods.original == original) return methods.counted;
    Methods& made = tables_.emplace_back(Methods{*original, original, this});
    made.counted.xWrite = &write;
    return made.counted;
  }
  static int write(sqlite3_file* file, const void* bytes, int amount, sqlite3_int64 offset) {
    const auto* methods = reinterpret_cast<const Methods*>(file->pMethods);
    WritingThreadsVfs* owner = methods->owner;
    if (owner->counting_)
      ++(platform::RunLoop::isMainThread() ? owner->mainThreadWrites_ : owner->otherWrites_);
    return methods->original->xWrite(file, bytes, amount, offset);
  }

  platform::Mutex mutex_;
  std::deque<Methods> tables_ GUARDED_BY(mutex_);  // a deque: the files point into it
  std::atomic<bool> counting_{false};
  std::atomic<int> mainThreadWrites_{0};
  std::atomic<int> otherWrites_{0};
};

// A large page is converted and written by the worker thread, its turn of the main loop ending
// before it: however long its statement takes, no turn holds it. A row of 6 MiB is more than
// the connection keeps in memory, so its statement itself writes to the store's files; from
// the update's first turn to its end (the version and the commit on the worker too) the main
// thread writes nothing there.
TEST_F(OMXWebPageManagerTest, ALargePageIsSavedOffTheMainThread) {
  WritingThreadsVfs vfs;
  auto manager = makeManager(vfs.name());
  manager->sendUpdateRequest();
  const std::string large(6 * 1024 * 1024, 'L');
  vfs.startCounting();
  manager->updatePagesFromResponse(Value::array(
      {Value(106), Value(9),
       Value::array({Value(u"static_small"), Value(0), Value(9),
                     Value(platform::dataFromBytes("small")), Value(u"static_home"), Value(0),
                     Value(9), Value(platform::dataFromBytes("home")), Value(u"static_large"),
                     Value(1), Value(9), Value(platform::dataFromBytes(large))})}));
  ASSERT_TRUE(pumpUntil([&] { return manager->updateStatus() == 2; }));
  vfs.stopCounting();
  EXPECT_EQ(vfs.mainThreadWrites(), 0);
  EXPECT_GT(vfs.otherWrites(), 0);
  EXPECT_EQ(manager->pageDb()->version(), 9);
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_large"), platform::fromUtf8(large));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"home"));
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_small"), String(u"small"));
  EXPECT_EQ(cachedText("http://web.example.invalid/static_large"), large);  // by the worker too
}

// Files that note whether they were opened as a rollback journal or as a log. Without shared
// memory (its files' methods of the first version, as on a file system that has none) a file
// can have a log only for a connection holding it alone.
class JournalNotingVfs final : public RenamedDefaultVfs {
 public:
  explicit JournalNotingVfs(bool sharedMemory)
      : RenamedDefaultVfs("pagestore-journal-noting", &open), sharedMemory_(sharedMemory) {}

  bool journalOpened() const { return journal_; }
  bool logOpened() const { return log_; }

 private:
  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out) {
    JournalNotingVfs& owner = of<JournalNotingVfs>(vfs);
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) owner.journal_ = true;
    if (flags & SQLITE_OPEN_WAL) owner.log_ = true;
    const int rc = owner.base_->xOpen(owner.base_, name, file, flags, out);
    if (rc == SQLITE_OK && file->pMethods && !owner.sharedMemory_)
      file->pMethods = &owner.withoutSharedMemory(file->pMethods);
    return rc;
  }
  // One copy of each table of methods the default VFS gives, made on the test's thread.
  const sqlite3_io_methods& withoutSharedMemory(const sqlite3_io_methods* original) {
    for (const auto& [from, copy] : tables_)
      if (from == original) return copy;
    sqlite3_io_methods& copy = tables_.emplace_back(original, *original).second;
    copy.iVersion = 1;
    copy.xShmMap = nullptr;
    copy.xShmLock = nullptr;
    copy.xShmBarrier = nullptr;
    copy.xShmUnmap = nullptr;
    copy.xFetch = nullptr;
    copy.xUnfetch = nullptr;
    return copy;
  }

  bool sharedMemory_;
  std::deque<std::pair<const sqlite3_io_methods*, sqlite3_io_methods>> tables_;
  bool journal_ = false;
  bool log_ = false;
};

// A new store goes to the log without a journal made for its first page; one that cannot have
// the log keeps its journal for every write after.
TEST_F(OMXWebPageManagerTest, ANewStoreHasItsLogOrElseItsJournal) {
  for (const bool sharedMemory : {true, false}) {
    SCOPED_TRACE(sharedMemory ? "with shared memory" : "without");
    const auto path = home_.path() / (sharedMemory ? "logged.db" : "journalled.db");
    JournalNotingVfs vfs(sharedMemory);
    {
      auto db =
          ombrix::OMXWebPageDatabase::createWithFile(platform::stringFromPath(path), vfs.name());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->savePage(u"static_home", u"<p>home</p>", 0, 1));
      EXPECT_EQ(db->newPageContent(u"static_home"), String(u"<p>home</p>"));
    }
    EXPECT_EQ(vfs.logOpened(), sharedMemory);
    EXPECT_EQ(vfs.journalOpened(), !sharedMemory);
  }
}

// A store in the home that does not open or does not read whole is set aside and the shipped
// one unpacked again; when the shipped one is damaged too, the store starts empty, the person
// is told, and the server's update fills it. Either way the next start finds a sound store.
TEST_F(OMXWebPageManagerTest, ADamagedStoreIsSetAsideAndReplaced) {
  const std::string shippedBytes(platform::bytesOf(*platform::readFileContents(shippedPath())));
  // A sound store of the shipped pages, to damage.
  makeManager();
  const std::string soundStore =
      std::string(platform::bytesOf(*platform::readFileContents(dbPath())));
  const std::string halfStore = soundStore.substr(0, soundStore.size() / 2);
  const std::string halfShipped = shippedBytes.substr(0, shippedBytes.size() / 2);
  struct Case {
    const char* what;
    std::string store;    // in the home
    std::string shipped;  // with the application
    bool shippedSound;
  } cases[] = {
      {"random store", randomBytes(8192), shippedBytes, true},
      {"store cut in half", halfStore, shippedBytes, true},
      {"random store, shipped cut in half", randomBytes(8192), halfShipped, false},
      {"store cut in half, shipped random", halfStore, randomBytes(8192), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ConsoleCapture console;
    writeText(dbPath(), c.store);
    writeText(dbPath().string() + "-journal", "a journal left with the damaged store");
    writeText(dbPath().string() + ".damaged-wal", "the log of the copy set aside before");
    writeText(shippedPath(), c.shipped);
    alerts_.clear();
    {
      auto manager = makeManager();
      ASSERT_TRUE(manager->pageDb());
      EXPECT_TRUE(console.contains("is damaged; set aside as "));
      EXPECT_EQ(platform::readFileContents(dbPath().string() + ".damaged"),
                platform::dataFromBytes(c.store));
      EXPECT_FALSE(std::filesystem::exists(dbPath().string() + "-journal"));
      // One copy is kept, with none of the journals of the one before.
      EXPECT_FALSE(std::filesystem::exists(dbPath().string() + ".damaged-wal"));
      EXPECT_FALSE(std::filesystem::exists(tmpPath()));
      if (c.shippedSound) {
        EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"<p>home</p>"));
        EXPECT_EQ(manager->pageDb()->version(), 3);
        EXPECT_TRUE(alerts_.empty());
      } else {
        EXPECT_EQ(manager->pageDb()->countForTable(u"page"), 0);
        EXPECT_EQ(manager->pageDb()->version(), 0);
        EXPECT_EQ(alerts_.size(), 1u);
        manager->sendUpdateRequest();
        EXPECT_EQ(client_.sent().back()[3], Value(0));
        saveUpdate(
            *manager,
            Value::array({Value(106), Value(4),
                          Value::array({Value(u"static_home"), Value(0), Value(4),
                                        Value(platform::dataFromBytes("from the server"))})}));
        EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"from the server"));
        EXPECT_EQ(manager->pageDb()->version(), 4);
      }
    }
    console.clear();
    auto again = makeManager();
    EXPECT_FALSE(console.contains("damaged"));
    EXPECT_EQ(again->pageDb()->version(), c.shippedSound ? 3 : 4);
    EXPECT_EQ(alerts_.size(), c.shippedSound ? 0u : 1u);
  }
}

// A store that cannot be opened for want of room holds the server's updates: it stays as it
// is, byte for byte, and is read; the person hears of the full disk, not of damage; the next
// run with room goes on from it, and leaves no log behind.
TEST_F(OMXWebPageManagerTest, AStoreOnAFullDiskIsKeptAsItIs) {
  platform::sql::FaultInjectingVfs vfs("pagestore-fault");
  ASSERT_TRUE(vfs.isRegistered());
  auto reply = [](int version, const std::string& home) {
    return Value::array({Value(106), Value(version),
                         Value::array({Value(u"static_home"), Value(0), Value(version),
                                       Value(platform::dataFromBytes(home))})});
  };
  {
    auto manager = makeManager(vfs.name());
    saveUpdate(*manager, reply(4, "from the server"));
  }
  const auto stored = platform::readFileContents(dbPath());
  ASSERT_TRUE(stored);
  int told = 0;
  platform::setDiskFullHandler([&told] { ++told; });
  vfs.setDiskFull(true);
  {
    testsupport::ConsoleCapture console;
    auto manager = makeManager(vfs.name());
    ASSERT_TRUE(manager->pageDb());
    EXPECT_TRUE(manager->pageDb()->isReadOnly());
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"from the server"));
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_big"), String(100000, u'x'));
    EXPECT_EQ(manager->pageDb()->version(), 4);
    // A newer update cannot be kept: the store is ready with what it has.
    manager->sendUpdateRequest();
    EXPECT_EQ(client_.sent().back()[3], Value(4));
    saveUpdate(*manager, reply(5, "not kept"));
    EXPECT_EQ(manager->pageDb()->version(), 4);
    EXPECT_FALSE(console.contains("damaged")) << testing::PrintToString(console.lines());
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(told, 1);
  }
  vfs.setDiskFull(false);
  EXPECT_EQ(platform::readFileContents(dbPath()), stored);
  EXPECT_FALSE(std::filesystem::exists(dbPath().string() + ".damaged"));
  {
    auto manager = makeManager(vfs.name());
    ASSERT_TRUE(manager->pageDb());
    EXPECT_FALSE(manager->pageDb()->isReadOnly());
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"from the server"));
    saveUpdate(*manager, reply(5, "kept now"));
    EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"kept now"));
  }
  for (const char* log : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(std::filesystem::exists(dbPath().string() + log)) << log;
}

// The shipped store that cannot be unpacked for want of room is no damage: the person hears
// of the full disk only, no empty store takes its place, and the next run with room unpacks
// it.
TEST_F(OMXWebPageManagerTest, AShippedStoreThatFindsNoRoomIsNotToldAsDamaged) {
  int told = 0;
  platform::setDiskFullHandler([&told] { ++told; });
  ombrix::PUtils::setWriteFaultForTesting(1, ENOSPC);
  {
    auto manager = makeManager();
    EXPECT_FALSE(manager->pageDb());
    manager->sendUpdateRequest();  // pages come from the server meanwhile
    EXPECT_EQ(client_.sent().back()[3], Value(0));
    EXPECT_FALSE(std::filesystem::exists(tmpPath()));
    EXPECT_FALSE(std::filesystem::exists(dbPath()));
    EXPECT_TRUE(alerts_.empty());
    EXPECT_EQ(told, 1);
  }
  ombrix::PUtils::setWriteFaultForTesting(0);
  auto manager = makeManager();
  EXPECT_EQ(manager->pageDb()->newPageContent(u"static_home"), String(u"<p>home</p>"));
  EXPECT_TRUE(alerts_.empty());
}

TEST(ShippedPageStoreTest, TheApplicationsArchiveUnpacksIntoAReadyStore) {
  testsupport::SandboxHome home;
  RecordingClient client;
  OMXWebPageManager::Options options;
  options.resourceDirectory = platform::fromUtf8(OMBRIX_RESOURCE_DIR);
  OMXWebPageManager manager(client, options);
  ASSERT_TRUE(manager.pageDb());
  EXPECT_GT(manager.pageDb()->version(), 0);
  const auto home_page = manager.pageDb()->newPageContent(u"static_home");
  ASSERT_TRUE(home_page);
  EXPECT_NE(home_page->find(u"<html>"), String::npos);
}

}  // namespace
}  // namespace webtest
