#pragma once
// The Halcyon store: "halcyondb.sql" in the documents folder, with the tables "settings"
// (records of the host and the client) and "javascript" (scripts by file name, in Base64),
// and whatever tables the client makes through sqlExecute. A record table has 'id' TEXT
// PRIMARY KEY and 'data' BLOB; a record holds text, a 64-bit integer, or bytes as Base64.
// A file written by another SDK version, or one whose version cannot be read, is deleted
// with "boot.js" and "client.js" of Halcyon's folder (HCController::localFileBasePath) and
// made anew; nothing outside Halcyon's own files is touched.
//
// Values always go into statements as bound parameters; table names must be identifiers
// (letters, digits and '_', not starting with a digit), else the call logs and does nothing.
//
// The scripts' own SQL runs in Halcyon's SQL helper (platform::sql::OutsideSqlProcess), which
// reaches this file alone. The file is written through its write-ahead log, whose files stay
// beside it (the helper may make none there): the store's reads never wait for a script's
// write, and a helper ended in the middle of one leaves nothing to roll back. Once the helper runs,
// the store's own writes (records, scripts, the host's table statements) are queued in it
// behind the scripts' statements, in the order made, so that the main thread never waits on a
// lock the helper holds; the store's reads answer what is queued for their record until it is
// written. Queued, they are Halcyon's: the helper's time, and their texts' memory until written;
// they are never refused for the helper's queue (the store applies every one).
// Before the helper's first statement nothing else holds the file: they run here.
//
// Threads: the main thread (one store, owned by the controller), checked.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/sql/Database.h"
#include "platform/sql/OutsideSqlProcess.h"

namespace ombrix {

class HCDatabase {
 public:
  static constexpr char16_t kVersion[] = u"2.3.1";
  static constexpr char kFileName[] = "halcyondb.sql";
  // The store's file grows no further (a write past it fails as full).
  static constexpr uint64_t kMaxBytes = 128 * 1024 * 1024;

  // Opens (or makes) the store in the documents folder. Null, after the line "ERROR: Failed
  // to open database with message '%s'.", when the file cannot be opened at all.
  static std::unique_ptr<HCDatabase> open();
  static std::filesystem::path path();
  // Ends the helper, then writes here what it had not answered of the store's own writes.
  ~HCDatabase();
  HCDatabase(const HCDatabase&) = delete;
  HCDatabase& operator=(const HCDatabase&) = delete;

  // Whether the file holds this version's store.
  bool loadFromFile();
  // Deletes the store and the two script files of Halcyon's folder, then initialize(). The
  // writes still queued go with the file.
  bool flush();
  // Makes the tables and the "version" record in a new file.
  bool initialize();

  // The first statement of the text; its rows, each an array of its columns (integers,
  // reals, text, bytes, null). A statement that does not prepare is logged: no rows. Its
  // time is charged to Halcyon's allowance ("halcyon"), and while that is spent it is refused
  // (logged; no rows): the bridge runs the scripts' SQL in Halcyon's turn. The store's own
  // records and scripts are the host's and charge nothing.
  platform::Array sqlExecute(platform::StringView sql);
  // The same, each row handed to `addRow` as it is made and none kept, so that an answer is
  // built a row at a time within the statement's own time: that is looked at before each row,
  // and past it the statement ends as failed; `addRow` answers false to cut it. False when the
  // statement does not run to its end (failed, refused, past its caps or time, or cut).
  bool sqlExecute(platform::StringView sql,
                  const std::function<bool(platform::Array&& row)>& addRow);
  // The scripts' statement (the first of the text) in Halcyon's SQL helper process, never on
  // the main thread, which goes on at once: `done` is told later, on the main loop, the rows
  // sqlExecute would have answered, or absent where that would have answered none (failed,
  // refused, past its caps, or past Halcyon's time for one call: the helper is then ended, and
  // the next statement starts a new one); `tooLarge` when it was its caps. Its failure is logged
  // as sqlExecute logs it. While the store is flushed or goes, what waits is never answered.
  using RowsDone = std::function<void(std::optional<platform::Array> rows, bool tooLarge)>;
  void sqlExecuteOutside(platform::StringView sql, RowsDone done);
  // The cells one turn makes into values of sqlExecuteOutside's rows (its answer comes over
  // turns, a slice each); 0: the usual.
  static void setRowsSliceCellsForTesting(size_t cells);
  // The statements sent to the helper (the scripts' and the store's own) not yet answered.
  size_t outsideWaiting() const { return helper_ ? helper_->waiting() : 0; }
  // Whether the helper's next statement waits for Halcyon's time to come back (overdrawn).
  bool outsideWaitsForItsTime() const { return helper_ && helper_->waitsForItsSource(); }
  // The store's own writes queued in the helper and not yet answered.
  size_t writesQueued() const { return own_->unanswered.size(); }
  // The store's own statements on a table (an identifier, else logged and nothing done).
  void createTable(platform::StringView name);
  void dropTable(platform::StringView name);
  // Deletes every record of the table.
  void emptyTable(platform::StringView name);

