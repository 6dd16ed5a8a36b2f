#include "core/OMXDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/ArrayCategories.h"
#include "core/OMXDatabaseShared.h"
#include "core/SJJSON.h"
#include "core/Tracer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::StringView;
using platform::Value;
using platform::sql::Statement;

namespace {

constexpr const char* kCreateKVTable =
    "create table if not exists kv (key text, value text, utime integer, life integer, "
    "primary key(key))";

// What each source's statements grew each file by, given back when the file goes. Files
// outlive their connections (a page database closed to make room opens again when named), so
// the book is kept by path.
struct DiskBook {
  platform::Mutex mutex;
  std::map<String, std::vector<std::pair<std::weak_ptr<platform::SourceAllowance>, uint64_t>>>
      charged GUARDED_BY(mutex);
};

DiskBook& diskBook() {
  static auto* book = new DiskBook;
  return *book;
}

}  // namespace

namespace omx_database {

uint64_t fileBytes(const String& path) {
  std::error_code ec;
  const uintmax_t size = platform::fs::file_size(platform::pathFromString(path), ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

// Books what `source`'s statement grew the file by, given back when the file goes.
void bookFileGrowth(const String& path, platform::SourceAllowance& source, uint64_t grown) {
  // Within what was left when it began; another charge meanwhile is the one way past it, and
  // the bytes are written: they are counted all the same.
  if (!source.chargeDisk(grown)) source.holdDisk(grown);
  DiskBook& book = diskBook();
  platform::MutexLock lock(book.mutex);
  book.charged[path].emplace_back(source.weak_from_this(), grown);
}

}  // namespace omx_database

using omx_database::bookFileGrowth;
using omx_database::fileBytes;

// Made before an outside source's statement runs on a file with a size limit: lowers the
// limit to what the source has left of its disk when that is less, and when the statement has
// ended charges what it grew the file by (booked against the file), logs once a write the
// allowance refused, and sets the file's own limit back. The rollback journal beside the file
// lives only while a statement writes and holds at most the pages it changes.
class OMXDatabase::SourceDiskCharge {
 public:
  SourceDiskCharge(OMXDatabase& owner, platform::SourceAllowance* source) REQUIRES(owner.mutex_)
      : owner_(owner), source_(source) {
    if (!source_ || !owner_.db_ || owner_.sizeLimit_ == 0) {
      source_ = nullptr;
      return;
    }
    before_ = fileBytes(owner_.dbFilename_);
    const uint64_t left = source_->diskLeft();
    if (before_ < owner_.sizeLimit_ && left < owner_.sizeLimit_ - before_)
      lowered_ = owner_.db_->limitSize(before_ + left);
  }
  ~SourceDiskCharge() NO_THREAD_SAFETY_ANALYSIS {  // made and ended under the owner's lock
    if (!source_) return;
    const uint64_t after = fileBytes(owner_.dbFilename_);
    if (after > before_) bookFileGrowth(owner_.dbFilename_, *source_, after - before_);
    if (lowered_) {
      if (full_)
        source_->noteRefused(platform::toUtf8(owner_.dbFilename_),
                             "the page database would pass the disk its source may write");
      owner_.db_->limitSize(owner_.sizeLimit_);
    }
  }
  SourceDiskCharge(const SourceDiskCharge&) = delete;
  SourceDiskCharge& operator=(const SourceDiskCharge&) = delete;

  // Called as the statement's step fails, before anything else runs on the connection.
  void failed() NO_THREAD_SAFETY_ANALYSIS {
    full_ = owner_.db_ && sqlite3_errcode(owner_.db_->handle()) == SQLITE_FULL;
  }

 private:
  OMXDatabase& owner_;
  platform::SourceAllowance* source_;
  uint64_t before_ = 0;
  bool lowered_ = false;
  bool full_ = false;
};

void OMXDatabase::creditRemovedFile(StringView path) {
  std::vector<std::pair<std::weak_ptr<platform::SourceAllowance>, uint64_t>> charges;
  {
    DiskBook& book = diskBook();
    platform::MutexLock lock(book.mutex);
    const auto found = book.charged.find(String(path));
    if (found == book.charged.end()) return;
    charges = std::move(found->second);
    book.charged.erase(found);
  }
  for (const auto& [source, bytes] : charges)
    if (std::shared_ptr<platform::SourceAllowance> held = source.lock()) held->creditDisk(bytes);
}

double OMXDatabase::referenceNow() {
  return platform::Clock::shared().now() - kReferenceDateOffset;
}

String OMXDatabase::pathForFile(StringView filename) {
  if (!filename.empty() && filename.front() == u'/') return String(filename);
  return platform::stringFromPath(platform::documentsDirectory() /
                                  platform::pathFromString(platform::bundleIdentifier()) /
                                  platform::pathFromString(filename));
}

// Pages, the server and SQL text alike reach these databases: none may reach another file,
// run without end or answer without bound, nor plant anything in the key-value table that
// the client's own statements would then run.
OMXDatabase::OMXDatabase(std::unique_ptr<platform::sql::Database> db, String filename)
    : dbFilename_(std::move(filename)), db_(std::move(db)) {
  outsideThread_.detach();  // bound by its first statement sent to a helper
  if (db_) db_->guardOutsideSql({}, {"kv"});
}

OMXDatabase::~OMXDatabase() {
  platform::MutexLock lock(mutex_);
  db_.reset();
  if (!ofTheRun_) return;
  // As memory would be: the database's file and its journal go with it.
  std::error_code ec;
  const platform::fs::path file = platform::pathFromString(dbFilename_);
  platform::fs::remove(file, ec);
  platform::fs::remove(platform::fs::path(file.string() + "-journal"), ec);
  creditRemovedFile(dbFilename_);
}

std::unique_ptr<platform::sql::Database> OMXDatabase::openFile(const String& path,
                                                               const std::string& vfs) {
  const platform::fs::path file = platform::pathFromString(path);
  constexpr int kFlags = platform::sql::Database::kReadWrite | platform::sql::Database::kCreate;
  // The folder is made only where the file cannot be opened without it: it is there at every
  // open but the first, and looking it up each time cost two lookups of the whole path.
  std::unique_ptr<platform::sql::Database> db = platform::sql::Database::open(file, kFlags, vfs);
  if (!db && platform::createDirectories(file.parent_path()))
    db = platform::sql::Database::open(file, kFlags, vfs);
  if (!db) OMX_LOG_WARN("Failed to open db %@", path);
  return db;
}

std::unique_ptr<OMXDatabase> OMXDatabase::createWithFile(StringView filename,
                                                         const std::string& vfs) {
  assert(filename.data() != nullptr && "filename should not be nil");
  const String path = pathForFile(filename);
  std::unique_ptr<platform::sql::Database> db = openFile(path, vfs);
  if (!db) return nullptr;
  std::unique_ptr<OMXDatabase> result(new OMXDatabase(std::move(db), path));
  if (!result->createInitialTables()) {
    OMX_LOG_WARN("Failed to open db %@", path);
    return nullptr;
  }
  return result;
}

// --- Databases that live as memory would

namespace {

// Each run keeps its databases "in memory" as files of a folder of its own, ".memory/run.*"
// in the storage folder, where the helpers that run outside SQL reach them as they reach the
// other page databases. The run holds a lock on its folder while it lives; a folder nobody
// holds is a run's that ended without removing it (killed), and goes when the next run first
// asks for its own. Each file goes with its database, and the run's folder at exit.
class MemoryRunFolders {
 public:
  // The run's folder in the storage folder, made on first use; empty when it cannot be made.
  platform::fs::path folderIn(const platform::fs::path& storage) {
    platform::MutexLock lock(mutex_);
    auto found = folders_.find(storage);
    std::error_code ec;
    if (found != folders_.end() && platform::fs::is_directory(found->second.first, ec))
      return found->second.first;
    const platform::fs::path parent = storage / ".memory";
    platform::fs::create_directories(parent, ec);
    removeUnheld(parent);
    std::string made = (parent / "run.XXXXXX").string();
    if (!::mkdtemp(made.data())) return {};
    const int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (fd >= 0) ::close(fd);
      platform::fs::remove_all(made, ec);
      return {};
    }
    if (found != folders_.end()) {
      ::close(found->second.second);
      folders_.erase(found);
    }
    folders_.emplace(storage, std::make_pair(platform::fs::path(made), fd));
    return made;
  }

  // Every run folder of this process goes (at exit).
  void removeAll() {
    platform::MutexLock lock(mutex_);
    for (const auto& [storage, folder] : folders_) {
      std::error_code ec;
      platform::fs::remove_all(folder.first, ec);
      ::close(folder.second);
    }
    folders_.clear();
  }

 private:
  static void removeUnheld(const platform::fs::path& parent) {
    std::error_code ec;
    for (platform::fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code removeError;
        platform::fs::remove_all(it->path(), removeError);
        if (removeError)
          OMX_LOG_ERROR("Failed to remove file %@", platform::stringFromPath(it->path()));
      }
      ::close(fd);
    }
  }

  platform::Mutex mutex_;
  std::map<platform::fs::path, std::pair<platform::fs::path, int>> folders_ GUARDED_BY(mutex_);
};

MemoryRunFolders& memoryRunFolders() {
  // Kept to the end: a database held in a static may go after any destructor of this file.
  static MemoryRunFolders* folders = [] {
    auto* made = new MemoryRunFolders;
    std::atexit([] { memoryRunFolders().removeAll(); });
    return made;
  }();
  return *folders;
}

}  // namespace

