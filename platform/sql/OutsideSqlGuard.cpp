#include "platform/sql/OutsideSqlGuard.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/sql/Database.h"

namespace platform::sql {

int OutsideSqlGuard::prepare(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
  Turn turn(*this);
  const uint64_t refusedBefore = AllocationMeter::refusedOnThisThread();
  const int rc = sqlite3_prepare_v2(handle_, sql, bytes, stmt, tail);
  programTooLong_ =
      (rc & 0xFF) == SQLITE_NOMEM && AllocationMeter::refusedOnThisThread() == refusedBefore;
  if (rc != SQLITE_OK || !*stmt) return rc;
  programs_.add(*stmt);
  return rc;
}

bool OutsideSqlGuard::willStep(sqlite3_stmt* stmt) {
  Turn turn(*this);
  const ListedProgram program = programs_.find(stmt);
  return meter_.willStep(stmt, program.sorts, program.compareSteps);
}

std::optional<std::string> OutsideSqlGuard::failure() const {
  Turn turn(*this);
  if (meter_.overAllowance()) return "the statement's source is over its allowance";
  if (programTooLong_ && (sqlite3_errcode(handle_) & 0xFF) == SQLITE_NOMEM)
    return "the statement compiles to more than " + std::to_string(limits_.maxProgramLength) +
           " engine instructions";
  // A refused allocation reads as out of memory to the engine.
  if (meter_.timedOut() &&
      (meter_.stoppedBeforeStep() || sqlite3_errcode(handle_) == SQLITE_INTERRUPT ||
       sqlite3_errcode(handle_) == SQLITE_NOMEM))
    return meter_.overMemory() ? "the statement ran past its memory budget"
                               : "the statement ran past its time budget";
  return std::nullopt;
}

bool OutsideSqlGuard::refusedToRun(sqlite3_stmt* stmt) {
  Turn turn(*this);
  if (!meter_.overAllowance() || !meter_.running()) return false;
  if (SourceAllowance* source = meter_.source())
    source->noteRefused(stmt ? sqlite3_sql(stmt) : "a statement", "over its allowance");
  return true;
}

namespace {

// What outside SQL may ask of PRAGMA: reads of the schema and of a few counters. Everything
// else sets something, and some settings (the heap limits, the temporary folder) are the
// whole process's.
bool readOnlyPragma(const char* name, const char* argument) {
  static constexpr const char* kWithArgument[] = {
      "table_info",  "table_xinfo",      "table_list",      "index_list", "index_info",
      "index_xinfo", "foreign_key_list", "integrity_check", "quick_check"};
  static constexpr const char* kWithout[] = {"user_version", "schema_version", "data_version",
                                             "page_count",   "page_size",      "freelist_count",
                                             "encoding"};
  if (!name) return false;
  for (const char* allowed : kWithArgument)
    if (sqlite3_stricmp(name, allowed) == 0) return true;
  if (argument) return false;
  for (const char* allowed : kWithout)
    if (sqlite3_stricmp(name, allowed) == 0) return true;
  return false;
}

// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = static_cast<int>(StatementMeter::kStepsBetweenLooks);

}  // namespace

bool OutsideSqlGuard::isOwnTable(const char* name) const {
  if (!name) return false;
  for (const std::string& own : ownTables_)
    if (sqlite3_stricmp(name, own.c_str()) == 0) return true;
  return false;
}

int OutsideSqlGuard::authorize(void* self, int action, const char* first, const char* second,
                               const char* database, const char*) {
  const auto& db = *static_cast<const OutsideSqlGuard*>(self);
  switch (action) {
    // A transaction left open by SQL text would take in the owner's later writes, and lose
    // them when the connection closes; the owner's own go through begin/commit/rollback.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return db.ownerTransaction_ ? SQLITE_OK : SQLITE_DENY;
    // Every virtual table module is gone from the connection; none is made either.
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return SQLITE_DENY;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    // A view or trigger runs inside whatever statement reads or writes its table, the
    // owner's too, with no budget of its own.
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return db.functions_->mayCall(second) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
      return readOnlyPragma(first, second) ? SQLITE_OK : SQLITE_DENY;
    // The owner's tables (first: the table) stay as the owner made them, and no temporary
    // table of the same name hides one from the owner's statements.
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
      return db.isOwnTable(first) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_TABLE:  // "create table temp.name" says temporary without the keyword
      return db.isOwnTable(first) && database && sqlite3_stricmp(database, "main") != 0
                 ? SQLITE_DENY
                 : SQLITE_OK;
    // Second: the table altered or indexed (an index runs its expressions on every write).
    // The engine's own index for a key, made with its table, is named so that no statement
    // can take the name.
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
      if (first && sqlite3_strnicmp(first, "sqlite_autoindex_", 17) == 0) return SQLITE_OK;
      [[fallthrough]];
    case SQLITE_ALTER_TABLE:
      return db.isOwnTable(second) ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

void OutsideSqlGuard::dropPlantedSchema() {
  std::vector<std::pair<std::string, std::string>> planted;
  if (auto list = db_.prepare(std::string_view(
          "select type, name from sqlite_schema where type in ('view', 'trigger')"))) {
    while (list->step() == Statement::Step::Row)
      planted.emplace_back(list->columnUtf8(0), list->columnUtf8(1));
  }
  for (const auto& [type, name] : planted) {
    std::string quoted;
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    db_.execute("drop " + type + " if exists \"" + quoted + "\"");
  }
}

OutsideSqlGuard::OutsideSqlGuard(Database& db, const OutsideSqlLimits& limits,
                                 std::vector<std::string> ownTables)
    : db_(db),
      handle_(db.handle()),
      limits_(limits),
      ownTables_(std::move(ownTables)),
      meter_(handle_, limits_),
      programs_(handle_, limits_) {
  // The temporary trees of GROUP BY, DISTINCT, ORDER BY and temporary tables kept in memory,
  // where the statement's meter counts them: on disk they were under no budget (one statement
  // wrote 475 MiB to the temporary folder).
  db_.execute("pragma temp_store = memory");
  dropPlantedSchema();
  functions_.emplace(db_, limits_, meter_);
  installAuthorizer();
  // No attached database at all: VACUUM INTO, which attaches its target, fails too.
  sqlite3_limit(handle_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, limits.maxLength);
  sqlite3_limit(handle_, SQLITE_LIMIT_SQL_LENGTH, limits.maxSqlLength);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // No virtual table at all: none can be made, and the eponymous ones (the statement list,
  // dbstat, json_each, ...) cannot be read. The pragma table functions are made on demand,
  // and each is judged as the pragma it runs.
  sqlite3_drop_modules(handle_, nullptr);
  sqlite3_progress_handler(handle_, kProgressSteps, &OutsideSqlGuard::progress, this);
  busyLeft_ = limits.busySeconds;
  busyCounted_ = Clock::shared().monotonic();
  sqlite3_busy_handler(handle_, &OutsideSqlGuard::busy, this);
  sqlite3_limit(handle_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, limits.maxLikePatternLength);
  sqlite3_limit(handle_, SQLITE_LIMIT_VDBE_OP, limits.maxProgramLength);
  // Made on the thread that opened the connection, which may hand it to another.
  thread_.detach();
}

OutsideSqlGuard::~OutsideSqlGuard() = default;

OutsideSqlGuard::Turn::Turn(const OutsideSqlGuard& guard) : guard_(guard) {
  if constexpr (kThreadChecksEnabled) {
    OMBRIX_CHECK_THREAD(guard_.thread_);
    ++guard_.threadDepth_;
  }
}

OutsideSqlGuard::Turn::~Turn() {
  if constexpr (kThreadChecksEnabled)
    if (--guard_.threadDepth_ == 0) guard_.thread_.detach();
}

void OutsideSqlGuard::allowFunction(std::string name) {
  Turn turn(*this);
  functions_->allowFunction(std::move(name));
}

void OutsideSqlGuard::setAllowance(std::shared_ptr<SourceAllowance> source) {
  Turn turn(*this);
  allowance_ = std::move(source);
}

void OutsideSqlGuard::setOwnerTransaction(bool owner) {
  Turn turn(*this);
  ownerTransaction_ = owner;
}

void OutsideSqlGuard::installAuthorizer() {
  Turn turn(*this);
  sqlite3_set_authorizer(handle_, &OutsideSqlGuard::authorize, this);
}

// Waits for another handle's lock on the shared clock, a few milliseconds at a time, while
// both this wait (kBusyMilliseconds) and the connection's allowance last.
int OutsideSqlGuard::busy(void* self, int count) {
  auto& db = *static_cast<OutsideSqlGuard*>(self);
  Clock& clock = Clock::shared();
  const double now = clock.monotonic();
  const double allowance = db.limits_.busySeconds;
  db.busyLeft_ =
      std::min(allowance, db.busyLeft_ + std::max(0.0, now - db.busyCounted_) * allowance);
  db.busyCounted_ = now;
  if (count == 0) db.busyWaitStart_ = now;
  const double waitLeft = Database::kBusyMilliseconds / 1000.0 - (now - db.busyWaitStart_);
  const double step = std::min({0.004, db.busyLeft_, waitLeft});
  if (step <= 0) return 0;  // fails as busy
  clock.sleepFor(step);
  const double after = clock.monotonic();
  db.busyLeft_ -= std::max(step, after - now);
  db.busyCounted_ = after;
  return 1;
}

int OutsideSqlGuard::progress(void* self) {
  auto& db = *static_cast<OutsideSqlGuard*>(self);
  return db.meter_.progressed(kProgressSteps) ? 0 : 1;  // 1 interrupts the statement
}

StatementBudget::StatementBudget(Database& db, SourceAllowance* source) {
  OutsideSqlGuard* guard = db.outsideSqlGuard();
  if (!guard) return;
  meter_ = &guard->meter();
  if (meter_->running()) return;
  // The outermost budget holds the guard on this thread until it ends.
  turn_.emplace(*guard);
  meter_->begin(source ? source : guard->allowance());
  if (meter_->source()) charge_.emplace(*meter_->source());
}

bool StatementBudget::withinTime(double seconds) const {
  return !meter_ || meter_->withinTime(seconds);
}

StatementBudget::~StatementBudget() {
  if (turn_) meter_->end();
}

// --- AnswerMeter

namespace {

// The bytes of UTF-8 text written as a JSON string, quotes included: the writer escapes '"',
// '\\' and the controls with a short form in two bytes, the other controls in six
// ("\u001f"); a byte that starts no well-formed character becomes a character of its own, at
// most three bytes.
size_t jsonTextBytes(const unsigned char* text, size_t length) {
  size_t bytes = 2;
  for (size_t i = 0; i < length;) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      bytes +=
          c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? 2
          : c < 0x20                                                                             ? 6
                     : 1;
      ++i;
      continue;
    }
    const size_t size = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    size_t n = 1;
    while (size && n < size && i + n < length && (text[i + n] & 0xc0) == 0x80) ++n;
    if (size && n == size) {
      bytes += size;
      i += size;
    } else {
      bytes += 3;
      ++i;
    }
  }
  return bytes;
}

}  // namespace

size_t AnswerMeter::jsonBytes(const Statement& row, int column) {
  sqlite3_stmt* stmt = row.handle();
  switch (row.columnType(column)) {
    case Statement::ColumnType::Integer:
      return std::to_string(sqlite3_column_int64(stmt, column)).size();
    case Statement::ColumnType::Float:
      return 24;  // the longest a double is written: "-1.2345678901234567e-308"
    case Statement::ColumnType::Text:
    case Statement::ColumnType::Blob: {
      // A blob is answered as the text of its bytes. Read as the kind it is, so that reading
      // changes nothing of the row the caller reads next.
      const bool text = row.columnType(column) == Statement::ColumnType::Text;
      const void* bytes = text ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                               : sqlite3_column_blob(stmt, column);
      const int length = sqlite3_column_bytes(stmt, column);
      return jsonTextBytes(static_cast<const unsigned char*>(bytes),
                           bytes ? static_cast<size_t>(length) : 0);
    }
    case Statement::ColumnType::Null:
      return 4;  // null
  }
  return 4;
}

bool AnswerMeter::takeRow(const Statement& row) {
  if (rows_ >= maxRows_) return false;
  const int columns = row.columnCount();
  // The row's brackets, its commas, and the comma before it.
  size_t bytes = 2 + static_cast<size_t>(columns > 0 ? columns - 1 : 0) + (rows_ > 0 ? 1 : 0);
  // Measuring stops at the first cell past what is left: a row far past the cap costs no
  // more to refuse than the cap itself.
  const size_t left = maxBytes_ - std::min(maxBytes_, bytes_);
  for (int c = 0; c < columns && bytes <= left; ++c) bytes += jsonBytes(row, c);
  if (bytes > left) return false;
  bytes_ += bytes;
  rowBytes_ = bytes;
  ++rows_;
  return true;
}

}  // namespace platform::sql
