#pragma once
// One SQLite database (a file or memory) with its key-value table "kv", whose entries expire
// by time. The page store, the page databases and the pages' session data use it.
//
// Threads: any for the statements run here; every statement operation holds the object's own
// lock from preparing to finalizing, so statements on one database never interleave. The
// statements a source's helper runs (OMXOutsideDatabase) are the main thread's.
// Times: utime is stored in seconds since the platform's reference date (1 January 2001
// UTC), the origin the device used; stored files rely on it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlProcess.h"

namespace ombrix {

class OMXDatabase {
 public:
  // Seconds from 1970-01-01 to 2001-01-01 UTC.
  static constexpr double kReferenceDateOffset = 978307200.0;
  // Now, in seconds since the reference date, on the shared clock.
  static double referenceNow();

  // A name beginning with "/" is used as it is; any other is placed in the storage folder
  // (<Documents>/<bundle identifier>/). Absent, with "Failed to open db %@" (WARN), when the
  // file cannot be opened or its tables cannot be made. `vfs`: tests pass a fault injector.
  static std::unique_ptr<OMXDatabase> createWithFile(platform::StringView filename,
                                                     const std::string& vfs = {});
  // A database that lives as memory would: for this object's life, and this run's at most. It
  // is a private file of the run's folder in the storage folder (not the engine's memory), so
  // that SQL from outside on it runs in its source's helper as on any page database; the file
  // goes with the object, the folder at exit, and one a killed run left at the next run's
  // first use (or removeLeftMemoryFiles). Absent, with "Failed to create memory db" (WARN),
  // when the file cannot be made.
  static std::unique_ptr<OMXDatabase> createWithMemory();
  // Removes what earlier runs left of their databases in memory (their run is over).
  static void removeLeftMemoryFiles();
  // NO when the file does not exist or cannot be removed ("failed to delete databse at %@").
  static bool deleteDatabaseWithFile(platform::StringView filename);
  // The path rule above.
  static platform::String pathForFile(platform::StringView filename);

  virtual ~OMXDatabase();
  OMXDatabase(const OMXDatabase&) = delete;
  OMXDatabase& operator=(const OMXDatabase&) = delete;

  const platform::String& dbId() const { return dbId_; }
  void setDbId(platform::String dbId) { dbId_ = std::move(dbId); }
  const platform::String& dbFilename() const { return dbFilename_; }
  int32_t scope() const { return scope_; }
  void setScope(int32_t scope) { scope_ = scope; }

  // The file (and its temporary tables) may not grow past about `maxBytes`: a write past it
  // fails as full. False when it cannot be set.
  bool limitSize(uint64_t maxBytes);
  // Gives back to the sources whose statements grew the file what each was charged for it:
  // the file has gone (or goes now, by whatever removes it).
  static void creditRemovedFile(platform::StringView path);

  // Executes the SQL; NO (WARN "Failed to create table: %s, sql %@") on failure.
  bool createTable(platform::StringView sql);
  // One statement with its arguments (null, strings, numbers as integers); YES when done.
  // `source`: the outside source the statement runs for, charged its time and refused while
  // over its allowance (platform::sql::StatementBudget); none for the client's own. On a file
  // with a size limit, what the statement grows the file by is that source's disk: the file may
  // grow only by what the source has left (a write past it fails as full, logged once) and the
  // growth is charged, given back when the file goes (creditRemovedFile).
  bool update(platform::StringView sql, const platform::Array& arguments,
              platform::SourceAllowance* source = nullptr);
  // The same, answering the rows the statement inserted, changed or deleted (0 for one that
  // touches no row, a CREATE among them); -1 when it failed.
  int32_t updateCountingRows(platform::StringView sql, const platform::Array& arguments,
                             platform::SourceAllowance* source = nullptr);
  // Rows of columns: INTEGER and FLOAT as integers (fraction cut), TEXT and BLOB as UTF-8
  // strings, NULL as the null object. Absent when preparing or binding fails or the
  // statement has no columns, and when the answer would pass its caps (the rows, or the bytes
  // its JSON text takes: platform::sql::AnswerMeter), counted before each row is built.
  std::optional<platform::Array> newQueryResult(platform::StringView sql,
                                                const platform::Array& arguments,
                                                platform::SourceAllowance* source = nullptr);
  // The same rows as the JSON text a page is answered (the text the JSON writer makes of
  // newQueryResult's rows), written straight from the statement. Building it counts against
  // the statement's own time (its budget's time for one call): an answer whose building
  // passes that is cut, absent as for a failed query. Worst case on the main thread: the
  // statement and its answer together take the source's time for one call (0.2 s), then at
  // most one row more (8 MiB of text) and the freeing of one block of text.
  std::optional<platform::String> newQueryResultJSON(platform::StringView sql,
                                                     const platform::Array& arguments,
                                                     platform::SourceAllowance* source = nullptr);
  // The answers of the same calls run by a source's SQL helper (OMXOutsideDatabase).
  using UpdateDone = std::function<void(int32_t changed)>;  // -1: failed
  using QueryDone = std::function<void(std::optional<platform::Array> rows)>;
  using QueryJSONDone = std::function<void(std::optional<platform::String> json)>;
  using KVDone = std::function<void(std::optional<platform::String> value)>;
  using SaveDone = std::function<void(bool saved)>;
  // The bytes of values one turn of OMXOutsideDatabase::queryJSON writes; 0: the usual 1 MiB.
  static void setAnswerSliceBytesForTesting(size_t bytes);
  // The cells one turn of OMXOutsideDatabase::query makes into values; 0: the usual.
  static void setAnswerSliceCellsForTesting(size_t cells);
  // Whether it lives as memory would (createWithMemory).
  bool inMemory() const { return ofTheRun_; }

