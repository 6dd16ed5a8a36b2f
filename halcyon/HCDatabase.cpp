#include "halcyon/HCDatabase.h"

#include <system_error>
#include <utility>

#include "halcyon/Base64.h"
#include "halcyon/HCController.h"
#include "halcyon/HCFolder.h"
#include "halcyon/HCLinkSource.h"
#include "halcyon/HCLog.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/SourceAllowance.h"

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

void HCDatabase::closeFile() {
  helper_.reset();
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
  // The scripts' helper reaches this file and its journal alone: the journal stays.
  database_->execute("pragma journal_mode = persist");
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
  HCLog("WARNING: SQL statement '%@' could not be prepared, error %@.", HCLogShort(sql),
        HCLogShort(platform::fromUtf8(database_->errorMessage())));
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

void HCDatabase::sqlExecuteOutside(StringView sql, RowsDone done) {
  if (!helper_) {
    platform::sql::OutsideSqlProcess::Options options;
    options.allowance = halcyonSource().allowance();
    options.files = {path()};
    options.maxLength = database_ ? database_->outsideSqlLimits()->maxLength : options.maxLength;
    helper_ = std::make_unique<platform::sql::OutsideSqlProcess>(std::move(options));
  }
  platform::sql::OutsideSqlCall call;
  call.kind = platform::sql::OutsideSqlKind::kRun;
  call.path = path().string();
  call.sizeLimit = kMaxBytes;
  call.ownTables = {"settings", "javascript"};
  call.sql = platform::toUtf8(sql);
  helper_->call(std::move(call), [logged = HCLogShort(sql), done = std::move(done)](
                                     platform::sql::OutsideSqlAnswer&& answer) {
    using Cell = platform::sql::OutsideSqlCell;
    if (!answer.done) {
      if (!answer.refused)
        HCLog("WARNING: SQL statement '%@' failed: %@.", logged,
              HCLogShort(platform::fromUtf8(answer.error)));
      done(std::nullopt, answer.tooLarge);
      return;
    }
    platform::Array rows;
    rows.reserve(answer.rows());
    for (size_t r = 0; r < answer.rows(); ++r) {
      platform::Array row;
      row.reserve(answer.columns);
      for (size_t c = 0; c < answer.columns; ++c) {
        Cell& cell = answer.cells[r * answer.columns + c];
        switch (cell.type) {
          case Cell::Type::kInteger:
            row.emplace_back(cell.integer);
            break;
          case Cell::Type::kReal:
            row.emplace_back(cell.real);
            break;
          case Cell::Type::kText:
            row.emplace_back(platform::fromUtf8(cell.bytes));
            break;
          case Cell::Type::kBlob:
            row.emplace_back(platform::Data(cell.bytes.begin(), cell.bytes.end()));
            break;
          case Cell::Type::kNull:
            row.emplace_back(Value(platform::kNull));
            break;
        }
      }
      rows.emplace_back(std::move(row));
    }
    done(std::move(rows), false);
  });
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

// The store's own tables, whose statements are kept: the scripts' SQL cannot drop or alter
// them. Statements on the tables the scripts make are prepared for each use.
bool hcKeptTable(StringView table) {
  return table == u"settings" || table == u"javascript";
}
}  // namespace

void HCDatabase::createTable(StringView name) {
  if (!hcCheckTable(name)) return;
  sqlExecute(u"CREATE TABLE " + String(name) + u" ('id' TEXT PRIMARY KEY, 'data' BLOB)");
}

void HCDatabase::dropTable(StringView name) {
  if (!hcCheckTable(name)) return;
  sqlExecute(u"DROP TABLE " + String(name));
}

void HCDatabase::setRecord(StringView id, StringView table, StringView text) {
  if (!hcCheckTable(table)) return;
  removeRecordID(id, table);
  if (auto s = prepare(u"INSERT INTO " + String(table) + u" (data, id) VALUES(?, ?)", {text, id},
                       hcKeptTable(table)))
    s.step();
}

void HCDatabase::setRecord(StringView id, StringView table, int64_t value) {
  if (!hcCheckTable(table)) return;
  removeRecordID(id, table);
  if (auto s = prepare(u"INSERT INTO " + String(table) + u" (data, id) VALUES(?, ?)", {value, id},
                       hcKeptTable(table)))
    s.step();
}

void HCDatabase::setRecord(StringView id, StringView table, const platform::Data& bytes) {
  setRecord(id, table, StringView(Base64::base64StringWithData(bytes)));
}

Value HCDatabase::firstValue(StringView id, StringView table) {
  if (!hcCheckTable(table)) return {};
  auto s = prepare(u"SELECT data FROM " + String(table) + u" WHERE id=?", {id}, hcKeptTable(table));
  if (!s || s.step() != Statement::Step::Row) return {};
  return s->columnValue(0);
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
  if (auto s = prepare(u"DELETE FROM " + String(table) + u" WHERE id=?", {id}, hcKeptTable(table)))
    s.step();
}

std::vector<String> HCDatabase::recordIDsForTable(StringView table) {
  std::vector<String> ids;
  if (!hcCheckTable(table)) return ids;
  auto s = prepare(u"SELECT id FROM " + String(table), {}, hcKeptTable(table));
  while (s && s.step() == Statement::Step::Row) ids.push_back(s->columnText(0));
  return ids;
}

std::optional<String> HCDatabase::scriptNamed(StringView filename) {
  auto s = prepare(u"SELECT script FROM javascript WHERE filename=?", {filename}, true);
  if (!s || s.step() != Statement::Step::Row) return std::nullopt;
  return Base64::stringWithBase64String(s->columnText(0));
}

void HCDatabase::setScript(StringView filename, const String& base64) {
  if (!database_) return;
  // One transaction: the old script goes only with the new one in (an insert that fails, the
  // store full say, rolls the delete back), and the file is committed once, not twice.
  platform::sql::Transaction transaction(*database_);
  {
    auto remove = prepare(u"DELETE FROM javascript WHERE filename=?", {filename}, true);
    if (!remove || remove.step() == Statement::Step::Error) return;
  }
  {
    auto insert = prepare(u"INSERT INTO javascript (filename, script) VALUES(?, ?)",
                          {filename, StringView(base64)}, true);
    if (!insert || insert.step() == Statement::Step::Error) return;
  }
  transaction.commit();
}

}  // namespace ombrix
