#pragma once
// A handle on one SQLite 3 connection and its prepared statements, and the guard that fits a
// connection for SQL from outside (guardOutsideSql): its function table with each call's cost,
// its limits, its per-statement budget of time, steps and memory, and its source's allowance.
//
// Threads: a Database and its statements are used by one thread at a time; owners that share
// one between threads hold their own lock around each use (SQLite itself is opened in its
// serialized mode, so a slip is a wrong interleaving, never memory corruption).
// Ownership: a Statement holds its database alive through nothing: destroy statements before
// their database (the database finalizes nothing behind a caller's back).
// Errors: every call answers false/absent on failure; errorMessage() gives the engine's text.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform::sql {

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

// What a call of a function that outside SQL may call costs, as a formula of its arguments,
// in engine steps (a step is about 10 ns of work; a statement's budget converts its time to
// steps at that rate). Every call whose cost grows with its arguments is charged before it
// runs, and refused when the charge would pass the statement's steps or time. X, Y, Z: the
// arguments' bytes; chars(): their characters.
enum class CallCost {
  // A few steps whatever the arguments: counters, random(), pi(), typeof(), the current date
  // and time, the inlined coalesce/ifnull/iif/likely forms (they move registers), and an
  // aggregate or window function's step over one row (the row's own instructions count).
  kConstant,
  // Copies its arguments into the aggregate (group_concat, json_group_array/object): the
  // bytes made, counted as they are allocated.
  kAccumulates,
  // Compares its arguments under their collation (scalar min/max): their bytes. Run by the
  // engine itself (a shadow would lose the collation), so bounded as the engine's other
  // comparisons are: by the program's length.
  kCompares,
  // Reads or makes through its arguments: 1 + (X + Y + ...) / 16.
  kArgumentBytes,
  // Makes a value of the size asked (randomblob, zeroblob): 1 + N / 16.
  kMadeBytes,
  // like, glob: 1 + (X + Y) / 16 + X * Y / 4 (the pattern tried along the text).
  kTextTimesPattern,
  // trim, ltrim, rtrim with a set: 1 + (X + Y) / 16 + (chars(X) + 2) * chars(Y) / 2 (each
  // character trimmed is looked for along the set). With no set: as kArgumentBytes.
  kTextTimesSet,
  // replace(X, Y, Z): 1 + (X + Y + Z) / 16 + X * (1 + Y / 64) (the pattern compared at every
  // place of the text).
  kTextTimesFind,
  // printf, format: as kArgumentBytes, no field wider than maxFormatField.
  kFormat,
  // instr: as kArgumentBytes; searched by a linear search of our own.
  kLinearSearch,
};

struct FunctionCost {
  const char* name;
  CallCost cost;
};

// Every function outside SQL may call on a guarded connection (the owner's, added with
// allowFunction, aside), with its cost.
std::span<const FunctionCost> outsideFunctionCosts();
// The steps a call costs by that formula; a value asked of kMadeBytes counts at most
// `longest` bytes (the engine refuses a longer one before it makes anything).
uint64_t callCost(CallCost cost, int argc, sqlite3_value** argv, uint64_t longest = UINT64_MAX);

class Database {
 public:
  enum OpenFlags : int {
    kReadOnly = SQLITE_OPEN_READONLY,
    kReadWrite = SQLITE_OPEN_READWRITE,
    kCreate = SQLITE_OPEN_CREATE,
  };

  // How long a statement waits for another connection's lock before it fails as busy (two
  // handles on one file, the client's own included, meet now and then). A guarded connection
  // waits less: OutsideSqlLimits::busySeconds, in all.
  static constexpr int kBusyMilliseconds = 2000;

  // Opens (with kCreate, creating) the file; kReadOnly wins over the other two. `vfs` names a
  // registered SQLite VFS; empty means the default one (tests pass FaultInjectingVfs::name()). Null
  // on failure; the engine's text goes to `error` and its result code (SQLITE_CANTOPEN, ...)
  // to `resultCode` when given.
  static std::unique_ptr<Database> open(const std::filesystem::path& path,
                                        int flags = kReadWrite | kCreate,
                                        const std::string& vfs = {}, std::string* error = nullptr,
                                        int* resultCode = nullptr);
  // A private in-memory database.
  static std::unique_ptr<Database> openInMemory(std::string* error = nullptr);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements that return no rows.
  bool execute(std::string_view sql);
  // Null when the text does not prepare (an empty or comment-only text included).
  std::unique_ptr<Statement> prepare(std::string_view sql);
  std::unique_ptr<Statement> prepare(StringView sql) { return prepare(toUtf8(sql)); }

  // Transactions. A failed commit leaves the transaction open (SQLite rolls it back itself
  // after an I/O error); rollback() is then still safe to call. On a guarded connection these
  // three are the only way to a transaction: SQL text cannot open, end or name one.
  // `immediate` takes the write lock at once, so that no other handle's write comes between.
  bool begin(bool immediate = false);
  bool commit();
  bool rollback();
  bool inTransaction() const;

  int64_t lastInsertRowId() const;
  int changes() const;