  // The owner's transaction, the one way to a transaction on the connection (SQL text can
  // neither open nor end one): begun taking the write lock at once (`immediate`; otherwise at
  // its first write), then committed or rolled back.
  bool beginTransaction(bool immediate = true);
  bool commitTransaction();
  bool rollbackTransaction();

  // "select count(1)" of the table (the name quoted as an identifier); -1 when the statement
  // cannot be prepared or gives no row.
  int32_t countForTable(platform::StringView table);

  // Key-value table. `date` is seconds since the reference date; life -1 means forever.
  // `source`: the outside source the value comes from, whose disk what it grows the file by is
  // (as for update); none for the client's own.
  bool kvSave(platform::StringView key, const std::optional<platform::String>& value, double date,
              int32_t life, platform::SourceAllowance* source = nullptr);
  bool kvSave(platform::StringView key, const std::optional<platform::String>& value, int32_t life,
              platform::SourceAllowance* source = nullptr);
  bool kvSave(platform::StringView key, const std::optional<platform::String>& value);
  bool kvSaveInt(platform::StringView key, int32_t value, int32_t life);
  // The live value (life -1, or utime + life > now), absent otherwise; a save still queued
  // (OMXOutsideDatabase::kvSave) answers for its key.
  std::optional<platform::String> newKV(platform::StringView key);
  int32_t kvInt(platform::StringView key, int32_t defaultValue);

 protected:
  OMXDatabase(std::unique_ptr<platform::sql::Database> db, platform::String filename);
  // Opens the connection for a subclass; absent with the WARN line on failure.
  static std::unique_ptr<platform::sql::Database> openFile(const platform::String& path,
                                                           const std::string& vfs);
  // The tables every database of this kind starts with; subclasses add theirs.
  virtual bool createInitialTables();
  bool createKVTable();
  // createTable for the client's own text, already UTF-8.
  bool createTableUtf8(std::string_view sql);

 private:
  friend class OMXOutsideDatabase;
  class SourceDiskCharge;
  // Key-value saves sent to a helper and not yet answered, by key: the last one of each key.
  // Shared with the answers, which may come after this object has gone.
  struct QueuedSave {
    platform::Value value;  // the text, held once with the call that writes it; null for none
    double date = 0;
    int32_t life = 0;
    uint64_t serial = 0;
  };
  struct QueuedSaves {
    platform::Mutex mutex;
    std::map<platform::String, QueuedSave> byKey GUARDED_BY(mutex);
    uint64_t serial GUARDED_BY(mutex) = 0;
  };
  using Stmt = std::unique_ptr<platform::sql::Statement>;
  bool stmtPrepare(Stmt& stmt, platform::StringView sql) REQUIRES(mutex_);
  bool stmtBind(platform::sql::Statement& stmt, const platform::Array& arguments) REQUIRES(mutex_);
  bool stmtBind(platform::sql::Statement& stmt, int index,
                const std::optional<platform::String>& text) REQUIRES(mutex_);
  bool stmtBind(platform::sql::Statement& stmt, int index, int32_t value) REQUIRES(mutex_);
  bool stmtBind(platform::sql::Statement& stmt, int index, double value) REQUIRES(mutex_);
  bool stmtBindNull(platform::sql::Statement& stmt, int index) REQUIRES(mutex_);
  bool stmtExecuteUpdate(platform::sql::Statement& stmt) REQUIRES(mutex_);
  // Steps the query, handing each row to `addRow` once it is counted against the answer's
  // caps and the budget's time; false when it fails or the answer is cut.
  bool queryRows(platform::StringView sql, const platform::Array& arguments,
                 platform::SourceAllowance* source,
                 const std::function<void(const platform::sql::Statement&, int columns)>& addRow);