void OMXDatabase::removeLeftMemoryFiles() {
  memoryRunFolders().folderIn(platform::pathFromString(pathForFile(u"")));
}

std::unique_ptr<OMXDatabase> OMXDatabase::createWithMemory() {
  static std::atomic<uint64_t> made{0};
  const platform::fs::path folder =
      memoryRunFolders().folderIn(platform::pathFromString(pathForFile(u"")));
  std::unique_ptr<OMXDatabase> result;
  if (!folder.empty()) {
    const platform::fs::path file = folder / (std::to_string(++made) + ".db");
    constexpr int kFlags = platform::sql::Database::kReadWrite | platform::sql::Database::kCreate;
    std::unique_ptr<platform::sql::Database> db = platform::sql::Database::open(file, kFlags);
    // Nothing of it outlives the run, so nothing is waited for on its way to the disk.
    if (db && db->execute("pragma synchronous = off"))
      result.reset(new OMXDatabase(std::move(db), platform::stringFromPath(file)));
    if (result) result->ofTheRun_ = true;
  }
  if (!result || !result->createInitialTables()) {
    OMX_LOG_WARN("Failed to create memory db");
    return nullptr;
  }
  return result;
}

bool OMXDatabase::deleteDatabaseWithFile(StringView filename) {
  const String path = pathForFile(filename);
  const platform::fs::path file = platform::pathFromString(path);
  std::error_code ec;
  if (!platform::fs::exists(file, ec)) return false;
  if (!platform::fs::remove(file, ec)) {
    OMX_LOG_ERROR("failed to delete databse at %@", path);
    return false;
  }
  creditRemovedFile(path);
  return true;
}

