/*
 * Runs SQL text with positional arguments on one SQLite connection and reads rows back by column
 * index or name. Queries and updates share prepareAndBind, which marks the database in use, finds
 * or prepares the statement and binds the arguments. An update steps its statement at once; a
 * query hands it to a result set, which steps in next() and rewinds the statement when closed or
 * out of rows. Busy answers are retried here, not inside SQLite, for preparing, updating and
 * reading alike. Until open() succeeds, queries and updates are refused.
 */
#include "KestrelWirelessLib/LDDatabase.h"

#include <cstdlib>

#include "KestrelWirelessLib/KWLog.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// Twenty microseconds between attempts, so a limit of 100 retries adds up to about 2 ms of sleep.
constexpr double kLDBusySleepSeconds = 20e-6;

// Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xFF is 5, SQLITE_BUSY. Comparing without this would miss such busy answers.
int32_t ldPrimaryCode(int32_t code) {
  return code & 0xFF;
}

}  // namespace

// ---- LDStatement_ ----

void LDStatement_::reset() {
  // Rewinds the statement for another run. Bound values survive a reset, which is why
  // prepareAndBind clears them on reuse.
  if (statement()) sqlite3_reset(statement());
}

String LDStatement_::description() const {
  return platform::format(u"<LDStatement_ %p> %d hit(s) for query %@",
                          static_cast<const void*>(this), useCount_, query_);
}

// ---- LDDatabase_ ----

LDDatabase_::~LDDatabase_() {
  close();
}

String LDDatabase_::sqliteLibVersion() {
  return platform::format(u"%s", sqlite3_libversion());
}

bool LDDatabase_::open() {
  std::string error;
  int result = SQLITE_OK;
  db_ = platform::sql::Database::open(
      platform::toUtf8(databasePath_),
      platform::sql::Database::kReadWrite | platform::sql::Database::kCreate, vfsName_, &error,
      &result);
  // db_ stays empty after a failure, and the other methods test it before touching SQLite.
  if (!db_) {
    KW_LOG("error opening!: %d", result);
    return false;
  }
  // Busy is answered at once: the library's own retry loop waits, on the shared clock.
  sqlite3_busy_timeout(db_->handle(), 0);
  return true;
}

// Cached statements go first, since each of them would otherwise keep the connection from closing
// fully.
void LDDatabase_::close() {
  clearCachedStatements();
  // The handle closes lazily (as a zombie) while a forgotten statement still holds it, so
  // closing never has to wait on a busy database.
  db_.reset();
}

// No row is read: preparing the query already makes SQLite load the schema, which fails if the
// file cannot be read as a database. A call made while the database is in use also gives false.
bool LDDatabase_::goodConnection() {
  if (!db_) return false;
  std::unique_ptr<LDResultSet_> rs =
      executeQuery(u"select name from sqlite_master where type='table'", Arguments());
  if (!rs) return false;
  rs->close();
  return true;
}

void LDDatabase_::compainAboutInUse() {
  KW_LOG("The LDDatabase %@ is currently in use.", static_cast<const void*>(this));
  crashIfAsked();
}

// Aborts only in builds without NDEBUG and with crashOnErrors_ set; otherwise it returns and the
// caller goes on to report failure.
void LDDatabase_::crashIfAsked() const {
#ifndef NDEBUG
  if (crashOnErrors_) std::abort();
#endif
}

// Sleeps first, then decides whether another attempt is allowed. A positive busyRetryTimeout_ is a
// number of retries, not a time: with 3, retries 1 to 3 are allowed and the fourth busy answer
// gives up. Otherwise the limit is the time since `started`, a monotonic clock reading the caller
// takes before its loop.
bool LDDatabase_::shouldRetryBusy(int32_t& retries, double started) const {
  platform::Clock& clock = platform::Clock::shared();
  clock.sleepFor(kLDBusySleepSeconds);
  ++retries;
  if (busyRetryTimeout_ > 0) return retries <= busyRetryTimeout_;
  // No limit set: a database that stays busy would hold the caller for ever.
  return clock.monotonic() - started < kBusyGiveUpSeconds;
}

