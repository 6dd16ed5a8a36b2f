#include "platform/sql/Database.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/FileSystem.h"

namespace platform::sql {

namespace {

// Settings of every connection: the FTS3 tokenizer switch (whose two-argument form takes a
// pointer from SQL text) off, and the defensive mode on (no schema or shadow table written by
// hand). A library built with the tokenizer on for good ignores the switch: on a guarded
// connection the function list is what keeps fts3_tokenizer from SQL text.
void harden(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

std::unique_ptr<Database> openWith(const std::string& name, int flags, const std::string& vfs,
                                   std::string* error, Database* (*make)(sqlite3*),
                                   int* resultCode = nullptr) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, vfs.empty() ? nullptr : vfs.c_str());
  if (resultCode) *resultCode = rc;
  if (rc != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);  // a failed open may still hand out a handle to close
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  harden(db);
  sqlite3_busy_timeout(db, Database::kBusyMilliseconds);
  return std::unique_ptr<Database>(make(db));
}

}  // namespace

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, int flags,
                                         const std::string& vfs, std::string* error,
                                         int* resultCode) {
  // One of the two access modes SQLite accepts (creating only with writing), serialized;
  // URI names and the like are not the caller's to ask for.
  const int mode =
      (flags & kReadOnly) ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (flags & kCreate);
  return openWith(
      path.string(), mode | SQLITE_OPEN_FULLMUTEX, vfs, error,
      [](sqlite3* db) { return new Database(db); }, resultCode);
}

std::unique_ptr<Database> Database::openInMemory(std::string* error) {
  return openWith(":memory:", kReadWrite | kCreate | SQLITE_OPEN_FULLMUTEX, {}, error,
                  [](sqlite3* db) { return new Database(db); });
}

// The guard goes after the connection it fitted: the engine calls into it until the close.
Database::~Database() {
  sqlite3_close_v2(db_);
}

void Database::guardOutsideSql(const OutsideSqlLimits& limits, std::vector<std::string> ownTables) {
  if (guard_) return;
  // Made before it is set, so that what it runs to fit the connection is the owner's.
  auto guard = std::make_unique<OutsideSqlGuard>(*this, limits, std::move(ownTables));
  guard_ = std::move(guard);
}

int Database::prepareOne(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
  return guard_ ? guard_->prepare(sql, bytes, stmt, tail)
                : sqlite3_prepare_v2(db_, sql, bytes, stmt, tail);
}

bool Database::execute(std::string_view sql) {
  return execute(std::string(sql));
}

bool Database::execute(const char* sql) {
  std::optional<StatementBudget> budget;
  if (guard_ && !guard_->budgetRunning()) budget.emplace(*this);
  // Statement by statement, as sqlite3_exec runs them, so that each prepare is ours.
  const char* next = sql;
  while (*next) {
    sqlite3_stmt* stmt = nullptr;
    int rc = prepareOne(next, -1, &stmt, &next);
    if (rc == SQLITE_OK && !stmt) continue;  // blanks or a comment
    if (rc == SQLITE_OK && guard_ && guard_->refusedToRun(stmt)) {
      sqlite3_finalize(stmt);
      return false;
    }
    if (rc == SQLITE_OK && guard_ && !guard_->willStep(stmt)) {
      sqlite3_finalize(stmt);
      return false;
    }
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      rc = sqlite3_finalize(stmt);
    }
    if (rc != SQLITE_OK) {
      noteWriteError(rc);
      return false;
    }
  }
  return true;
}

void Database::noteWriteError(int rc) const {
  if ((rc & 0xFF) == SQLITE_IOERR) {
    noteWriteFailure(sqlite3_system_errno(db_));  // a spent quota comes this way
    return;
  }
  if ((rc & 0xFF) != SQLITE_FULL) return;
  // The engine says "full" without an errno both for a disk without room and for a database
  // at its own size cap (max_page_count): only the first is the disk's, seen as what is left
  // on the file's file system.
  constexpr unsigned long long kNearlyFullBytes = 1 << 20;
  const char* file = sqlite3_db_filename(db_, "main");
  struct statvfs room {};
  if (file && *file && ::statvfs(file, &room) == 0 &&
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < kNearlyFullBytes)
    noteWriteFailure(ENOSPC);
}

std::unique_ptr<Statement> Database::prepare(std::string_view sql) {
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  // Preparing reads the schema: a log that cannot grow fails here first.
  const int rc = prepareOne(sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) noteWriteError(rc);
  if (rc != SQLITE_OK || !stmt) return nullptr;
  return std::unique_ptr<Statement>(new Statement(stmt, *this));
}

bool Database::executeTransactionStatement(const char* sql) {
  if (guard_) guard_->setOwnerTransaction(true);
  const bool done = execute(sql);
  if (guard_) guard_->setOwnerTransaction(false);
  return done;
}