bool OMXDatabase::createInitialTables() {
  return createKVTable();
}

bool OMXDatabase::createKVTable() {
  return createTableUtf8(kCreateKVTable);
}

// --- Statements

namespace omx_database {

// An argument of a kind no statement binds, as a log line names it: its kind and size, never
// its whole description (a page's argument may be megabytes).
String loggedArgumentKind(const Value& argument) {
  if (argument.isArray()) return platform::format("(an array of %zu values)", argument.count());
  if (argument.isDictionary())
    return platform::format("(a dictionary of %zu entries)", argument.count());
  if (argument.isData()) return platform::format("(%zu bytes of data)", argument.count());
  return platform::loggedOutsideText(argument.description());
}

}  // namespace omx_database

using omx_database::loggedArgumentKind;

bool OMXDatabase::stmtPrepare(Stmt& stmt, StringView sql) {
  stmt = db_ ? db_->prepare(sql) : nullptr;
  if (!stmt) OMX_LOG_WARN("failed to prepare statement : %@", platform::loggedOutsideText(sql));
  return stmt != nullptr;
}

bool OMXDatabase::stmtBind(Statement& stmt, const Array& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Value& argument = arguments[i];
    const int index = static_cast<int>(i) + 1;
    bool bound;
    if (argument.isNull())
      bound = stmtBindNull(stmt, index);
    else if (argument.isString())
      bound = stmtBind(stmt, index, std::optional<String>(argument.string()));
    else if (argument.isNumber())
      bound = stmtBind(stmt, index, argument.intValue());  // the device bound 32-bit integers
    else {
      OMX_LOG_WARN("unknown type of argument %@, index %d", loggedArgumentKind(argument),
                   static_cast<int32_t>(i));
      return false;
    }
    if (!bound) return false;
  }
  return true;
}

bool OMXDatabase::stmtBind(Statement& stmt, int index, const std::optional<String>& text) {
  if (!text) {
    if (stmt.bindNull(index)) return true;
    OMX_LOG_WARN("failed to bind index %d, null text", index);
    return false;
  }
  if (stmt.bindText(index, StringView(*text))) return true;
  OMX_LOG_WARN("failed to bind index %d, text %@", index, platform::loggedOutsideText(*text));
  return false;
}

