#include "web/OMXWebPageManager.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/OmbrixPacket.h"
#include "core/PUtils.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakFactory.h"
#include "web/OmbrixWebCache.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;
namespace fs = platform::fs;

namespace {

constexpr const char16_t* kClientPlatform = u"iphone";
// The store's connection refuses a string or row past the cap of outside SQL; a row holds
// the name and the content besides a few bytes of header and integers.
constexpr size_t kMaxRowBytes = static_cast<size_t>(platform::sql::OutsideSqlLimits{}.maxLength);
constexpr size_t kRowOverhead = 64;

// The work of one turn of the main loop on an update: it is over at the first of its bounds,
// once it has done one item (so that every turn moves the update on).
class PageUpdateTurn {
 public:
  PageUpdateTurn()
      : clock_(platform::RunLoop::main().clock()),
        deadline_(clock_.monotonic() + OMXWebPageManager::kUpdateTurnSeconds) {}
  bool over() const {
    return items_ > 0 &&
           (items_ >= OMXWebPageManager::kUpdateTurnPages ||
            bytes_ >= OMXWebPageManager::kUpdateTurnBytes || clock_.monotonic() >= deadline_);
  }
  void spent(size_t bytes) {
    ++items_;
    bytes_ += bytes;
  }

 private:
  platform::Clock& clock_;
  double deadline_;
  size_t items_ = 0;
  size_t bytes_ = 0;
};

// Saves one record's page through the writing connection (on the thread that has it now):
// false when the statement failed. A page too large for a row is left out alone, logged, and
// `saved` says so.
bool saveRecord(OMXWebPageDatabase& db, const Value* record, bool* saved) {
  *saved = false;
  const String& name = record[0].string();
  const std::string_view utf8 = platform::bytesOf(record[3].data());  // empty for null
  const String text = platform::fromUtf8(utf8);
  const std::string stored = platform::toUtf8(text);
  if (stored != utf8) OMX_LOG_WARN("page %@ is not UTF-8", name);
  const size_t nameBytes = platform::toUtf8(name).size();
  // A row past the store's cap would fail the whole update: the page alone is left out (its
  // old text, if any, stays).
  if (stored.size() + nameBytes + kRowOverhead > kMaxRowBytes) {
    OMX_LOG_ERROR("page %@ of %zu bytes is over the page store's cap; not saved", name,
                  stored.size());
    return true;
  }
  if (!db.savePage(name, text, record[1].intValue(), record[2].intValue())) return false;
  *saved = true;
  return true;
}

// Whether the connection's file holds no byte yet (a file it has just made).
bool isEmptyFile(platform::sql::Database& db) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = -1;
  return sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
         file && file->pMethods && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size == 0;
}

bool isCachedType(const Value& type) {
  return type.intValue() == 1 || type.intValue() == 2;
}

// What a reply's records hold in memory: their bytes and a value's worth for each entry.
uint64_t heldBytes(const Value& records) {
  if (!records.isArray()) return 0;
  uint64_t bytes = 0;
  for (const Value& entry : records.arrayValue()) {
    bytes += sizeof(Value);
    if (entry.isData())
      bytes += entry.data().size();
    else if (entry.isString())
      bytes += entry.string().size() * sizeof(char16_t);
  }
  return bytes;
}

}  // namespace

// --- Page database

std::unique_ptr<OMXWebPageDatabase> OMXWebPageDatabase::createWithFile(StringView filename,
                                                                       const std::string& vfs) {
  return open(filename, vfs, false);
}

std::unique_ptr<OMXWebPageDatabase> OMXWebPageDatabase::openSound(StringView filename,
                                                                  const std::string& vfs) {
  return open(filename, vfs, true);
}

