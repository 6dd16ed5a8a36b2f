#pragma once
// The Plexa message queue: every record as one JSON text in a SQLite table ("plexa.db" in the
// documents folder, table "mc" + the application id with '-' made '_'), until the messenger
// has delivered it. Each row remembers the session row that was current when it was queued;
// the current session row survives every delete, so it heads every batch of the run.
//
// A file that cannot be opened is logged once; every later call is then a harmless no-op
// (inserts store nothing, selects answer nothing).
// Threads: any thread. The controller inserts from its callers' threads and the messenger's
// sync thread selects and deletes; one lock serialises every use of the connection.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/sql/Database.h"

namespace ombrix {

// One batch of the queue, as the server wants it.
struct PlexaBatch {
  platform::String messageKey;      // MESSAGE_KEY: the last row's pk as text
  platform::String messageSession;  // MESSAGE_SESSION: the last row's sessionpk as text
  platform::String messageJson;     // MESSAGE_JSON: {"o<pk>":<message>,...}
  int32_t messageCount = 0;         // MESSAGE_COUNT
};

class PlexaDatabase {
 public:
  static constexpr int kBatchLimit = 50;

  // The store, made with this application id unless one exists already.
  static std::shared_ptr<PlexaDatabase> initForApplication(const platform::String& applicationId);
  // Null before initForApplication.
  static std::shared_ptr<PlexaDatabase> getInstance();
  // Forgets the store (a new process, for tests).
  static void resetForTesting();

  ~PlexaDatabase();
  PlexaDatabase(const PlexaDatabase&) = delete;
  PlexaDatabase& operator=(const PlexaDatabase&) = delete;

  const platform::String& table() const { return table_; }
  bool isOpen() const;

  // Creates the table, or adds the sessionpk column (-1 in every old row) to one made before
  // it existed. False when that fails.
  bool initializeTable();
  // Queues one record under the current session; false when it was not stored.
  bool insertMessage(const platform::String& json);
  // Queues a session row; it becomes the current session.
  bool insertSession(const platform::String& json);
  // The first rows (at most 50, in queue order); absent when the queue is empty.
  std::optional<PlexaBatch> selectMessage();
  // Deletes the rows up to `primaryKey` except the row `sessionKey` (texts from a batch);
  // false when the texts are no numbers or the delete fails.
  bool deleteMessageWithPrimaryKey(const platform::String& primaryKey,
                                   const platform::String& sessionKey);
  // Empties the queue.
  bool purge();

  int64_t sessionPk() const;

 private:
  explicit PlexaDatabase(const platform::String& applicationId);
  bool initializeTableLocked() REQUIRES(mutex_);

  const platform::String table_;
  const std::string quotedTable_;  // for SQL texts
  mutable platform::Mutex mutex_;
  std::unique_ptr<platform::sql::Database> database_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> insertStatement_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> updateStatement_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> selectStatement_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> deleteStatement_ GUARDED_BY(mutex_);
  std::unique_ptr<platform::sql::Statement> purgeStatement_ GUARDED_BY(mutex_);
  int64_t sessionpk_ GUARDED_BY(mutex_) = 0;
};

}  // namespace ombrix