  // The engine's text and extended result code for the last failure on this connection.
  std::string errorMessage() const;
  int errorCode() const;

  sqlite3* handle() const { return db_; }

  // Makes the connection fit for SQL from outside: ATTACH, DETACH and VACUUM INTO are refused
  // (no file anywhere else is read or made), only the engine's plain functions may be called
  // (a list of the core ones, and those allowed with allowFunction; the engine's others are
  // replaced by ones that refuse, so a column's DEFAULT reaches none either), no virtual table can
  // be made or read (the pragma table functions are pragmas), no transaction or savepoint can be
  // opened or ended by SQL text (one left open would hold the owner's writes), the schema
  // cannot be written by hand, strings and statements are capped, PRAGMA is refused but for
  // a few that only read, no view or trigger can be made (one would run inside the owner's
  // statements), and `ownTables` (the owner's) cannot be dropped, altered, indexed or hidden
  // behind a temporary table. Views and triggers the file already holds are dropped first.
  // Every statement runs under a StatementBudget: one of its own for each step, unless a
  // budget the caller made is running. Waits for other handles' locks draw on busySeconds.
  // Once; it cannot be undone.
  void guardOutsideSql(const OutsideSqlLimits& limits = {},
                       std::vector<std::string> ownTables = {});
  // Neither the database nor its temporary tables may grow past about `maxBytes` (a write
  // past it fails as full); one already larger keeps its size. False when it cannot be set.
  bool limitSize(uint64_t maxBytes);
  // A function the owner defined on this connection, which SQL may then call.
  void allowFunction(std::string name) { ownFunctions_.push_back(std::move(name)); }
  // The outside source whose statements run here (a guarded connection only): each budget is
  // given at most what the source may spend in one go, its time is charged to the source
  // when it ends, and while the source is overdrawn a statement is refused without running
  // ("over its allowance"; logged once). A StatementBudget may name another source for its
  // statements, where one connection serves several.
  void setAllowance(std::shared_ptr<SourceAllowance> source) { allowance_ = std::move(source); }
  SourceAllowance* allowance() const { return allowance_.get(); }
  // The limits given to guardOutsideSql; null for a connection not guarded.
  const OutsideSqlLimits* outsideSqlLimits() const {
    return outsideLimits_ ? &*outsideLimits_ : nullptr;
  }
  // Whether the engine's allocations are counted as they are made (its allocator is wrapped
  // before the engine starts). Without it a statement's memory is the whole process's growth,
  // looked at between engine steps.
  static bool allocationsMetered();