std::unique_ptr<OMXWebPageDatabase> OMXWebPageDatabase::open(StringView filename,
                                                             const std::string& vfs,
                                                             bool soundOnly) {
  const String path = pathForFile(filename);
  std::unique_ptr<platform::sql::Database> db = openFile(path, vfs);
  if (!db) return nullptr;
  // A new file has nothing a journal could save: its journal is kept in memory while it
  // switches to the log (which the engine turns off for the switch: the connection's defensive
  // setting refuses that by name), so that the switch writes its first page without making and
  // removing a journal file for it.
  const bool fresh = isEmptyFile(*db);
  if (fresh) db->execute("PRAGMA journal_mode=MEMORY");
  // Set before the connection is guarded, which refuses pragmas. Where the file cannot have
  // the log (a file system without shared memory) it keeps its journal, and a page read
  // while an update has written to the file fails as busy: the page is fetched instead.
  std::unique_ptr<platform::sql::Statement> wal =
      db->prepare(std::string_view("PRAGMA journal_mode=WAL"));
  if (!wal || wal->step() != platform::sql::Statement::Step::Row || wal->columnUtf8(0) != "wal") {
    OMX_LOG_WARN("page store %@ has no write-ahead log: %s", path, db->errorMessage());
    // Bytes that are no database make no store: its tables could not be made either, and
    // the connection is not fitted for nothing.
    if ((db->errorCode() & 0xFF) == SQLITE_NOTADB) {
      OMX_LOG_WARN("Failed to open db %@", path);
      return nullptr;
    }
    // Its writes from now on have something to lose: the journal comes back.
    wal.reset();
    if (fresh) db->execute("PRAGMA journal_mode=DELETE");
  }
  wal.reset();
  std::unique_ptr<OMXWebPageDatabase> result(new OMXWebPageDatabase(std::move(db), path));
  if (!result->createInitialTables()) {
    OMX_LOG_WARN("Failed to open db %@", path);
    return nullptr;
  }
  // Checked on the writing connection, before the reading one is opened for nothing.
  if (soundOnly && !result->isSound()) return nullptr;
  if (!result->openReader(vfs)) {
    OMX_LOG_WARN("Failed to open db %@", path);
    return nullptr;
  }
  return result;
}

std::unique_ptr<OMXWebPageDatabase> OMXWebPageDatabase::createReadOnly(StringView filename,
                                                                       const std::string& vfs,
                                                                       FileState* state) {
  using platform::sql::Database;
  *state = FileState::kUnreadable;
  const String path = pathForFile(filename);
  // Opened for writing, never created: the engine opens a log only through a connection that
  // could write it. Held for this connection alone, the log's index is kept in memory, so
  // reading needs no file to grow; query_only then refuses every write.
  std::unique_ptr<Database> db =
      Database::open(platform::pathFromString(path), Database::kReadWrite, vfs);
  if (!db) return nullptr;
  // Only what the engine found in the file's bytes makes it damaged; a failed read (no room,
  // no access) says nothing of them.
  const auto failed = [&db, state] {
    const int code = db->errorCode() & 0xFF;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) *state = FileState::kDamaged;
    return nullptr;
  };
  if (!db->execute("PRAGMA locking_mode=EXCLUSIVE") || !db->execute("PRAGMA query_only=1"))
    return failed();
  std::unique_ptr<platform::sql::Statement> check =
      db->prepare(std::string_view("PRAGMA quick_check"));
  if (!check) return failed();
  switch (check->step()) {
    case platform::sql::Statement::Step::Error:
      return failed();
    case platform::sql::Statement::Step::Row:
      if (check->columnUtf8(0) == "ok") break;
      [[fallthrough]];
    case platform::sql::Statement::Step::Done:
      *state = FileState::kDamaged;
      return nullptr;
  }
  check.reset();
  // Read whole, the schema included: a page table of another shape is the file's own.
  if (!db->prepare(std::string_view("SELECT name, content, type, version FROM page LIMIT 0"))) {
    *state =
        (db->errorCode() & 0xFF) == SQLITE_ERROR ? FileState::kDamaged : FileState::kUnreadable;
    return nullptr;
  }
  std::unique_ptr<OMXWebPageDatabase> result(new OMXWebPageDatabase(std::move(db), path));
  result->readOnly_ = true;
  *state = FileState::kSound;
  return result;
}

bool OMXWebPageDatabase::openReader(const std::string& vfs) {
  std::unique_ptr<platform::sql::Database> reader = platform::sql::Database::open(
      platform::pathFromString(dbFilename()), platform::sql::Database::kReadWrite, vfs);
  if (!reader) return false;
  reader->guardOutsideSql({}, {"kv", "page"});
  platform::MutexLock lock(readerMutex_);
  reader_ = std::move(reader);
  return true;
}

