// Runs arbitrary text as outside SQL on a guarded connection, as a source's SQL helper runs it
// (OutsideSqlService::runOn, its answer through the messages the client reads), and hunts for
// costs that the guard, the helper's first and cheap refusal, misses: whatever the statements
// do, they end within their budget (here a quarter of what one source may spend in one go),
// give or take what the checkers' own slowness adds, and the engine holds no more than their
// memory budget meanwhile. A run past either is a finding (the helper's process would be ended
// at its time or memory; the guard is to refuse first, with its clear messages).
//
// The engine's allocator is the client's metered one (installed before main), not the plain
// one the other SQLite targets use: the meter is what is under test. Values are capped smaller
// than the client's so that an input runs quickly; a cost that grows faster than its
// arguments still shows.
//
// The inputs run one after another on one guarded connection, as a page's statements run on
// its store's: opening and guarding a connection (its function table above all) took most of
// a short input's time. An input that changed the database (its rows, its schema or the
// temporary one's) has it made again, so that every input starts from the same one.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "fuzz/FuzzSetup.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlService.h"
#include "platform/sql/OutsideSqlWire.h"

namespace {

platform::sql::OutsideSqlLimits fuzzLimits() {
  platform::sql::OutsideSqlLimits limits;
  // A quarter of the main thread's fifth of a second: the budget is looked at and spent
  // alike, and the inputs that run to it (the seeds of costs found, their mutants) no longer
  // take most of the run.
  limits.seconds = 0.05;
  limits.maxLength = 128 * 1024;
  limits.maxStatementMemory = 16 * 1024 * 1024;
  limits.maxResultBytes = 1024 * 1024;
  return limits;
}

// How far past its budget a run may end before it is a finding: the budget is looked at
// between pieces of work, and the sanitizers slow the client's side several times.
constexpr double kSlackSeconds = 1.0;
constexpr int64_t kSlackBytes = 8 * 1024 * 1024;

// The guarded connection the inputs run on, and what tells whether one changed it.
class Store {
 public:
  explicit Store(const platform::sql::OutsideSqlLimits& limits) : limits_(limits) { make(); }
  ~Store() { forget(); }
  platform::sql::Database* db() const { return db_.get(); }

  // Makes the database again when the input changed it (here, so that what the input made
  // is freed in its own run: libFuzzer runs an input again, looking for a leak, when it
  // allocated more blocks than it freed).
  void restore() {
    if (db_ && !changed()) return;
    forget();
    make();
  }

 private:
  void make() {
    db_ = platform::sql::Database::openInMemory();
    if (!db_) return;
    // The owner's table, with a few values made as outside SQL would find them.
    db_->execute(
        "create table own (k integer primary key, v, b); insert into own (v, b) values "
        "('text', x'00ff'), (12345, null), (1.5, zeroblob(64)), (hex(randomblob(2000)), 'x')");
    db_->guardOutsideSql(limits_, {"own"});
    // Read past the Database (no budget runs between inputs), kept prepared.
    for (int i = 0; i < 2; ++i) {
      if (sqlite3_prepare_v2(db_->handle(),
                             i == 0 ? "pragma main.schema_version" : "pragma temp.schema_version",
                             -1, &versions_[i], nullptr) != SQLITE_OK) {
        forget();
        return;
      }
    }
    changes_ = sqlite3_total_changes64(db_->handle());
    schema_ = readVersions();
  }
  void forget() {
    for (sqlite3_stmt*& versions : versions_) {
      sqlite3_finalize(versions);
      versions = nullptr;
    }
    db_.reset();
  }
  std::pair<int64_t, int64_t> readVersions() {
    int64_t read[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
      if (sqlite3_step(versions_[i]) == SQLITE_ROW) read[i] = sqlite3_column_int64(versions_[i], 0);
      sqlite3_reset(versions_[i]);
    }
    return {read[0], read[1]};
  }
  // Rows written count in the connection's changes; a table or index made (or made and
  // dropped) moves its schema's version.
  bool changed() {
    return sqlite3_total_changes64(db_->handle()) != changes_ || readVersions() != schema_ ||
           schema_.first < 0;
  }

  platform::sql::OutsideSqlLimits limits_;
  std::unique_ptr<platform::sql::Database> db_;
  sqlite3_stmt* versions_[2] = {};
  int64_t changes_ = 0;
  std::pair<int64_t, int64_t> schema_{-1, -1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsetup::quietConsoleOnce();
  // Before the first database is opened, as the client's main does.
  if (!platform::sql::AllocationMeter::install()) std::abort();
  // An empty text runs nothing. (libFuzzer's first call, whose coverage it does not count, is
  // one: the connection is made in the first input it counts.)
  if (size == 0) return 0;
  static const platform::sql::OutsideSqlLimits limits = fuzzLimits();
  static Store store(limits);
  platform::sql::Database* db = store.db();
  if (!db) {
    store.restore();
    return 0;
  }
  const std::string sql(reinterpret_cast<const char*>(data), size);
  sqlite3_memory_highwater(1);
  const int64_t before = sqlite3_memory_used();
  const auto start = std::chrono::steady_clock::now();
  {
    // As the source's SQL helper runs a call: as a query, then as an update, each answer
    // through the messages the client reads (which must give it back as it was made).
    platform::sql::OutsideSqlCall call;
    call.sql = sql;
    for (const auto kind :
         {platform::sql::OutsideSqlKind::kQuery, platform::sql::OutsideSqlKind::kUpdate}) {
      call.kind = kind;
      const platform::sql::OutsideSqlAnswer answer =
          platform::sql::OutsideSqlService::runOn(*db, call, limits);
      const std::string frame = platform::sql::encodeOutsideSqlAnswer(answer);
      const auto read = platform::sql::decodeOutsideSqlAnswer(
          std::string_view(frame).substr(platform::sql::kOutsideSqlFrameHeader));
      if (!read || read->done != answer.done || read->cells.size() != answer.cells.size() ||
          read->error != answer.error)
        std::abort();
    }
    // The raw text as a helper's answer or a client's call: refused or read, never past it.
    (void)platform::sql::decodeOutsideSqlAnswer(sql);
    (void)platform::sql::decodeOutsideSqlCall(sql);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int64_t peak = sqlite3_memory_highwater(0) - before;
  if (seconds > 2 * limits.seconds + kSlackSeconds) {
    std::fprintf(stderr, "outside SQL ran %.2f s, past its budget of %.2f s\n", seconds,
                 limits.seconds);
    std::abort();
  }
  if (peak > static_cast<int64_t>(limits.maxStatementMemory) + kSlackBytes) {
    std::fprintf(stderr, "outside SQL held %lld bytes, past its budget of %llu\n",
                 static_cast<long long>(peak),
                 static_cast<unsigned long long>(limits.maxStatementMemory));
    std::abort();
  }
  store.restore();
  return 0;
}