bool OMXDatabase::stmtBind(Statement& stmt, int index, int32_t value) {
  if (stmt.bindInt64(index, value)) return true;
  OMX_LOG_WARN("failed to bind index %d, int %d", index, value);
  return false;
}

bool OMXDatabase::stmtBind(Statement& stmt, int index, double value) {
  if (stmt.bindDouble(index, value)) return true;
  OMX_LOG_WARN("failed to bind index %d, double %f", index, value);
  return false;
}

bool OMXDatabase::stmtBindNull(Statement& stmt, int index) {
  if (stmt.bindNull(index)) return true;
  OMX_LOG_WARN("failed to bind null index %d", index);
  return false;
}

bool OMXDatabase::stmtExecuteUpdate(Statement& stmt) {
  if (stmt.step() == Statement::Step::Done) return true;
  OMX_LOG_WARN("failed to execute update: %s", db_->errorMessage());
  return false;
}

bool OMXDatabase::limitSize(uint64_t maxBytes) {
  platform::MutexLock lock(mutex_);
  if (!db_ || !db_->limitSize(maxBytes)) return false;
  sizeLimit_ = maxBytes;
  return true;
}

bool OMXDatabase::createTable(StringView sql) {
  return createTableUtf8(platform::toUtf8(sql));
}

bool OMXDatabase::createTableUtf8(std::string_view sql) {
  platform::MutexLock lock(mutex_);
  if (db_ && db_->execute(sql)) return true;
  OMX_LOG_WARN("Failed to create table: %s, sql %@", db_ ? db_->errorMessage() : "closed",
               platform::fromUtf8(sql));
  return false;
}

bool OMXDatabase::beginTransaction(bool immediate) {
  platform::MutexLock lock(mutex_);
  return db_ && db_->begin(immediate);
}

bool OMXDatabase::commitTransaction() {
  platform::MutexLock lock(mutex_);
  return db_ && db_->commit();
}

bool OMXDatabase::rollbackTransaction() {
  platform::MutexLock lock(mutex_);
  return db_ && db_->rollback();
}

bool OMXDatabase::update(StringView sql, const Array& arguments,
                         platform::SourceAllowance* source) {
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, sql) || !stmtBind(*stmt, arguments)) return false;
  SourceDiskCharge disk(*this, source);
  platform::sql::StatementBudget budget(*db_, source);
  if (stmtExecuteUpdate(*stmt)) return true;
  disk.failed();
  return false;
}

int32_t OMXDatabase::updateCountingRows(StringView sql, const Array& arguments,
                                        platform::SourceAllowance* source) {
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, sql) || !stmtBind(*stmt, arguments)) return -1;
  SourceDiskCharge disk(*this, source);
  platform::sql::StatementBudget budget(*db_, source);
  // The connection's running count: the count of the last statement alone is left as it
  // was by one that changes no table.
  const int64_t before = sqlite3_total_changes64(db_->handle());
  if (!stmtExecuteUpdate(*stmt)) {
    disk.failed();
    return -1;
  }
  return static_cast<int32_t>(sqlite3_total_changes64(db_->handle()) - before);
}

bool OMXDatabase::queryRows(StringView sql, const Array& arguments,
                            platform::SourceAllowance* source,
                            const std::function<void(const Statement&, int columns)>& addRow) {
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, sql) || !stmtBind(*stmt, arguments)) return false;
  const int columns = sqlite3_column_count(stmt->handle());  // known before the first step
  if (columns <= 0) return false;
  const platform::sql::OutsideSqlLimits* limits = db_->outsideSqlLimits();
  SourceDiskCharge disk(*this, source);
  platform::sql::StatementBudget budget(*db_, source);
  std::optional<platform::sql::AnswerMeter> answer;
  if (limits) answer.emplace(limits->maxRows, limits->maxResultBytes);
  // Building the answer is the statement's time too: looked at before each row is built, with
  // the time the row may take, and once the last is, so the statement and its answer end
  // within the one budget.
  const auto withinTime = [&](double rowSeconds) {
    if (budget.withinTime(rowSeconds)) return true;
    OMX_LOG_WARN("query's answer passes its time budget, sql %@", platform::loggedOutsideText(sql));
    return false;
  };
  while (true) {
    const Statement::Step step = stmt->step();
    if (step == Statement::Step::Done) break;
    if (step == Statement::Step::Error) {
      disk.failed();
      OMX_LOG_WARN("query failed: %s, sql %@", db_->errorMessage(),
                   platform::loggedOutsideText(sql));
      return false;
    }
    // The answer is cut at its caps before the row that passes one is built: the page is
    // answered as for a failed query.
    if (answer && !answer->takeRow(*stmt)) {
      OMX_LOG_WARN("query answers more than %zu rows or %zu bytes, sql %@", limits->maxRows,
                   limits->maxResultBytes, platform::loggedOutsideText(sql));
      return false;
    }
    if (!withinTime(answer ? answer->rowSeconds() : 0)) return false;
    addRow(*stmt, columns);
  }
  return withinTime(0);
}

