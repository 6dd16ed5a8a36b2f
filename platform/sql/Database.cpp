#include "platform/sql/Database.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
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
  Database::allocationsMetered();  // the allocator is wrapped before the engine's first use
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

Database::~Database() {
  sqlite3_close_v2(db_);
  for (auto& [key, stmt] : delegates_) sqlite3_finalize(stmt);
  sqlite3_close_v2(formatter_);
}

// --- The allocation meter

// The engine's own allocator, which the meter wraps.
namespace {
sqlite3_mem_methods baseAllocator{};
bool meterInstalled = false;
// How many bytes a statement may allocate between two looks at the clock: a row whose values
// are made by functions has no engine jump, where the progress handler runs.
constexpr uint64_t kLookEveryBytes = 256 * 1024;
}  // namespace

thread_local Database* Database::metered_ = nullptr;

void* Database::meteredMalloc(int bytes) {
  if (Database* db = metered_; db && !db->chargeAllocation(baseAllocator.xRoundup(bytes)))
    return nullptr;
  return baseAllocator.xMalloc(bytes);
}

void Database::meteredFree(void* memory) {
  if (Database* db = metered_; db && memory) db->creditAllocation(baseAllocator.xSize(memory));
  baseAllocator.xFree(memory);
}

void* Database::meteredRealloc(void* memory, int bytes) {
  Database* db = metered_;
  if (!db) return baseAllocator.xRealloc(memory, bytes);
  const int64_t before = memory ? baseAllocator.xSize(memory) : 0;
  const int64_t grown = baseAllocator.xRoundup(bytes) - before;
  if (grown > 0 && !db->chargeAllocation(grown)) return nullptr;
  void* moved = baseAllocator.xRealloc(memory, bytes);
  if (!moved && grown > 0) db->creditAllocation(grown);
  if (moved && grown < 0) db->creditAllocation(-grown);
  return moved;
}

int Database::meteredSize(void* memory) {
  return baseAllocator.xSize(memory);
}
int Database::meteredRoundup(int bytes) {
  return baseAllocator.xRoundup(bytes);
}
int Database::meteredInit(void* data) {
  return baseAllocator.xInit ? baseAllocator.xInit(data) : SQLITE_OK;
}
void Database::meteredShutdown(void* data) {
  if (baseAllocator.xShutdown) baseAllocator.xShutdown(data);
}

// The allocator can only be set before the engine starts: the first connection opened here
// (or the program's start, below) sets it. Where something in the process started the engine
// earlier, statements fall back to the process's count between steps.
bool Database::installMeter() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &baseAllocator) != SQLITE_OK ||
      !baseAllocator.xMalloc)
    return false;
  sqlite3_mem_methods metered = baseAllocator;
  metered.xMalloc = &Database::meteredMalloc;
  metered.xFree = &Database::meteredFree;
  metered.xRealloc = &Database::meteredRealloc;
  metered.xSize = &Database::meteredSize;
  metered.xRoundup = &Database::meteredRoundup;
  metered.xInit = &Database::meteredInit;
  metered.xShutdown = &Database::meteredShutdown;
  metered.pAppData = baseAllocator.pAppData;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &metered) == SQLITE_OK;
}

bool Database::allocationsMetered() {
  static const bool installed = [] { return meterInstalled = installMeter(); }();
  return installed;
}

namespace {
// Before main: nothing else in the process has started the engine yet.
[[maybe_unused]] const bool meteredAtStart = Database::allocationsMetered();
}  // namespace

// The statement's allocation: refused once its budget is spent or when it would pass the
// memory budget; now and then the clock and steps are looked at too.
bool Database::chargeAllocation(int64_t bytes) {
  if (timedOut_) return false;
  held_ += bytes;
  made_ += static_cast<uint64_t>(bytes);
  if (held_ > 0 && static_cast<uint64_t>(held_) > outsideLimits_->maxStatementMemory) {
    held_ -= bytes;
    overMemory_ = true;
    spend();
    return false;
  }
  if (made_ >= nextLook_) {
    nextLook_ = made_ + kLookEveryBytes;
    if (!withinBudget()) {
      held_ -= bytes;
      return false;
    }
  }
  return true;
}

// Marks the budget spent and stops the statement at the engine's next look.
void Database::spend() {
  timedOut_ = true;
  sqlite3_interrupt(db_);
}

