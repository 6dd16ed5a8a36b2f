// Runs arbitrary text as outside SQL on a guarded connection and hunts for costs: whatever the
// statements do, they end within their budget (what one source may spend in one go on the
// main thread, a fifth of a second), give or take what the checkers' own slowness adds, and
// the engine holds no more than their memory budget meanwhile. A run past either is a finding.
//
// The engine's allocator is the client's metered one (installed before main), not the plain
// one the other SQLite targets use: the meter is what is under test. Values are capped smaller
// than the client's so that an input runs quickly; a cost that grows faster than its
// arguments still shows.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/sql/Database.h"

namespace {

platform::sql::OutsideSqlLimits fuzzLimits() {
  platform::sql::OutsideSqlLimits limits;
  limits.seconds = 0.2;
  limits.maxLength = 128 * 1024;
  limits.maxStatementMemory = 16 * 1024 * 1024;
  limits.maxResultBytes = 1024 * 1024;
  return limits;
}

// How far past its budget a run may end before it is a finding: the budget is looked at
// between pieces of work, and the sanitizers slow the client's side several times.
constexpr double kSlackSeconds = 1.0;
constexpr int64_t kSlackBytes = 8 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    platform::setConsoleSink([](const platform::String&) {});
    return true;
  }();
  (void)quiet;
  if (!platform::sql::Database::allocationsMetered()) std::abort();
  static const platform::sql::OutsideSqlLimits limits = fuzzLimits();
  auto db = platform::sql::Database::openInMemory();
  if (!db) return 0;
  // The owner's table, with a few values made as outside SQL would find them.
  db->execute(
      "create table own (k integer primary key, v, b); insert into own (v, b) values "
      "('text', x'00ff'), (12345, null), (1.5, zeroblob(64)), (hex(randomblob(2000)), 'x')");
  db->guardOutsideSql(limits, {"own"});
  const std::string sql(reinterpret_cast<const char*>(data), size);
  sqlite3_memory_highwater(1);
  const int64_t before = sqlite3_memory_used();
  const auto start = std::chrono::steady_clock::now();
  {
    // One budget for the whole text, as the client gives one call.
    platform::sql::StatementBudget budget(*db);
    if (auto statement = db->prepare(sql)) {
      int rows = 0;
      while (statement->step() == platform::sql::Statement::Step::Row && ++rows < 1000) {
      }
    }
    db->execute(sql);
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
  return 0;
}