// `column` is SQLite's parameter number, which starts at 1.
void LDDatabase_::bindObject(const Value& object, int32_t column,
                             platform::sql::Statement& statement) {
  switch (object.type()) {
    case Value::Type::Absent:
    case Value::Type::Null:
      statement.bindNull(column);
      break;
    case Value::Type::Data:
      statement.bindData(column, object.data());  // copied by SQLite
      break;
    case Value::Type::Bool:
      // SQLite has no boolean type, so true and false are stored as 1 and 0.
      statement.bindInt64(column, object.boolValue() ? 1 : 0);
      break;
    case Value::Type::Integer:
      statement.bindInt64(column, object.longLongValue());
      break;
    case Value::Type::Double:
      statement.bindDouble(column, object.doubleValue());
      break;
    case Value::Type::String:
      statement.bindText(column, platform::StringView(object.string()));
      break;
    default:
      // Remaining types are stored as their description text, so they read back as text and not as
      // the original value.
      statement.bindText(column, platform::StringView(object.description()));
      break;
  }
}

// Returns a bound statement with inUse_ still set; the caller must clear it when done, or each
// later call is refused. On failure the result is null and this call has cleared whatever it set.
// fromCache tells the caller whether the statement still has to be put into the cache.
std::shared_ptr<LDStatement_> LDDatabase_::prepareAndBind(platform::StringView sql,
                                                          Arguments arguments,
                                                          const char* operation, bool* fromCache) {
  *fromCache = false;
  // inUse_ belongs to the outer call here, so it is left set.
  if (inUse_) {
    compainAboutInUse();
    return nullptr;
  }
  if (!db_) return nullptr;
  inUse_ = true;
  if (traceExecution_) KW_LOG("%@ %s: %@", static_cast<const void*>(this), operation, String(sql));

  std::shared_ptr<LDStatement_> statement;
  if (shouldCacheStatements_) {
    statement = cachedStatementForQuery(String(sql));
    // A cached entry whose handle has been closed does not count as a hit; a new statement is
    // prepared and later replaces it.
    if (statement && statement->statement()) *fromCache = true;
  }
  if (!*fromCache) {
    std::unique_ptr<platform::sql::Statement> prepared;
    int32_t retries = 0;
    const double started = platform::Clock::shared().monotonic();
    for (;;) {
      prepared = db_->prepare(sql);
      if (prepared) break;
      // Only a busy answer is worth repeating; a syntax error or missing table would fail the same
      // way each time.
      if (ldPrimaryCode(db_->errorCode()) == SQLITE_BUSY) {
        if (shouldRetryBusy(retries, started)) continue;
        KW_LOG("%s:%d Database busy (%@)", operation, __LINE__, databasePath_);
        KW_LOG("Database busy");
        inUse_ = false;
        return nullptr;
      }
      if (logsErrors_) {
        KW_LOG("DB Error: %d \"%@\"", lastErrorCode(), lastErrorMessage());
        KW_LOG("DB Query: %@", String(sql));
        // Reached only with logsErrors_ on, so crashOnErrors_ alone does not abort on a failed
        // prepare.
        crashIfAsked();
      }
      inUse_ = false;
      return nullptr;
    }
    statement = std::make_shared<LDStatement_>(std::move(prepared));
  }

  sqlite3_stmt* handle = statement->statement();
  const int32_t parameters = sqlite3_bind_parameter_count(handle);
  // Spare arguments are ignored: with two parameters, three arguments bind the first two, while
  // one argument is refused.
  if (arguments.size() < static_cast<size_t>(parameters)) {
    // Reading past the caller's arguments would bind garbage: refuse the statement.
    KW_LOG_ERROR("Statement needs %d arguments, %d given: %@", parameters,
                 static_cast<int32_t>(arguments.size()), String(sql));
    // A cached statement stays in the cache, so it is left rewound; a new one is simply dropped
    // with its pointer.
    if (*fromCache) sqlite3_reset(handle);
    inUse_ = false;
    return nullptr;
  }
  if (*fromCache) sqlite3_clear_bindings(handle);
  for (int32_t i = 0; i < parameters; ++i) {
    if (traceExecution_) KW_LOG("obj: %@", arguments[static_cast<size_t>(i)]);
    // Arguments count from 0 and SQLite parameters from 1, so arguments[0] goes to parameter 1.
    bindObject(arguments[static_cast<size_t>(i)], i + 1, *statement->sqlStatement());
  }
  return statement;
}

