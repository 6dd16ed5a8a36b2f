#pragma once
// The Kestrel SDK's own SQLite layer: a connection (LDDatabase_), one prepared statement
// (LDStatement_), a forward-only cursor (LDResultSet_) and single-value queries. It opens its
// file through the platform's SQLite handle and calls SQLite itself for the rest.
//
// Arguments are plain values bound by kind: absent or null as NULL, data as a blob (copied),
// booleans as 1 or 0, integers as INTEGER, doubles (dates are seconds since 1970) as REAL,
// and strings or anything else as text. A statement takes exactly as many arguments as it has
// parameters; too few fail with a log line.
//
// Threads: none of its own. A connection and its cursors are used by one thread at a time (the
// ad cache holds its lock around every use). The in-use flag only catches a statement started
// while another one is being prepared on the same connection.
// Ownership: a cursor does not own its connection; close or drop cursors before the
// connection goes.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/sql/Database.h"

namespace ombrix {

class LDResultSet_;

class LDStatement_ {
 public:
  LDStatement_() = default;
  explicit LDStatement_(std::unique_ptr<platform::sql::Statement> statement)
      : statement_(std::move(statement)) {}
  LDStatement_(const LDStatement_&) = delete;
  LDStatement_& operator=(const LDStatement_&) = delete;

  // Finalizes the statement.
  void close() { statement_.reset(); }
  void reset();
  sqlite3_stmt* statement() const { return statement_ ? statement_->handle() : nullptr; }
  platform::sql::Statement* sqlStatement() const { return statement_.get(); }
  void setStatement(std::unique_ptr<platform::sql::Statement> statement) {
    statement_ = std::move(statement);
  }
  const platform::String& query() const { return query_; }
  void setQuery(platform::String query) { query_ = std::move(query); }
  int32_t useCount() const { return useCount_; }
  void setUseCount(int32_t count) { useCount_ = count; }
  // "<LDStatement_ 0x...> N hit(s) for query SQL".
  platform::String description() const;

 private:
  std::unique_ptr<platform::sql::Statement> statement_;
  platform::String query_;
  int32_t useCount_ = 0;
};

class LDDatabase_ {
 public:
  using Arguments = std::span<const platform::Value>;

  static std::unique_ptr<LDDatabase_> databaseWithPath(platform::String path) {
    return std::make_unique<LDDatabase_>(std::move(path));
  }
  explicit LDDatabase_(platform::String path) : databasePath_(std::move(path)) {}
  ~LDDatabase_();  // closes
  LDDatabase_(const LDDatabase_&) = delete;
  LDDatabase_& operator=(const LDDatabase_&) = delete;

  static platform::String sqliteLibVersion();
  const platform::String& databasePath() const { return databasePath_; }
  sqlite3* sqliteHandle() const { return db_ ? db_->handle() : nullptr; }
  // The SQLite VFS to open through (tests name a fault-injecting one); empty: the default.
  void setVfsName(std::string name) { vfsName_ = std::move(name); }

  bool open();
  void close();
  bool goodConnection();

  std::unique_ptr<LDResultSet_> executeQuery(platform::StringView sql, Arguments arguments);
  bool executeUpdate(platform::StringView sql, Arguments arguments);
  // One argument per parameter; a list of values goes through the span form above.
  template <class... Args>
  requires(!(std::is_convertible_v<const Args&, Arguments> ||
             ...)) std::unique_ptr<LDResultSet_> executeQuery(platform::StringView sql,
                                                              const Args&... args) {
    const platform::Value values[sizeof...(Args) + 1] = {platform::Value(args)...};
    return executeQuery(sql, Arguments(values, sizeof...(Args)));
  }
  template <class... Args>
  requires(!(std::is_convertible_v<const Args&, Arguments> ||
             ...)) bool executeUpdate(platform::StringView sql, const Args&... args) {
    const platform::Value values[sizeof...(Args) + 1] = {platform::Value(args)...};
    return executeUpdate(sql, Arguments(values, sizeof...(Args)));
  }

  // Binds one argument to parameter `column` (from 1).
  void bindObject(const platform::Value& object, int32_t column,
                  platform::sql::Statement& statement);

  bool beginTransaction();
  bool beginDeferredTransaction();
  bool commit();
  bool rollback();

  platform::String lastErrorMessage() const;
  int32_t lastErrorCode() const;
  bool hadError() const { return lastErrorCode() != SQLITE_OK; }
  int64_t lastInsertRowId();

  void clearCachedStatements();
  std::shared_ptr<LDStatement_> cachedStatementForQuery(const platform::String& query) const;
  void setCachedStatement(std::shared_ptr<LDStatement_> statement, const platform::String& query);

  // Encryption is not supported.
  bool rekey(const platform::String& /*key*/) { return false; }
  bool setKey(const platform::String& /*key*/) { return false; }

  void compainAboutInUse();

  // Single-value queries: the first column of the first row, or nil/0 without a row.
  std::optional<platform::String> stringForQuery(platform::StringView sql, Arguments arguments);
  int32_t intForQuery(platform::StringView sql, Arguments arguments);
  int32_t longForQuery(platform::StringView sql, Arguments arguments);
  bool boolForQuery(platform::StringView sql, Arguments arguments);
  double doubleForQuery(platform::StringView sql, Arguments arguments);
  std::optional<platform::Data> dataForQuery(platform::StringView sql, Arguments arguments);

