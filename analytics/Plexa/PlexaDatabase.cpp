/*
 * Keeps the queue of JSON messages in an SQLite file, one table per application id. Each row has a
 * rising key and the key of the session row it belongs to; insertSession starts a session and
 * insertMessage ties rows to it. selectMessage joins the oldest rows into one JSON object and
 * names the keys that deleteMessageWithPrimaryKey needs to remove them. One lock guards the
 * connection, the prepared statements and the current session key. If the file cannot be opened
 * the statements stay empty, and the operations answer false or nullopt.
 */
#include "analytics/Plexa/PlexaDatabase.h"

#include <charconv>
#include <string>

#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {
namespace {

platform::Mutex& plexaDatabaseMutex() {
  static platform::Mutex mutex;
  return mutex;
}

// Never destroyed: threads may still use it while the process exits.
std::shared_ptr<PlexaDatabase>& plexaDatabaseInstance() {
  static auto* instance = new std::shared_ptr<PlexaDatabase>();
  return *instance;
}

// An id of "ab-12" gives the table "mcab_12".
platform::String plexaTableName(const platform::String& applicationId) {
  platform::String table = u"mc" + applicationId;
  for (char16_t& c : table)
    if (c == u'-') c = u'_';
  return table;
}

// A name as an SQL identifier: in double quotes, each double quote doubled, so an
// application id can never reach outside the name.
std::string plexaQuoted(const platform::String& name) {
  std::string quoted = "\"";
  // Working on UTF-8 bytes is sound here because a double quote is a single byte that cannot occur
  // inside a longer character. The name a"b becomes "a""b".
  for (const char c : platform::toUtf8(name)) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::optional<int64_t> plexaParseInt64(const platform::String& text) {
  const std::string digits = platform::toUtf8(text);
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be one number: "12a" stops early and is refused, as are empty text and
  // values beyond 64 bits. "-1" is accepted, since rows without a known session carry it.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return std::nullopt;
  return value;
}

// Resets a kept statement and clears its bindings when the operation leaves.
class PlexaStatementUse {
 public:
  explicit PlexaStatementUse(platform::sql::Statement& statement) : statement_(statement) {}
  ~PlexaStatementUse() {
    // In SQLite a reset keeps the bound values, so both calls are needed. Users declare this
    // object after their lock, so it runs while the lock is still held.
    statement_.reset();
    statement_.clearBindings();
  }
  PlexaStatementUse(const PlexaStatementUse&) = delete;
  PlexaStatementUse& operator=(const PlexaStatementUse&) = delete;

 private:
  platform::sql::Statement& statement_;
};

}  // namespace

std::shared_ptr<PlexaDatabase> PlexaDatabase::initForApplication(
    const platform::String& applicationId) {
  platform::MutexLock lock(plexaDatabaseMutex());
  auto& instance = plexaDatabaseInstance();
  // The first id decides the table; a later call with another id gets the same database.
  if (!instance) instance.reset(new PlexaDatabase(applicationId));
  return instance;
}

std::shared_ptr<PlexaDatabase> PlexaDatabase::getInstance() {
  platform::MutexLock lock(plexaDatabaseMutex());
  return plexaDatabaseInstance();
}

void PlexaDatabase::resetForTesting() {
  // Declared before the lock, so it is destroyed after the lock is released, and closing the file
  // does not happen under it.
  std::shared_ptr<PlexaDatabase> old;
  platform::MutexLock lock(plexaDatabaseMutex());
  old.swap(plexaDatabaseInstance());
}

PlexaDatabase::PlexaDatabase(const platform::String& applicationId)
    : table_(plexaTableName(applicationId)), quotedTable_(plexaQuoted(table_)) {
  // SQLite creates a missing file but not a missing folder, so the folder comes first.
  const auto folder = platform::documentsDirectory();
  platform::createDirectories(folder);
  std::string message;
  auto database = platform::sql::Database::open(
      folder / "plexa.db", platform::sql::Database::kReadWrite | platform::sql::Database::kCreate,
      {}, &message);
  // SQLite opens lazily: a file that is not a database shows at the first statement. The
  // write-ahead log keeps an insert on the caller's thread to tens of microseconds.
  if (database && !database->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) {
    // The message is copied before the reset, because it is read from the connection.
    message = database->errorMessage();
    database.reset();
  }
  platform::MutexLock lock(mutex_);
  if (!database) {
    platform::consoleLog(
        platform::format(u"Database: Failed to open database with message '%s'.", message.c_str()));
    return;
  }
  database_ = std::move(database);
  // The table must exist first, because SQLite refuses to prepare a statement that names an
  // unknown table or column.
  initializeTableLocked();
  const std::string& t = quotedTable_;
  insertStatement_ = database_->prepare("INSERT INTO " + t + " (message, sessionpk) VALUES (?, ?)");
  updateStatement_ = database_->prepare("UPDATE " + t + " SET sessionpk = ? WHERE pk = ?");
  selectStatement_ = database_->prepare("SELECT pk, message, sessionpk FROM " + t +
                                        " ORDER BY pk ASC LIMIT " + std::to_string(kBatchLimit));
  // Removes what was sent, up to the last key, but spares the session row. With session row 5 and
  // messages 6 and 7, the keys 7 and 5 delete 6 and 7 along with rows older than 5.
  deleteStatement_ = database_->prepare("DELETE FROM " + t + " WHERE pk <= ? AND pk != ?");
  purgeStatement_ = database_->prepare("DELETE FROM " + t);
}

PlexaDatabase::~PlexaDatabase() {
  platform::MutexLock lock(mutex_);
  // SQLite wants statements finished before their connection closes, so database_ goes last.
  insertStatement_.reset();
  updateStatement_.reset();
  selectStatement_.reset();
  deleteStatement_.reset();
  purgeStatement_.reset();
  database_.reset();
}

bool PlexaDatabase::isOpen() const {
  platform::MutexLock lock(mutex_);
  return database_ != nullptr;
}

int64_t PlexaDatabase::sessionPk() const {
  platform::MutexLock lock(mutex_);
  return sessionpk_;
}

bool PlexaDatabase::initializeTable() {
  platform::MutexLock lock(mutex_);
  return initializeTableLocked();
}

bool PlexaDatabase::initializeTableLocked() {
  if (!database_) return false;
  auto query = database_->prepare(std::string_view("SELECT sql FROM sqlite_master WHERE name = ?"));
  if (!query) return false;
  // The plain name is bound here, not the quoted one, because it is compared as a value and not
  // used as an identifier.
  query->bindText(1, platform::StringView(table_));
  switch (query->step()) {
    case platform::sql::Statement::Step::Error:
      return false;
    case platform::sql::Statement::Step::Done:
      // AUTOINCREMENT keeps SQLite from using a key again, even after a purge, so an old session
      // key cannot come to mean a newer row.
      return database_->execute("CREATE TABLE IF NOT EXISTS " + quotedTable_ +
                                " (pk INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, message TEXT, "
                                "sessionpk INTEGER)");
    case platform::sql::Statement::Step::Row:
      break;
  }
  const platform::String sql = query->columnText(0);
  query.reset();
  // SQLite stores the CREATE text and extends it when a column is added, so a table altered below
  // is recognised here next time.
  if (platform::upperCase(sql).find(u"SESSIONPK") != platform::String::npos) return true;
  // A table from before the session column: its rows belong to no known session.
  platform::sql::Transaction transaction(*database_);
  // Existing rows would hold NULL in the new column, hence the update to -1. The chain stops at
  // the first failure, so the commit is reached only when both changes worked.
  return database_->execute("ALTER TABLE " + quotedTable_ + " ADD COLUMN sessionpk INTEGER") &&
         database_->execute("UPDATE " + quotedTable_ + " SET sessionpk = -1") &&
         transaction.commit();
}

bool PlexaDatabase::insertMessage(const platform::String& json) {
  platform::MutexLock lock(mutex_);
  if (!insertStatement_) return false;
  PlexaStatementUse use(*insertStatement_);
  insertStatement_->bindText(1, platform::StringView(json));
  // Ties the message to the session that insertSession last started.
  insertStatement_->bindInt64(2, sessionpk_);
  return insertStatement_->step() == platform::sql::Statement::Step::Done;
}

bool PlexaDatabase::insertSession(const platform::String& json) {
  platform::MutexLock lock(mutex_);
  if (!insertStatement_ || !updateStatement_) return false;
  {
    PlexaStatementUse use(*insertStatement_);
    insertStatement_->bindText(1, platform::StringView(json));
    // A session row refers to itself, but its key is known only after the insert, so -1 is stored
    // first. If the row gets key 12, the update sets its sessionpk to 12.
    insertStatement_->bindInt64(2, -1);
    if (insertStatement_->step() != platform::sql::Statement::Step::Done) return false;
  }
  // The last row id belongs to the connection, so the lock must stay held from the insert to here.
  // A failed insert has returned already and leaves the earlier session in force.
  sessionpk_ = database_->lastInsertRowId();
  PlexaStatementUse use(*updateStatement_);
  updateStatement_->bindInt64(1, sessionpk_);
  updateStatement_->bindInt64(2, sessionpk_);
  return updateStatement_->step() == platform::sql::Statement::Step::Done;
}

std::optional<PlexaBatch> PlexaDatabase::selectMessage() {
  platform::MutexLock lock(mutex_);
  if (!selectStatement_) return std::nullopt;
  PlexaStatementUse use(*selectStatement_);
  PlexaBatch batch;
  batch.messageJson = u"{";
  while (selectStatement_->step() == platform::sql::Statement::Step::Row) {
    const int64_t pk = selectStatement_->columnInt64(0);
    // Rows 5 and 6 build {"o5":...,"o6":...}. The stored text is pasted in unchanged, so it must
    // already be valid JSON.
    batch.messageJson += platform::format(u"\"o%lld\":", static_cast<long long>(pk));
    batch.messageJson += selectStatement_->columnText(1);
    batch.messageJson += u',';
    // Overwritten on each row, so the batch ends up with the key and session of its last row, even
    // if it spans several sessions.
    batch.messageKey = platform::format(u"%lld", static_cast<long long>(pk));
    batch.messageSession =
        platform::format(u"%lld", static_cast<long long>(selectStatement_->columnInt64(2)));
    ++batch.messageCount;
  }
  if (batch.messageCount == 0) return std::nullopt;
  // The trailing comma becomes the closing brace. With no rows this would overwrite the opening
  // brace, which is why the empty case returns first.
  batch.messageJson.back() = u'}';
  return batch;
}

bool PlexaDatabase::deleteMessageWithPrimaryKey(const platform::String& primaryKey,
                                                const platform::String& sessionKey) {
  const auto pk = plexaParseInt64(primaryKey);
  const auto session = plexaParseInt64(sessionKey);
  if (!pk || !session) return false;
  platform::MutexLock lock(mutex_);
  if (!deleteStatement_) return false;
  PlexaStatementUse use(*deleteStatement_);
  deleteStatement_->bindInt64(1, *pk);
  deleteStatement_->bindInt64(2, *session);
  // True means the statement ran, even if no row matched.
  return deleteStatement_->step() == platform::sql::Statement::Step::Done;
}

// Session rows go as well and sessionpk_ keeps its value, so the caller has to write a new session
// row afterwards.
bool PlexaDatabase::purge() {
  platform::MutexLock lock(mutex_);
  if (!purgeStatement_) return false;
  PlexaStatementUse use(*purgeStatement_);
  if (purgeStatement_->step() == platform::sql::Statement::Step::Done) return true;
  platform::consoleLog(platform::format(u"Error: failed to delete plexa events '%s'.",
                                        database_->errorMessage().c_str()));
  return false;
}

}  // namespace ombrix