  void setRecord(platform::StringView id, platform::StringView table, platform::StringView text);
  void setRecord(platform::StringView id, platform::StringView table, int64_t value);
  void setRecord(platform::StringView id, platform::StringView table, const platform::Data& bytes);
  // The first row's value as stored (text or number); absent without one.
  platform::Value stringForRecordID(platform::StringView id, platform::StringView table);
  std::optional<platform::Data> dataForRecordID(platform::StringView id,
                                                platform::StringView table);
  int64_t valueForRecordID(platform::StringView id, platform::StringView table,
                           int64_t defaultValue);
  void removeRecordID(platform::StringView id, platform::StringView table);
  std::vector<platform::String> recordIDsForTable(platform::StringView table);
  // The record's value as stringForRecordID reads it, told `done` in order with the statements
  // made before: through the helper once it runs (later, on the main loop), else at once. A
  // read the helper fails or refuses is told as absent.
  void recordOutside(platform::StringView id, platform::StringView table,
                     std::function<void(platform::Value)> done);

  // A script by file name, as text; absent when not stored.
  std::optional<platform::String> scriptNamed(platform::StringView filename);
  // Stores the script (its Base64 text) in one statement: one that cannot be stored leaves
  // the old one.
  void setScript(platform::StringView filename, const platform::String& base64);

  static bool isIdentifier(platform::StringView name);

 private:
  HCDatabase() = default;
  bool openFile(std::string* error);
  platform::Value firstValue(platform::StringView id, platform::StringView table);
  // sqlExecute, its time charged to `source` (none for the store's own tables).
  platform::Array run(platform::StringView sql, platform::SourceAllowance* source);
  bool run(platform::StringView sql, platform::SourceAllowance* source,
           const std::function<bool(platform::Array&& row)>& addRow);
  // A statement the store keeps prepared on its connection, and whether a use holds it now.
  struct KeptStatement {
    std::unique_ptr<platform::sql::Statement> statement;
    bool inUse = false;
  };
  using KeptStatements = std::map<platform::String, KeptStatement, std::less<>>;

  // One use of a prepared statement. A kept one is reset and lets its values go when the use
  // ends, so that it holds no lock nor the values' memory, and the next use finds it as a
  // fresh one; one that failed to run is let go (the next use prepares it anew). Any other is
  // finalized.
  class StatementUse {
   public:
    StatementUse() = default;
    explicit StatementUse(std::unique_ptr<platform::sql::Statement> fresh);
    StatementUse(HCDatabase& store, KeptStatements::iterator kept);
    StatementUse(StatementUse&& other) noexcept;
    StatementUse& operator=(StatementUse&& other) noexcept;
    ~StatementUse();

    explicit operator bool() const { return statement_ != nullptr; }
    platform::sql::Statement* operator->() const { return statement_; }
    platform::sql::Statement& operator*() const { return *statement_; }
    // Steps; a kept statement that fails is logged as it would have been failing to prepare
    // afresh (the engine prepares it again when the schema changed) and let go.
    platform::sql::Statement::Step step();

   private:
    void end();

    std::unique_ptr<platform::sql::Statement> fresh_;
    platform::sql::Statement* statement_ = nullptr;
    HCDatabase* store_ = nullptr;
    KeptStatements::iterator kept_{};
    bool failed_ = false;
  };

  // A value bound into a statement: text (not copied) or a number; made from either as it is.
  struct Parameter {
    Parameter(platform::StringView text) : text(text) {}
    Parameter(int64_t number) : number(number), isNumber(true) {}
    platform::StringView text;
    int64_t number = 0;
    bool isNumber = false;
  };