 private:
  friend class StatementBudget;
  friend class Statement;
  explicit Database(sqlite3* db) : db_(db) {}
  static int progress(void* self);
  static int busy(void* self, int count);
  // Runs the owner's transaction statement, which SQL text may not.
  bool executeTransactionStatement(const char* sql);
  // sqlite3_prepare_v2, telling a program cut at maxProgramLength (which the engine reports
  // as out of memory) from memory that ran out.
  int prepareOne(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
  // Whether the running budget refused its statements before they ran; logs it once.
  bool refusedToRun(sqlite3_stmt* stmt);
  // After a failed statement: tells the application when the disk refused a write for want of
  // room (platform::noteWriteFailure).
  void noteWriteError(int rc) const;
  static int authorize(void* self, int action, const char* first, const char* second,
                       const char* database, const char* trigger);
  bool isOwnTable(const char* name) const;
  bool mayCall(const char* function) const;
  void dropPlantedSchema();
  void shadowOtherFunctions();
  void installFunctionGuards();
  static void boundedFormat(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void guardedCall(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void boundedInstr(sqlite3_context* context, int argc, sqlite3_value** argv);
  // Runs the engine's own function `name` on the private connection with these arguments.
  void delegate(sqlite3_context* context, const char* name, int argc, sqlite3_value** argv);
  // Whether the running statement is still within its budget; charges `work` engine steps
  // first. Past it, the statement is marked and interrupted.
  bool withinBudget(uint64_t work = 0);
  // The allocator's view of the running statement: bytes it takes and gives back.
  bool chargeAllocation(int64_t bytes);
  void creditAllocation(int64_t bytes) { held_ -= bytes; }
  void spend();
  static void* meteredMalloc(int bytes);
  static void meteredFree(void* memory);
  static void* meteredRealloc(void* memory, int bytes);
  static int meteredSize(void* memory);
  static int meteredRoundup(int bytes);
  static int meteredInit(void* data);
  static void meteredShutdown(void* data);
  static bool installMeter();
  // A guarded function's name, the user data of its entry point.
  struct GuardedFunction {
    Database* db;
    std::string name;
    CallCost cost;
  };
  // The budgeted connection whose statement runs on this thread; its allocations are counted.
  static thread_local Database* metered_;

  sqlite3* db_;
  std::optional<OutsideSqlLimits> outsideLimits_;
  std::vector<std::string> ownTables_;
  std::vector<std::string> ownFunctions_;
  bool ownerTransaction_ = false;  // the owner's begin/commit/rollback is being prepared
  double busyLeft_ = 0;            // seconds of waiting for others' locks still allowed
  double busyCounted_ = 0;         // monotonic; when busyLeft_ was last brought up to date
  double busyWaitStart_ = 0;       // monotonic; when the current wait began
  // Runs the engine's own functions once the guard let a call through (printf() whose fields
  // are within the cap, and the others that make or scan values), with its statements kept.
  sqlite3* formatter_ = nullptr;
  std::vector<std::pair<std::string, sqlite3_stmt*>> delegates_;
  std::vector<std::unique_ptr<GuardedFunction>> guarded_;
  double deadline_ = 0;               // monotonic; 0: no statement is timed
  uint64_t steps_ = 0;                // engine steps of the timed statement so far
  int64_t memoryAtStart_ = 0;         // the process's count, where allocations are not metered
  int64_t held_ = 0;                  // bytes the timed statement's thread holds now, net
  uint64_t made_ = 0;                 // bytes it allocated in all
  uint64_t nextLook_ = 0;             // made_ at which the allocator next looks at the clock
  uint64_t generation_ = 0;           // the tag of the running budget's allocations
  Database* outerMetered_ = nullptr;  // the thread's metered connection before this one
  bool timedOut_ = false;
  bool overMemory_ = false;
  bool overAllowance_ = false;   // the budget's source was overdrawn when it began
  bool programTooLong_ = false;  // the last prepare stopped at maxProgramLength
  std::shared_ptr<SourceAllowance> allowance_;
  SourceAllowance* source_ = nullptr;  // the running budget's source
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
  bool timedOut() const { return db_.timedOut_; }
  // Whether its statements were refused because their source was over its allowance.
  bool refused() const { return db_.overAllowance_; }

 private:
  Database& db_;
  bool outer_ = false;
  std::optional<SourceAllowance::TimeCharge> charge_;
};

// Begins in the constructor; rolls back in the destructor unless commit() succeeded.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db), open_(db.begin()) {}
  ~Transaction() {
    if (open_) db_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // False when begin failed.
  bool isOpen() const { return open_; }
  bool commit() {
    if (!open_ || !db_.commit()) return false;
    open_ = false;
    return true;
  }

 private:
  Database& db_;
  bool open_;
};

class Statement {
 public:
  enum class Step { Row, Done, Error };
  enum class ColumnType { Integer, Float, Text, Blob, Null };

  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1; a bind outside 1...parameterCount() answers false and binds
  // nothing. Text is bound as UTF-8, data as a blob (an empty blob is not NULL).
  int parameterCount() const;
  // The index of a named parameter (":name", "@name", "$name", the prefix included), 0 when
  // there is none.
  int parameterIndex(const char* name) const;
  bool bindNull(int index);
  bool bindInt64(int index, int64_t value);
  bool bindDouble(int index, double value);
  bool bindText(int index, StringView text);
  bool bindText(int index, std::string_view utf8);
  bool bindData(int index, const Data& data);
  // By name; false when the statement has no such parameter.
  template <class T>
  bool bind(const char* name, const T& value);

  // Runs the statement to its next row.
  Step step();
  // Back to before the first step; bindings stay until clearBindings().
  bool reset();
  bool clearBindings();

  // Columns count from 0 and are valid after step() gave Row. A column outside
  // 0...columnCount()-1 reads as Null: 0, 0.0, empty text, empty data.
  int columnCount() const;
  ColumnType columnType(int index) const;
  std::string columnName(int index) const;
  int64_t columnInt64(int index) const;
  double columnDouble(int index) const;
  String columnText(int index) const;
  std::string columnUtf8(int index) const;
  Data columnData(int index) const;
  // The column as a plain value: integer, double, string (text), data (blob) or the null
  // object; absent out of range.
  Value columnValue(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, Database& owner) : stmt_(stmt), owner_(owner) {}
  bool validParameter(int index) const { return index >= 1 && index <= parameterCount(); }
  bool validColumn(int index) const { return index >= 0 && index < columnCount(); }

  sqlite3_stmt* stmt_;
  Database& owner_;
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
  // The bytes the column's value takes as JSON text.
  static size_t jsonBytes(const Statement& row, int column);

 private:
  size_t maxRows_;
  size_t maxBytes_;
  size_t rows_ = 0;
  size_t bytes_ = 2;  // the answer's brackets
};

template <class T>
bool Statement::bind(const char* name, const T& value) {
  const int index = parameterIndex(name);
  if (index == 0) return false;
  if constexpr (std::is_same_v<T, std::nullptr_t>)
    return bindNull(index);
  else if constexpr (std::is_floating_point_v<T>)
    return bindDouble(index, value);
  else if constexpr (std::is_integral_v<T>)
    return bindInt64(index, static_cast<int64_t>(value));
  else if constexpr (std::is_same_v<T, Data>)
    return bindData(index, value);
  else if constexpr (std::is_convertible_v<const T&, StringView>)
    return bindText(index, StringView(value));
  else
    return bindText(index, std::string_view(value));
}

}  // namespace platform::sql