bool OMXWebPageDatabase::isSound() {
  // quick_check reads every page of the file; a file cut short or overwritten fails it (or
  // does not answer) even where its first page, and so its schema, still reads.
  const std::optional<platform::Array> check = newQueryResult(u"PRAGMA quick_check", {});
  if (!check || check->size() != 1 || (*check)[0].count() != 1 ||
      (*check)[0][0] != Value(String(u"ok")))
    return false;
  // A table of another shape under the same name would fail every page read and write.
  return newQueryResult(u"SELECT name, content, type, version FROM page LIMIT 0", {}).has_value();
}

// Both tables in one transaction: a new store's file is written once, not once a table.
// Deferred, it takes the write lock only where a table is missing.
bool OMXWebPageDatabase::createInitialTables() {
  const bool together = beginTransaction(false);
  const bool made =
      OMXDatabase::createInitialTables() &&
      createTableUtf8(
          "create table if not exists page (name TEXT, content TEXT, type INTEGER, version "
          "INTEGER, PRIMARY KEY(name))");
  if (!together) return made;
  if (made && commitTransaction()) return true;
  rollbackTransaction();
  return false;
}

std::optional<String> OMXWebPageDatabase::newPageContent(StringView name) {
  if (readOnly_) {  // nothing is written meanwhile: the one connection reads
    const std::optional<platform::Array> rows =
        newQueryResult(u"SELECT content FROM page WHERE name=?", {Value(String(name))});
    if (!rows) {
      OMX_LOG_WARN("failed to read page %@", String(name));
      return std::nullopt;
    }
    if (rows->empty()) return std::nullopt;
    const Value& content = (*rows)[0][0];
    return content.isString() ? content.string() : String();
  }
  platform::MutexLock lock(readerMutex_);
  if (reader_ && !pageQuery_)
    pageQuery_ = reader_->prepare(std::string_view("SELECT content FROM page WHERE name=?"));
  platform::sql::Statement* const stmt = pageQuery_.get();
  // Back to before its first step as the read ends, whatever it answered: a statement left
  // on a row would hold the log's pages it reads, and keep seeing them after later commits.
  struct Rewind {
    platform::sql::Statement* stmt;
    ~Rewind() {
      if (!stmt) return;
      stmt->reset();
      stmt->clearBindings();
    }
  } rewind{stmt};
  if (!stmt || !stmt->bindText(1, name)) {
    OMX_LOG_WARN("failed to read page %@", String(name));
    return std::nullopt;
  }
  platform::sql::StatementBudget budget(*reader_);
  switch (stmt->step()) {
    case platform::sql::Statement::Step::Row:
      switch (stmt->columnType(0)) {
        case platform::sql::Statement::ColumnType::Text:
        case platform::sql::Statement::ColumnType::Blob:
          return platform::fromUtf8(stmt->columnUtf8(0));
        default:
          return String();
      }
    case platform::sql::Statement::Step::Done:
      return std::nullopt;
    case platform::sql::Statement::Step::Error:
      break;
  }
  OMX_LOG_WARN("failed to read page %@: %s", String(name), reader_->errorMessage());
  return std::nullopt;
}

bool OMXWebPageDatabase::savePage(StringView name, const String& content, int32_t type,
                                  int32_t version) {
  return update(u"REPLACE INTO page (name, content, type, version) VALUES (?, ?, ?, ?)",
                {Value(String(name)), Value(content), Value(type), Value(version)});
}

// --- Manager

// Both names are put together piece by piece: they are asked for at every start of the
// store, and the formatter's parsing of a pattern cost more than the names themselves.
String OMXWebPageManager::databaseFileName() {
  String name = platform::bundleIdentifier();
  name += u'.';
  name += kClientPlatform;
  name += u'.';
  for (const char digit : std::to_string(ClientAccount::kClientVersion)) name += char16_t(digit);
  name += u".webpage.db";
  return name;
}

String OMXWebPageManager::shippedFileName() {
  return platform::bundleIdentifier() + u".webpage.db.gz";
}