  bool logsErrors() const { return logsErrors_; }
  void setLogsErrors(bool on) { logsErrors_ = on; }
  // Debugging aid: stops the process at the first printed error (Debug builds only).
  bool crashOnErrors() const { return crashOnErrors_; }
  void setCrashOnErrors(bool on) { crashOnErrors_ = on; }
  bool inUse() const { return inUse_ || inTransaction_; }
  void setInUse(bool on) { inUse_ = on; }
  bool inTransaction() const { return inTransaction_; }
  void setInTransaction(bool on) { inTransaction_ = on; }
  bool traceExecution() const { return traceExecution_; }
  void setTraceExecution(bool on) { traceExecution_ = on; }
  bool checkedOut() const { return checkedOut_; }
  void setCheckedOut(bool on) { checkedOut_ = on; }
  int32_t busyRetryTimeout() const { return busyRetryTimeout_; }
  void setBusyRetryTimeout(int32_t retries) { busyRetryTimeout_ = retries; }
  bool shouldCacheStatements() const { return shouldCacheStatements_; }
  void setShouldCacheStatements(bool on);
  const std::map<platform::String, std::shared_ptr<LDStatement_>>* cachedStatements() const {
    return cachedStatements_ ? &*cachedStatements_ : nullptr;
  }

  // A busy database is retried for at most this long when no retry limit is set.
  static constexpr double kBusyGiveUpSeconds = 10;

 private:
  friend class LDResultSet_;
  // Prepares (or takes from the cache) and binds; null after a logged failure.
  std::shared_ptr<LDStatement_> prepareAndBind(platform::StringView sql, Arguments arguments,
                                               const char* operation, bool* fromCache);
  // One more busy answer: sleeps briefly and answers whether to try again.
  bool shouldRetryBusy(int32_t& retries, double started) const;
  void crashIfAsked() const;
  template <class T, class Reader>
  T singleValueForQuery(platform::StringView sql, Arguments arguments, T none, Reader read);

  platform::String databasePath_;
  std::string vfsName_;
  std::unique_ptr<platform::sql::Database> db_;
  bool logsErrors_ = false;
  bool crashOnErrors_ = false;
  bool inUse_ = false;
  bool inTransaction_ = false;
  bool traceExecution_ = false;
  bool checkedOut_ = false;
  int32_t busyRetryTimeout_ = 0;
  bool shouldCacheStatements_ = false;
  std::optional<std::map<platform::String, std::shared_ptr<LDStatement_>>> cachedStatements_;
};

class LDResultSet_ {
 public:
  static std::unique_ptr<LDResultSet_> resultSetWithStatement(
      std::shared_ptr<LDStatement_> statement, LDDatabase_* parentDatabase) {
    return std::make_unique<LDResultSet_>(std::move(statement), parentDatabase);
  }
  LDResultSet_(std::shared_ptr<LDStatement_> statement, LDDatabase_* parentDatabase)
      : parentDB_(parentDatabase), statement_(std::move(statement)) {}
  ~LDResultSet_() { close(); }
  LDResultSet_(const LDResultSet_&) = delete;
  LDResultSet_& operator=(const LDResultSet_&) = delete;

  // True while a row is current; false (and closed) at the end or on an error.
  bool next();
  void close();

  int32_t columnIndexForName(const platform::String& name);
  int32_t intForColumn(const platform::String& name);
  int32_t intForColumnIndex(int32_t index) const;
  // The 64-bit integer cut to its low 32 bits, as the device's long.
  int32_t longForColumn(const platform::String& name);
  int32_t longForColumnIndex(int32_t index) const;
  bool boolForColumn(const platform::String& name);
  bool boolForColumnIndex(int32_t index) const;
  double doubleForColumn(const platform::String& name);
  double doubleForColumnIndex(int32_t index) const;
  std::optional<platform::String> stringForColumn(const platform::String& name);
  std::optional<platform::String> stringForColumnIndex(int32_t index) const;
  // Seconds since 1970.
  std::optional<double> dateForColumn(const platform::String& name);
  std::optional<double> dateForColumnIndex(int32_t index) const;
  std::optional<platform::Data> dataForColumn(const platform::String& name);
  std::optional<platform::Data> dataForColumnIndex(int32_t index) const;
  bool columnIsNull(const platform::String& name);

  // Calls the setter with each column's name (as SQLite gives it) and text, NULLs left out.
  void kvcMagic(const std::function<void(const platform::String& name,
                                         const platform::String& text)>& setter) const;

  void setupColumnNames();
  void setParentDB(LDDatabase_* db) { parentDB_ = db; }
  const platform::String& query() const { return query_; }
  void setQuery(platform::String query) { query_ = std::move(query); }
  const std::map<platform::String, int32_t>& columnNameToIndexMap() const {
    return columnNameToIndexMap_;
  }
  const std::shared_ptr<LDStatement_>& statement() const { return statement_; }

 private:
  sqlite3_stmt* handle() const { return statement_ ? statement_->statement() : nullptr; }

  LDDatabase_* parentDB_;
  std::shared_ptr<LDStatement_> statement_;
  platform::String query_;
  std::map<platform::String, int32_t> columnNameToIndexMap_;
  bool columnNamesSetup_ = false;
};

}  // namespace ombrix