bool Database::withinBudget(uint64_t work) {
  if (deadline_ <= 0) return true;
  if (timedOut_) return false;
  steps_ += work;
  if (steps_ <= outsideLimits_->maxSteps && Clock::shared().monotonic() < deadline_) return true;
  spend();
  return false;
}

bool Database::execute(std::string_view sql) {
  const std::string text(sql);
  std::optional<StatementBudget> budget;
  if (outsideLimits_ && deadline_ <= 0) budget.emplace(*this);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) noteWriteError(rc);
  return rc == SQLITE_OK;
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
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) noteWriteError(rc);
  if (rc != SQLITE_OK || !stmt) return nullptr;
  return std::unique_ptr<Statement>(new Statement(stmt, *this));
}

bool Database::executeTransactionStatement(const char* sql) {
  ownerTransaction_ = true;
  const bool done = execute(sql);
  ownerTransaction_ = false;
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
  // A refused allocation reads as out of memory to the engine.
  if (timedOut_ &&
      (sqlite3_errcode(db_) == SQLITE_INTERRUPT || sqlite3_errcode(db_) == SQLITE_NOMEM))
    return overMemory_ ? "the statement ran past its memory budget"
                       : "the statement ran past its time budget";
  return sqlite3_errmsg(db_);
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

// The functions SQL text may call on a guarded connection: the engine's core scalar,
// aggregate, window, date, math and JSON functions, which compute from their arguments
// alone. Left out: load_extension, the full-text and R-tree functions (fts3_tokenizer hands
// out and takes pointers), and the build's introspection and logging ones.
constexpr const char* kOutsideFunctions[] = {
    // scalar
    "abs", "changes", "char", "coalesce", "format", "glob", "hex", "ifnull", "iif", "instr",
    "last_insert_rowid", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min",
    "nullif", "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign",
    "soundex", "substr", "substring", "total_changes", "trim", "typeof", "unicode", "unlikely",
    "upper", "zeroblob",
    // aggregate and window
    "avg", "count", "group_concat", "sum", "total", "row_number", "rank", "dense_rank",
    "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value", "last_value", "nth_value",
    // date and time
    "date", "time", "datetime", "julianday", "strftime", "unixepoch", "current_date",
    "current_time", "current_timestamp",
    // math
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh",
    "degrees", "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians",
    "sin", "sinh", "sqrt", "tan", "tanh", "trunc",
    // JSON (json_each and json_tree are virtual tables, and gone)
    "json", "json_array", "json_array_length", "json_extract", "json_insert", "json_object",
    "json_patch", "json_quote", "json_remove", "json_replace", "json_set", "json_type",
    "json_valid", "json_group_array", "json_group_object", "->", "->>"};

// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = 1000;

// The widest printf()/format() field (width or precision), read as the engine's SQL printf()
// reads its format: flags, a width (digits or "*", which takes the next argument), a
// precision (likewise), "l" or "ll", then the conversion. Of the conversions, "%" and "n"
// take no argument (an SQL "n" stores nothing), the others one each; one the SQL function
// does not know ends the formatting there, and so do the engine's internal ones (T, S).
int64_t widestFormatField(int argc, sqlite3_value** argv) {
  if (argc < 1) return 0;
  const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!format) return 0;
  int next = 1;
  int64_t widest = 0;
  const auto argument = [&]() -> int64_t {
    if (next >= argc) return 0;  // a missing argument reads as 0
    const int64_t given = sqlite3_value_int64(argv[next++]);
    return given == INT64_MIN ? INT64_MAX : given < 0 ? -given : given;
  };
  const auto digits = [](const char*& p) {
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = std::min<int64_t>(value * 10 + (*p - '0'), INT64_MAX / 16);
      ++p;
    }
    return value;
  };
  const auto field = [&](const char*& p) {
    if (*p != '*') return digits(p);
    ++p;
    return argument();
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #!0,", *p)) ++p;
    widest = std::max(widest, field(p));
    if (*p == '.') {
      ++p;
      widest = std::max(widest, field(p));
    }
    if (*p == 'l') ++p;
    if (*p == 'l') ++p;
    if (!*p) break;
    if (*p == '%' || *p == 'n') continue;
    if (!std::strchr("dsgzqQwcouxXfeEGipr", *p)) break;  // the formatting ends here
    ++next;                                              // the conversion's own argument
  }
  return widest;
}