platform::OutsideSource& OMXWebPageManager::pageStoreSource() {
  static auto* source = new platform::OutsideSource("pagestore");
  return *source;
}

OMXWebPageManager::OMXWebPageManager(OmbrixClient& client, Options options)
    : client_(client), options_(std::move(options)) {
  const String path = OMXDatabase::pathForFile(databaseFileName());
  bool kept = false;
  if (platform::fileExists(platform::pathFromString(path))) {
    pageDb_ = openSoundStore(path);
    if (!pageDb_) {
      // Why it did not open is read off the file without writing to it. Only a store found
      // broken is replaced: one that cannot be opened for want of room (or of access) holds
      // the server's updates, and stays as it is.
      OMXWebPageDatabase::FileState state;
      pageDb_ = OMXWebPageDatabase::createReadOnly(path, options_.vfs, &state);
      switch (state) {
        case OMXWebPageDatabase::FileState::kSound:
          OMX_LOG_ERROR("page store %@ cannot be written; read as it is", path);
          kept = true;
          break;
        case OMXWebPageDatabase::FileState::kUnreadable:
          // Pages come from the web server this run; the store opens in a later one.
          OMX_LOG_ERROR("page store %@ cannot be read now; kept for a later run", path);
          kept = true;
          break;
        case OMXWebPageDatabase::FileState::kDamaged:
          // Kept for a look at what damaged it; the pages come again from the shipped store.
          OMX_LOG_ERROR("page store %@ is damaged; set aside as %@.damaged", path, path);
          setAside(path, path + u".damaged");
          break;
      }
    }
  }
  if (!pageDb_ && !kept) installShippedStore(path);
  client_.addConnectionDelegate(this);
}

OMXWebPageManager::~OMXWebPageManager() {
  client_.removeConnectionDelegate(this);
  for (const PendingUpdate& update : updates_) allowance_->releaseMemory(update.heldBytes);
}

std::unique_ptr<OMXWebPageDatabase> OMXWebPageManager::openSoundStore(const String& path) const {
  return OMXWebPageDatabase::openSound(path, options_.vfs);
}

void OMXWebPageManager::installShippedStore(const String& path) {
  // Looked up once: the unpacking needs the same answer.
  const String shippedPath = options_.resourceDirectory + u"/" + shippedFileName();
  const bool shipped = !options_.resourceDirectory.empty() &&
                       platform::fileExists(platform::pathFromString(shippedPath));
  int writeError = 0;
  bool database = false;
  if (!shipped) OMX_LOG_WARN("no bundled db: %@???", shippedFileName());
  if (shipped && unpackShippedStore(shippedPath, path, &writeError, &database)) {
    // Bytes that do not begin as a database's are none: no connection is opened to find out.
    if (database) pageDb_ = openSoundStore(path);
    if (pageDb_) return;
    OMX_LOG_ERROR("bundled database is damaged");
  }
  // The shipped one can be unpacked again at will, so what came of it is not kept.
  setAside(path, String());
  if (writeError == ENOSPC || writeError == EDQUOT) {
    // A disk without room, told as such by the unpacking: nothing was damaged. No store takes
    // the shipped one's place (it would keep it from being unpacked in a run with room); the
    // pages come from the web server meanwhile.
    OMX_LOG_ERROR("no room for the page store %@", path);
    return;
  }
  // An empty store, which the server's next update fills.
  pageDb_ = OMXWebPageDatabase::createWithFile(path, options_.vfs);
  if (shipped && options_.alert) options_.alert(PLS(u"pageStoreDamaged"));
}

void OMXWebPageManager::setAside(const String& path, const String& aside) {
  constexpr const char* kSuffixes[] = {"", "-journal", "-wal", "-shm"};
  // Each name converted once; the suffixes are added to the converted names, in one buffer
  // each, and the files are moved and removed by name (a path object splits every name).
  const std::string file = platform::toUtf8(path);
  const std::string asideFile = platform::toUtf8(aside);
  std::string from = file;
  std::string to = asideFile;
  from.reserve(file.size() + 8);
  to.reserve(asideFile.size() + 8);
  const auto named = [](std::string& name, size_t base, const char* suffix) -> const char* {
    name.resize(base);
    name += suffix;
    return name.c_str();
  };
  // One copy is kept: the one before goes whole, so that none of its journals is played into
  // the new one.
  if (!aside.empty())
    for (const char* suffix : kSuffixes) std::remove(named(to, asideFile.size(), suffix));
  // The journal goes with its file: left behind, it would be played into the next store.
  // A file that is not there fails its move and its removal alike: nothing is looked up first.
  for (const char* suffix : kSuffixes) {
    named(from, file.size(), suffix);
    if (aside.empty() || std::rename(from.c_str(), named(to, asideFile.size(), suffix)) != 0)
      std::remove(from.c_str());
  }
}