namespace omx_database {

// A REAL column is answered as an integer: cut toward zero, a value beyond 64 bits saturating
// instead of overflowing.
int64_t outsideInteger(double real) {
  const double d = std::trunc(real);
  return std::isnan(d)                 ? 0
         : d >= 9.2233720368547758e18  ? INT64_MAX
         : d <= -9.2233720368547758e18 ? INT64_MIN
                                       : static_cast<int64_t>(d);
}

// The UTF-8 text's characters escaped as the JSON writer escapes fromUtf8 of it, a piece at a
// time from the start of `text`, until at least `most` bytes are written or the text ends; the
// bytes written. Converted in pieces, so that a long value is never held whole as UTF-16 beside
// the answer. A character takes at most three bytes after its first, so no sequence is read
// across a cut where the byte after it starts none (or where the three before it continue one):
// there reading the pieces alone gives what reading the whole does, and so does going on from
// where an earlier call stopped.
size_t appendEscapedUtf8Pieces(String& json, std::string_view text, size_t most) {
  constexpr size_t kPiece = 16 * 1024;
  const auto continues = [&](size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  size_t written = 0;
  while (!text.empty() && written < most) {
    size_t cut = std::min(text.size(), kPiece);
    if (cut < text.size())
      while (continues(cut) && !(continues(cut - 1) && continues(cut - 2) && continues(cut - 3)))
        --cut;
    SJJSON::appendEscapedText(json, platform::fromUtf8(text.substr(0, cut)));
    text.remove_prefix(cut);
    written += cut;
  }
  return written;
}

}  // namespace omx_database

using omx_database::appendEscapedUtf8Pieces;
using omx_database::outsideInteger;

namespace {

int64_t answeredInteger(const Statement& row, int column) {
  return outsideInteger(row.columnDouble(column));
}

// TEXT and BLOB as the UTF-8 text the engine gives for them, read in place.
std::string_view answeredUtf8(const Statement& row, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.handle(), column));
  // The length is asked after the text, so that it counts the converted bytes.
  const int length = sqlite3_column_bytes(row.handle(), column);
  return text ? std::string_view(text, static_cast<size_t>(length)) : std::string_view();
}

// The UTF-8 text as a JSON string, as the writer writes fromUtf8 of it.
void appendQuotedUtf8(String& json, std::string_view text) {
  json += u'"';
  appendEscapedUtf8Pieces(json, text, text.size());
  json += u'"';
}

}  // namespace

std::optional<Array> OMXDatabase::newQueryResult(StringView sql, const Array& arguments,
                                                 platform::SourceAllowance* source) {
  Array rows;
  const bool answered = queryRows(sql, arguments, source, [&](const Statement& stmt, int columns) {
    Array row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) {
      switch (stmt.columnType(c)) {
        case Statement::ColumnType::Integer:
          row.emplace_back(stmt.columnInt64(c));
          break;
        case Statement::ColumnType::Float:
          row.emplace_back(answeredInteger(stmt, c));
          break;
        case Statement::ColumnType::Text:
        case Statement::ColumnType::Blob:
          row.emplace_back(platform::fromUtf8(answeredUtf8(stmt, c)));
          break;
        case Statement::ColumnType::Null:
          row.emplace_back(Value(platform::Null{}));
          break;
      }
    }
    rows.emplace_back(std::move(row));
  });
  if (!answered) return std::nullopt;
  return rows;
}

