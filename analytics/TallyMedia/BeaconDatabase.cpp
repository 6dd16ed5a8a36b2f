/*
 * Records beacons, sub-beacons and user demographics in three SQLite tables and reads them back as
 * dictionaries for upload. Writes find their beacon through runningIdLocked, which looks for the
 * highest open row, so startNewBeacon has to come before sub-beacons and locations can be attached
 * to it. getBeaconsToSendWithBeaconRunning collects the rows and their ids; deleteBeaconsWithIds
 * later removes just those ids, so rows added in between stay. Statements go through prepare, and
 * those that return no rows through run, which together do most of the error logging. The store's
 * recursive lock covers each operation, while a separate global lock covers only the shared
 * pointer.
 */
#include "analytics/TallyMedia/BeaconDatabase.h"

#include <unordered_map>

#include "platform/foundation/Console.h"

namespace ombrix {

using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;
using platform::sql::Statement;

namespace {

// These are printf formats with one %s, which prepare fills with SQLite's message; a replacement
// must keep exactly that one placeholder.
constexpr const char* kPrepareFailed = "Error: failed to prepare statement with message '%s'.";
constexpr const char* kRequestFailed = "Error: failed to generate sql request with message '%s'.";

// Guards the shared pointer only. The rows and the kept statements are under each store's own
// mutex_.
platform::Mutex gSharedMutex;
std::shared_ptr<BeaconDatabase> gShared GUARDED_BY(gSharedMutex);

// A column as the dictionaries carry it: its text, the empty string for null.
Value text(const Statement& statement, int column) {
  // An open beacon therefore still has its "o" key, holding "", and callers can take .string() of
  // the result without checking its type. Numbers come back as text too, so a latitude is a string
  // in the document.
  if (statement.columnType(column) == Statement::ColumnType::Null) return Value(String());
  return Value(statement.columnText(column));
}

}  // namespace

// The lock is held until the tables have been attempted, so no other thread gets the store before
// that. When a store exists its code stays and the new one is ignored. A failed table creation is
// only logged, and the store is shared all the same.
std::shared_ptr<BeaconDatabase> BeaconDatabase::initWithApplicationCode(const String& code) {
  platform::MutexLock lock(gSharedMutex);
  if (gShared) return gShared;
  std::shared_ptr<BeaconDatabase> store(new BeaconDatabase(code));
  store->createTableIfNeeded();
  gShared = store;
  return store;
}

std::shared_ptr<BeaconDatabase> BeaconDatabase::shared() {
  platform::MutexLock lock(gSharedMutex);
  return gShared;
}

void BeaconDatabase::resetSharedForTesting() {
  // Declared before the lock, so it is destroyed after the lock is released: if this was the last
  // reference, the store's destructor runs outside gSharedMutex.
  std::shared_ptr<BeaconDatabase> old;
  platform::MutexLock lock(gSharedMutex);
  old.swap(gShared);
}

BeaconDatabase::BeaconDatabase(const String& code) : TM_Database(code) {}

BeaconDatabase::~BeaconDatabase() {
  platform::RecursiveMutexLock lock(mutex_);
  runningIdStatement_.reset();  // before the base closes the connection
  subBeaconInsert_.reset();
}

// Returns null both without an open database, which is not logged, and for SQL that SQLite
// refuses, which is. Callers need only the null test. The SQL never passes through the log format,
// so the '%s' inside strftime reaches SQLite intact, where it means Unix seconds.
std::unique_ptr<Statement> BeaconDatabase::prepare(const char* sql, const char* message) {
  if (!database()) return nullptr;
  auto statement = database()->prepare(std::string_view(sql));
  if (!statement) platform::consoleLogf(message, database()->errorMessage());
  return statement;
}

// Rows are stepped over and dropped, so this suits statements run for their effect; readers call
// step themselves.
bool BeaconDatabase::run(Statement& statement, const char* message) {
  for (;;) {
    switch (statement.step()) {
      case Statement::Step::Row:
        continue;
      case Statement::Step::Done:
        return true;
      case Statement::Step::Error:
        platform::consoleLogf(message, database()->errorMessage());
        return false;
    }
  }
}

void BeaconDatabase::createTableIfNeeded() {
  platform::RecursiveMutexLock lock(mutex_);
  struct Table {
    const char* sql;
    const char* message;
  };
  // AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new one, so an id remembered
  // for an upload cannot come to mean a later beacon. IF NOT EXISTS leaves an existing table as it
  // is: a column added here would not appear in a database file that already has the table.
  static constexpr Table kTables[] = {
      {"CREATE TABLE IF NOT EXISTS beacon (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
       "time_started TEXT NOT NULL, time_stopped TEXT, latitude REAL, longitude REAL)",
       "Error: failed to create beacon table with message '%s'."},
      {"CREATE TABLE IF NOT EXISTS sub_beacon (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
       "beacon_id INTEGER NOT NULL, is_session BOOL NOT NULL, name TEXT NOT NULL, "
       "time_started TEXT NOT NULL, time_stopped TEXT)",
       "Error: failed to create beacon table with message '%s'."},
      {"CREATE TABLE IF NOT EXISTS user (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, gender "
       "TEXT DEFAULT \"\", birth_month INTEGER DEFAULT -1, birth_year INTEGER DEFAULT -1)",
       "Error: failed to create user table with message '%s'."},
  };
  // Stops at the first failure, so later tables are not attempted.
  for (const Table& table : kTables) {
    auto statement = prepare(table.sql, kPrepareFailed);
    if (!statement || !run(*statement, table.message)) return;
  }
}

// Leaves time_stopped null, and that null is what makes the row count as open. The new row has the
// highest id, so it becomes the running beacon even if an earlier run left its own row open.
void BeaconDatabase::startNewBeacon() {
  platform::RecursiveMutexLock lock(mutex_);
  auto statement =
      prepare("INSERT INTO beacon (time_started) VALUES (strftime('%s','now'))", kPrepareFailed);
  if (statement) run(*statement, "Error: failed to start new beacon with message '%s'.");
}

void BeaconDatabase::startNewSubBeaconWithName(const String& name, bool timeSession) {
  platform::RecursiveMutexLock lock(mutex_);
  // Kept, like the running-id query: this is the insert callers make on their own thread.
  if (!subBeaconInsert_) {
    subBeaconInsert_ = prepare(
        "INSERT INTO sub_beacon (beacon_id, name, time_started, is_session) VALUES (?, ?, "
        "strftime('%s','now'), ?)",
        kPrepareFailed);
    if (!subBeaconInsert_) return;
  }
  Statement* statement = subBeaconInsert_.get();
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
  // was stepped by the previous call.
  statement->reset();
  statement->bindInt64(1, runningIdLocked());
  statement->bindText(2, platform::StringView(name));
  statement->bindInt64(3, timeSession ? 1 : 0);
  run(*statement, "Error: failed to start new beacon with message '%s'.");
}

// With no open beacon the id is 0, which matches no row, so the update changes nothing and logs
// nothing. A later fix overwrites an earlier one.
void BeaconDatabase::updateLocationWithLatitude(double latitude, double longitude) {
  platform::RecursiveMutexLock lock(mutex_);
  auto statement = prepare("UPDATE beacon SET latitude=?, longitude=? WHERE id=?", kPrepareFailed);
  if (!statement) return;
  statement->bindDouble(1, latitude);
  statement->bindDouble(2, longitude);
  statement->bindInt64(3, runningIdLocked());
  run(*statement, "Error: failed to update beacon location with message '%s'.");
}

void BeaconDatabase::endBeacon() {
  platform::RecursiveMutexLock lock(mutex_);
  // Read once, before the update: afterwards this row is no longer open and the query would find
  // another. With row 4 left open by a crash and row 7 running, closing 7 would make the next
  // lookup answer 4, and the wrong sub-beacons would be closed.
  const int64_t id = runningIdLocked();
  static constexpr const char* kEnded = "Error: failed to end beacon with message '%s'.";
  auto beacon =
      prepare("UPDATE beacon SET time_stopped = strftime('%s','now') WHERE id=?", kPrepareFailed);
  if (!beacon) return;
  beacon->bindInt64(1, id);
  if (!run(*beacon, kEnded)) return;
  // Plain events (is_session 0) keep a null stop time, and sub-beacons already ended keep the time
  // they have.
  auto subBeacons = prepare(
      "UPDATE sub_beacon SET time_stopped = strftime('%s', 'now') WHERE beacon_id=? and "
      "is_session=1 and time_stopped ISNULL",
      kPrepareFailed);
  if (!subBeacons) return;
  subBeacons->bindInt64(1, id);
  run(*subBeacons, kEnded);
}

void BeaconDatabase::endSubBeaconWithName(const String& name) {
  platform::RecursiveMutexLock lock(mutex_);
  // Two open sub-beacons of the same name get the same stop time. A name that matches nothing is
  // not an error.
  auto statement = prepare(
      "UPDATE sub_beacon SET time_stopped = strftime('%s', 'now') WHERE name=? and "
      "is_session=1 and time_stopped ISNULL",
      kPrepareFailed);
  if (!statement) return;
  statement->bindText(1, platform::StringView(name));
  run(*statement, "Error: failed to end beacon with message '%s'.");
}

int64_t BeaconDatabase::currentRunningBeaconID() {
  platform::RecursiveMutexLock lock(mutex_);
  return runningIdLocked();
}

int64_t BeaconDatabase::runningIdLocked() {
  // Prepared once and kept, because the location, sub-beacon and end calls all look up the id. If
  // preparing fails, the next call tries again.
  if (!runningIdStatement_) {
    runningIdStatement_ =
        prepare("SELECT MAX(id) FROM beacon WHERE time_stopped IS NULL", kPrepareFailed);
    if (!runningIdStatement_) return -1;
  }
  Statement& statement = *runningIdStatement_;
  // Also clears the state left by an earlier call that returned on a failed step.
  statement.reset();
  const Statement::Step step = statement.step();
  if (step == Statement::Step::Error) return -1;
  // MAX over no matching rows still yields one row, holding NULL, which reads as 0. AUTOINCREMENT
  // ids start at 1, so 0 cannot be a real beacon.
  const int64_t id = step == Statement::Step::Row ? statement.columnInt64(0) : 0;
  statement.reset();  // ends the read, so it holds no snapshot between uses
  return id;
}

Value BeaconDatabase::currentRunningBeacon() {
  platform::RecursiveMutexLock lock(mutex_);
  auto statement =
      prepare("SELECT id, time_started, time_stopped, latitude, longitude FROM beacon WHERE id=?",
              kRequestFailed);
  if (!statement) return {};
  statement->bindInt64(1, runningIdLocked());
  if (statement->step() != Statement::Step::Row) return {};
  // An unknown position appears here as empty "lat" and "lon" strings, whereas the upload
  // dictionaries leave those keys out.
  return Value(Dictionary{{u"i", text(*statement, 1)},
                          {u"o", text(*statement, 2)},
                          {u"lat", text(*statement, 3)},
                          {u"lon", text(*statement, 4)}});
}

Array BeaconDatabase::getCurrentRunningSubBeaconForId(int64_t beaconId) {
  platform::RecursiveMutexLock lock(mutex_);
  return subBeaconsLocked(beaconId);
}

namespace {

// One row of "SELECT id, beacon_id, time_started, time_stopped, is_session, name".
Value subBeaconOf(const Statement& statement) {
  // Columns are taken by position, so both queries that feed this function must keep the same
  // column order.
  Dictionary subBeacon{{u"n", text(statement, 5)}, {u"i", text(statement, 2)}};
  // is_session is stored as the integer 1 or 0 and compared as text. A timed sub-beacon still open
  // gets "o" with "", while a plain event has no "o" at all.
  if (statement.columnUtf8(4) == "1") subBeacon.set(u"o", text(statement, 3));
  return Value(std::move(subBeacon));
}

}  // namespace

Array BeaconDatabase::subBeaconsLocked(int64_t beaconId) {
  Array subBeacons;
  auto statement = prepare(
      "SELECT id, beacon_id, time_started, time_stopped, is_session, name FROM sub_beacon WHERE "
      "beacon_id=?",
      kRequestFailed);
  if (!statement) return subBeacons;
  statement->bindInt64(1, beaconId);
  while (statement->step() == Statement::Step::Row) subBeacons.push_back(subBeaconOf(*statement));
  return subBeacons;
}

// A beacon without sub-beacons has no entry, so look ids up with find.
std::unordered_map<int64_t, Array> BeaconDatabase::allSubBeaconsLocked() {
  std::unordered_map<int64_t, Array> byBeacon;
  auto statement =
      prepare("SELECT id, beacon_id, time_started, time_stopped, is_session, name FROM sub_beacon",
              kRequestFailed);
  if (!statement) return byBeacon;
  while (statement->step() == Statement::Step::Row)
    byBeacon[statement->columnInt64(1)].push_back(subBeaconOf(*statement));
  return byBeacon;
}

// The array and the ids grow together, one entry per row, so position k in one is position k in
// the other if `ids` came in empty; it is appended to, not cleared. With running true and no open
// beacon the id is 0 and the result is empty.
Array BeaconDatabase::getBeaconsToSendWithBeaconRunning(bool running, std::vector<int64_t>* ids) {
  platform::RecursiveMutexLock lock(mutex_);
  Array beacons;
  auto statement =
      running ? prepare(
                    "SELECT id, time_started, time_stopped, latitude, longitude FROM beacon "
                    "WHERE id=?",
                    kRequestFailed)
              : prepare("SELECT id, time_started, time_stopped, latitude, longitude FROM beacon",
                        kRequestFailed);
  if (!statement) return beacons;
  if (running) statement->bindInt64(1, runningIdLocked());
  // Every beacon: their sub-beacons in one pass, grouped by beacon in row order, since a
  // query per beacon scans the whole table each time.
  std::unordered_map<int64_t, Array> subBeacons;
  if (!running) subBeacons = allSubBeaconsLocked();
  while (statement->step() == Statement::Step::Row) {
    const int64_t id = statement->columnInt64(0);
    Array own;
    if (running) {
      own = subBeaconsLocked(id);
    } else if (auto it = subBeacons.find(id); it != subBeacons.end()) {
      // Moving the list out is fine because a beacon id is a primary key and comes up once in this
      // loop.
      own = std::move(it->second);
    }
    Dictionary beacon{
        {u"i", text(*statement, 1)}, {u"o", text(*statement, 2)}, {u"sb", Value(std::move(own))}};
    Value latitude = text(*statement, 3);
    Value longitude = text(*statement, 4);
    // A position needs both halves; with only one known, neither key is written. The "sb" key is
    // present even when its list is empty.
    if (!latitude.string().empty() && !longitude.string().empty()) {
      beacon.set(u"lat", std::move(latitude));
      beacon.set(u"lon", std::move(longitude));
    }
    beacons.emplace_back(std::move(beacon));
    if (ids) ids->push_back(id);
  }
  return beacons;
}

void BeaconDatabase::deleteBeaconsWithBeaconRunning(bool running) {
  platform::RecursiveMutexLock lock(mutex_);
  static constexpr const char* kDeleteFailed = "Error: failed to delete beacons with message '%s'.";
  // Looked up before the first delete and used for both tables. With no open beacon it is 0, so no
  // beacon row is spared.
  const int64_t id = running ? runningIdLocked() : 0;
  const char* const beaconSql = running ? "DELETE FROM beacon WHERE id<>?" : "DELETE FROM beacon";
  const char* const subSql =
      running ? "DELETE FROM sub_beacon WHERE beacon_id<>?" : "DELETE FROM sub_beacon";
  for (const char* sql : {beaconSql, subSql}) {
    auto statement = prepare(sql, kRequestFailed);
    if (!statement) return;
    // The statements for deleting everything have no parameter to bind.
    if (running) statement->bindInt64(1, id);
    if (!run(*statement, kDeleteFailed)) return;
  }
}

void BeaconDatabase::deleteBeaconsWithIds(const std::vector<int64_t>& ids) {
  platform::RecursiveMutexLock lock(mutex_);
  if (ids.empty() || !database()) return;
  static constexpr const char* kDeleteFailed = "Error: failed to delete beacons with message '%s'.";
  // One transaction: a beacon never goes without its sub-beacons.
  platform::sql::Transaction transaction(*database());
  // Prepared once and reused for each id. Both are declared after the transaction, so they are
  // destroyed before it on every way out.
  auto beacon = prepare("DELETE FROM beacon WHERE id=?", kRequestFailed);
  auto subBeacons = prepare("DELETE FROM sub_beacon WHERE beacon_id=?", kRequestFailed);
  if (!beacon || !subBeacons) return;
  for (int64_t id : ids) {
    for (Statement* statement : {beacon.get(), subBeacons.get()}) {
      statement->reset();
      statement->bindInt64(1, id);
      if (!run(*statement, kDeleteFailed)) return;
    }
  }
  // The early returns above leave without committing, so the deletes count only once all ids have
  // gone through.
  if (!transaction.commit()) platform::consoleLogf(kDeleteFailed, database()->errorMessage());
}

Dictionary BeaconDatabase::userData() {
  platform::RecursiveMutexLock lock(mutex_);
  Dictionary user;
  auto statement =
      prepare("SELECT gender, birth_month, birth_year FROM user LIMIT 1", kRequestFailed);
  if (!statement || statement->step() != Statement::Step::Row) return user;
  String gender = statement->columnText(0);
  if (!gender.empty()) user.set(u"gender", Value(std::move(gender)));
  const int64_t month = statement->columnInt64(1);
  const int64_t year = statement->columnInt64(2);
  // -1 is the column default, and a null column reads as 0, so both are left out as unknown. Month
  // 5 with year 0 gives only "birth_month". These are integer values, unlike the beacon fields,
  // which are text.
  if (month != -1 && month != 0) user.set(u"birth_month", Value(month));
  if (year != -1 && year != 0) user.set(u"birth_year", Value(year));
  return user;
}

bool BeaconDatabase::hasUserData() {
  // The store's lock guards the connection's statements here too; the count is one read.
  platform::RecursiveMutexLock lock(mutex_);
  if (!database()) return false;
  auto statement = prepare("SELECT COUNT(*) FROM user",
                           "Error: failed to prepare count user statement with message '%s'.");
  if (!statement) return false;
  const Statement::Step step = statement->step();
  if (step == Statement::Step::Error) {
    // Printed through "%s" so that a percent sign in SQLite's message is not taken as a format.
    platform::consoleLogf("%s", database()->errorMessage());
    return false;
  }
  return step == Statement::Step::Row && statement->columnInt64(0) == 1;
}

// Adds a row and does not replace one. Call it only while there is no user row, since hasUserData
// answers true for exactly one and userData reads a single row.
void BeaconDatabase::saveUserWithGender(const String& gender, int32_t birthMonth,
                                        int32_t birthYear) {
  platform::RecursiveMutexLock lock(mutex_);
  auto statement = prepare("INSERT INTO user (gender, birth_month, birth_year) VALUES (?, ?, ?);",
                           kPrepareFailed);
  if (!statement) return;
  statement->bindText(1, platform::StringView(gender));
  statement->bindInt64(2, birthMonth);
  statement->bindInt64(3, birthYear);
  run(*statement, "Error: failed to save demographics with message '%s'.");
}

}  // namespace ombrix
