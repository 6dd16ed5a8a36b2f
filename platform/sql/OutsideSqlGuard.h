#pragma once
// What fits an SQLite connection for SQL whose text comes from outside the program (the
// server's updates, the pages' database calls, Halcyon's scripts): its limits, the guard that
// holds them on one connection (with the functions such SQL may call, GuardedFunctions.h, the
// running budget's meter, StatementMeter.h, and its statements' listings, ProgramListing.h),
// the per-statement budget of time, steps and memory, and the meter of a query's answer.
//
// Threads: as the connection's (one thread at a time); the allocation meter is per thread.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/GuardedFunctions.h"
#include "platform/sql/ProgramListing.h"
#include "platform/sql/StatementMeter.h"

namespace platform::sql {

class Database;
class Statement;

// Bounds on SQL whose text comes from outside the program (pages, the server, ad scripts).
struct OutsideSqlLimits {
  // One statement's time, on the shared clock, off the main thread. On the main thread it is
  // at most what its source may spend in one go (SourceAllowance::timeForOneCall(), at most a
  // fifth of a second), or that fifth where the connection has no source.
  double seconds = 3;
  uint64_t maxSteps = 300'000'000;           // its engine steps, whatever the clock says
  int maxLength = 8 * 1024 * 1024;           // bytes of one string, blob or row
  int maxSqlLength = 1024 * 1024;            // bytes of one statement's text
  size_t maxRows = 50'000;                   // rows one query may answer
  size_t maxResultBytes = 16 * 1024 * 1024;  // bytes of text and blobs one query may answer
  // What the engine may hold, net, of what it allocates on the statement's thread while the
  // statement runs: counted at each allocation, and the one past it is refused. Where the
  // engine's allocator could not be wrapped (allocationsMetered()), the process's heap growth,
  // read between engine steps, another thread's statement included.
  uint64_t maxStatementMemory = 64 * 1024 * 1024;
  // The widest printf()/format() field (width or precision): the engine builds a wide field
  // whole before it looks at the length cap.
  int maxFormatField = 64 * 1024;
  // The longest LIKE or GLOB pattern. A pattern's cost grows with the text times the pattern;
  // that product is charged to the steps before the match runs.
  int maxLikePatternLength = 50'000;
  // The most engine instructions one statement compiles to. The engine looks at the clock only
  // at its jumps, so a straight run of instructions (comparisons of large values held in
  // registers, which allocate nothing) is bounded by this length alone. The engine grows a
  // program by doubling from 42 instructions and refuses the growth past this figure, so the
  // figure is one of the sizes it reaches (42 x 2^k): 2,688 compiles, 2,689 does not. At
  // 8 MiB a value, a straight run of that length is about a fifth of a second of the main
  // thread (5,376 was twice that); a statement past it is not one the client's own pages or
  // the server's updates write.
  int maxProgramLength = 2'688;
  // How long the connection may wait for other handles' locks, all its statements together
  // (about two frames of the main thread, which runs this SQL); the allowance comes back at
  // that much per second on the shared clock. A statement past it fails as busy.
  double busySeconds = 0.032;
};

// The guard of one connection that runs SQL from outside (Database::guardOutsideSql makes it,
// and the connection owns it): the authorizer and the engine's limits, the busy and progress
// handlers, and the parts it owns: the connection's GuardedFunctions (each call's cost charged
// before it runs), the StatementMeter of the running StatementBudget (which the guarded
// functions and the AllocationMeter charge), and the ProgramListing of its statements (what
// each costs beyond its instructions, read at prepare). The connection asks it a few things
// around each statement (whether a budget runs, whether a statement is refused, why one
// failed); everything else reaches it through the engine's own hooks.
//
// Threads: one at a time. Its entry points check that no other thread is inside it (a budget
// holds it for its whole run), in the builds where thread checks are on.
class OutsideSqlGuard final {
 public:
  // Held while an entry point runs: the thread check binds the guard to the calling thread
  // meanwhile, so that a second thread entering aborts. A StatementBudget holds one for its
  // whole run.
  class Turn {
   public:
    explicit Turn(const OutsideSqlGuard& guard);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    const OutsideSqlGuard& guard_;
  };

  // Fits the connection (see Database::guardOutsideSql); it stays fitted while the guard
  // lives, which is as long as the connection.
  OutsideSqlGuard(Database& db, const OutsideSqlLimits& limits, std::vector<std::string> ownTables);
  ~OutsideSqlGuard();
  OutsideSqlGuard(const OutsideSqlGuard&) = delete;
  OutsideSqlGuard& operator=(const OutsideSqlGuard&) = delete;

  const OutsideSqlLimits& limits() const { return limits_; }
  // A function the owner defined on the connection, which SQL may then call.
  void allowFunction(std::string name);
  // The outside source whose statements run here (see Database::setAllowance).
  void setAllowance(std::shared_ptr<SourceAllowance> source);
  SourceAllowance* allowance() const { return allowance_.get(); }
  // The running budget's meter, which a StatementBudget begins and ends.
  StatementMeter& meter() { return meter_; }