  // The statement with its values bound in order; null (after a log line) when it
  // does not prepare. With `keep`, it is prepared once a connection and kept: the store's own
  // records and scripts are read and written by most commands of a page. The text of the
  // scripts' own SQL is never kept: the connection's guard sees each such statement prepared.
  StatementUse prepare(platform::StringView sql, std::initializer_list<Parameter> values,
                       bool keep = false);
  // The line for a statement that did not prepare, with the engine's message.
  void logNotPrepared(platform::StringView sql);
  static void logNotPrepared(platform::StringView sql, const std::string& message);
  // Ends the helper; with `writeQueued`, the store's own writes it had not answered are written
  // here, in order (each whole again: one it was running when ended may have been written).
  void closeFile(bool writeQueued = false);
  // Starts the helper at its first statement.
  platform::sql::OutsideSqlProcess& helper();

  // The store's own writes. A statement with its values, held until it is written: a text is
  // one copy (a counted Value) that the call to the helper and the reads share.
  struct OwnValue {
    platform::Value text;
    int64_t number = 0;
    bool isNumber = false;
  };
  struct OwnStatement {
    platform::String sql;
    std::vector<OwnValue> values;
    bool keep = false;  // kept prepared on this connection (the store's own tables)
  };
  // One write (its statements run in order), and what it leaves for the reads of its record:
  // a record's value (absent: removed), or a table emptied or dropped.
  struct OwnWrite {
    std::vector<OwnStatement> statements;
    platform::String table, id;
    std::optional<platform::Value> value;
    bool record = false;      // leaves `value` for the record (table, id)
    bool wholeTable = false;  // leaves the table without records
  };
  // What is queued in the helper and not answered, shared with its answers.
  struct OwnWrites {
    struct Unanswered {
      uint64_t serial = 0;
      std::vector<OwnStatement> statements;
      platform::String logged;  // its record, short, for the line of a failure
      bool failed = false;
    };
    std::deque<Unanswered> unanswered;  // in the order sent
    // The last write of each record (table, id) and its serial.
    std::map<std::pair<platform::String, platform::String>,
             std::pair<uint64_t, std::optional<platform::Value>>>
        records;
    std::map<platform::String, uint64_t, std::less<>> tablesEmptied;
    uint64_t serial = 0;
  };
  static std::vector<OwnStatement> recordStatements(platform::StringView id,
                                                    platform::StringView table, OwnValue data);
  // Queued in the helper once it runs, else run here at once.
  void write(OwnWrite write);
  // Its record, short, for a failure's line.
  static platform::String loggedWrite(const OwnWrite& write);
  // Notes what the queued write leaves for the reads of its record or table; its serial.
  uint64_t noteQueued(OwnWrite& write);
  // The statement as the helper takes it.
  static platform::sql::OutsideSqlCall ownCall(const OwnStatement& statement);
  // One statement of a queued write answered: a failure logged once a write; after its last,
  // the reads answer from the file again.
  static void ownWriteAnswered(OwnWrites& own, uint64_t serial, bool last,
                               const platform::sql::OutsideSqlAnswer& answer);
  // The statement (its verb, then the table's name) that leaves the table without records.
  void writeWholeTable(platform::StringView name, platform::StringView statement);
  void runHere(const std::vector<OwnStatement>& statements);
  // What the queued writes say of the record: its value, absent (removed or its table
  // emptied), or nothing known (std::nullopt).
  std::optional<std::optional<platform::Value>> queuedRecord(platform::StringView id,
                                                             platform::StringView table) const;

  std::unique_ptr<platform::sql::Database> database_;
  // After the database: destroyed first, each statement before its connection.
  KeptStatements kept_;
  std::shared_ptr<OwnWrites> own_ = std::make_shared<OwnWrites>();
  // The scripts' SQL helper, made at its first statement and ended with the file it reaches.
  std::unique_ptr<platform::sql::OutsideSqlProcess> helper_;
  platform::ThreadChecker thread_;  // the thread that opened the store
  friend struct platform::WeakAccess;
  platform::WeakFactory<HCDatabase> weakFactory_{this};  // last
};

}  // namespace ombrix