bool OMXWebPageManager::unpackShippedStore(const String& shipped, const String& databasePath,
                                           int* writeError, bool* database) {
  const String temporaryPath = databasePath + u".tmp";
  const std::string target = platform::toUtf8(databasePath);
  const std::string temporary = target + ".tmp";
  std::error_code ec;
  fs::create_directories(fs::path(target).parent_path(), ec);
  std::remove(temporary.c_str());  // what a crash mid-unpack left
  // Journals of a store that is gone would be played into the unpacked one on its first open.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) std::remove((target + suffix).c_str());
  // The engine takes an empty file for an empty database, and refuses any other that does
  // not begin with its header: such content is not written at all.
  static_assert(kStoreHeader.size() == PUtils::kHeadBytes);
  std::string head;
  if (!PUtils::decompressGZipFile(shipped, temporaryPath, writeError, &head, kStoreHeader)) {
    if (!head.empty() && head != kStoreHeader) {
      *database = false;
      return true;
    }
    OMX_LOG_ERROR("Failed to decompress bundled database!!!");
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    OMX_LOG_ERROR("failed to copy decompressed database file, %s",
                  std::generic_category().message(error));
    std::remove(temporary.c_str());
    return false;
  }
  *database = true;
  return true;
}

void OMXWebPageManager::sendUpdateRequest() {
  OmbrixPacket request(ServerCmd::kCmdPageUpdate);
  request.setRequireLogin(false);
  request.addObject(Value(platform::bundleIdentifier()));
  request.addInt(ClientAccount::kClientVersion);
  request.addInt(localVersion());
  client_.sendPacket(request);
  setUpdateStatus(kPageUpdateRequested);
}

void OMXWebPageManager::checkUpdateRequest(const Value& packet) {
  if (updateStatus_ == kPageUpdateRequested) return;
  const PacketReader reply(packet);
  if (!reply.objectAt(1).isNumber()) {
    OMX_LOG_WARN("malformed page version %@", platform::loggedOutsideText(packet.description()));
    return;
  }
  if (reply.intAt(1) != localVersion()) sendUpdateRequest();
}

int32_t OMXWebPageManager::localVersion() {
  if (!updates_.empty()) return updates_.front().committedVersion;
  return pageDb_ ? pageDb_->version() : 0;
}

void OMXWebPageManager::updatePagesFromResponse(const Value& packet) {
  try {
    const PacketReader reply(packet);
    if (!reply.objectAt(1).isNumber()) throw PacketFormatError(u"version");
    Value records = reply.objectAt(2);
    if (!records.isNull() && !records.isAbsent() && !records.isArray())
      throw PacketFormatError(u"pages");
    const int32_t serverVersion = reply.intAt(1);
    if (pageDb_ && pageDb_->isReadOnly()) {
      if (serverVersion != pageDb_->version())
        OMX_LOG_WARN("page store is read-only: version %d not saved", serverVersion);
    } else if (pageDb_ && (!updates_.empty() || serverVersion != localVersion())) {
      // A reply that comes while another is being saved waits for it, whatever its version;
      // only the latest waits (what the server answered last is what the store should hold).
      if (updates_.size() > 1) {
        allowance_->releaseMemory(updates_.back().heldBytes);
        updates_.pop_back();
      }
      PendingUpdate update;
      update.records = std::move(records);
      update.version = serverVersion;
      update.heldBytes = heldBytes(update.records);
      if (!allowance_->reserveMemory(update.heldBytes)) {
        allowance_->noteRefused("update " + std::to_string(serverVersion), "memory");
        if (updates_.empty()) setUpdateStatus(kPageUpdateReady);
        return;
      }
      updates_.push_back(std::move(update));
      if (updates_.size() == 1) startUpdate();
      return;
    }
  } catch (const platform::Exception& e) {
    OMX_LOG_ERROR("failed to update pages from server %@", e.reason());
  }
  setUpdateStatus(kPageUpdateReady);
}