  // What the connection asks around its statements.
  // Whether a StatementBudget runs now; a statement run outside one is given its own.
  bool budgetRunning() const { return meter_.running(); }
  // sqlite3_prepare_v2, telling a program cut at maxProgramLength (which the engine reports
  // as out of memory) from memory that ran out.
  int prepare(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
  // Before each sqlite3_step of one of the connection's statements: what its listing says it
  // costs beyond its instructions is charged or reserved (StatementMeter::willStep). False:
  // the budget cannot cover it, and the statement is not stepped (it failed as past its time
  // budget).
  bool willStep(sqlite3_stmt* stmt);
  // Whether the running budget refused its statements before they ran; logs it once.
  bool refusedToRun(sqlite3_stmt* stmt);
  // Why the last statement failed, where the guard stopped it; absent otherwise.
  std::optional<std::string> failure() const;
  // While set, SQL may open and end transactions: the owner's begin/commit/rollback.
  void setOwnerTransaction(bool owner);
  // Puts the authorizer back after the owner ran what it refuses (Database::limitSize).
  void installAuthorizer();

 private:
  static int progress(void* self);
  static int busy(void* self, int count);
  static int authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  bool isOwnTable(const char* name) const;
  void dropPlantedSchema();

  Database& db_;
  sqlite3* handle_;
  OutsideSqlLimits limits_;
  std::vector<std::string> ownTables_;
  StatementMeter meter_;
  ProgramListing programs_;
  // Made in the constructor, once the connection is otherwise fitted.
  std::optional<GuardedFunctions> functions_;
  mutable ThreadChecker thread_;
  mutable int threadDepth_ = 0;    // entry points (and budgets) under way on the bound thread
  bool ownerTransaction_ = false;  // the owner's begin/commit/rollback is being prepared
  double busyLeft_ = 0;            // seconds of waiting for others' locks still allowed
  double busyCounted_ = 0;         // monotonic; when busyLeft_ was last brought up to date
  double busyWaitStart_ = 0;       // monotonic; when the current wait began
  bool programTooLong_ = false;    // the last prepare stopped at maxProgramLength
  std::shared_ptr<SourceAllowance> allowance_;
};

// The budget of time, engine steps and memory of the statements run while it lives (on a
// guarded connection; nothing otherwise). A statement past it fails as interrupted (or out of
// memory, where an allocation was refused), and errorMessage() says which budget. Budgets made
// while one runs share it. It is made and ended on the thread that runs the statements.
// `source` (else the connection's allowance) is charged its time and bounds it; while that
// source is overdrawn the budget's statements are refused without running. Memory is the
// statement's own: what it allocates and has not given back, never what it frees of the
// connection's.
class StatementBudget {
 public:
  explicit StatementBudget(Database& db, SourceAllowance* source = nullptr);
  ~StatementBudget();
  StatementBudget(const StatementBudget&) = delete;
  StatementBudget& operator=(const StatementBudget&) = delete;
  // Whether a statement ran past the budget (its time, steps or memory), or was refused.
  bool timedOut() const { return meter_ && meter_->timedOut(); }
  // Whether its statements were refused because their source was over its allowance.
  bool refused() const { return meter_ && meter_->overAllowance(); }
  // Whether the budget's time is not yet spent, on the shared clock, with `seconds` more of
  // work still to fit. What the caller builds of the statement's rows (its answer) counts
  // against the same time as the statement: it looks here before it builds each row, with
  // the time the row may take (AnswerMeter::rowSeconds), and cuts the answer once this is
  // false.
  bool withinTime(double seconds = 0) const;
  // What its statements have been charged so far: engine steps (each call's and comparison's
  // cost, the instructions run, the bytes made), and the bytes they allocated.
  uint64_t steps() const { return meter_ ? meter_->steps() : 0; }
  uint64_t bytesMade() const { return meter_ ? meter_->bytesMade() : 0; }

 private:
  StatementMeter* meter_ = nullptr;  // null on a connection not guarded
  // Held by the outermost budget, which begins and ends the meter; none for one made inside.
  std::optional<OutsideSqlGuard::Turn> turn_;
  std::optional<SourceAllowance::TimeCharge> charge_;
};

// The size of a query's answer as JSON text (an array of rows, each an array of its values),
// counted row by row before the row is built: a NULL as "null", a number as its text, text
// and blobs quoted with each escape at its escaped length (six bytes for a control character
// without a short form). takeRow() is false, and the answer is to be cut there, once the row
// would pass the rows or bytes allowed.
class AnswerMeter {
 public:
  AnswerMeter(size_t maxRows, size_t maxBytes) : maxRows_(maxRows), maxBytes_(maxBytes) {}
  // Counts the statement's current row; false when it passes a cap (nothing is counted then).
  bool takeRow(const Statement& row);
  size_t rows() const { return rows_; }
  size_t bytes() const { return bytes_; }
  // The most that building the row last taken may take: each of its bytes converted, escaped
  // and written as UTF-16 (two bytes, on fresh pages).
  double rowSeconds() const { return static_cast<double>(rowBytes_) * kSecondsPerByteBuilt; }
  // The bytes the column's value takes as JSON text.
  static size_t jsonBytes(const Statement& row, int column);

 private:
  size_t maxRows_;
  size_t maxBytes_;
  static constexpr double kSecondsPerByteBuilt = 10e-9;
  size_t rows_ = 0;
  size_t bytes_ = 2;  // the answer's brackets
  size_t rowBytes_ = 0;
};

}  // namespace platform::sql
