/*
 * Makes the folder and then opens the SQLite file of one application code, all from the
 * constructor. A failed step leaves database_ null, which is what isOpen() reports. The VFS name
 * is process-wide, shared by all instances and read once at each open.
 */
#include "analytics/TallyMedia/TM_Database.h"

#include <system_error>

#include "platform/foundation/Console.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace fs = std::filesystem;

namespace {

platform::Mutex gVfsMutex;
std::string gVfs GUARDED_BY(gVfsMutex);

// Returns a copy taken under the lock, so a later setVfsForTesting cannot change the string while
// a store is opening with it.
std::string vfs() {
  platform::MutexLock lock(gVfsMutex);
  return gVfs;
}

}  // namespace

void TM_Database::setVfsForTesting(std::string name) {
  platform::MutexLock lock(gVfsMutex);
  gVfs = std::move(name);
}

TM_Database::TM_Database(platform::String applicationCode)
    : applicationCode_(std::move(applicationCode)) {
  loadDb();
}

TM_Database::~TM_Database() = default;

fs::path TM_Database::databasePath() const {
  return platform::documentsDirectory() / "tallymedia" /
         platform::pathFromString(applicationCode_ + u".sql");
}

bool TM_Database::createDocumentsDirIfNeeded() {
  std::error_code ec;
  const fs::path documents = platform::documentsDirectory();
  // With an error_code, is_directory gives false instead of throwing, so an unreadable path goes
  // on to the create step.
  if (!fs::is_directory(documents, ec) && !platform::createDirectories(documents)) {
    platform::consoleLog(u"Failed to create Documents directory.");
    return false;
  }
  const fs::path folder = documents / "tallymedia";
  if (!fs::is_directory(folder, ec) && !platform::createDirectories(folder)) {
    platform::consoleLog(u"Failed to create tallymedia directory.");
    return false;
  }
  return true;
}

void TM_Database::loadDb() {
  if (!createDocumentsDirIfNeeded()) return;
  // Without this check the file would be named just ".sql". The throw leaves the constructor, so
  // no object exists afterwards.
  if (applicationCode_.empty())
    throw platform::Exception(u"DatabaseInitializedImpropertly",
                              u"The database was initialized without an application code.");
  std::string error;
  database_ = platform::sql::Database::open(
      databasePath(), platform::sql::Database::kReadWrite | platform::sql::Database::kCreate, vfs(),
      &error);
  if (!database_) {
    platform::consoleLogf("Failed to open database with message '%s'.", error);
    return;
  }
  // SQLite opens lazily: a file that is not a database shows here, at the first read.
  if (!database_->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
    platform::consoleLogf("Failed to open database with message '%s'.", database_->errorMessage());
    // The message above is read from the connection, so the connection is dropped last.
    database_.reset();
  }
}

}  // namespace ombrix
