#pragma once
// A thin handle on one SQLite 3 connection and its prepared statements. A connection that
// runs SQL from outside is fitted with an OutsideSqlGuard (guardOutsideSql), which it owns and
// asks around each statement.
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
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/OutsideSqlGuard.h"

namespace platform::sql {

class Statement;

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

  // Runs one or more statements that return no rows, up to the first NUL. Text that ends in
  // a NUL already is run as it is; a view is copied first.
  bool execute(std::string_view sql);
  bool execute(const char* sql);
  bool execute(const std::string& sql) { return execute(sql.c_str()); }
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
  // Once; it cannot be undone. The guard itself is an OutsideSqlGuard (outsideSqlGuard()).
  void guardOutsideSql(const OutsideSqlLimits& limits = {},
                       std::vector<std::string> ownTables = {});
  // The connection's guard; null for a connection not guarded.
  OutsideSqlGuard* outsideSqlGuard() const { return guard_.get(); }
  // Neither the database nor its temporary tables may grow past about `maxBytes` (a write
  // past it fails as full); one already larger keeps its size. False when it cannot be set.
  bool limitSize(uint64_t maxBytes);
  // Write-ahead logging, its log and shared-memory files kept beside the file when the
  // connection closes (a sandboxed user of the file may make none there), the log cut back to
  // kKeptLogBytes once written back. Its readers never wait for a writer, and a writer that is
  // killed leaves nothing to roll back: what it had not committed is never read. False when it
  // cannot be set (the files cannot be made).
  static constexpr int64_t kKeptLogBytes = 4 * 1024 * 1024;
  bool useKeptWriteAheadLog();
  // A function the owner defined on this connection, which SQL may then call (a guarded
  // connection's; an unguarded one calls anything).
  void allowFunction(std::string name) {
    if (guard_) guard_->allowFunction(std::move(name));
  }
  // The outside source whose statements run here (a guarded connection only): each budget is
  // given at most what the source may spend in one go, its time is charged to the source
  // when it ends, and while the source is overdrawn a statement is refused without running
  // ("over its allowance"; logged once). A StatementBudget may name another source for its
  // statements, where one connection serves several.
  void setAllowance(std::shared_ptr<SourceAllowance> source) {
    if (guard_) guard_->setAllowance(std::move(source));
  }
  SourceAllowance* allowance() const { return guard_ ? guard_->allowance() : nullptr; }
  // The limits given to guardOutsideSql; null for a connection not guarded.
  const OutsideSqlLimits* outsideSqlLimits() const { return guard_ ? &guard_->limits() : nullptr; }
  // Whether the engine's allocations are counted as they are made (AllocationMeter::install,
  // called at the program's start).
  static bool allocationsMetered() { return AllocationMeter::installed(); }

 private:
  friend class Statement;
  explicit Database(sqlite3* db) : db_(db) {}
  // Runs the owner's transaction statement, which SQL text may not.
  bool executeTransactionStatement(const char* sql);
  // sqlite3_prepare_v2, through the guard where there is one.
  int prepareOne(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
  // After a failed statement: tells the application when the disk refused a write for want of
  // room (platform::noteWriteFailure).
  void noteWriteError(int rc) const;

  sqlite3* db_;
  std::unique_ptr<OutsideSqlGuard> guard_;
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
