#include "platform/sql/OutsideSqlService.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::sql {

OutsideSqlService::OutsideSqlService(const OutsideSqlLimits& limits, std::string vfs, bool keepLogs)
    : limits_(limits), vfs_(std::move(vfs)), keepLogs_(keepLogs) {}

OutsideSqlService::~OutsideSqlService() = default;

Database* OutsideSqlService::connection(const OutsideSqlCall& call, std::string& error) {
  auto found = std::find_if(connections_.begin(), connections_.end(),
                            [&](const Connection& c) { return c.path == call.path; });
  // A file removed and made again under the same name since (a session's databases go at each
  // start) is another file: the connection to the one gone is let go.
  struct stat now {};
  const bool there = ::stat(call.path.c_str(), &now) == 0;
  if (found != connections_.end() &&
      (!there || now.st_dev != found->device || now.st_ino != found->inode)) {
    connections_.erase(found);
    found = connections_.end();
  }
  if (found != connections_.end()) {
    connections_.splice(connections_.begin(), connections_, found);
  } else {
    if (call.path.empty() || call.path.find('\0') != std::string::npos) {
      error = "no database file";
      return nullptr;
    }
    // The file is the client's: it made it and its tables before the first call. Made here only
    // where it has gone since, as the client's own open would make it.
    std::unique_ptr<Database> db =
        Database::open(call.path, Database::kReadWrite | Database::kCreate, vfs_, &error);
    if (!db) return nullptr;
    if (keepLogs_) db->useKeptWriteAheadLog();
    db->guardOutsideSql(limits_, call.ownTables);
    if (connections_.size() >= kOpenConnections) connections_.pop_back();
    struct stat made {};
    ::stat(call.path.c_str(), &made);
    connections_.push_front(Connection{call.path, made.st_dev, made.st_ino, 0, std::move(db)});
  }
  Connection& c = connections_.front();
  if (call.sizeLimit != c.sizeLimit && call.sizeLimit > 0 && c.db->limitSize(call.sizeLimit))
    c.sizeLimit = call.sizeLimit;
  return c.db.get();
}

OutsideSqlAnswer OutsideSqlService::run(const OutsideSqlCall& call) {
  std::string error;
  Database* db = connection(call, error);
  if (!db) return OutsideSqlAnswer::failed("cannot open the database: " + error);
  return runOn(*db, call, limits_);
}

namespace {

// The engine's error as the call's answer.
OutsideSqlAnswer failedOn(Database& db) {
  OutsideSqlAnswer answer = OutsideSqlAnswer::failed(db.errorMessage());
  answer.full = (db.errorCode() & 0xFF) == SQLITE_FULL;
  return answer;
}

// Binds the call's arguments; the index of the first that does not bind, or 0.
int bindArguments(Statement& stmt, const std::vector<OutsideSqlArgument>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const OutsideSqlArgument& argument = arguments[i];
    const int index = static_cast<int>(i) + 1;
    bool bound = false;
    switch (argument.type) {
      case OutsideSqlArgument::Type::kNull:
        bound = stmt.bindNull(index);
        break;
      case OutsideSqlArgument::Type::kInteger:
        bound = stmt.bindInt64(index, argument.integer);
        break;
      case OutsideSqlArgument::Type::kReal:
        bound = stmt.bindDouble(index, argument.real);
        break;
      case OutsideSqlArgument::Type::kText:
        bound = stmt.bindText(index, std::string_view(argument.text));
        break;
      case OutsideSqlArgument::Type::kText16: {
        // Converted here as the client converts its own strings (a lone surrogate kept as its
        // own three bytes, where the engine's conversion would join it to what follows).
        String text(argument.text.size() / 2, u'\0');
        std::memcpy(text.data(), argument.text.data(), text.size() * sizeof(char16_t));
        bound = argument.text.size() % 2 == 0 && stmt.bindText(index, toUtf8(text));
        break;
      }
    }
    if (!bound) return index;
  }
  return 0;
}

// Runs an update to its end: whether it did, and the rows it changed.
OutsideSqlAnswer runUpdate(Database& db, Statement& stmt) {
  // The connection's running count: the last statement's own is left as it was by one that
  // changes no table.
  const int64_t before = sqlite3_total_changes64(db.handle());
  if (stmt.step() != Statement::Step::Done) return failedOn(db);
  OutsideSqlAnswer answer;
  answer.done = true;
  answer.changes = sqlite3_total_changes64(db.handle()) - before;
  return answer;
}

// The current row's value in column `c`, as the engine holds it.
OutsideSqlCell cellOf(Statement& stmt, int c) {
  OutsideSqlCell cell;
  switch (stmt.columnType(c)) {
    case Statement::ColumnType::Integer:
      cell.type = OutsideSqlCell::Type::kInteger;
      cell.integer = stmt.columnInt64(c);
      break;
    case Statement::ColumnType::Float:
      cell.type = OutsideSqlCell::Type::kReal;
      cell.real = stmt.columnDouble(c);
      break;
    case Statement::ColumnType::Text:
      cell.type = OutsideSqlCell::Type::kText;
      cell.bytes = stmt.columnUtf8(c);
      break;
    case Statement::ColumnType::Blob: {
      cell.type = OutsideSqlCell::Type::kBlob;
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.handle(), c));
      cell.bytes.assign(bytes ? bytes : "", sqlite3_column_bytes(stmt.handle(), c));
      break;
    }
    case Statement::ColumnType::Null:
      break;
  }
  return cell;
}

// Steps the statement to its end, gathering its rows within the answer's caps: its rows, its
// JSON's bytes, and the cells the client takes.
OutsideSqlAnswer collectRows(Database& db, Statement& stmt, const OutsideSqlLimits& limits) {
  OutsideSqlAnswer answer;
  const int columns = sqlite3_column_count(stmt.handle());  // known before the first step
  answer.columns = static_cast<uint32_t>(std::max(columns, 0));
  AnswerMeter meter(limits.maxRows, limits.maxResultBytes);
  while (true) {
    const Statement::Step step = stmt.step();
    if (step == Statement::Step::Done) break;
    if (step == Statement::Step::Error) return failedOn(db);
    if (answer.cells.size() + answer.columns > kMaxOutsideSqlAnswerCells || !meter.takeRow(stmt)) {
      answer = OutsideSqlAnswer::failed("the answer passes " + std::to_string(limits.maxRows) +
                                        " rows, " + std::to_string(limits.maxResultBytes) +
                                        " bytes or " + std::to_string(kMaxOutsideSqlAnswerCells) +
                                        " values");
      answer.tooLarge = true;
      return answer;
    }
    for (int c = 0; c < columns; ++c) answer.cells.push_back(cellOf(stmt, c));
  }
  answer.done = true;
  return answer;
}

}  // namespace

OutsideSqlAnswer OutsideSqlService::runOn(Database& connection, const OutsideSqlCall& call,
                                          const OutsideSqlLimits& limits) {
  std::unique_ptr<Statement> stmt = connection.prepare(call.sql);
  if (!stmt) return OutsideSqlAnswer::failed("does not prepare: " + connection.errorMessage());
  if (const int index = bindArguments(*stmt, call.arguments))
    return OutsideSqlAnswer::failed("failed to bind index " + std::to_string(index));
  StatementBudget budget(connection);
  if (call.kind == OutsideSqlKind::kUpdate) return runUpdate(connection, *stmt);
  if (call.kind == OutsideSqlKind::kQuery && sqlite3_column_count(stmt->handle()) <= 0)
    return OutsideSqlAnswer::failed("the statement answers no columns");
  return collectRows(connection, *stmt, limits);
}

}  // namespace platform::sql
