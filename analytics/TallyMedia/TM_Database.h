#pragma once
// The Tally Media SDK's database file: "<Documents>/tallymedia/<application code>.sql", one
// per application code, open for the object's life in WAL mode with synchronous=NORMAL, so an
// insert costs microseconds and a crashed process loses nothing it had written.
//
// Failures (folders that cannot be made, a file that does not open or is not a database) are
// logged to the console; the object then has no connection and the store's operations do
// nothing.
// Threads: see the subclass.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/String.h"
#include "platform/sql/Database.h"

namespace ombrix {

class TM_Database {
 public:
  // Throws the exception "DatabaseInitializedImpropertly" for an empty code.
  explicit TM_Database(platform::String applicationCode);
  virtual ~TM_Database();
  TM_Database(const TM_Database&) = delete;
  TM_Database& operator=(const TM_Database&) = delete;

  const platform::String& applicationCode() const { return applicationCode_; }
  // The file of this code.
  std::filesystem::path databasePath() const;
  bool isOpen() const { return database_ != nullptr; }

  // The SQLite VFS that later stores open their files through (empty: the default one), so
  // tests can inject I/O faults.
  static void setVfsForTesting(std::string vfs);

 protected:
  platform::sql::Database* database() const { return database_.get(); }

 private:
  void loadDb();
  // False (after its console line) when a folder cannot be made.
  bool createDocumentsDirIfNeeded();

  const platform::String applicationCode_;
  std::unique_ptr<platform::sql::Database> database_;
};

}  // namespace ombrix