// Nothing is stepped here, so an error that appears only while running shows up in the result
// set's next(). Null means the statement could not be prepared or bound.
std::unique_ptr<LDResultSet_> LDDatabase_::executeQuery(platform::StringView sql,
                                                        Arguments arguments) {
  bool fromCache = false;
  std::shared_ptr<LDStatement_> statement =
      prepareAndBind(sql, arguments, "executeQuery", &fromCache);
  if (!statement) return nullptr;
  if (shouldCacheStatements_ && !fromCache) setCachedStatement(statement, String(sql));
  // The result set keeps a pointer back to this database until it closes, for busy retries and
  // error texts.
  std::unique_ptr<LDResultSet_> rs = LDResultSet_::resultSetWithStatement(statement, this);
  rs->setQuery(String(sql));
  statement->setUseCount(statement->useCount() + 1);
  // Cleared before the rows are read, so other statements can run while the caller walks the
  // result set.
  inUse_ = false;
  return rs;
}

// Steps the statement once, apart from busy retries. True means that step succeeded; it says
// nothing about how many rows changed.
bool LDDatabase_::executeUpdate(platform::StringView sql, Arguments arguments) {
  bool fromCache = false;
  std::shared_ptr<LDStatement_> statement =
      prepareAndBind(sql, arguments, "executeUpdate", &fromCache);
  if (!statement) return false;
  sqlite3_stmt* handle = statement->statement();
  int32_t retries = 0;
  const double started = platform::Clock::shared().monotonic();
  for (;;) {
    const int32_t rc = sqlite3_step(handle);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) break;
    if (ldPrimaryCode(rc) == SQLITE_BUSY) {
      if (shouldRetryBusy(retries, started)) continue;
      KW_LOG("%s:%d Database busy (%@)", "executeUpdate", __LINE__, databasePath_);
      KW_LOG("Database busy");
      // Giving up leaves the loop instead of returning, so the statement is still reset and inUse_
      // cleared below. The reset repeats the busy code, which makes the result false.
      break;
    }
    // The connection reports extended codes; the line gives the primary one.
    if (ldPrimaryCode(rc) == SQLITE_MISUSE) {
      KW_LOG("Error calling sqlite3_step (%d: %@) SQLITE_MISUSE", ldPrimaryCode(rc),
             lastErrorMessage());
    } else {
      KW_LOG("Error calling sqlite3_step (%d: %@) SQLITE_ERROR", ldPrimaryCode(rc),
             lastErrorMessage());
    }
    KW_LOG("DB Query: %@", String(sql));
    break;
  }
  // The statement's own verdict (a constraint, a missing table) comes from resetting it.
  const bool ok = sqlite3_reset(handle) == SQLITE_OK;
  if (shouldCacheStatements_) {
    if (!fromCache) setCachedStatement(statement, String(sql));
    statement->setUseCount(statement->useCount() + 1);
  } else {
    // Outside the cache nobody will run this statement again, so it is closed at once.
    statement->close();
  }
  inUse_ = false;
  return ok;
}

// Exclusive takes the lock now, so a busy database is met here and not at the first write.
// inTransaction_ changes only on success.
bool LDDatabase_::beginTransaction() {
  const bool ok = executeUpdate(u"BEGIN EXCLUSIVE TRANSACTION;", Arguments());
  if (ok) inTransaction_ = true;
  return ok;
}

// Deferred takes no lock until the first read or write, so a busy answer can still come from a
// later statement.
bool LDDatabase_::beginDeferredTransaction() {
  const bool ok = executeUpdate(u"BEGIN DEFERRED TRANSACTION;", Arguments());
  if (ok) inTransaction_ = true;
  return ok;
}

