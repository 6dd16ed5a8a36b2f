#include "platform/sql/OutsideSqlGuard.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sql/Database.h"

namespace platform::sql {

namespace {
// How many bytes a statement may allocate between two looks at the clock: a row whose values
// are made by functions has no engine jump, where the progress handler runs.
constexpr uint64_t kLookEveryBytes = 256 * 1024;

uint64_t cappedProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b
             ? std::numeric_limits<uint64_t>::max()
             : a * b;
}
uint64_t cappedSum(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}
}  // namespace

// The statement's allocation: refused once its budget is spent or when it would pass the
// memory budget; now and then the clock and steps are looked at too.
bool OutsideSqlGuard::takeAllocation(int64_t bytes) {
  if (timedOut_) return false;
  held_ += bytes;
  made_ += static_cast<uint64_t>(bytes);
  if (held_ > 0 && static_cast<uint64_t>(held_) > limits_.maxStatementMemory) {
    held_ -= bytes;
    overMemory_ = true;
    spend();
    return false;
  }
  // Making the bytes is work of its own, charged before they are written: a value built up
  // in place (an aggregate's text) is paid for as its buffer grows. In a statement that sorts,
  // the bytes also pay for the sort's reads of them, which come later in one piece.
  const uint64_t sorted = readCost(static_cast<uint64_t>(bytes)) * sortReads_;
  steps_ += madeCost(static_cast<uint64_t>(bytes)) + sorted;
  sortReserved_ += sorted;
  if (made_ >= nextLook_ || steps_ > limits_.maxSteps) {
    nextLook_ = made_ + kLookEveryBytes;
    if (!withinBudget()) {
      held_ -= bytes;
      return false;
    }
  }
  return true;
}

// Marks the budget spent and stops the statement at the engine's next look.
void OutsideSqlGuard::spend() {
  timedOut_ = true;
  sqlite3_interrupt(handle_);
}

namespace {
// How many charged steps gather between two looks at the clock, as many as the engine's
// instructions between two calls of the progress handler.
constexpr uint64_t kStepsBetweenLooks = 1000;
// What a step of work is worth in time: 300 million steps to the 3 s of an ordinary budget.
// A call charged more steps than the time its statement has left is refused before it runs.
constexpr double kSecondsPerStep = 1e-8;
}  // namespace

bool OutsideSqlGuard::withinBudget(uint64_t work) {
  if (deadline_ <= 0) return true;
  if (timedOut_) return false;
  steps_ += work;
  if (steps_ <= limits_.maxSteps &&
      Clock::shared().monotonic() +
              static_cast<double>(work + sortReserved_ + compareReserved_) * kSecondsPerStep <
          deadline_)
    return true;
  spend();
  return false;
}

bool OutsideSqlGuard::charge(uint64_t work) {
  if (deadline_ <= 0) return true;
  if (timedOut_) return false;
  // Small charges gather; the clock is looked at once they come to as many steps as the
  // progress handler's (its look is as dear as the comparison of a short text).
  if (work < kStepsBetweenLooks && steps_ + work < nextStepLook_) {
    steps_ += work;
    return true;
  }
  nextStepLook_ = steps_ + work + kStepsBetweenLooks;
  return withinBudget(work);
}

int OutsideSqlGuard::prepare(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail) {
  Turn turn(*this);
  const uint64_t refusedBefore = AllocationMeter::refusedOnThisThread();
  const int rc = sqlite3_prepare_v2(handle_, sql, bytes, stmt, tail);
  programTooLong_ =
      (rc & 0xFF) == SQLITE_NOMEM && AllocationMeter::refusedOnThisThread() == refusedBefore;
  if (rc != SQLITE_OK || !*stmt) return rc;
  // A new statement may take the address of one finalized before.
  std::erase_if(listed_, [&](const ListedProgram& p) { return p.stmt == *stmt; });
  if (listed_.size() >= 64) {
    // Only the statements still open are kept.
    std::vector<ListedProgram> open;
    for (sqlite3_stmt* s = sqlite3_next_stmt(handle_, nullptr); s;
         s = sqlite3_next_stmt(handle_, s))
      for (const ListedProgram& p : listed_)
        if (p.stmt == s) open.push_back(p);
    listed_ = std::move(open);
  }
  ListedProgram program = listProgram(*stmt);
  if (program.sorts || program.compareSteps > 0) listed_.push_back(program);
  return rc;
}