// One transaction for the whole update: one write to the disk rather than one a page, and a
// reply that breaks half-way leaves the store as it was, old version and all. The pages are
// saved a bounded share at a time, each share a turn of the main loop, so that a large
// update does not hold the screen still; pages are read meanwhile through the store's other
// connection, which sees none of it until the commit.
void OMXWebPageManager::startUpdate() {
  updates_.front().committedVersion = pageDb_->version();
  if (updates_.front().version == updates_.front().committedVersion) {  // the one before brought it
    finishUpdate();
    return;
  }
  if (!pageDb_->beginTransaction()) {
    OMX_LOG_ERROR("failed to update pages from server %@", String(u"begin"));
    finishUpdate();
    return;
  }
  platform::postToMainThread(platform::whileAlive(this, [this] { saveSomePages(); }));
}

void OMXWebPageManager::saveSomePages() {
  if (updates_.empty()) return;
  PendingUpdate& update = updates_.front();
  const platform::Array empty;
  const platform::Array& items = update.records.isArray() ? update.records.arrayValue() : empty;
  const auto charge = allowance_->measure();
  PageUpdateTurn turn;
  try {
    for (; update.next + 3 < items.size() && !turn.over(); update.next += 4) {
      const size_t i = update.next;
      const Value& name = items[i];
      const Value& type = items[i + 1];
      const Value& version = items[i + 2];
      const Value& content = items[i + 3];
      if (!name.isString() || !type.isNumber() || !version.isNumber() ||
          !(content.isData() || content.isNull()))
        throw platform::Exception(u"PacketFormatException",
                                  platform::format("record %d", static_cast<int32_t>(i / 4)));
      const size_t bytes = content.isData() ? content.data().size() : 0;
      if (bytes > kLargePageBytes) {
        saveLargePage();
        return;
      }
      turn.spent(bytes + name.string().size());
      bool saved = false;
      if (!saveRecord(*pageDb_, &items[i], &saved))
        throw platform::Exception(u"SQLException", name.string());
      if (saved && isCachedType(type)) update.cached.push_back(i);
    }
  } catch (const platform::Exception& e) {
    pageDb_->rollbackTransaction();
    OMX_LOG_ERROR("failed to update pages from server %@", e.reason());
    finishUpdate();
    return;
  }
  // The commit (its writes to the disk) comes after the last share.
  if (update.next + 3 < items.size())
    platform::postToMainThread(platform::whileAlive(this, [this] { saveSomePages(); }));
  else
    platform::postToMainThread(platform::whileAlive(this, [this] { commitUpdate(); }));
}

platform::OperationQueue& OMXWebPageManager::writeQueue() {
  if (!writeQueue_) writeQueue_ = std::make_unique<platform::OperationQueue>("pagestore-write");
  return *writeQueue_;
}

// Meanwhile the main thread leaves the writing connection alone, as during the commit. The
// record stays where it is: the update being saved is the first, which a later reply never
// replaces, and it goes only after this answer (or after the queue, which waits for the
// operation under way, has ended).
void OMXWebPageManager::saveLargePage() {
  PendingUpdate& update = updates_.front();
  const Value* const record = &update.records.arrayValue()[update.next];
  OMXWebPageDatabase* const db = pageDb_.get();  // outlived by the queue, which waits for it
  auto ok = std::make_shared<bool>(false);
  auto saved = std::make_shared<bool>(false);
  writeQueue().addOperation(
      [db, record, ok, saved](std::stop_token) { *ok = saveRecord(*db, record, saved.get()); },
      platform::whileAlive(this,
                           [this, ok, saved](bool cancelled) {
                             if (!cancelled) largePageSaved(*ok, *saved);
                           }),
      &platform::RunLoop::main());
}

