#include "web/OMXWebDatabaseManager.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/OmbrixPacket.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;

namespace {

platform::Mutex& sharedMutex() {
  static platform::Mutex mutex;
  return mutex;
}
std::shared_ptr<OMXWebDatabaseManager>& sharedSlot() {
  static std::shared_ptr<OMXWebDatabaseManager> manager;
  return manager;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::shared_ptr<OMXWebDatabaseManager> OMXWebDatabaseManager::sharedInstance() {
  platform::MutexLock lock(sharedMutex());
  return sharedSlot();
}

void OMXWebDatabaseManager::setSharedInstance(std::shared_ptr<OMXWebDatabaseManager> manager) {
  platform::MutexLock lock(sharedMutex());
  sharedSlot() = std::move(manager);
}

namespace {

bool isPageDatabaseFile(const std::string& name) {
  return name.size() > 2 && name[0] >= '4' && name[0] <= '6' && name[1] == '.' &&
         endsWith(name, ".db");
}

// The page databases' files (scopes 4 to 6) are a folder of their own in the storage folder, so
// that the helpers running pages' and the server's SQL on them reach none of the client's other
// files (the account, the messenger's, the page store and the caches).
constexpr char kPageDatabasesFolder[] = "PageDatabases";

platform::fs::path storageFolder() {
  return platform::pathFromString(OMXDatabase::pathForFile(u""));
}

platform::fs::path pageDatabasesFolder() {
  return storageFolder() / kPageDatabasesFolder;
}

// Page databases an earlier client kept in the storage folder itself move into their folder,
// each after its journals: a file moved without its hot journal would lose the undoing of a
// write cut short. One whose name is taken there stays where it is, said, and so does one that
// cannot move (what of it had moved goes back): nothing is overwritten or parted.
void movePageDatabasesIntoTheirFolder() {
  const platform::fs::path from = storageFolder();
  const platform::fs::path to = pageDatabasesFolder();
  std::vector<std::string> names;
  std::error_code ec;
  for (platform::fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    if (isPageDatabaseFile(name) && it->is_regular_file(typeError) && !it->is_symlink(typeError))
      names.push_back(name);
  }
  if (names.empty()) return;
  if (!platform::createDirectories(to)) {
    OMX_LOG_ERROR("Failed to make the page databases' folder %@", platform::stringFromPath(to));
    return;
  }
  for (const std::string& name : names) {
    bool taken = false;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      taken = taken || platform::fs::exists(to / (name + suffix), ec);
    if (taken) {
      OMX_LOG_ERROR("page database %@ stays in the storage folder: its name is taken in %@",
                    platform::stringFromPath(from / name), platform::stringFromPath(to));
      continue;
    }
    std::vector<std::string> moved;
    bool failed = false;
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
      const std::string file = name + suffix;
      if (failed || !platform::fs::exists(from / file, ec)) continue;
      std::error_code moveError;
      platform::fs::rename(from / file, to / file, moveError);
      failed = static_cast<bool>(moveError);
      if (!failed) moved.push_back(file);
    }
    if (failed) {
      for (const std::string& file : moved) {
        std::error_code backError;
        platform::fs::rename(to / file, from / file, backError);
      }
      OMX_LOG_ERROR("Failed to move page database %@ into %@",
                    platform::stringFromPath(from / name), platform::stringFromPath(to));
    }
  }
}

}  // namespace

OMXWebDatabaseManager::OMXWebDatabaseManager(OmbrixClient& client, std::function<int32_t()> userId)
    : client_(client), userId_(std::move(userId)) {
  movePageDatabasesIntoTheirFolder();
  helpersThread_.detach();  // the manager may be made on another thread than its helpers'
  // Session databases live for one run: remove what earlier runs left.
  const platform::fs::path folder = pageDatabasesFolder();
  std::error_code ec;
  for (platform::fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("4.", 0) != 0 || !endsWith(name, ".db")) continue;
    std::error_code removeError;
    if (!platform::fs::remove(it->path(), removeError))
      OMX_LOG_ERROR("Failed to remove file %@", platform::stringFromPath(it->path()));
    else
      OMXDatabase::creditRemovedFile(platform::stringFromPath(it->path()));
  }
  // So do the files of earlier runs' databases in memory.
  OMXDatabase::removeLeftMemoryFiles();
  client_.addConnectionDelegate(this);
}

