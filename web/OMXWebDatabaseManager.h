#pragma once
// The page databases of scopes 3 to 6, the SQL the server pushes into them (command 108) and
// the server's feature-visibility flags (command 109), kept in the session database.
//
// Scopes: 1 page and 2 controller live with their owners (in memory); 3 connection (memory,
// dropped when the connection is lost); 4 session (file "4.<user>.<md5>.db", every such file
// deleted when the manager starts); 5 user (file "5.<user>.<md5>.db"); 6 device (file
// "6.<md5>.db"). The files are in a folder of their own, "PageDatabases" in the storage folder
// (an earlier client's, left in the storage folder itself, move there at the manager's start),
// which with the run's folder of databases in memory is all the helpers below reach. Anything
// else is refused. Scope 4 and 5 databases belong to one user: they
// are dropped when the user id changes.
//
// Pages and the server name these databases as they like, so each is held to kMaxDatabaseBytes,
// at most kMaxDatabaseFiles files of scopes 4 to 6 may exist in their folder and
// kMaxConnectionDatabases databases of scope 3 at once (past that none is made), and at most
// kMaxOpenFiles file databases stay open: the one used longest ago is closed (a holder keeps
// it until it lets go; its file stays and opens again when named).
//
// What a file grows by is the disk of the source whose statement grew it: the server's SQL
// (108) "server", a page's SQL and key-value saves "pages" (OMXDatabase charges it before the
// write, at most what the source has left, and gives it back when the file goes). Worst case on
// the disk: kMaxDatabaseFiles × kMaxDatabaseBytes = 64 MiB, within either source's 256 MiB.
//
// The server's SQL runs in the server's SQL helper process (platform::sql::OutsideSqlProcess),
// started at the first 108 and ended with the manager: never on the main thread, which goes
// on at once and hears the answer later. A page's SQL on these files runs in the pages' helper,
// answered later too (OMXOutsideDatabase). A database of scopes 1 to 3 lives as memory would, in a
// private file of the run (OMXDatabase::createWithMemory), so the same helpers run SQL on it.
//
// Threads: any; the manager's own recursive lock guards its map, each database has its own.
// Commands 108 and 109 arrive on the main thread (the application hands them over), where the
// helpers are made and used (checked).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/CmdDelegate.h"
#include "core/OMXDatabase.h"
#include "core/OmbrixClient.h"
#include "core/WebServices.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

enum WebDatabaseScope : int32_t {
  Scope_undefined = 0,
  Scope_page = 1,
  Scope_controller = 2,
  Scope_connection = 3,
  Scope_session = 4,
  Scope_user = 5,
  Scope_device = 6,
};

inline constexpr const char16_t* kDefaultConnectiondbId = u"__connection__";
inline constexpr const char16_t* kDefaultSessiondbId = u"__session__";

class OMXWebDatabaseManager : public WebDatabaseManager, public OmbrixConnectionStateDelegate {
 public:
  static constexpr uint64_t kMaxDatabaseBytes = 2 * 1024 * 1024;
  static constexpr size_t kMaxDatabaseFiles = 32;
  static constexpr size_t kMaxConnectionDatabases = 32;
  static constexpr size_t kMaxOpenFiles = 16;

  // `client` sends 109 and reports the connection; `userId` gives the signed-in user's id.
  // Deletes the session files of earlier runs and registers as a connection observer.
  OMXWebDatabaseManager(OmbrixClient& client, std::function<int32_t()> userId);
  ~OMXWebDatabaseManager() override;

  // The installed manager (app/ installs it; tests install their own), or null.
  static std::shared_ptr<OMXWebDatabaseManager> sharedInstance();
  static void setSharedInstance(std::shared_ptr<OMXWebDatabaseManager> manager);

  // The open database, created when missing; null for a scope outside 1...6 or when the
  // database cannot be opened. A holder keeps a dropped database alive until it lets go.
  std::shared_ptr<OMXDatabase> openDatabase(platform::StringView name, int32_t scope);
  std::shared_ptr<OMXDatabase> findDatabase(platform::StringView name, int32_t scope);
  // Opens (creates) the database and registers it; null for a scope outside 1...6 or when it
  // cannot be opened.
  std::shared_ptr<OMXDatabase> createDatabase(platform::StringView name, int32_t scope);
  // Files the database under its scope and name. A name already there keeps the old one
  // (WARN); a missing database or name is refused (WARN).
  void addDatabase(const std::shared_ptr<OMXDatabase>& db);
  std::shared_ptr<OMXDatabase> connectionDB() {
    return openDatabase(kDefaultConnectiondbId, Scope_connection);
  }
  std::shared_ptr<OMXDatabase> sessionDB() {
    return openDatabase(kDefaultSessiondbId, Scope_session);
  }

  // The file of a database of scope 4, 5 or 6 for the current user, in the storage folder
  // ("PageDatabases/5.<user>.<md5>.db").
  platform::String fileNameFor(platform::StringView name, int32_t scope) const;

  // Command 108: [108, name, scope, SQL, arguments or null]. Run in the server's helper, never
  // refused for its queue: its failure is logged when it is answered.
  void serverPushedUpdate(const platform::Value& packet) override;
  // Whether the server's helper holds its queue's share: the server's commands wait (the
  // connection stops reading) until it has room again, when `task` runs (once).
  bool serverSqlFull() override;
  void whenServerSqlHasRoom(std::function<void()> task) override;
  // The server's SQL helper and the pages' (main thread), each made on first use.
  platform::sql::OutsideSqlProcess& serverSql();
  platform::sql::OutsideSqlProcess& pagesSql();
  // The flag's value; when missing, [109, name] goes to the server and 0 is answered.
  int32_t featureVisible(platform::StringView name);
  // Command 109 reply: [109, [name, value, name, value, ...]], saved in one statement.
  void updateFeatureVisible(const platform::Value& packet) override;
  // Deletes the session database's kv rows whose key is like the pattern.
  void deleteSessionKeysLike(const platform::String& pattern) override;

  void releaseAllDBs() override;
  void deleteSessionDBs();

  void connectionResumed() override {}
  void connectionLost() override;

 private:
  struct Entry {
    std::shared_ptr<OMXDatabase> db;
    uint64_t lastUse = 0;
  };
  using Databases = std::map<platform::String, Entry>;
  void dropDatabasesOfAnotherUser() REQUIRES(mutex_);
  // Whether another database of the scope may be made; closes the file database used longest
  // ago when kMaxOpenFiles are open.
  bool makeRoomFor(platform::StringView name, int32_t scope) REQUIRES(mutex_);

  OmbrixClient& client_;
  std::function<int32_t()> userId_;
  platform::RecursiveMutex mutex_;
  std::map<int32_t, Databases> scopeMap_ GUARDED_BY(mutex_);
  int32_t userOfDatabases_ GUARDED_BY(mutex_) = 0;  // whose scope 4 and 5 databases are open
  uint64_t uses_ GUARDED_BY(mutex_) = 0;
  std::unique_ptr<platform::sql::OutsideSqlProcess> serverSql_;  // main thread
  std::unique_ptr<platform::sql::OutsideSqlProcess> pagesSql_;   // main thread
  platform::ThreadChecker helpersThread_;                        // bound by the first helper made
};

}  // namespace ombrix