  platform::String dbId_;
  platform::String dbFilename_;
  int32_t scope_ = 0;
  bool ofTheRun_ = false;  // made by createWithMemory: its file goes with it
  mutable platform::Mutex mutex_;
  uint64_t sizeLimit_ GUARDED_BY(mutex_) = 0;  // 0: none set
  std::unique_ptr<platform::sql::Database> db_ GUARDED_BY(mutex_);
  std::shared_ptr<QueuedSaves> queuedSaves_ = std::make_shared<QueuedSaves>();
  // The thread of the helpers' loop, bound at the first statement sent to one.
  platform::ThreadChecker outsideThread_;
};

// One database as a source's SQL helper reaches it, bound to that helper when made: the
// statements whose text comes from that source, and that source's key-value reads and saves,
// each run by the helper (which charges the source its time and ends a statement past it),
// never on the calling thread. `done` is told later, on the loop, what OMXDatabase's own call
// would have answered (a statement past its time, or refused, answers as a failed one); a
// failure is logged as there. The file's growth by a source's statement is that source's disk
// (as OMXDatabase::update says); a database in memory is a file too (createWithMemory), run in
// the helper all the same. The database is held until every call made through it is answered.
//
// Queues: a source's call is refused at once (answered as failed, the helper's queue logging
// it) while its waiting calls hold the source's share of the helper's queue: a page is told. A
// kept call (Queue::kKept: the client's own writes and the server's commands, which the client
// must apply) is never refused for the queue; its caller bounds what it queues
// (OutsideSqlProcess::whenRoom).
//
// Threads: the thread of the helper's loop (the main thread), checked: a database's calls to
// helpers all come from the thread of its first.
class OMXOutsideDatabase {
 public:
  enum class Queue { kShared, kKept };

  OMXOutsideDatabase(std::shared_ptr<OMXDatabase> db, platform::sql::OutsideSqlProcess& helper);

  const std::shared_ptr<OMXDatabase>& database() const { return db_; }

  void update(platform::StringView sql, const platform::Array& arguments,
              OMXDatabase::UpdateDone done, Queue queue = Queue::kShared);
  // The rows are made into values a slice of cells a turn (newQueryResult's values).
  void query(platform::StringView sql, const platform::Array& arguments,
             OMXDatabase::QueryDone done);
  // The JSON text is written over several turns of the loop, each about a slice of the answer
  // (1 MiB of its values), its time charged to the helper's source; while `wanted` answers
  // false (its page has gone) the writing stops, its memory goes and `done` is never told.
  void queryJSON(platform::StringView sql, const platform::Array& arguments,
                 OMXDatabase::QueryJSONDone done, std::function<bool()> wanted = {});
  // kvSave queued in the helper after the calls made before it: the calling thread never waits
  // on a lock the helper holds. `value`: a string or null, held once (the call and the reads
  // share it) and charged to the source from the moment it is queued. Until the save is
  // answered, newKV of its key answers the saved value. `done` is told whether it was written;
  // a save the helper fails is logged once, as kvSave logs it. A shared save grows the file on
  // the source's disk; a kept one (the client's own few bytes) is not charged.
  void kvSave(platform::StringView key, platform::Value value, int32_t life,
              OMXDatabase::SaveDone done = {}, Queue queue = Queue::kShared);
  // Integer values saved forever, all in one statement (one call, one transaction), kept.
  void kvSaveIntsKept(const std::vector<std::pair<platform::String, int32_t>>& entries,
                      OMXDatabase::SaveDone done = {});
  // newKV in the helper, after the calls queued there before it, saves among them: `done` is
  // told what newKV answered once they had run, the expiry reckoned at this call's time.
  // Absent when the helper refuses or fails the read.
  void kv(platform::StringView key, OMXDatabase::KVDone done);

 private:
  // Sends the statement with the file's size limit lowered to what the helper's source has
  // left of its disk (`chargeDisk`), and charges what the file grew by once it is answered.
  void send(platform::sql::OutsideSqlCall call,
            std::function<void(platform::sql::OutsideSqlAnswer&&)> answered, Queue queue,
            bool chargeDisk);
  // The same for a statement from outside with its arguments.
  void run(platform::sql::OutsideSqlKind kind, platform::StringView sql,
           const platform::Array& arguments,
           std::function<void(platform::sql::OutsideSqlAnswer&&)> answered, Queue queue);

  std::shared_ptr<OMXDatabase> db_;
  platform::sql::OutsideSqlProcess& helper_;
};

}  // namespace ombrix