bool Database::begin(bool immediate) {
  return executeTransactionStatement(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}
bool Database::commit() {
  return executeTransactionStatement("COMMIT");
}
bool Database::rollback() {
  return !inTransaction() || executeTransactionStatement("ROLLBACK");
}
bool Database::inTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

int64_t Database::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}
int Database::changes() const {
  return sqlite3_changes(db_);
}
std::string Database::errorMessage() const {
  if (guard_)
    if (std::optional<std::string> stopped = guard_->failure()) return *stopped;
  return sqlite3_errmsg(db_);
}

bool Database::limitSize(uint64_t maxBytes) {
  // The owner's own setting, which outside SQL may not ask for.
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  bool done = true;
  for (const char* schema : {"main", "temp"}) {
    const std::optional<int64_t> pageSize = [&]() -> std::optional<int64_t> {
      auto query = prepare("pragma " + std::string(schema) + ".page_size");
      if (!query || query->step() != Statement::Step::Row) return std::nullopt;
      return query->columnInt64(0);
    }();
    done = done && pageSize && *pageSize > 0 &&
           execute("pragma " + std::string(schema) + ".max_page_count = " +
                   std::to_string(std::max<uint64_t>(1, maxBytes / *pageSize)));
  }
  if (guard_) guard_->installAuthorizer();
  return done;
}

bool Database::useKeptWriteAheadLog() {
  int keep = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  execute("pragma journal_size_limit = " + std::to_string(kKeptLogBytes));
  auto mode = prepare(std::string_view("pragma journal_mode = wal"));
  return mode && mode->step() == Statement::Step::Row && mode->columnText(0) == u"wal";
}

int Database::errorCode() const {
  return sqlite3_extended_errcode(db_);
}

// --- Statement

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

int Statement::parameterCount() const {
  return sqlite3_bind_parameter_count(stmt_);
}

int Statement::parameterIndex(const char* name) const {
  return name ? sqlite3_bind_parameter_index(stmt_, name) : 0;
}

bool Statement::bindNull(int index) {
  return validParameter(index) && sqlite3_bind_null(stmt_, index) == SQLITE_OK;
}

bool Statement::bindInt64(int index, int64_t value) {
  return validParameter(index) && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

bool Statement::bindDouble(int index, double value) {
  return validParameter(index) && sqlite3_bind_double(stmt_, index, value) == SQLITE_OK;
}

bool Statement::bindText(int index, StringView text) {
  return bindText(index, toUtf8(text));
}

bool Statement::bindText(int index, std::string_view utf8) {
  return validParameter(index) && sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(),
                                                      SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

bool Statement::bindData(int index, const Data& data) {
  if (!validParameter(index)) return false;
  // A null pointer would bind NULL; an empty blob is a value of its own.
  static const uint8_t kEmpty = 0;
  const void* bytes = data.empty() ? &kEmpty : data.data();
  return sqlite3_bind_blob64(stmt_, index, bytes, data.size(), SQLITE_TRANSIENT) == SQLITE_OK;
}

Statement::Step Statement::step() {
  OutsideSqlGuard* guard = owner_.guard_.get();
  std::optional<StatementBudget> budget;
  if (guard && !guard->budgetRunning()) budget.emplace(owner_);
  if (guard && guard->refusedToRun(stmt_)) return Step::Error;
  if (guard && !guard->willStep(stmt_)) return Step::Error;
  switch (const int rc = sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    default:
      owner_.noteWriteError(rc);
      return Step::Error;
  }
}

bool Statement::reset() {
  return sqlite3_reset(stmt_) == SQLITE_OK;
}
bool Statement::clearBindings() {
  return sqlite3_clear_bindings(stmt_) == SQLITE_OK;
}

int Statement::columnCount() const {
  return sqlite3_data_count(stmt_);
}

Statement::ColumnType Statement::columnType(int index) const {
  if (!validColumn(index)) return ColumnType::Null;
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::string Statement::columnName(int index) const {
  if (index < 0 || index >= sqlite3_column_count(stmt_)) return {};
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : std::string();
}

int64_t Statement::columnInt64(int index) const {
  return validColumn(index) ? sqlite3_column_int64(stmt_, index) : 0;
}

double Statement::columnDouble(int index) const {
  return validColumn(index) ? sqlite3_column_double(stmt_, index) : 0.0;
}

std::string Statement::columnUtf8(int index) const {
  if (!validColumn(index)) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The length is asked after the text, so that it counts the converted bytes.
  const int length = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(text, static_cast<size_t>(length)) : std::string();
}

String Statement::columnText(int index) const {
  return fromUtf8(columnUtf8(index));
}

Data Statement::columnData(int index) const {
  if (!validColumn(index)) return {};
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int length = sqlite3_column_bytes(stmt_, index);
  return bytes ? Data(bytes, bytes + length) : Data();
}

Value Statement::columnValue(int index) const {
  switch (columnType(index)) {
    case ColumnType::Integer:
      return Value(columnInt64(index));
    case ColumnType::Float:
      return Value(columnDouble(index));
    case ColumnType::Text:
      return Value(columnText(index));
    case ColumnType::Blob:
      return Value(columnData(index));
    case ColumnType::Null:
      return validColumn(index) ? Value(kNull) : Value();
  }
  return Value();
}

}  // namespace platform::sql
