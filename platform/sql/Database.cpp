#include "platform/sql/Database.h"

#include <limits>

#include "platform/foundation/Clock.h"

namespace platform::sql {

namespace {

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

Database::~Database() {
  sqlite3_close_v2(db_);
}

bool Database::execute(std::string_view sql) {
  const std::string text(sql);
  return sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::unique_ptr<Statement> Database::prepare(std::string_view sql) {
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
          SQLITE_OK ||
      !stmt)
    return nullptr;
  return std::unique_ptr<Statement>(new Statement(stmt));
}

bool Database::begin() {
  return execute("BEGIN");
}
bool Database::commit() {
  return execute("COMMIT");
}
bool Database::rollback() {
  return !inTransaction() || execute("ROLLBACK");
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
  if (timedOut_ && sqlite3_errcode(db_) == SQLITE_INTERRUPT)
    return "the statement ran past its time budget";
  return sqlite3_errmsg(db_);
}

namespace {

int authorizeOutsideSql(void*, int action, const char*, const char* name, const char*,
                        const char*) {
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return name && sqlite3_stricmp(name, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = 1000;

}  // namespace

void Database::guardOutsideSql(const OutsideSqlLimits& limits) {
  outsideLimits_ = limits;
  sqlite3_set_authorizer(db_, authorizeOutsideSql, nullptr);
  // No attached database at all: VACUUM INTO, which attaches its target, fails too.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, limits.maxLength);
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, limits.maxSqlLength);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_progress_handler(db_, kProgressSteps, &Database::progress, this);
}

int Database::progress(void* self) {
  auto& db = *static_cast<Database*>(self);
  if (db.deadline_ <= 0) return 0;
  db.steps_ += kProgressSteps;
  if (db.steps_ <= db.outsideLimits_->maxSteps && Clock::shared().monotonic() < db.deadline_)
    return 0;
  db.timedOut_ = true;
  return 1;  // interrupts the statement
}

StatementBudget::StatementBudget(Database& db) : db_(db) {
  db_.timedOut_ = false;
  db_.steps_ = 0;
  if (const OutsideSqlLimits* limits = db_.outsideSqlLimits())
    db_.deadline_ = Clock::shared().monotonic() + limits->seconds;
}

StatementBudget::~StatementBudget() {
  db_.deadline_ = 0;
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
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    default:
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