namespace {
// A register's longest value, as far as the listing shows: the most bytes any instruction
// that may write it leaves there.
struct RegisterBound {
  int64_t first = 0;  // registers [first, last] written by one instruction
  int64_t last = -1;
  uint64_t bytes = 0;
};
}  // namespace

// The engine's comparison instructions (Eq, Ne, Lt, Le, Gt, Ge, and Compare of a row of
// registers) compare texts through a collation, but blobs, and texts of two operands neither
// of which is a column, by memcmp: such a comparison is seen by nothing that charges, and a
// straight run of them has no jump where the progress handler looks. Each is priced at its
// worst read, the shorter operand's bytes: the length cap, unless one operand's register is
// only ever written with a constant (a number, NULL, or a literal of known length) and no
// numeric affinity makes the comparison read the other one through as a number.
OutsideSqlGuard::ListedProgram OutsideSqlGuard::listProgram(sqlite3_stmt* stmt) {
  ListedProgram program{stmt, false, 0};
  if (sqlite3_stmt_isexplain(stmt)) return program;  // it lists a program, runs none
  const uint64_t cap = static_cast<uint64_t>(std::max(limits_.maxLength, 0));
  const uint64_t worst = comparisonCost(cap, cap);
  const std::string listed = std::string("explain ") + sqlite3_sql(stmt);
  sqlite3_stmt* listing = nullptr;
  // What cannot be listed is taken to sort, and to compare as many values as its length
  // allows (an instruction to load each operand and one to compare).
  const ListedProgram unknown{
      stmt, true, cappedProduct(static_cast<uint64_t>(limits_.maxProgramLength / 3), worst)};
  if (sqlite3_prepare_v2(handle_, listed.c_str(), -1, &listing, nullptr) != SQLITE_OK || !listing) {
    sqlite3_finalize(listing);
    return unknown;
  }
  struct Comparison {
    int64_t left, right;
    bool numeric;  // an affinity that reads a text operand as a number
    uint64_t pairs;
  };
  std::vector<Comparison> comparisons;
  std::vector<RegisterBound> writes;
  int rc;
  while ((rc = sqlite3_step(listing)) == SQLITE_ROW) {
    const auto* column = sqlite3_column_text(listing, 1);
    const std::string_view opcode = column ? reinterpret_cast<const char*>(column) : "";
    const int64_t p1 = sqlite3_column_int64(listing, 2);
    const int64_t p2 = sqlite3_column_int64(listing, 3);
    const int64_t p3 = sqlite3_column_int64(listing, 4);
    const int64_t p5 = sqlite3_column_int64(listing, 6);
    if (opcode == "SorterOpen") program.sorts = true;
    if (opcode == "Eq" || opcode == "Ne" || opcode == "Lt" || opcode == "Le" || opcode == "Gt" ||
        opcode == "Ge") {
      constexpr int64_t kAffinityMask = 0x47;
      constexpr int64_t kNumericAffinity = 0x43;  // numeric, integer and real above it
      comparisons.push_back({p1, p3, (p5 & kAffinityMask) >= kNumericAffinity, 1});
      continue;  // writes no register
    }
    if (opcode == "Compare") {
      comparisons.push_back({-1, -1, true, static_cast<uint64_t>(std::max<int64_t>(p3, 1))});
      continue;
    }
    // Constants: the register P2 gets a value of known length.
    if (opcode == "Integer" || opcode == "Int64" || opcode == "Real") {
      writes.push_back({p2, p2, 0});
    } else if (opcode == "String8") {
      writes.push_back({p2, p2, static_cast<uint64_t>(sqlite3_column_bytes(listing, 5))});
    } else if (opcode == "String" || opcode == "Blob") {
      writes.push_back({p2, p2, static_cast<uint64_t>(std::max<int64_t>(p1, 0))});
    } else if (opcode == "Null" || opcode == "BeginSubrtn") {
      writes.push_back({p2, std::max(p2, p3), 0});
    } else {
      // Anything else may leave a value up to the cap in any register it names, and in the
      // ranges a few of them write.
      for (const int64_t p : {p1, p2, p3}) writes.push_back({p, p, cap});
      if (opcode == "Copy") writes.push_back({p2, p2 + p3, cap});
      if (opcode == "Move") writes.push_back({p2, p2 + p3, cap});
      if (opcode == "Affinity" || opcode == "TypeCheck") writes.push_back({p1, p1 + p2, cap});
      if (opcode == "Checkpoint") writes.push_back({p3, p3 + 2, cap});
    }
  }
  sqlite3_finalize(listing);
  if (rc != SQLITE_DONE) return unknown;
  // Each register's longest value; one the listing never writes (a parameter's) and one past
  // what a program of this length can use count at the cap.
  constexpr uint64_t kUnwritten = UINT64_MAX;
  const int64_t registers = static_cast<int64_t>(limits_.maxProgramLength) * 4 + 16;
  std::vector<uint64_t> longest(static_cast<size_t>(registers), kUnwritten);
  for (const RegisterBound& w : writes)
    for (int64_t r = std::max<int64_t>(w.first, 0); r <= std::min(w.last, registers - 1); ++r)
      longest[static_cast<size_t>(r)] = longest[static_cast<size_t>(r)] == kUnwritten
                                            ? w.bytes
                                            : std::max(longest[static_cast<size_t>(r)], w.bytes);
  const auto longestOf = [&](int64_t r) {
    return r < 0 || r >= registers || longest[static_cast<size_t>(r)] == kUnwritten
               ? cap
               : std::min(longest[static_cast<size_t>(r)], cap);
  };
  for (const Comparison& c : comparisons) {
    const uint64_t read = c.numeric ? cap : std::min(longestOf(c.left), longestOf(c.right));
    program.compareSteps =
        cappedSum(program.compareSteps, cappedProduct(c.pairs, comparisonCost(read, cap)));
  }
  return program;
}