OMXWebDatabaseManager::~OMXWebDatabaseManager() {
  client_.removeConnectionDelegate(this);
}

String OMXWebDatabaseManager::fileNameFor(StringView name, int32_t scope) const {
  const String digest = newMD5String(name);
  if (scope == Scope_device)
    return platform::format("%s/%d.%@.db", kPageDatabasesFolder, scope, digest);
  return platform::format("%s/%d.%d.%@.db", kPageDatabasesFolder, scope, userId_ ? userId_() : 0,
                          digest);
}

void OMXWebDatabaseManager::dropDatabasesOfAnotherUser() {
  const int32_t user = userId_ ? userId_() : 0;
  if (user == userOfDatabases_) return;
  scopeMap_.erase(Scope_session);
  scopeMap_.erase(Scope_user);
  userOfDatabases_ = user;
}

bool OMXWebDatabaseManager::makeRoomFor(StringView name, int32_t scope) {
  if (scope == Scope_connection) {
    const auto it = scopeMap_.find(Scope_connection);
    if (it == scopeMap_.end() || it->second.size() < kMaxConnectionDatabases) return true;
    OMX_LOG_ERROR("too many connection databases, %@ not made", platform::loggedOutsideText(name));
    return false;
  }
  if (scope < Scope_session) return true;
  const platform::fs::path folder = pageDatabasesFolder();
  std::error_code ec;
  if (!platform::fs::exists(storageFolder() / platform::pathFromString(fileNameFor(name, scope)),
                            ec)) {
    size_t files = 0;
    for (platform::fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      files += isPageDatabaseFile(it->path().filename().string()) ? 1 : 0;
    if (files >= kMaxDatabaseFiles) {
      OMX_LOG_ERROR("too many page databases, %@ not made", platform::loggedOutsideText(name));
      return false;
    }
  }
  // Closes the file database used longest ago (never the session's own).
  size_t open = 0;
  Databases::iterator oldest;
  Databases* oldestScope = nullptr;
  for (int32_t s = Scope_session; s <= Scope_device; ++s) {
    auto found = scopeMap_.find(s);
    if (found == scopeMap_.end()) continue;
    for (auto it = found->second.begin(); it != found->second.end(); ++it) {
      ++open;
      if (s == Scope_session && it->first == kDefaultSessiondbId) continue;
      if (!oldestScope || it->second.lastUse < oldest->second.lastUse) {
        oldest = it;
        oldestScope = &found->second;
      }
    }
  }
  if (open >= kMaxOpenFiles && oldestScope) oldestScope->erase(oldest);
  return true;
}

std::shared_ptr<OMXDatabase> OMXWebDatabaseManager::createDatabase(StringView name, int32_t scope) {
  platform::RecursiveMutexLock lock(mutex_);
  if (scope <= Scope_undefined || scope > Scope_device) {
    OMX_LOG_ERROR("unknown db scope %d", scope);
    return nullptr;
  }
  dropDatabasesOfAnotherUser();
  if (!makeRoomFor(name, scope)) return nullptr;
  std::unique_ptr<OMXDatabase> db;
  if (scope > Scope_connection) {
    db = OMXDatabase::createWithFile(fileNameFor(name, scope));
  } else {
    if (scope < Scope_connection)
      OMX_LOG_WARN(
          "DB with scope below session SHOULD be managed in OmbrixWebScript or "
          "PAdvancedWebViewControler, %@, %d",
          platform::loggedOutsideText(name), scope);
    db = OMXDatabase::createWithMemory();
  }
  if (!db) return nullptr;
  if (scope >= Scope_connection && !db->limitSize(kMaxDatabaseBytes)) return nullptr;
  db->setDbId(String(name));
  db->setScope(scope);
  std::shared_ptr<OMXDatabase> shared = std::move(db);
  addDatabase(shared);
  return shared;
}

void OMXWebDatabaseManager::addDatabase(const std::shared_ptr<OMXDatabase>& db) {
  if (!db || db->dbId().empty()) {
    OMX_LOG_WARN(
        "db or db name is nil, %@, %@",
        db ? Value(platform::format(u"<OMXDatabase: %p>", static_cast<const void*>(db.get())))
           : Value(),
        db ? Value(db->dbId()) : Value());
    return;
  }
  platform::RecursiveMutexLock lock(mutex_);
  dropDatabasesOfAnotherUser();
  if (!scopeMap_[db->scope()].emplace(db->dbId(), Entry{db, ++uses_}).second)
    OMX_LOG_WARN("key already exists %@", db->dbId());
}

std::shared_ptr<OMXDatabase> OMXWebDatabaseManager::findDatabase(StringView name, int32_t scope) {
  platform::RecursiveMutexLock lock(mutex_);
  dropDatabasesOfAnotherUser();
  auto scopeIt = scopeMap_.find(scope);
  if (scopeIt == scopeMap_.end()) return nullptr;
  auto it = scopeIt->second.find(String(name));
  if (it == scopeIt->second.end()) return nullptr;
  it->second.lastUse = ++uses_;
  return it->second.db;
}

std::shared_ptr<OMXDatabase> OMXWebDatabaseManager::openDatabase(StringView name, int32_t scope) {
  platform::RecursiveMutexLock lock(mutex_);
  if (std::shared_ptr<OMXDatabase> found = findDatabase(name, scope)) return found;
  return createDatabase(name, scope);
}

void OMXWebDatabaseManager::serverPushedUpdate(const Value& packet) {
  // [108, name, scope, statement, arguments (optional; null for none)].
  const PacketReader update(packet);
  const Value& given = update.objectAt(4);
  if (update.count() < 4 || !update.objectAt(1).isString() || !update.objectAt(2).isNumber() ||
      !update.objectAt(3).isString() || !(given.isAbsent() || given.isNull() || given.isArray())) {
    OMX_LOG_ERROR("malformed db update %@", platform::loggedOutsideText(packet.description()));
    return;
  }
  const int32_t scope = update.intAt(2);
  if (scope < Scope_connection) return;
  std::shared_ptr<OMXDatabase> db = openDatabase(update.stringAt(1), scope);
  if (!db) return;
  const platform::Array arguments = update.arrayAt(4);
  // The server's SQL in the server's helper, on the server's allowance.
  // Kept: the server's command is applied, however many wait (the connection's reading waits
  // for room instead, serverSqlFull).
  OMXOutsideDatabase(std::move(db), serverSql())
      .update(
          update.stringAt(3), arguments,
          [sql = platform::loggedOutsideText(update.stringAt(3)),
           name = platform::loggedOutsideText(update.stringAt(1))](int32_t changed) {
            if (changed < 0) OMX_LOG_ERROR("failed to run db update %@ on %@", sql, name);
          },
          OMXOutsideDatabase::Queue::kKept);
}

namespace {

// A source's helper for the page databases' files: their folder (scopes 4 to 6) and the run's
// folder of those in memory (scopes 1 to 3), and nothing else. The run's folder is where a
// database in memory is made (made at the manager's start, kept for the run).
std::unique_ptr<platform::sql::OutsideSqlProcess> pageDatabasesHelper(
    platform::OutsideSource& source) {
  platform::sql::OutsideSqlProcess::Options options;
  options.allowance = source.allowance();
  platform::createDirectories(pageDatabasesFolder());
  options.folders = {pageDatabasesFolder()};
  if (const std::unique_ptr<OMXDatabase> probe = OMXDatabase::createWithMemory())
    options.folders.push_back(platform::pathFromString(probe->dbFilename()).parent_path());
  return std::make_unique<platform::sql::OutsideSqlProcess>(std::move(options));
}

}  // namespace

platform::sql::OutsideSqlProcess& OMXWebDatabaseManager::serverSql() {
  OMBRIX_CHECK_THREAD(helpersThread_);
  if (!serverSql_) serverSql_ = pageDatabasesHelper(platform::OutsideSource::server());
  return *serverSql_;
}

platform::sql::OutsideSqlProcess& OMXWebDatabaseManager::pagesSql() {
  OMBRIX_CHECK_THREAD(helpersThread_);
  if (!pagesSql_) pagesSql_ = pageDatabasesHelper(platform::OutsideSource::pages());
  return *pagesSql_;
}

int32_t OMXWebDatabaseManager::featureVisible(StringView name) {
  const String key = platform::format("k_visible_%@", String(name));
  std::shared_ptr<OMXDatabase> db = sessionDB();
  if (db) {
    if (std::optional<String> value = db->newKV(key)) return db->kvInt(key, 0);
  }
  OmbrixPacket request(ClientCmd::kCmdFeatureVisibility);
  request.addObject(Value(String(name)));
  client_.sendPacket(request);
  return 0;
}

void OMXWebDatabaseManager::updateFeatureVisible(const Value& packet) {
  // [109, name, visibility, name, visibility, ...].
  const PacketReader reply(packet);
  if (!reply.objectAt(1).isArray()) {
    OMX_LOG_ERROR("malformed feature visibility %@",
                  platform::loggedOutsideText(packet.description()));
    return;
  }
  std::shared_ptr<OMXDatabase> db = sessionDB();
  if (!db) return;
  // The server's answer, saved in the server's helper after its statements before it (a 108
  // may be writing the session file), all its pairs in one statement.
  const PacketReader pairs = reply.recordAt(1);
  // Malformed pairs are skipped and told once: the packet quoted at each would make the line
  // grow with the packet times its pairs.
  int32_t malformed = 0;
  std::vector<std::pair<String, int32_t>> flags;
  for (int32_t i = 0; i + 1 < pairs.count(); i += 2) {
    if (!pairs.objectAt(i).isString() || !pairs.objectAt(i + 1).isNumber()) {
      ++malformed;
      continue;
    }
    flags.emplace_back(platform::format("k_visible_%@", pairs.stringAt(i)), pairs.intAt(i + 1));
  }
  OMXOutsideDatabase(std::move(db), serverSql()).kvSaveIntsKept(flags);
  if (malformed > 0)
    OMX_LOG_ERROR("malformed feature visibility, %d of %d pairs skipped: %@", malformed,
                  pairs.count() / 2, platform::loggedOutsideText(packet.description()));
}

void OMXWebDatabaseManager::releaseAllDBs() {
  platform::RecursiveMutexLock lock(mutex_);
  scopeMap_.clear();
}

void OMXWebDatabaseManager::deleteSessionDBs() {
  platform::RecursiveMutexLock lock(mutex_);
  scopeMap_.erase(Scope_session);
}

void OMXWebDatabaseManager::connectionLost() {
  // Called on the main thread; the connection's databases start empty after a reconnection.
  platform::RecursiveMutexLock lock(mutex_);
  scopeMap_.erase(Scope_connection);
}

void OMXWebDatabaseManager::deleteSessionKeysLike(const platform::String& pattern) {
  // The server's command asks it: in the server's helper, after the server's statements before
  // it (which may have written those keys).
  if (std::shared_ptr<OMXDatabase> db = sessionDB())
    OMXOutsideDatabase(std::move(db), serverSql())
        .update(u"delete from kv where key like ?", platform::Array{platform::Value(pattern)}, {},
                OMXOutsideDatabase::Queue::kKept);
}

bool OMXWebDatabaseManager::serverSqlFull() {
  OMBRIX_CHECK_THREAD(helpersThread_);
  return serverSql_ && serverSql_->full();
}

void OMXWebDatabaseManager::whenServerSqlHasRoom(std::function<void()> task) {
  OMBRIX_CHECK_THREAD(helpersThread_);
  if (!serverSql_) return platform::RunLoop::current().post(std::move(task));
  serverSql_->whenRoom(std::move(task));
}

}  // namespace ombrix