void OMXWebPageManager::largePageSaved(bool ok, bool saved) {
  if (updates_.empty()) return;
  PendingUpdate& update = updates_.front();
  const platform::Array& items = update.records.arrayValue();
  if (!ok) {
    pageDb_->rollbackTransaction();
    OMX_LOG_ERROR("failed to update pages from server %@", items[update.next].string());
    finishUpdate();
    return;
  }
  if (saved && isCachedType(items[update.next + 1])) update.cached.push_back(update.next);
  update.next += 4;
  saveSomePages();
}

// The commit writes the version and what the saving turns left in memory and syncs the file: a
// tenth of a second and more for an update of megabytes, so it runs on the worker thread.
// Meanwhile the main thread leaves the writing connection alone (the version it answers is the
// one before), loads read committed pages through their own connection, and a reply that comes
// waits.
void OMXWebPageManager::commitUpdate() {
  if (updates_.empty()) return;
  const int32_t version = updates_.front().version;
  OMXWebPageDatabase* const db = pageDb_.get();  // outlived by the queue, which waits for it
  auto ok = std::make_shared<bool>(false);
  writeQueue().addOperation(
      [db, ok, version](std::stop_token) {
        *ok = db->setVersion(version) && db->commitTransaction();
        if (!*ok) db->rollbackTransaction();
      },
      platform::whileAlive(this,
                           [this, ok](bool cancelled) {
                             if (!cancelled) committed(*ok);
                           }),
      &platform::RunLoop::main());
}

void OMXWebPageManager::committed(bool ok) {
  if (updates_.empty()) return;
  if (!ok) {
    pageDb_->rollbackTransaction();
    OMX_LOG_ERROR("failed to update pages from server %@", String(u"commit"));
    finishUpdate();
    return;
  }
  updates_.front().committedVersion = updates_.front().version;
  cacheSomeResources();
}

// The committed update's resources (pages of type 1 and 2) go to the web cache, a share each
// turn, as its pages were saved (a large one by the worker).
void OMXWebPageManager::cacheSomeResources() {
  if (updates_.empty()) return;
  PendingUpdate& update = updates_.front();
  const std::shared_ptr<OmbrixWebCache> cache = options_.cache ? options_.cache() : nullptr;
  if (cache) {
    const platform::Array& items = update.records.arrayValue();
    const auto charge = allowance_->measure();
    PageUpdateTurn turn;
    for (; update.nextCached < update.cached.size() && !turn.over(); ++update.nextCached) {
      const size_t i = update.cached[update.nextCached];
      const platform::Data& content = items[i + 3].data();  // empty for null
      const String address = client_.ombrixWebPrefix() + items[i].string();
      if (content.size() > kLargePageBytes) {
        // Written by the worker as its page was saved; the answer carries on with the next.
        // The content stays in the update, which goes only after the answer.
        writeQueue().addOperation([cache, address, data = &content](
                                      std::stop_token) { cache->saveCacheWebFile(address, *data); },
                                  platform::whileAlive(this,
                                                       [this](bool cancelled) {
                                                         if (cancelled || updates_.empty()) return;
                                                         ++updates_.front().nextCached;
                                                         cacheSomeResources();
                                                       }),
                                  &platform::RunLoop::main());
        return;
      }
      cache->saveCacheWebFile(address, content);
      turn.spent(content.size());
    }
    if (update.nextCached < update.cached.size()) {
      platform::postToMainThread(platform::whileAlive(this, [this] { cacheSomeResources(); }));
      return;
    }
  }
  finishUpdate();
}

void OMXWebPageManager::finishUpdate() {
  allowance_->releaseMemory(updates_.front().heldBytes);
  updates_.pop_front();
  setUpdateStatus(kPageUpdateReady);
  if (!updates_.empty()) startUpdate();
}

void OMXWebPageManager::setUpdateStatus(int32_t status) {
  updateStatus_ = status;
  if (status == kPageUpdateReady && options_.webDBUpdated) options_.webDBUpdated();
}

void OMXWebPageManager::connectionResumed() {
  if (updateStatus_ == kPageUpdateNone) sendUpdateRequest();
}

void OMXWebPageManager::connectionLost() {
  if (updateStatus_ == kPageUpdateRequested) updateStatus_ = kPageUpdateNone;
}

}  // namespace ombrix