bool OutsideSqlGuard::willStep(sqlite3_stmt* stmt) {
  Turn turn(*this);
  const auto listed = std::find_if(listed_.begin(), listed_.end(),
                                   [stmt](const ListedProgram& p) { return p.stmt == stmt; });
  sortReads_ = listed != listed_.end() && listed->sorts ? sortReads() : 0;
  compareReserved_ = listed != listed_.end() ? listed->compareSteps : 0;
  if (compareReserved_ == 0 || deadline_ <= 0) return true;
  // Each run of the program is charged its comparisons as it starts; the time for one more
  // pass of them stays reserved at every look while it steps, so that no run of them starts
  // without the time to finish.
  const bool fresh = !sqlite3_stmt_busy(stmt);
  if (fresh) comparePrepaid_ = compareReserved_;
  // Comparisons worth less than the progress handler's interval are charged as any small
  // work is, gathered, and need no look of their own at each row.
  bool within;
  if (compareReserved_ < kStepsBetweenLooks) {
    within = !fresh || charge(compareReserved_);
  } else {
    if (fresh) steps_ = cappedSum(steps_, compareReserved_);
    within = withinBudget();
  }
  if (!within) stoppedBeforeStep_ = true;
  return within;
}

uint64_t OutsideSqlGuard::sortReads() const {
  // The smallest record the sorter keeps: its link and size, a record header and a value,
  // as the allocator rounds them.
  constexpr uint64_t kSmallestRecord = 32;
  uint64_t records = std::max<uint64_t>(limits_.maxStatementMemory / kSmallestRecord, 1);
  uint64_t levels = 0;
  while (records > 1) {
    records >>= 1;
    ++levels;
  }
  return levels + 1;
}

std::optional<std::string> OutsideSqlGuard::failure() const {
  Turn turn(*this);
  if (overAllowance_) return "the statement's source is over its allowance";
  if (programTooLong_ && (sqlite3_errcode(handle_) & 0xFF) == SQLITE_NOMEM)
    return "the statement compiles to more than " + std::to_string(limits_.maxProgramLength) +
           " engine instructions";
  // A refused allocation reads as out of memory to the engine.
  if (timedOut_ && (stoppedBeforeStep_ || sqlite3_errcode(handle_) == SQLITE_INTERRUPT ||
                    sqlite3_errcode(handle_) == SQLITE_NOMEM))
    return overMemory_ ? "the statement ran past its memory budget"
                       : "the statement ran past its time budget";
  return std::nullopt;
}

bool OutsideSqlGuard::refusedToRun(sqlite3_stmt* stmt) {
  Turn turn(*this);
  if (!overAllowance_ || deadline_ <= 0) return false;
  if (source_) source_->noteRefused(stmt ? sqlite3_sql(stmt) : "a statement", "over its allowance");
  return true;
}