// When the commit fails, inTransaction_ stays set, so a caller can see the transaction as still
// open and try again or roll back.
bool LDDatabase_::commit() {
  const bool ok = executeUpdate(u"COMMIT TRANSACTION;", Arguments());
  if (ok) inTransaction_ = false;
  return ok;
}

bool LDDatabase_::rollback() {
  const bool ok = executeUpdate(u"ROLLBACK TRANSACTION;", Arguments());
  if (ok) inTransaction_ = false;
  return ok;
}

String LDDatabase_::lastErrorMessage() const {
  if (!db_) return u"(null)";
  return platform::fromUtf8(sqlite3_errmsg(db_->handle()));
}

// Without a connection there is no code to ask for, so SQLITE_MISUSE stands in and the caller
// still sees an error.
int32_t LDDatabase_::lastErrorCode() const {
  return db_ ? sqlite3_errcode(db_->handle()) : SQLITE_MISUSE;
}

// Zero can mean in use, not open, or no insert yet on this connection.
int64_t LDDatabase_::lastInsertRowId() {
  if (inUse_) {
    compainAboutInUse();
    return 0;
  }
  if (!db_) return 0;
  inUse_ = true;
  const int64_t id = sqlite3_last_insert_rowid(db_->handle());
  inUse_ = false;
  return id;
}

// The map exists just while caching is on. Turning caching off closes the kept statements before
// dropping it.
void LDDatabase_::setShouldCacheStatements(bool on) {
  shouldCacheStatements_ = on;
  if (on && !cachedStatements_) cachedStatements_.emplace();
  if (!on) {
    clearCachedStatements();
    cachedStatements_.reset();
  }
}

void LDDatabase_::clearCachedStatements() {
  if (!cachedStatements_) return;
  // Each statement is closed explicitly because a result set may still share it, and clearing the
  // map alone would leave it alive.
  for (auto& [query, statement] : *cachedStatements_) statement->close();
  cachedStatements_->clear();
}

// Matches the exact SQL text, so a difference in spacing or case is another entry. Null covers
// both no match and caching being off.
std::shared_ptr<LDStatement_> LDDatabase_::cachedStatementForQuery(const String& query) const {
  if (!cachedStatements_) return nullptr;
  const auto it = cachedStatements_->find(query);
  return it == cachedStatements_->end() ? nullptr : it->second;
}

void LDDatabase_::setCachedStatement(std::shared_ptr<LDStatement_> statement, const String& query) {
  if (!cachedStatements_) return;
  // Must come before the move below, which empties the pointer. An entry under the same text is
  // replaced.
  statement->setQuery(query);
  (*cachedStatements_)[query] = std::move(statement);
}

// The first column of the first row through `read`, or `none` without a row.
template <class T, class Reader>
T LDDatabase_::singleValueForQuery(platform::StringView sql, Arguments arguments, T none,
                                   Reader read) {
  std::unique_ptr<LDResultSet_> rs = executeQuery(sql, arguments);
  // A failed query and an empty result look the same to the caller. next() has already closed the
  // result set when it returns false.
  if (!rs || !rs->next()) return none;
  // The value is read before closing, since the column's memory is valid only until the statement
  // is reset.
  T value = read(*rs);
  rs->close();
  return value;
}

std::optional<String> LDDatabase_::stringForQuery(platform::StringView sql, Arguments arguments) {
  return singleValueForQuery<std::optional<String>>(
      sql, arguments, std::nullopt, [](LDResultSet_& rs) { return rs.stringForColumnIndex(0); });
}

// Zero may be a stored 0, a NULL or no row at all; use stringForQuery where the difference
// matters.
int32_t LDDatabase_::intForQuery(platform::StringView sql, Arguments arguments) {
  return singleValueForQuery<int32_t>(sql, arguments, 0,
                                      [](LDResultSet_& rs) { return rs.intForColumnIndex(0); });
}

