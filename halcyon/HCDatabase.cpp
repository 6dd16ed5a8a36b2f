#include "halcyon/HCDatabase.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "halcyon/Base64.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SourceAllowance.h"
#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;
using platform::sql::Statement;

std::filesystem::path HCDatabase::path() {
  return platform::documentsDirectory() / kFileName;
}

bool HCDatabase::isIdentifier(StringView name) {
  if (name.empty() || (name[0] >= u'0' && name[0] <= u'9')) return false;
  for (const char16_t c : name) {
    const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                    (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

std::unique_ptr<HCDatabase> HCDatabase::open() {
  std::unique_ptr<HCDatabase> store(new HCDatabase());
  std::string error;
  if (!store->openFile(&error)) {
    HCLog("ERROR: Failed to open database with message '%s'.", error.c_str());
    return nullptr;
  }
  if (!store->loadFromFile() && !store->flush()) return nullptr;
  return store;
}

HCDatabase::~HCDatabase() {
  closeFile(/*writeQueued=*/true);
}

void HCDatabase::closeFile(bool writeQueued) {
  OMBRIX_CHECK_THREAD(thread_);
  // Ended, the helper has gone (reaped) and holds no lock: what a statement it was running had
  // not committed is in the log past its last commit, which nobody reads, so the file is whole.
  helper_.reset();
  std::deque<OwnWrites::Unanswered> unanswered = std::move(own_->unanswered);
  // Answers that may still come belong to the helper gone: they find a state of their own.
  own_ = std::make_shared<OwnWrites>();
  if (writeQueued && database_)
    for (const OwnWrites::Unanswered& write : unanswered) runHere(write.statements);
  kept_.clear();
  database_.reset();
}

bool HCDatabase::openFile(std::string* error) {
  closeFile();
  std::error_code ignored;
  std::filesystem::create_directories(platform::documentsDirectory(), ignored);
  database_ = platform::sql::Database::open(
      path(), platform::sql::Database::kReadWrite | platform::sql::Database::kCreate, {}, error);
  if (!database_) return false;
  // Written through its log: the host's reads never wait for a script's write in the helper,
  // and a helper ended in the middle of one leaves nothing for them to roll back. The helper
  // reaches this file, its log and its shared memory alone: they stay.
  database_->useKeptWriteAheadLog();
  // The client's scripts run their own SQL here (sqlExecute): it may not reach other files,
  // run without bound, nor drop or plant anything in the store's own tables. Stored scripts
  // (Base64) may be large.
  platform::sql::OutsideSqlLimits limits;
  limits.maxLength = 32 * 1024 * 1024;
  limits.maxResultBytes = 64 * 1024 * 1024;
  database_->guardOutsideSql(limits, {"settings", "javascript"});
  database_->limitSize(kMaxBytes);
  return true;
}

bool HCDatabase::loadFromFile() {
  const Value version = stringForRecordID(u"version", u"settings");
  return version.isString() && version.string() == kVersion;
}

bool HCDatabase::flush() {
  closeFile();
  std::error_code ignored;
  // The store with SQLite's companions of its file, and the two scripts in Halcyon's folder
  // (where the host reads them); files of those names elsewhere are not Halcyon's.
  std::filesystem::remove(path(), ignored);
  for (const char* suffix : {"-journal", "-wal", "-shm"})
    std::filesystem::remove(platform::documentsDirectory() / (std::string(kFileName) + suffix),
                            ignored);
  for (const char* script : {"boot.js", "client.js"})
    HCFolder::remove(HCController::localFileBasePath() / script);
  return initialize();
}

bool HCDatabase::initialize() {
  std::string error;
  if (!openFile(&error)) {
    HCLog("ERROR: Failed to open database with message '%s'.", error.c_str());
    return false;
  }
  run(u"CREATE TABLE settings ('id' TEXT PRIMARY KEY, 'data' BLOB)", nullptr);
  setRecord(u"version", u"settings", StringView(kVersion));
  run(u"CREATE TABLE javascript ('filename' TEXT PRIMARY KEY, 'script' BLOB)", nullptr);
  return true;
}

HCDatabase::StatementUse::StatementUse(std::unique_ptr<Statement> fresh)
    : fresh_(std::move(fresh)), statement_(fresh_.get()) {}

HCDatabase::StatementUse::StatementUse(HCDatabase& store, KeptStatements::iterator kept)
    : statement_(kept->second.statement.get()), store_(&store), kept_(kept) {
  kept->second.inUse = true;
}

HCDatabase::StatementUse::StatementUse(StatementUse&& other) noexcept {
  *this = std::move(other);
}

HCDatabase::StatementUse& HCDatabase::StatementUse::operator=(StatementUse&& other) noexcept {
  if (this == &other) return *this;
  end();
  fresh_ = std::move(other.fresh_);
  statement_ = std::exchange(other.statement_, nullptr);
  store_ = std::exchange(other.store_, nullptr);
  kept_ = other.kept_;
  failed_ = std::exchange(other.failed_, false);
  return *this;
}

HCDatabase::StatementUse::~StatementUse() {
  end();
}

void HCDatabase::StatementUse::end() {
  if (store_) {
    if (failed_) {
      store_->kept_.erase(kept_);
    } else {
      statement_->reset();
      statement_->clearBindings();
      kept_->second.inUse = false;
    }
  }
  fresh_.reset();
  statement_ = nullptr;
  store_ = nullptr;
  failed_ = false;
}

Statement::Step HCDatabase::StatementUse::step() {
  const Statement::Step step = statement_->step();
  if (step == Statement::Step::Error && store_ && !failed_) {
    failed_ = true;
    // A fresh statement of this text would have failed to prepare (a table gone) and been
    // logged so; one that prepares failed to run, which is not logged.
    if (!store_->database_->prepare(StringView(kept_->first))) store_->logNotPrepared(kept_->first);
  }
  return step;
}

void HCDatabase::logNotPrepared(StringView sql) {
  // The statement and the engine's message (which quotes the statement's words) are outside
  // text: both are logged short.
  logNotPrepared(sql, database_->errorMessage());
}

void HCDatabase::logNotPrepared(StringView sql, const std::string& message) {
  const std::string shortMessage = platform::toUtf8(HCLogShort(platform::fromUtf8(message)));
  HCLog("WARNING: SQL statement '%@' could not be prepared, error %s.", HCLogShort(sql),
        shortMessage.c_str());
}

HCDatabase::StatementUse HCDatabase::prepare(StringView sql,
                                             std::initializer_list<Parameter> values, bool keep) {
  if (!database_) return {};
  StatementUse use;
  const auto kept = keep ? kept_.find(sql) : kept_.end();
  if (kept != kept_.end() && !kept->second.inUse) {
    use = StatementUse(*this, kept);
  } else {
    auto statement = database_->prepare(sql);
    if (!statement) {
      logNotPrepared(sql);
      return {};
    }
    if (keep && kept == kept_.end()) {
      use = StatementUse(*this,
                         kept_.emplace(String(sql), KeptStatement{std::move(statement)}).first);
    } else {
      use = StatementUse(std::move(statement));
    }
  }
  int index = 1;
  for (const Parameter& value : values) {
    if (value.isNumber) {
      use->bindInt64(index++, value.number);
    } else {
      use->bindText(index++, value.text);
    }
  }
  return use;
}

// The scripts' SQL is Halcyon's doing: its time is Halcyon's allowance, and while that is
// spent the statement is refused without running (logged once; no rows).
platform::Array HCDatabase::sqlExecute(StringView sql) {
  return run(sql, &*halcyonSource());
}

bool HCDatabase::sqlExecute(StringView sql,
                            const std::function<bool(platform::Array&& row)>& addRow) {
  return run(sql, &*halcyonSource(), addRow);
}

namespace {

// A call on the store's file, as the helper takes it: its size cap, and the store's own tables,
// which the scripts' SQL may not drop, alter or shadow.
platform::sql::OutsideSqlCall hcStoreCall(platform::sql::OutsideSqlKind kind, std::string sql) {
  platform::sql::OutsideSqlCall call;
  call.kind = kind;
  call.path = HCDatabase::path().string();
  call.sizeLimit = HCDatabase::kMaxBytes;
  call.ownTables = {"settings", "javascript"};
  call.sql = std::move(sql);
  return call;
}

// A value of an answered row as a row read here holds it.
Value hcCellValue(platform::sql::OutsideSqlCell& cell) {
  using Cell = platform::sql::OutsideSqlCell;
  switch (cell.type) {
    case Cell::Type::kInteger:
      return Value(cell.integer);
    case Cell::Type::kReal:
      return Value(cell.real);
    case Cell::Type::kText:
      return Value(platform::fromUtf8(cell.bytes));
    case Cell::Type::kBlob:
      return Value(platform::Data(cell.bytes.begin(), cell.bytes.end()));
    case Cell::Type::kNull:
      break;
  }
  return Value(platform::kNull);
}

}  // namespace

platform::sql::OutsideSqlProcess& HCDatabase::helper() {
  if (!helper_) {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = halcyonSource().allowance();
    options.files = {path()};
    options.maxLength = database_ ? database_->outsideSqlLimits()->maxLength : options.maxLength;
    helper_ = std::make_unique<platform::sql::OutsideSqlProcess>(std::move(options));
  }
  return *helper_;
}

namespace {

// What the helper answers for a statement that does not prepare, before the engine's message.
constexpr std::string_view kHcNotPrepared = "does not prepare: ";

constexpr size_t kHcRowsSliceCells = platform::sql::kOutsideSqlCellsPerTurn;
size_t hcRowsSliceCells = kHcRowsSliceCells;

// The helper's answer made into rows a slice of cells a turn of the main loop: an answer of
// millions of cells never holds one turn. `wanted` answers false once the store has gone.
struct HcSlicedRows : std::enable_shared_from_this<HcSlicedRows> {
  platform::sql::OutsideSqlAnswer answer;
  platform::Array rows, row;
  size_t cell = 0;
  platform::WeakPtr<HCDatabase> store;
  HCDatabase::RowsDone done;

  void step() {
    if (!store) return;  // gone: what waits is never answered
    const size_t columns = answer.columns;
    const size_t cells = answer.rows() * columns;
    const size_t end = std::min(cells, cell + hcRowsSliceCells);
    for (; cell < end; ++cell) {
      row.push_back(hcCellValue(answer.cells[cell]));
      std::string().swap(answer.cells[cell].bytes);  // its text is the value's now
      if (row.size() == columns) {
        rows.emplace_back(std::move(row));
        row = platform::Array();
        row.reserve(columns);
      }
    }
    if (cell < cells) {
      platform::RunLoop::current().post([self = shared_from_this()] { self->step(); });
      return;
    }
    std::exchange(done, nullptr)(std::move(rows), false);
  }
};

}  // namespace

void HCDatabase::setRowsSliceCellsForTesting(size_t cells) {
  hcRowsSliceCells = cells ? cells : kHcRowsSliceCells;
}

void HCDatabase::sqlExecuteOutside(StringView sql, RowsDone done) {
  OMBRIX_CHECK_THREAD(thread_);
  helper().call(hcStoreCall(platform::sql::OutsideSqlKind::kRun, platform::toUtf8(sql)),
                [logged = HCLogShort(sql), store = weakFactory_.weak(),
                 done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) mutable {
                  if (!answer.done) {
                    if (answer.refused) {
                    } else if (std::string_view(answer.error).starts_with(kHcNotPrepared)) {
                      logNotPrepared(logged, answer.error.substr(kHcNotPrepared.size()));
                    } else {
                      HCLog("WARNING: SQL statement '%@' failed: %@.", logged,
                            HCLogShort(platform::fromUtf8(answer.error)));
                    }
                    done(std::nullopt, answer.tooLarge);
                    return;
                  }
                  auto sliced = std::make_shared<HcSlicedRows>();
                  sliced->answer = std::move(answer);
                  sliced->rows.reserve(sliced->answer.rows());
                  sliced->row.reserve(sliced->answer.columns);
                  sliced->store = store;
                  sliced->done = std::move(done);
                  sliced->step();
                });
}

// A write is queued in three steps: what the reads see of it meanwhile, its statements sent to
// the helper (kept: the store's own writes are never refused for the queue), and what is kept
// until the last is answered.
void HCDatabase::write(OwnWrite write) {
  OMBRIX_CHECK_THREAD(thread_);
  if (!helper_) {
    runHere(write.statements);
    return;
  }
  const uint64_t serial = noteQueued(write);
  const size_t count = write.statements.size();
  for (size_t i = 0; i < count; ++i)
    helper_->callKept(ownCall(write.statements[i]), [own = own_, serial, last = i + 1 == count](
                                                        platform::sql::OutsideSqlAnswer&& answer) {
      ownWriteAnswered(*own, serial, last, answer);
    });
  own_->unanswered.push_back(
      OwnWrites::Unanswered{serial, std::move(write.statements), loggedWrite(write), false});
}

String HCDatabase::loggedWrite(const OwnWrite& write) {
  return write.id.empty() ? HCLogShort(write.table) : HCLogShort(write.table + u"/" + write.id);
}

uint64_t HCDatabase::noteQueued(OwnWrite& write) {
  const uint64_t serial = ++own_->serial;
  if (write.wholeTable) {
    // The records queued before it go with the table.
    std::erase_if(own_->records,
                  [&](const auto& entry) { return entry.first.first == write.table; });
    own_->tablesEmptied[write.table] = serial;
  } else if (write.record) {
    own_->records[{write.table, write.id}] = {serial, std::move(write.value)};
  }
  return serial;
}

platform::sql::OutsideSqlCall HCDatabase::ownCall(const OwnStatement& statement) {
  platform::sql::OutsideSqlCall call =
      hcStoreCall(platform::sql::OutsideSqlKind::kUpdate, platform::toUtf8(statement.sql));
  using Argument = platform::sql::OutsideSqlArgument;
  for (const OwnValue& value : statement.values) {
    Argument argument;
    if (value.isNumber) {
      argument.type = Argument::Type::kInteger;
      argument.integer = value.number;
    } else {
      // Held, not copied, until the call is written.
      argument.type = Argument::Type::kText16;
      argument.string = value.text;
    }
    call.arguments.push_back(std::move(argument));
  }
  return call;
}

void HCDatabase::ownWriteAnswered(OwnWrites& own, uint64_t serial, bool last,
                                  const platform::sql::OutsideSqlAnswer& answer) {
  auto found = std::find_if(own.unanswered.begin(), own.unanswered.end(),
                            [&](const OwnWrites::Unanswered& u) { return u.serial == serial; });
  if (found == own.unanswered.end()) return;
  if (!answer.done && !answer.refused && !found->failed) {
    // Once a write, however many of its statements fail.
    found->failed = true;
    HCLog("WARNING: The store's write of '%@' failed: %@.", found->logged,
          HCLogShort(platform::fromUtf8(answer.error)));
  }
  if (!last) return;
  own.unanswered.erase(found);
  // The reads answer from the file again, unless a later write of the same stands.
  const auto emptied = std::find_if(own.tablesEmptied.begin(), own.tablesEmptied.end(),
                                    [&](const auto& entry) { return entry.second == serial; });
  if (emptied != own.tablesEmptied.end()) own.tablesEmptied.erase(emptied);
  std::erase_if(own.records, [&](const auto& entry) { return entry.second.first == serial; });
}

void HCDatabase::runHere(const std::vector<OwnStatement>& statements) {
  for (const OwnStatement& statement : statements) {
    auto s = prepare(statement.sql, {}, statement.keep);
    if (!s) continue;
    int index = 1;
    for (const OwnValue& value : statement.values) {
      if (value.isNumber) {
        s->bindInt64(index++, value.number);
      } else {
        s->bindText(index++, StringView(value.text.string()));
      }
    }
    s.step();
  }
}

std::optional<std::optional<Value>> HCDatabase::queuedRecord(StringView id,
                                                             StringView table) const {
  if (own_->records.empty() && own_->tablesEmptied.empty()) return std::nullopt;
  const auto record = own_->records.find({String(table), String(id)});
  if (record != own_->records.end()) return record->second.second;
  if (own_->tablesEmptied.count(table)) return std::optional<Value>();
  return std::nullopt;
}

platform::Array HCDatabase::run(StringView sql, platform::SourceAllowance* source) {
  platform::Array rows;
  const bool ran = run(sql, source, [&](platform::Array&& row) {
    rows.emplace_back(std::move(row));
    return true;
  });
  return ran ? rows : platform::Array();
}

bool HCDatabase::run(StringView sql, platform::SourceAllowance* source,
                     const std::function<bool(platform::Array&& row)>& addRow) {
  OMBRIX_CHECK_THREAD(thread_);
  StatementUse statement = prepare(sql, {});
  if (!statement) return false;
  const platform::sql::OutsideSqlLimits& limits = *database_->outsideSqlLimits();
  platform::sql::StatementBudget budget(*database_, source);
  // The answer counted as the JSON text it becomes for the script, before each row is built.
  platform::sql::AnswerMeter answer(limits.maxRows, limits.maxResultBytes);
  const auto failed = [&](const std::string& why) {
    HCLog("WARNING: SQL statement '%@' failed: %@.", HCLogShort(sql),
          HCLogShort(platform::fromUtf8(why)));
    return false;
  };
  while (true) {
    const Statement::Step step = statement.step();
    if (step == Statement::Step::Done) break;
    if (step == Statement::Step::Error) return failed(database_->errorMessage());
    if (!answer.takeRow(*statement)) return failed("its answer is over the size allowed");
    // What the caller builds of the rows is the statement's time too.
    if (!budget.withinTime(answer.rowSeconds())) return failed("its answer passes its time budget");
    const int columns = statement->columnCount();
    platform::Array row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(statement->columnValue(i));
    if (!addRow(std::move(row))) return false;
  }
  return budget.withinTime() || failed("its answer passes its time budget");
}

namespace {
bool hcCheckTable(StringView table) {
  if (HCDatabase::isIdentifier(table)) return true;
  HCLog("WARNING: '%@' is not a table name.", HCLogShort(table));
  return false;
}

// Where the queued scripts are kept among the queued records: no table has the name, so a
// record written to the scripts' table (its statement fails) never reads as a script.
constexpr char16_t kHcQueuedScripts[] = u" scripts";

// The store's own tables, whose statements are kept: the scripts' SQL cannot drop or alter
// them. Statements on the tables the scripts make are prepared for each use.
bool hcKeptTable(StringView table) {
  return table == u"settings" || table == u"javascript";
}
}  // namespace

void HCDatabase::createTable(StringView name) {
  if (!hcCheckTable(name)) return;
  OwnWrite made;
  made.statements.push_back(
      {u"CREATE TABLE " + String(name) + u" ('id' TEXT PRIMARY KEY, 'data' BLOB)", {}, false});
  made.table = String(name);
  write(std::move(made));
}

void HCDatabase::dropTable(StringView name) {
  writeWholeTable(name, u"DROP TABLE ");
}

void HCDatabase::emptyTable(StringView name) {
  writeWholeTable(name, u"DELETE FROM ");
}

void HCDatabase::writeWholeTable(StringView name, StringView statement) {
  if (!hcCheckTable(name)) return;
  OwnWrite whole;
  whole.statements.push_back({String(statement) + String(name), {}, false});
  whole.table = String(name);
  whole.wholeTable = true;
  write(std::move(whole));
}

// Removes the record, then inserts it anew: a table the scripts made may have no key that an
// insert could replace by.
std::vector<HCDatabase::OwnStatement> HCDatabase::recordStatements(StringView id, StringView table,
                                                                   OwnValue data) {
  const bool keep = hcKeptTable(table);
  std::vector<OwnStatement> statements;
  const Value key{String(id)};
  statements.push_back({u"DELETE FROM " + String(table) + u" WHERE id=?", {{key}}, keep});
  statements.push_back({u"INSERT INTO " + String(table) + u" (data, id) VALUES(?, ?)",
                        {std::move(data), {key}},
                        keep});
  return statements;
}

void HCDatabase::setRecord(StringView id, StringView table, StringView text) {
  if (!hcCheckTable(table)) return;
  OwnWrite record;
  const Value data{String(text)};
  record.statements = recordStatements(id, table, {data});
  record.table = String(table);
  record.id = String(id);
  record.record = true;
  record.value = data;
  write(std::move(record));
}

void HCDatabase::setRecord(StringView id, StringView table, int64_t value) {
  if (!hcCheckTable(table)) return;
  OwnWrite record;
  record.statements = recordStatements(id, table, {Value(), value, true});
  record.table = String(table);
  record.id = String(id);
  record.record = true;
  record.value = Value(value);
  write(std::move(record));
}

void HCDatabase::setRecord(StringView id, StringView table, const platform::Data& bytes) {
  setRecord(id, table, StringView(Base64::base64StringWithData(bytes)));
}

Value HCDatabase::firstValue(StringView id, StringView table) {
  OMBRIX_CHECK_THREAD(thread_);
  if (!hcCheckTable(table)) return {};
  // A write still queued in the helper answers for its record.
  if (auto queued = queuedRecord(id, table)) return queued->value_or(Value());
  auto s = prepare(u"SELECT data FROM " + String(table) + u" WHERE id=?", {id}, hcKeptTable(table));
  if (!s || s.step() != Statement::Step::Row) return {};
  return s->columnValue(0);
}

void HCDatabase::recordOutside(StringView id, StringView table, std::function<void(Value)> done) {
  OMBRIX_CHECK_THREAD(thread_);
  if (!helper_ || !hcCheckTable(table)) {
    done(stringForRecordID(id, table));
    return;
  }
  platform::sql::OutsideSqlCall call =
      hcStoreCall(platform::sql::OutsideSqlKind::kQuery,
                  "SELECT data FROM " + platform::toUtf8(table) + " WHERE id=?");
  platform::sql::OutsideSqlArgument argument;
  argument.type = platform::sql::OutsideSqlArgument::Type::kText16;
  argument.string = Value(String(id));
  call.arguments.push_back(std::move(argument));
  helper_->call(std::move(call),
                [done = std::move(done)](platform::sql::OutsideSqlAnswer&& answer) {
                  if (!answer.done || answer.rows() == 0 || answer.columns == 0) {
                    done(Value());
                    return;
                  }
                  Value value = hcCellValue(answer.cells[0]);
                  done(value.isNull() ? Value() : std::move(value));
                });
}

Value HCDatabase::stringForRecordID(StringView id, StringView table) {
  Value value = firstValue(id, table);
  return value.isNull() ? Value() : value;
}

std::optional<platform::Data> HCDatabase::dataForRecordID(StringView id, StringView table) {
  const Value value = firstValue(id, table);
  if (!value.isString()) return std::nullopt;
  return Base64::dataWithBase64String(value.string());
}

int64_t HCDatabase::valueForRecordID(StringView id, StringView table, int64_t defaultValue) {
  const Value value = firstValue(id, table);
  if (value.isNumber()) return value.longLongValue();
  if (value.isString()) {
    // Text reads as the number it starts with, as the store's own conversion does.
    auto s = prepare(u"SELECT CAST(? AS INTEGER)", {StringView(value.string())}, true);
    if (s && s.step() == Statement::Step::Row) return s->columnInt64(0);
  }
  return defaultValue;
}

void HCDatabase::removeRecordID(StringView id, StringView table) {
  if (!hcCheckTable(table)) return;
  OwnWrite removed;
  removed.statements.push_back({u"DELETE FROM " + String(table) + u" WHERE id=?",
                                {{Value(String(id))}},
                                hcKeptTable(table)});
  removed.table = String(table);
  removed.id = String(id);
  removed.record = true;
  write(std::move(removed));
}

std::vector<String> HCDatabase::recordIDsForTable(StringView table) {
  OMBRIX_CHECK_THREAD(thread_);
  std::vector<String> ids;
  if (!hcCheckTable(table)) return ids;
  if (!own_->tablesEmptied.count(table)) {
    auto s = prepare(u"SELECT id FROM " + String(table), {}, hcKeptTable(table));
    while (s && s.step() == Statement::Step::Row) ids.push_back(s->columnText(0));
  }
  // The writes still queued: those removed go, those written are there.
  for (const auto& [key, queued] : own_->records) {
    if (key.first != table) continue;
    std::erase(ids, key.second);
    if (queued.second) ids.push_back(key.second);
  }
  return ids;
}

std::optional<String> HCDatabase::scriptNamed(StringView filename) {
  OMBRIX_CHECK_THREAD(thread_);
  std::optional<String> base64;
  if (auto queued = queuedRecord(filename, kHcQueuedScripts)) {
    if (!*queued || !(*queued)->isString()) return std::nullopt;
    base64 = (*queued)->string();
  } else {
    auto s = prepare(u"SELECT script FROM javascript WHERE filename=?", {filename}, true);
    if (!s || s.step() != Statement::Step::Row) return std::nullopt;
    base64 = s->columnText(0);
  }
  return Base64::stringWithBase64String(*base64);
}

void HCDatabase::setScript(StringView filename, const String& base64) {
  if (!database_) return;
  // One statement: the old script goes only with the new one in (one that fails, the store
  // full say, leaves it), and the file is committed once.
  const Value text{base64};
  OwnWrite script;
  script.statements.push_back(
      {u"INSERT INTO javascript (filename, script) VALUES(?, ?) "
       u"ON CONFLICT(filename) DO UPDATE SET script=excluded.script",
       {{Value(String(filename))}, {text}},
       true});
  script.table = kHcQueuedScripts;
  script.id = String(filename);
  script.record = true;
  script.value = text;
  write(std::move(script));
}

}  // namespace ombrix