namespace {

// What outside SQL may ask of PRAGMA: reads of the schema and of a few counters. Everything
// else sets something, and some settings (the heap limits, the temporary folder) are the
// whole process's.
bool readOnlyPragma(const char* name, const char* argument) {
  static constexpr const char* kWithArgument[] = {
      "table_info",  "table_xinfo",      "table_list",      "index_list", "index_info",
      "index_xinfo", "foreign_key_list", "integrity_check", "quick_check"};
  static constexpr const char* kWithout[] = {"user_version", "schema_version", "data_version",
                                             "page_count",   "page_size",      "freelist_count",
                                             "encoding"};
  if (!name) return false;
  for (const char* allowed : kWithArgument)
    if (sqlite3_stricmp(name, allowed) == 0) return true;
  if (argument) return false;
  for (const char* allowed : kWithout)
    if (sqlite3_stricmp(name, allowed) == 0) return true;
  return false;
}

// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = static_cast<int>(kStepsBetweenLooks);

}  // namespace

// A comparison's bytes, taken first from what the program's comparison instructions paid
// before it ran (a comparison of a column's text is one of them, and is charged once).
bool OutsideSqlGuard::chargeComparison(int n1, int n2) {
  uint64_t cost = comparisonCost(static_cast<uint64_t>(std::max(n1, 0)),
                                 static_cast<uint64_t>(std::max(n2, 0)));
  const uint64_t prepaid = std::min(cost, comparePrepaid_);
  comparePrepaid_ -= prepaid;
  cost -= prepaid;
  return cost == 0 ? !timedOut_ || deadline_ <= 0 : charge(cost);
}

bool OutsideSqlGuard::isOwnTable(const char* name) const {
  if (!name) return false;
  for (const std::string& own : ownTables_)
    if (sqlite3_stricmp(name, own.c_str()) == 0) return true;
  return false;
}