constexpr char kFieldTooWide[] = "a printf() field is wider than allowed";

// The engine's functions that make values or read through their arguments' whole length.
// A row of such calls has no engine jump, where the progress handler runs: each call looks at
// the budget first (charging a step for every few bytes it reads), and the bytes it makes go
// through the allocation meter as they are made. (printf and format have a guard of their
// own; instr a search of its own, whose cost grows with its arguments' length alone.)
constexpr const char* kGuardedFunctions[] = {"char",         "glob",
                                             "hex",          "length",
                                             "like",         "lower",
                                             "ltrim",        "nullif",
                                             "quote",        "randomblob",
                                             "replace",      "rtrim",
                                             "soundex",      "substr",
                                             "substring",    "trim",
                                             "unicode",      "upper",
                                             "zeroblob",     "json",
                                             "json_array",   "json_array_length",
                                             "json_extract", "json_insert",
                                             "json_object",  "json_patch",
                                             "json_quote",   "json_remove",
                                             "json_replace", "json_set",
                                             "json_type",    "json_valid",
                                             "->",           "->>"};

// JSON functions tell JSON from text by this subtype of the value.
constexpr unsigned kJsonSubtype = 'J';

// Engine steps charged for reading bytes of an argument, and for a LIKE/GLOB pattern's byte
// against a byte of its text (the match's worst case is their product).
constexpr uint64_t kBytesPerStep = 16;
constexpr uint64_t kPatternBytesPerStep = 4;

uint64_t argumentBytes(int argc, sqlite3_value** argv) {
  uint64_t bytes = 0;
  for (int i = 0; i < argc; ++i) {
    const int type = sqlite3_value_type(argv[i]);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB)
      bytes += static_cast<uint64_t>(sqlite3_value_bytes(argv[i]));
  }
  return bytes;
}

}  // namespace