std::optional<String> OMXDatabase::newQueryResultJSON(StringView sql, const Array& arguments,
                                                      platform::SourceAllowance* source) {
  // Written as the JSON writer writes newQueryResult's rows, without the rows: each value goes
  // from the engine's text to the answer with one conversion between.
  String json = u"[";
  bool first = true;
  const platform::sql::OutsideSqlLimits* limits = [&] {
    platform::MutexLock lock(mutex_);
    return db_->outsideSqlLimits();  // the guard's, which lives as long as the connection
  }();
  const auto addRow = [&](const Statement& stmt, int columns) {
    // An answer past a few pages is given its cap's room at once (a character of the text is
    // at least a byte of its count): grown by doubling, it would move all that is built in
    // one row's time, 16 MiB at the cap. Room not written to costs no memory.
    constexpr size_t kGrownAnswer = 64 * 1024;
    if (limits && json.size() > kGrownAnswer && json.capacity() <= limits->maxResultBytes)
      json.reserve(limits->maxResultBytes + 1);
    if (!first) json += u',';
    first = false;
    json += u'[';
    for (int c = 0; c < columns; ++c) {
      if (c > 0) json += u',';
      switch (stmt.columnType(c)) {
        case Statement::ColumnType::Integer:
        case Statement::ColumnType::Float: {
          const int64_t n = stmt.columnType(c) == Statement::ColumnType::Integer
                                ? stmt.columnInt64(c)
                                : answeredInteger(stmt, c);
          char digits[24];
          const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
          json.append(static_cast<const char*>(digits), end);
          break;
        }
        case Statement::ColumnType::Text:
        case Statement::ColumnType::Blob:
          appendQuotedUtf8(json, answeredUtf8(stmt, c));
          break;
        case Statement::ColumnType::Null:
          json += u"null";
          break;
      }
    }
    json += u']';
  };
  if (!queryRows(sql, arguments, source, addRow)) return std::nullopt;
  json += u']';
  return json;
}

int32_t OMXDatabase::countForTable(StringView table) {
  // The name is quoted as an identifier: a name is never read as SQL.
  String quoted = u"\"";
  for (char16_t c : table) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  quoted += u'"';
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, String(u"select count(1) from ") + quoted)) return -1;
  if (stmt->step() != Statement::Step::Row) return -1;
  return static_cast<int32_t>(stmt->columnInt64(0));
}

// --- Key-value table

bool OMXDatabase::kvSave(StringView key, const std::optional<String>& value, double date,
                         int32_t life, platform::SourceAllowance* source) {
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, u"replace into kv (key, value, utime, life) values (?, ?, ?, ?)") ||
      !stmtBind(*stmt, 1, std::optional<String>(String(key))) || !stmtBind(*stmt, 2, value) ||
      !stmtBind(*stmt, 3, date) || !stmtBind(*stmt, 4, life))
    return false;
  SourceDiskCharge disk(*this, source);
  if (stmt->step() == Statement::Step::Done) return true;
  disk.failed();
  OMX_LOG_WARN("failed to execute update for key/value %@/%@", platform::loggedOutsideText(key),
               value ? platform::loggedOutsideText(*value) : String(u"(null)"));
  return false;
}

bool OMXDatabase::kvSave(StringView key, const std::optional<String>& value, int32_t life,
                         platform::SourceAllowance* source) {
  return kvSave(key, value, referenceNow(), life, source);
}

bool OMXDatabase::kvSave(StringView key, const std::optional<String>& value) {
  return kvSave(key, value, -1);
}

bool OMXDatabase::kvSaveInt(StringView key, int32_t value, int32_t life) {
  return kvSave(key, platform::format("%d", value), life);
}

std::optional<String> OMXDatabase::newKV(StringView key) {
  {
    // The helper has not written it yet: the read sees the save made before it.
    platform::MutexLock lock(queuedSaves_->mutex);
    auto found = queuedSaves_->byKey.find(String(key));
    if (found != queuedSaves_->byKey.end()) {
      const QueuedSave& save = found->second;
      if (save.life != -1 && !(save.date + save.life > referenceNow())) return std::nullopt;
      return save.value.isString() ? save.value.string() : String();
    }
  }
  platform::MutexLock lock(mutex_);
  Stmt stmt;
  if (!stmtPrepare(stmt, u"SELECT value FROM kv WHERE key=? AND (life=-1 OR utime + life > ?) ") ||
      !stmtBind(*stmt, 1, std::optional<String>(String(key))) ||
      !stmtBind(*stmt, 2, referenceNow()))
    return std::nullopt;
  if (stmt->step() != Statement::Step::Row) return std::nullopt;
  if (stmt->columnType(0) == Statement::ColumnType::Null) return String();
  return stmt->columnText(0);
}

int32_t OMXDatabase::kvInt(StringView key, int32_t defaultValue) {
  const std::optional<String> value = newKV(key);
  if (!value) return defaultValue;
  return intValueOf(platform::Value(*value));
}

}  // namespace ombrix