int OutsideSqlGuard::authorize(void* self, int action, const char* first, const char* second,
                               const char* database, const char*) {
  const auto& db = *static_cast<const OutsideSqlGuard*>(self);
  switch (action) {
    // A transaction left open by SQL text would take in the owner's later writes, and lose
    // them when the connection closes; the owner's own go through begin/commit/rollback.
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return db.ownerTransaction_ ? SQLITE_OK : SQLITE_DENY;
    // Every virtual table module is gone from the connection; none is made either.
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      return SQLITE_DENY;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    // A view or trigger runs inside whatever statement reads or writes its table, the
    // owner's too, with no budget of its own.
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return db.functions_->mayCall(second) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
      return readOnlyPragma(first, second) ? SQLITE_OK : SQLITE_DENY;
    // The owner's tables (first: the table) stay as the owner made them, and no temporary
    // table of the same name hides one from the owner's statements.
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
      return db.isOwnTable(first) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_TABLE:  // "create table temp.name" says temporary without the keyword
      return db.isOwnTable(first) && database && sqlite3_stricmp(database, "main") != 0
                 ? SQLITE_DENY
                 : SQLITE_OK;
    // Second: the table altered or indexed (an index runs its expressions on every write).
    // The engine's own index for a key, made with its table, is named so that no statement
    // can take the name.
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
      if (first && sqlite3_strnicmp(first, "sqlite_autoindex_", 17) == 0) return SQLITE_OK;
      [[fallthrough]];
    case SQLITE_ALTER_TABLE:
      return db.isOwnTable(second) ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

void OutsideSqlGuard::dropPlantedSchema() {
  std::vector<std::pair<std::string, std::string>> planted;
  if (auto list = db_.prepare(std::string_view(
          "select type, name from sqlite_schema where type in ('view', 'trigger')"))) {
    while (list->step() == Statement::Step::Row)
      planted.emplace_back(list->columnUtf8(0), list->columnUtf8(1));
  }
  for (const auto& [type, name] : planted) {
    std::string quoted;
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    db_.execute("drop " + type + " if exists \"" + quoted + "\"");
  }
}

OutsideSqlGuard::OutsideSqlGuard(Database& db, const OutsideSqlLimits& limits,
                                 std::vector<std::string> ownTables)
    : db_(db), handle_(db.handle()), limits_(limits), ownTables_(std::move(ownTables)) {
  // The temporary trees of GROUP BY, DISTINCT, ORDER BY and temporary tables kept in memory,
  // where the statement's meter counts them: on disk they were under no budget (one statement
  // wrote 475 MiB to the temporary folder).
  db_.execute("pragma temp_store = memory");
  dropPlantedSchema();
  functions_.emplace(db_, limits_, static_cast<CallBudget&>(*this));
  installAuthorizer();
  // No attached database at all: VACUUM INTO, which attaches its target, fails too.
  sqlite3_limit(handle_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, limits.maxLength);
  sqlite3_limit(handle_, SQLITE_LIMIT_SQL_LENGTH, limits.maxSqlLength);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // No virtual table at all: none can be made, and the eponymous ones (the statement list,
  // dbstat, json_each, ...) cannot be read. The pragma table functions are made on demand,
  // and each is judged as the pragma it runs.
  sqlite3_drop_modules(handle_, nullptr);
  sqlite3_progress_handler(handle_, kProgressSteps, &OutsideSqlGuard::progress, this);
  busyLeft_ = limits.busySeconds;
  busyCounted_ = Clock::shared().monotonic();
  sqlite3_busy_handler(handle_, &OutsideSqlGuard::busy, this);
  sqlite3_limit(handle_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, limits.maxLikePatternLength);
  sqlite3_limit(handle_, SQLITE_LIMIT_VDBE_OP, limits.maxProgramLength);
  // Made on the thread that opened the connection, which may hand it to another.
  thread_.detach();
}

OutsideSqlGuard::~OutsideSqlGuard() = default;

OutsideSqlGuard::Turn::Turn(const OutsideSqlGuard& guard) : guard_(guard) {
  if constexpr (kThreadChecksEnabled) {
    OMBRIX_CHECK_THREAD(guard_.thread_);
    ++guard_.threadDepth_;
  }
}

OutsideSqlGuard::Turn::~Turn() {
  if constexpr (kThreadChecksEnabled)
    if (--guard_.threadDepth_ == 0) guard_.thread_.detach();
}

void OutsideSqlGuard::allowFunction(std::string name) {
  Turn turn(*this);
  functions_->allowFunction(std::move(name));
}

void OutsideSqlGuard::setAllowance(std::shared_ptr<SourceAllowance> source) {
  Turn turn(*this);
  allowance_ = std::move(source);
}

void OutsideSqlGuard::setOwnerTransaction(bool owner) {
  Turn turn(*this);
  ownerTransaction_ = owner;
}

void OutsideSqlGuard::installAuthorizer() {
  Turn turn(*this);
  sqlite3_set_authorizer(handle_, &OutsideSqlGuard::authorize, this);
}

// Waits for another handle's lock on the shared clock, a few milliseconds at a time, while
// both this wait (kBusyMilliseconds) and the connection's allowance last.
int OutsideSqlGuard::busy(void* self, int count) {
  auto& db = *static_cast<OutsideSqlGuard*>(self);
  Clock& clock = Clock::shared();
  const double now = clock.monotonic();
  const double allowance = db.limits_.busySeconds;
  db.busyLeft_ =
      std::min(allowance, db.busyLeft_ + std::max(0.0, now - db.busyCounted_) * allowance);
  db.busyCounted_ = now;
  if (count == 0) db.busyWaitStart_ = now;
  const double waitLeft = Database::kBusyMilliseconds / 1000.0 - (now - db.busyWaitStart_);
  const double step = std::min({0.004, db.busyLeft_, waitLeft});
  if (step <= 0) return 0;  // fails as busy
  clock.sleepFor(step);
  const double after = clock.monotonic();
  db.busyLeft_ -= std::max(step, after - now);
  db.busyCounted_ = after;
  return 1;
}

int OutsideSqlGuard::progress(void* self) {
  auto& db = *static_cast<OutsideSqlGuard*>(self);
  if (db.deadline_ <= 0) return 0;
  if (db.timedOut_) return 1;
  if (!AllocationMeter::installed()) {
    const int64_t grown = sqlite3_memory_used() - db.memoryAtStart_;
    if (grown > 0 && static_cast<uint64_t>(grown) > db.limits_.maxStatementMemory) {
      db.overMemory_ = true;
      db.timedOut_ = true;
      return 1;
    }
  }
  return db.withinBudget(kProgressSteps) ? 0 : 1;  // 1 interrupts the statement
}

void OutsideSqlGuard::beginBudget(SourceAllowance* source) {
  // The budget holds the guard on this thread until it ends.
  if constexpr (kThreadChecksEnabled) {
    OMBRIX_CHECK_THREAD(thread_);
    ++threadDepth_;
  }
  timedOut_ = false;
  overMemory_ = false;
  overAllowance_ = false;
  source_ = source ? source : allowance_.get();
  double seconds = limits_.seconds;
  if (source_) {
    // No more than the source may spend in one go; nothing while it is overdrawn.
    const double forOneCall = source_->timeForOneCall();
    seconds = std::min(seconds, forOneCall);
    if (forOneCall <= 0) {
      overAllowance_ = true;
      timedOut_ = true;
    }
  } else if (RunLoop::isMainThread()) {
    seconds = std::min(seconds, AllowanceLimits{}.burstSeconds);
  }
  steps_ = 0;
  sortReserved_ = 0;
  compareReserved_ = 0;
  comparePrepaid_ = 0;
  stoppedBeforeStep_ = false;
  sortReads_ = 0;
  nextStepLook_ = kStepsBetweenLooks;
  memoryAtStart_ = sqlite3_memory_used();
  held_ = 0;
  made_ = 0;
  nextLook_ = kLookEveryBytes;
  tag = AllocationMeter::newTag();
  deadline_ = Clock::shared().monotonic() + std::max(seconds, 1e-9);
  outerAccount_ = AllocationMeter::setThreadAccount(this);
}

void OutsideSqlGuard::endBudget() {
  AllocationMeter::setThreadAccount(outerAccount_);
  deadline_ = 0;
  compareReserved_ = 0;
  comparePrepaid_ = 0;
  tag = 0;
  source_ = nullptr;
  if constexpr (kThreadChecksEnabled)
    if (--threadDepth_ == 0) thread_.detach();
}

StatementBudget::StatementBudget(Database& db, SourceAllowance* source)
    : guard_(db.outsideSqlGuard()) {
  if (!guard_ || guard_->budgetRunning()) return;
  outer_ = true;
  guard_->beginBudget(source);
  if (guard_->source_) charge_.emplace(*guard_->source_);
}

bool StatementBudget::withinTime(double seconds) const {
  if (!guard_ || guard_->deadline_ <= 0) return true;
  return !guard_->timedOut_ && Clock::shared().monotonic() + seconds < guard_->deadline_;
}

StatementBudget::~StatementBudget() {
  if (outer_) guard_->endBudget();
}

// --- AnswerMeter

namespace {

// The bytes of UTF-8 text written as a JSON string, quotes included: the writer escapes '"',
// '\\' and the controls with a short form in two bytes, the other controls in six
// ("\u001f"); a byte that starts no well-formed character becomes a character of its own, at
// most three bytes.
size_t jsonTextBytes(const unsigned char* text, size_t length) {
  size_t bytes = 2;
  for (size_t i = 0; i < length;) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      bytes +=
          c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ? 2
          : c < 0x20                                                                             ? 6
                     : 1;
      ++i;
      continue;
    }
    const size_t size = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
    size_t n = 1;
    while (size && n < size && i + n < length && (text[i + n] & 0xc0) == 0x80) ++n;
    if (size && n == size) {
      bytes += size;
      i += size;
    } else {
      bytes += 3;
      ++i;
    }
  }
  return bytes;
}

}  // namespace