int32_t LDDatabase_::longForQuery(platform::StringView sql, Arguments arguments) {
  return singleValueForQuery<int32_t>(sql, arguments, 0,
                                      [](LDResultSet_& rs) { return rs.longForColumnIndex(0); });
}

bool LDDatabase_::boolForQuery(platform::StringView sql, Arguments arguments) {
  return singleValueForQuery<bool>(sql, arguments, false,
                                   [](LDResultSet_& rs) { return rs.boolForColumnIndex(0); });
}

double LDDatabase_::doubleForQuery(platform::StringView sql, Arguments arguments) {
  return singleValueForQuery<double>(sql, arguments, 0,
                                     [](LDResultSet_& rs) { return rs.doubleForColumnIndex(0); });
}

// No row gives nothing, while a NULL or empty column gives empty data.
std::optional<platform::Data> LDDatabase_::dataForQuery(platform::StringView sql,
                                                        Arguments arguments) {
  return singleValueForQuery<std::optional<platform::Data>>(
      sql, arguments, std::nullopt, [](LDResultSet_& rs) { return rs.dataForColumnIndex(0); });
}

// ---- LDResultSet_ ----

bool LDResultSet_::next() {
  // The handle is gone once the set is closed, so calling again after the last row keeps returning
  // false without stepping.
  sqlite3_stmt* stmt = handle();
  if (!stmt) return false;
  int32_t retries = 0;
  const double started = platform::Clock::shared().monotonic();
  for (;;) {
    const int32_t rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) break;
    // Retries follow the parent database's limits; without a parent the first busy answer ends the
    // loop.
    if (ldPrimaryCode(rc) == SQLITE_BUSY && parentDB_ &&
        parentDB_->shouldRetryBusy(retries, started))
      continue;
    // Taken before close() below, which resets the statement and forgets the parent.
    const String message = parentDB_ ? parentDB_->lastErrorMessage() : String(u"(null)");
    if (ldPrimaryCode(rc) == SQLITE_BUSY) {
      platform::consoleLogf("%s:%d Database busy (%@)", "next", __LINE__,
                            parentDB_ ? parentDB_->databasePath() : String());
      platform::consoleLog(u"Database busy");
    } else {
      // Every failure of a step is an error or a misuse (the specific code of what the
      // first-generation interface reported as a plain error).
      platform::consoleLogf("Error calling sqlite3_step (%d: %@) rs", ldPrimaryCode(rc), message);
    }
    break;
  }
  // Reached at the end of the rows and after an error alike, so false does not tell the two apart.
  // Closing rewinds a cached statement for its next run.
  close();
  return false;
}

// May be called again: the second time there is no statement left to reset. A cached statement
// remains in the cache, rewound.
void LDResultSet_::close() {
  if (statement_) {
    statement_->reset();
    // A statement not kept in the cache finalizes with its last holder.
    statement_.reset();
  }
  parentDB_ = nullptr;
}

void LDResultSet_::setupColumnNames() {
  sqlite3_stmt* stmt = handle();
  if (!stmt) return;
  const int32_t count = sqlite3_column_count(stmt);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    // Names are stored in lower case, and a repeated name keeps its last position: for columns id,
    // ID the key "id" gives 1.
    columnNameToIndexMap_[platform::lowerCase(platform::fromUtf8(name ? name : ""))] = i;
  }
  columnNamesSetup_ = true;
}

// The map is built at the first lookup by name and kept, so reading by index never pays for it. A
// missing name is logged and gives -1, which the callers must test before using it as an index.
int32_t LDResultSet_::columnIndexForName(const String& name) {
  if (!columnNamesSetup_) setupColumnNames();
  const String key = platform::lowerCase(name);
  const auto it = columnNameToIndexMap_.find(key);
  if (it != columnNameToIndexMap_.end()) return it->second;
  platform::consoleLogf("Warning: I could not find the column named '%@'.", key);
  return -1;
}

int32_t LDResultSet_::intForColumnIndex(int32_t index) const {
  return handle() ? sqlite3_column_int(handle(), index) : 0;
}