// printf() and format() with their fields bounded: once the fields are known to be within the
// cap, the engine's own printf() runs on the private connection.
void Database::boundedFormat(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<Database*>(sqlite3_user_data(context));
  if (!db.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  if (widestFormatField(argc, argv) > db.outsideLimits_->maxFormatField) {
    sqlite3_result_error(context, kFieldTooWide, -1);
    return;
  }
  db.delegate(context, "printf", argc, argv);
}

void Database::guardedCall(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto& guarded = *static_cast<const GuardedFunction*>(sqlite3_user_data(context));
  Database& db = *guarded.db;
  uint64_t work = 1 + argumentBytes(argc, argv) / kBytesPerStep;
  // like(pattern, text) and glob(pattern, text): the pattern is tried along the text.
  if (argc >= 2 && (guarded.name == "like" || guarded.name == "glob"))
    work += static_cast<uint64_t>(sqlite3_value_bytes(argv[0])) *
            static_cast<uint64_t>(sqlite3_value_bytes(argv[1])) / kPatternBytesPerStep;
  if (!db.withinBudget(work)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  db.delegate(context, guarded.name.c_str(), argc, argv);
}

// instr() as the engine answers it (1 + the characters before the first match, 0 for none,
// 1 for an empty needle; bytes for two blobs, text otherwise), with a search whose time grows
// with the lengths' sum (the engine's compares the needle at every place).
void Database::boundedInstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<Database*>(sqlite3_user_data(context));
  if (argc != 2) return;
  if (!db.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  const int haystackType = sqlite3_value_type(argv[0]);
  const int needleType = sqlite3_value_type(argv[1]);
  if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
  const bool isText = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
  // A blob read as text is read from a copy, as the engine does: reading the argument itself
  // as text would change its kind for the rest of the statement.
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> haystackCopy(nullptr,
                                                                        &sqlite3_value_free);
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> needleCopy(nullptr, &sqlite3_value_free);
  if (isText && (haystackType == SQLITE_BLOB || needleType == SQLITE_BLOB)) {
    haystackCopy.reset(sqlite3_value_dup(argv[0]));
    needleCopy.reset(sqlite3_value_dup(argv[1]));
    if (!haystackCopy || !needleCopy) {
      sqlite3_result_error_nomem(context);
      return;
    }
  }
  sqlite3_value* haystackValue = haystackCopy ? haystackCopy.get() : argv[0];
  sqlite3_value* needleValue = needleCopy ? needleCopy.get() : argv[1];
  const auto bytesOf = [&](sqlite3_value* value) -> std::optional<std::string_view> {
    const void* bytes =
        isText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
    const int length = sqlite3_value_bytes(value);
    if (!bytes && length > 0) return std::nullopt;
    return std::string_view(static_cast<const char*>(bytes ? bytes : ""),
                            static_cast<size_t>(length));
  };
  const std::optional<std::string_view> haystack = bytesOf(haystackValue);
  const std::optional<std::string_view> needle = bytesOf(needleValue);
  if (!haystack || !needle) {
    sqlite3_result_error_nomem(context);
    return;
  }
  if (needle->empty()) {
    sqlite3_result_int(context, 1);
    return;
  }
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
  // glibc's memmem is a two-way search: linear in the lengths, whatever the bytes.
  const void* found = memmem(haystack->data(), haystack->size(), needle->data(), needle->size());
  size_t at = found ? static_cast<size_t>(static_cast<const char*>(found) - haystack->data())
                    : std::string_view::npos;
  // Text is searched from each character's first byte only: a needle that starts inside a
  // character matches only at the very start.
  if (isText && at != std::string_view::npos && at > 0 && continuation((*needle)[0]))
    at = std::string_view::npos;
  if (at == std::string_view::npos) {
    sqlite3_result_int(context, 0);
    return;
  }
  int64_t position = 1;
  for (size_t i = 1; i <= at; ++i)
    if (!isText || !continuation((*haystack)[i])) ++position;
  sqlite3_result_int64(context, position);
}

void Database::delegate(sqlite3_context* context, const char* name, int argc,
                        sqlite3_value** argv) {
  if (!formatter_) {
    if (sqlite3_open_v2(":memory:", &formatter_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      sqlite3_close_v2(formatter_);
      formatter_ = nullptr;
      sqlite3_result_error_nomem(context);
      return;
    }
    harden(formatter_);
    sqlite3_limit(formatter_, SQLITE_LIMIT_LENGTH, outsideLimits_->maxLength);
    sqlite3_limit(formatter_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH,
                  outsideLimits_->maxLikePatternLength);
  }
  // JSON arguments stay JSON: the private statement hands them through json().
  std::string key = name;
  key += '/';
  for (int i = 0; i < argc; ++i) key += sqlite3_value_subtype(argv[i]) == kJsonSubtype ? 'J' : '-';
  sqlite3_stmt* stmt = nullptr;
  for (auto& [known, prepared] : delegates_)
    if (known == key) stmt = prepared;
  if (!stmt) {
    const auto parameter = [&](int i) {
      const std::string p = "?" + std::to_string(i + 1);
      return key[key.size() - argc + i] == 'J' ? "json(" + p + ")" : p;
    };
    std::string sql = "select ";
    if (argc == 2 && (std::strcmp(name, "->") == 0 || std::strcmp(name, "->>") == 0)) {
      sql += parameter(0) + " " + name + " " + parameter(1);
    } else {
      sql += name;
      sql += "(";
      for (int i = 0; i < argc; ++i) sql += (i > 0 ? "," : "") + parameter(i);
      sql += ")";
    }
    if (sqlite3_prepare_v2(formatter_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_result_error(context, sqlite3_errmsg(formatter_), -1);
      sqlite3_finalize(stmt);
      return;
    }
    // Kinds of call are few (a name, which arguments are JSON); a text of many varied calls
    // starts the list again rather than growing it.
    if (delegates_.size() >= 256) {
      for (auto& [known, prepared] : delegates_) sqlite3_finalize(prepared);
      delegates_.clear();
    }
    delegates_.emplace_back(std::move(key), stmt);
  }
  // Text and blobs are handed over in place, not copied.
  static const char kEmpty = 0;
  bool bound = true;
  for (int i = 0; i < argc && bound; ++i) {
    sqlite3_value* value = argv[i];
    switch (sqlite3_value_type(value)) {
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const int length = sqlite3_value_bytes(value);
        bound = text && sqlite3_bind_text64(stmt, i + 1, text, static_cast<sqlite3_uint64>(length),
                                            SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
        break;
      }
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(value);
        const int length = sqlite3_value_bytes(value);
        bound = (bytes || length == 0) && sqlite3_bind_blob64(stmt, i + 1, bytes ? bytes : &kEmpty,
                                                              static_cast<sqlite3_uint64>(length),
                                                              SQLITE_STATIC) == SQLITE_OK;
        break;
      }
      default:
        bound = sqlite3_bind_value(stmt, i + 1, value) == SQLITE_OK;
    }
  }
  if (!bound) {
    if (timedOut_)
      sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    else
      sqlite3_result_error_nomem(context);
  } else if (sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_value* result = sqlite3_column_value(stmt, 0);
    sqlite3_result_value(context, result);
    if (const unsigned subtype = sqlite3_value_subtype(result))
      sqlite3_result_subtype(context, subtype);
  } else if (timedOut_) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
  } else {
    sqlite3_result_error(context, sqlite3_errmsg(formatter_), -1);
    sqlite3_result_error_code(context, sqlite3_extended_errcode(formatter_));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// A column's DEFAULT runs when a row is inserted, and no authorizer sees the functions it calls:
// every built-in function off the list is replaced on the connection by one that refuses, so
// that no route (a default, a schema the file brings) reaches it.
void Database::shadowOtherFunctions() {
  std::vector<std::string> others;
  if (auto list = prepare(std::string_view("select distinct name from pragma_function_list "
                                           "where builtin"))) {
    while (list->step() == Statement::Step::Row)
      if (std::string name = list->columnUtf8(0); !mayCall(name.c_str()))
        others.push_back(std::move(name));
  }
  for (const std::string& name : others)
    sqlite3_create_function(
        db_, name.c_str(), -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
        [](sqlite3_context* context, int, sqlite3_value**) {
          sqlite3_result_error(context, "not authorized", -1);
        },
        nullptr, nullptr);
}

// Each guarded function is registered with the engine's own flags for each count of
// arguments it takes, so that a schema's index, generated column or default that calls it
// still reads it as deterministic where the engine's is.
void Database::installFunctionGuards() {
  for (const char* name : {"printf", "format"})
    sqlite3_create_function(db_, name, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                            this, &Database::boundedFormat, nullptr, nullptr);
  sqlite3_create_function(db_, "instr", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                          this, &Database::boundedInstr, nullptr, nullptr);
  struct Form {
    std::string name;
    int arguments;
    int flags;
  };
  std::vector<Form> forms;
  if (auto list = prepare(std::string_view(
          "select name, narg, flags from pragma_function_list where builtin and type = 's'"))) {
    while (list->step() == Statement::Step::Row) {
      std::string name = list->columnUtf8(0);
      for (const char* guarded : kGuardedFunctions)
        if (name == guarded)
          forms.push_back({std::move(name), static_cast<int>(list->columnInt64(1)),
                           static_cast<int>(list->columnInt64(2))});
    }
  }
  for (const Form& form : forms) {
    GuardedFunction* guarded = nullptr;
    for (const auto& known : guarded_)
      if (known->name == form.name) guarded = known.get();
    if (!guarded) {
      guarded_.push_back(std::make_unique<GuardedFunction>(GuardedFunction{this, form.name}));
      guarded = guarded_.back().get();
    }
    const int kept = form.flags & (SQLITE_DETERMINISTIC | SQLITE_SUBTYPE);
    sqlite3_create_function(db_, form.name.c_str(), form.arguments,
                            SQLITE_UTF8 | SQLITE_INNOCUOUS | kept, guarded, &Database::guardedCall,
                            nullptr, nullptr);
  }
}

bool Database::isOwnTable(const char* name) const {
  if (!name) return false;
  for (const std::string& own : ownTables_)
    if (sqlite3_stricmp(name, own.c_str()) == 0) return true;
  return false;
}

bool Database::mayCall(const char* function) const {
  if (!function) return false;
  for (const char* allowed : kOutsideFunctions)
    if (sqlite3_stricmp(function, allowed) == 0) return true;
  for (const std::string& own : ownFunctions_)
    if (sqlite3_stricmp(function, own.c_str()) == 0) return true;
  return false;
}

int Database::authorize(void* self, int action, const char* first, const char* second,
                        const char* database, const char*) {
  const auto& db = *static_cast<const Database*>(self);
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
      return db.mayCall(second) ? SQLITE_OK : SQLITE_DENY;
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

void Database::dropPlantedSchema() {
  std::vector<std::pair<std::string, std::string>> planted;
  if (auto list = prepare(std::string_view(
          "select type, name from sqlite_schema where type in ('view', 'trigger')"))) {
    while (list->step() == Statement::Step::Row)
      planted.emplace_back(list->columnUtf8(0), list->columnUtf8(1));
  }
  for (const auto& [type, name] : planted) {
    std::string quoted;
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    execute("drop " + type + " if exists \"" + quoted + "\"");
  }
}

void Database::guardOutsideSql(const OutsideSqlLimits& limits, std::vector<std::string> ownTables) {
  dropPlantedSchema();
  shadowOtherFunctions();
  installFunctionGuards();
  outsideLimits_ = limits;
  ownTables_ = std::move(ownTables);
  sqlite3_set_authorizer(db_, &Database::authorize, this);
  // No attached database at all: VACUUM INTO, which attaches its target, fails too.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, limits.maxLength);
  sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, limits.maxSqlLength);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // No virtual table at all: none can be made, and the eponymous ones (the statement list,
  // dbstat, json_each, ...) cannot be read. The pragma table functions are made on demand,
  // and each is judged as the pragma it runs.
  sqlite3_drop_modules(db_, nullptr);
  sqlite3_progress_handler(db_, kProgressSteps, &Database::progress, this);
  busyLeft_ = limits.busySeconds;
  busyCounted_ = Clock::shared().monotonic();
  sqlite3_busy_handler(db_, &Database::busy, this);
  sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, limits.maxLikePatternLength);
  sqlite3_limit(db_, SQLITE_LIMIT_VDBE_OP, limits.maxProgramLength);
}

// Waits for another handle's lock on the shared clock, a few milliseconds at a time, while
// both this wait (kBusyMilliseconds) and the connection's allowance last.
int Database::busy(void* self, int count) {
  auto& db = *static_cast<Database*>(self);
  Clock& clock = Clock::shared();
  const double now = clock.monotonic();
  const double allowance = db.outsideLimits_->busySeconds;
  db.busyLeft_ =
      std::min(allowance, db.busyLeft_ + std::max(0.0, now - db.busyCounted_) * allowance);
  db.busyCounted_ = now;
  if (count == 0) db.busyWaitStart_ = now;
  const double waitLeft = kBusyMilliseconds / 1000.0 - (now - db.busyWaitStart_);
  const double step = std::min({0.004, db.busyLeft_, waitLeft});
  if (step <= 0) return 0;  // fails as busy
  clock.sleepFor(step);
  const double after = clock.monotonic();
  db.busyLeft_ -= std::max(step, after - now);
  db.busyCounted_ = after;
  return 1;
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
  if (outsideLimits_) sqlite3_set_authorizer(db_, &Database::authorize, this);
  return done;
}

int Database::progress(void* self) {
  auto& db = *static_cast<Database*>(self);
  if (db.deadline_ <= 0) return 0;
  if (db.timedOut_) return 1;
  if (!meterInstalled) {
    const int64_t grown = sqlite3_memory_used() - db.memoryAtStart_;
    if (grown > 0 && static_cast<uint64_t>(grown) > db.outsideLimits_->maxStatementMemory) {
      db.overMemory_ = true;
      db.timedOut_ = true;
      return 1;
    }
  }
  return db.withinBudget(kProgressSteps) ? 0 : 1;  // 1 interrupts the statement
}

StatementBudget::StatementBudget(Database& db) : db_(db) {
  const OutsideSqlLimits* limits = db_.outsideSqlLimits();
  if (!limits || db_.deadline_ > 0) return;
  outer_ = true;
  db_.timedOut_ = false;
  db_.overMemory_ = false;
  db_.steps_ = 0;
  db_.memoryAtStart_ = sqlite3_memory_used();
  db_.held_ = 0;
  db_.made_ = 0;
  db_.nextLook_ = kLookEveryBytes;
  db_.deadline_ = Clock::shared().monotonic() + limits->seconds;
  db_.outerMetered_ = Database::metered_;
  Database::metered_ = &db_;
}

StatementBudget::~StatementBudget() {
  if (!outer_) return;
  Database::metered_ = db_.outerMetered_;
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
  std::optional<StatementBudget> budget;
  if (owner_.outsideLimits_ && owner_.deadline_ <= 0) budget.emplace(owner_);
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