size_t AnswerMeter::jsonBytes(const Statement& row, int column) {
  sqlite3_stmt* stmt = row.handle();
  switch (row.columnType(column)) {
    case Statement::ColumnType::Integer:
      return std::to_string(sqlite3_column_int64(stmt, column)).size();
    case Statement::ColumnType::Float:
      return 24;  // the longest a double is written: "-1.2345678901234567e-308"
    case Statement::ColumnType::Text:
    case Statement::ColumnType::Blob: {
      // A blob is answered as the text of its bytes. Read as the kind it is, so that reading
      // changes nothing of the row the caller reads next.
      const bool text = row.columnType(column) == Statement::ColumnType::Text;
      const void* bytes = text ? static_cast<const void*>(sqlite3_column_text(stmt, column))
                               : sqlite3_column_blob(stmt, column);
      const int length = sqlite3_column_bytes(stmt, column);
      return jsonTextBytes(static_cast<const unsigned char*>(bytes),
                           bytes ? static_cast<size_t>(length) : 0);
    }
    case Statement::ColumnType::Null:
      return 4;  // null
  }
  return 4;
}

bool AnswerMeter::takeRow(const Statement& row) {
  if (rows_ >= maxRows_) return false;
  const int columns = row.columnCount();
  // The row's brackets, its commas, and the comma before it.
  size_t bytes = 2 + static_cast<size_t>(columns > 0 ? columns - 1 : 0) + (rows_ > 0 ? 1 : 0);
  for (int c = 0; c < columns; ++c) bytes += jsonBytes(row, c);
  if (bytes > maxBytes_ - std::min(maxBytes_, bytes_)) return false;
  bytes_ += bytes;
  rowBytes_ = bytes;
  ++rows_;
  return true;
}

}  // namespace platform::sql