// Keeps the low 32 bits of the stored 64-bit number, so 4294967297 reads as 1.
int32_t LDResultSet_::longForColumnIndex(int32_t index) const {
  return handle() ? static_cast<int32_t>(
                        static_cast<uint32_t>(sqlite3_column_int64(handle(), index) & 0xFFFFFFFF))
                  : 0;
}

// Goes through the integer conversion, so 0.5 and text that does not start with a number count as
// false, as does NULL.
bool LDResultSet_::boolForColumnIndex(int32_t index) const {
  return intForColumnIndex(index) != 0;
}

double LDResultSet_::doubleForColumnIndex(int32_t index) const {
  return handle() ? sqlite3_column_double(handle(), index) : 0;
}

std::optional<String> LDResultSet_::stringForColumnIndex(int32_t index) const {
  sqlite3_stmt* stmt = handle();
  if (!stmt || index < 0 || index >= sqlite3_column_count(stmt)) return std::nullopt;
  // Text is fetched before its length: sqlite3_column_bytes then counts the UTF-8 bytes just
  // produced. Passing the length keeps zero bytes inside the text. NULL gives no pointer and so no
  // string.
  const unsigned char* text = sqlite3_column_text(stmt, index);
  if (!text) return std::nullopt;
  return platform::fromUtf8(std::string_view(
      reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt, index))));
}

// Returns the stored number unchanged. A NULL column reads as 0; nothing is returned only for a
// closed set or an index out of range.
std::optional<double> LDResultSet_::dateForColumnIndex(int32_t index) const {
  sqlite3_stmt* stmt = handle();
  if (!stmt || index < 0 || index >= sqlite3_column_count(stmt)) return std::nullopt;
  return sqlite3_column_double(stmt, index);
}

std::optional<platform::Data> LDResultSet_::dataForColumnIndex(int32_t index) const {
  sqlite3_stmt* stmt = handle();
  if (!stmt || index < 0 || index >= sqlite3_column_count(stmt)) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, index));
  const int32_t size = sqlite3_column_bytes(stmt, index);
  // SQLite gives no pointer for NULL or a zero-length blob, so both come back as empty data.
  if (!bytes || size <= 0) return platform::Data();
  return platform::Data(bytes, bytes + size);
}

// As in the other readers by name, an unknown column gives the same value as an empty one, with
// only the logged warning to tell them apart.
int32_t LDResultSet_::intForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? 0 : intForColumnIndex(index);
}

int32_t LDResultSet_::longForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? 0 : longForColumnIndex(index);
}

bool LDResultSet_::boolForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? false : boolForColumnIndex(index);
}

double LDResultSet_::doubleForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? 0 : doubleForColumnIndex(index);
}

std::optional<String> LDResultSet_::stringForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? std::nullopt : stringForColumnIndex(index);
}

std::optional<double> LDResultSet_::dateForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? std::nullopt : dateForColumnIndex(index);
}

std::optional<platform::Data> LDResultSet_::dataForColumn(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 ? std::nullopt : dataForColumnIndex(index);
}

// An unknown name and a closed result set also count as null.
bool LDResultSet_::columnIsNull(const String& name) {
  const int32_t index = columnIndexForName(name);
  return index < 0 || !handle() || sqlite3_column_type(handle(), index) == SQLITE_NULL;
}

// Works on the current row, so next() must have returned true first. NULL columns are skipped and
// the setter never hears of them; numbers arrive as text. Names keep the case SQLite reports,
// unlike the lower-case keys used for lookup.
void LDResultSet_::kvcMagic(
    const std::function<void(const String& name, const String& text)>& setter) const {
  sqlite3_stmt* stmt = handle();
  if (!stmt) return;
  const int32_t count = sqlite3_column_count(stmt);
  for (int32_t i = 0; i < count; ++i) {
    std::optional<String> text = stringForColumnIndex(i);
    if (!text) continue;
    const char* name = sqlite3_column_name(stmt, i);
    setter(platform::fromUtf8(name ? name : ""), *text);
  }
}

}  // namespace ombrix
