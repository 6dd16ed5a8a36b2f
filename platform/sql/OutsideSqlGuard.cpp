#include "platform/sql/OutsideSqlGuard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sql/Database.h"

namespace platform::sql {

// --- The allocation meter

// The engine's own allocator, which the meter wraps.
namespace {
sqlite3_mem_methods baseAllocator{};
bool meterInstalled = false;
// How many bytes a statement may allocate between two looks at the clock: a row whose values
// are made by functions has no engine jump, where the progress handler runs.
constexpr uint64_t kLookEveryBytes = 256 * 1024;
// Each block carries in front the generation of the budget it was allocated under (0: none),
// so that a statement is credited only with frees of what it allocated itself: freeing the
// connection's older memory (its cache, a value read before) would otherwise pay for more of
// its own.
constexpr int kTagBytes = 8;
std::atomic<uint64_t> nextGeneration{1};
// Allocations refused on this thread, the meter's refusals included: a prepare that failed as
// out of memory without one was cut at the program's length.
thread_local uint64_t refusedAllocations = 0;

uint64_t& tagOf(void* block) {
  return *static_cast<uint64_t*>(block);
}
void* bodyOf(void* block) {
  return static_cast<char*>(block) + kTagBytes;
}
void* blockOf(void* body) {
  return static_cast<char*>(body) - kTagBytes;
}
int64_t sizeOfBlock(void* block) {
  return baseAllocator.xSize(block) - kTagBytes;
}

uint64_t saturatingProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > std::numeric_limits<uint64_t>::max() / b
             ? std::numeric_limits<uint64_t>::max()
             : a * b;
}
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}
}  // namespace

thread_local OutsideSqlGuard* OutsideSqlGuard::metered_ = nullptr;

void* OutsideSqlGuard::meteredMalloc(int bytes) {
  if (bytes <= 0 || bytes > std::numeric_limits<int>::max() - 2 * kTagBytes) return nullptr;
  OutsideSqlGuard* db = metered_;
  if (db && !db->chargeAllocation(meteredRoundup(bytes))) {
    ++refusedAllocations;
    return nullptr;
  }
  void* block = baseAllocator.xMalloc(bytes + kTagBytes);
  if (!block) {
    ++refusedAllocations;
    if (db) db->creditAllocation(meteredRoundup(bytes));
    return nullptr;
  }
  tagOf(block) = db ? db->generation_ : 0;
  return bodyOf(block);
}

void OutsideSqlGuard::meteredFree(void* memory) {
  if (!memory) return;
  void* block = blockOf(memory);
  if (OutsideSqlGuard* db = metered_; db && tagOf(block) == db->generation_)
    db->creditAllocation(sizeOfBlock(block));
  baseAllocator.xFree(block);
}

void* OutsideSqlGuard::meteredRealloc(void* memory, int bytes) {
  if (!memory) return meteredMalloc(bytes);
  if (bytes <= 0 || bytes > std::numeric_limits<int>::max() - 2 * kTagBytes) return nullptr;
  void* block = blockOf(memory);
  OutsideSqlGuard* db = metered_;
  if (!db) {
    void* moved = baseAllocator.xRealloc(block, bytes + kTagBytes);
    if (!moved) ++refusedAllocations;
    return moved ? bodyOf(moved) : nullptr;
  }
  // The statement comes to hold the whole new block; of the old one it gave back only what
  // was its own.
  const bool own = tagOf(block) == db->generation_;
  const int64_t grown = meteredRoundup(bytes) - (own ? sizeOfBlock(block) : 0);
  if (grown > 0 && !db->chargeAllocation(grown)) {
    ++refusedAllocations;
    return nullptr;
  }
  void* moved = baseAllocator.xRealloc(block, bytes + kTagBytes);
  if (!moved) {
    ++refusedAllocations;
    if (grown > 0) db->creditAllocation(grown);
    return nullptr;
  }
  if (grown < 0) db->creditAllocation(-grown);
  tagOf(moved) = db->generation_;
  return bodyOf(moved);
}

int OutsideSqlGuard::meteredSize(void* memory) {
  return memory ? static_cast<int>(sizeOfBlock(blockOf(memory))) : 0;
}
int OutsideSqlGuard::meteredRoundup(int bytes) {
  return baseAllocator.xRoundup(bytes + kTagBytes) - kTagBytes;
}
int OutsideSqlGuard::meteredInit(void* data) {
  return baseAllocator.xInit ? baseAllocator.xInit(data) : SQLITE_OK;
}
void OutsideSqlGuard::meteredShutdown(void* data) {
  if (baseAllocator.xShutdown) baseAllocator.xShutdown(data);
}

// The allocator can only be set before the engine starts: the first connection opened here
// (or the program's start, below) sets it. Where something in the process started the engine
// earlier, statements fall back to the process's count between steps.
bool OutsideSqlGuard::installMeter() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &baseAllocator) != SQLITE_OK ||
      !baseAllocator.xMalloc)
    return false;
  sqlite3_mem_methods metered = baseAllocator;
  metered.xMalloc = &OutsideSqlGuard::meteredMalloc;
  metered.xFree = &OutsideSqlGuard::meteredFree;
  metered.xRealloc = &OutsideSqlGuard::meteredRealloc;
  metered.xSize = &OutsideSqlGuard::meteredSize;
  metered.xRoundup = &OutsideSqlGuard::meteredRoundup;
  metered.xInit = &OutsideSqlGuard::meteredInit;
  metered.xShutdown = &OutsideSqlGuard::meteredShutdown;
  metered.pAppData = baseAllocator.pAppData;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &metered) == SQLITE_OK;
}

bool OutsideSqlGuard::allocationsMetered() {
  static const bool installed = [] { return meterInstalled = installMeter(); }();
  return installed;
}

namespace {
// Before main: nothing else in the process has started the engine yet.
[[maybe_unused]] const bool meteredAtStart = OutsideSqlGuard::allocationsMetered();
}  // namespace

// The statement's allocation: refused once its budget is spent or when it would pass the
// memory budget; now and then the clock and steps are looked at too.
bool OutsideSqlGuard::chargeAllocation(int64_t bytes) {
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
  // the bytes also pay for the sort's comparisons of them, which come later in one piece.
  const uint64_t made = madeCost(static_cast<uint64_t>(bytes));
  steps_ += made * madeFactor_;
  sortReserved_ += made * (madeFactor_ - 1);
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
  const uint64_t refusedBefore = refusedAllocations;
  const int rc = sqlite3_prepare_v2(handle_, sql, bytes, stmt, tail);
  programTooLong_ = (rc & 0xFF) == SQLITE_NOMEM && refusedAllocations == refusedBefore;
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
      stmt, true, saturatingProduct(static_cast<uint64_t>(limits_.maxProgramLength / 3), worst)};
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
        saturatingAdd(program.compareSteps, saturatingProduct(c.pairs, comparisonCost(read, cap)));
  }
  return program;
}

bool OutsideSqlGuard::willStep(sqlite3_stmt* stmt) {
  const auto listed = std::find_if(listed_.begin(), listed_.end(),
                                   [stmt](const ListedProgram& p) { return p.stmt == stmt; });
  madeFactor_ = listed != listed_.end() && listed->sorts ? sortFactor() : 1;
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
    if (fresh) steps_ = saturatingAdd(steps_, compareReserved_);
    within = withinBudget();
  }
  if (!within) stoppedBeforeStep_ = true;
  return within;
}

uint64_t OutsideSqlGuard::sortFactor() const {
  // The smallest record the sorter keeps: its link and size, a record header and a value,
  // as the allocator rounds them.
  constexpr uint64_t kSmallestRecord = 32;
  uint64_t records = std::max<uint64_t>(limits_.maxStatementMemory / kSmallestRecord, 1);
  uint64_t levels = 0;
  while (records > 1) {
    records >>= 1;
    ++levels;
  }
  return levels + 2;
}

std::optional<std::string> OutsideSqlGuard::failure() const {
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

// The functions SQL text may call on a guarded connection, and what a call costs: the
// engine's core scalar, aggregate, window, date and math functions, which compute from their
// arguments alone. Left out: load_extension, the full-text and R-tree functions
// (fts3_tokenizer hands out and takes pointers), the build's introspection and logging ones,
// and the JSON functions: the phone system the pages are written for has none, and their
// work is not bounded by their arguments' bytes (json_patch walks the whole target for each
// key of the patch: two objects of 100,000 keys took 18 s in one call; every path of
// json_extract, json_set or json_remove walks the document again).
using enum CallCost;
constexpr FunctionCost kOutsideFunctions[] = {
    // scalar
    {"abs", kArgumentBytes},
    {"changes", kConstant},
    {"char", kArgumentBytes},
    {"coalesce", kConstant},
    {"format", kFormat},
    {"glob", kTextTimesPattern},
    {"hex", kArgumentBytes},
    {"ifnull", kConstant},
    {"iif", kConstant},
    {"instr", kLinearSearch},
    {"last_insert_rowid", kConstant},
    {"length", kArgumentBytes},
    {"like", kTextTimesPattern},
    {"likelihood", kConstant},
    {"likely", kConstant},
    {"lower", kArgumentBytes},
    {"ltrim", kTextTimesSet},
    {"max", kCompares},  // the aggregate and window forms too
    {"min", kCompares},
    {"nullif", kArgumentBytes},
    {"printf", kFormat},
    {"quote", kArgumentBytes},
    {"random", kConstant},
    {"randomblob", kMadeBytes},
    {"replace", kTextTimesFind},
    {"round", kArgumentBytes},
    {"rtrim", kTextTimesSet},
    {"sign", kArgumentBytes},
    {"soundex", kArgumentBytes},
    {"substr", kArgumentBytes},
    {"substring", kArgumentBytes},
    {"total_changes", kConstant},
    {"trim", kTextTimesSet},
    {"typeof", kConstant},
    {"unicode", kArgumentBytes},
    {"unlikely", kConstant},
    {"upper", kArgumentBytes},
    {"zeroblob", kMadeBytes},
    // aggregate and window: a step per row
    {"avg", kStepReads},
    {"count", kConstant},
    {"group_concat", kAccumulates},
    {"sum", kStepReads},
    {"total", kStepReads},
    {"row_number", kConstant},
    {"rank", kConstant},
    {"dense_rank", kConstant},
    {"percent_rank", kConstant},
    {"cume_dist", kConstant},
    {"ntile", kConstant},
    {"lag", kAccumulates},
    {"lead", kAccumulates},
    {"first_value", kAccumulates},
    {"last_value", kAccumulates},
    {"nth_value", kAccumulates},
    // date and time: the text of a time is read through
    {"date", kArgumentBytes},
    {"time", kArgumentBytes},
    {"datetime", kArgumentBytes},
    {"julianday", kArgumentBytes},
    {"strftime", kArgumentBytes},
    {"unixepoch", kArgumentBytes},
    {"current_date", kConstant},
    {"current_time", kConstant},
    {"current_timestamp", kConstant},
    // math: a text argument is read through as a number
    {"acos", kArgumentBytes},
    {"acosh", kArgumentBytes},
    {"asin", kArgumentBytes},
    {"asinh", kArgumentBytes},
    {"atan", kArgumentBytes},
    {"atan2", kArgumentBytes},
    {"atanh", kArgumentBytes},
    {"ceil", kArgumentBytes},
    {"ceiling", kArgumentBytes},
    {"cos", kArgumentBytes},
    {"cosh", kArgumentBytes},
    {"degrees", kArgumentBytes},
    {"exp", kArgumentBytes},
    {"floor", kArgumentBytes},
    {"ln", kArgumentBytes},
    {"log", kArgumentBytes},
    {"log10", kArgumentBytes},
    {"log2", kArgumentBytes},
    {"mod", kArgumentBytes},
    {"pi", kConstant},
    {"pow", kArgumentBytes},
    {"power", kArgumentBytes},
    {"radians", kArgumentBytes},
    {"sin", kArgumentBytes},
    {"sinh", kArgumentBytes},
    {"sqrt", kArgumentBytes},
    {"tan", kArgumentBytes},
    {"tanh", kArgumentBytes},
    {"trunc", kArgumentBytes}};

// Whether a call's cost is charged by a scalar shadow of the engine's function before it
// runs: every one whose cost grows with its arguments, but for the aggregates' steps (charged
// by steps of our own, or as they allocate) and the comparisons (charged by the collations).
bool chargedByShadow(CallCost cost) {
  return cost != kConstant && cost != kAccumulates && cost != kCompares && cost != kStepReads;
}

const FunctionCost* costOf(const char* name) {
  for (const FunctionCost& entry : kOutsideFunctions)
    if (sqlite3_stricmp(name, entry.name) == 0) return &entry;
  return nullptr;
}

// How many virtual-machine steps pass between two looks at the clock.
constexpr int kProgressSteps = static_cast<int>(kStepsBetweenLooks);

// The widest printf()/format() field (width or precision), read as the engine's SQL printf()
// reads its format: flags, a width (digits or "*", which takes the next argument), a
// precision (likewise), "l" or "ll", then the conversion. Of the conversions, "%" and "n"
// take no argument (an SQL "n" stores nothing), the others one each; one the SQL function
// does not know ends the formatting there, and so do the engine's internal ones (T, S).
int64_t widestFormatField(int argc, sqlite3_value** argv) {
  if (argc < 1) return 0;
  const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!format) return 0;
  int next = 1;
  int64_t widest = 0;
  const auto argument = [&]() -> int64_t {
    if (next >= argc) return 0;  // a missing argument reads as 0
    const int64_t given = sqlite3_value_int64(argv[next++]);
    return given == INT64_MIN ? INT64_MAX : given < 0 ? -given : given;
  };
  const auto digits = [](const char*& p) {
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = std::min<int64_t>(value * 10 + (*p - '0'), INT64_MAX / 16);
      ++p;
    }
    return value;
  };
  const auto field = [&](const char*& p) {
    if (*p != '*') return digits(p);
    ++p;
    return argument();
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #!0,", *p)) ++p;
    widest = std::max(widest, field(p));
    if (*p == '.') {
      ++p;
      widest = std::max(widest, field(p));
    }
    if (*p == 'l') ++p;
    if (*p == 'l') ++p;
    if (!*p) break;
    if (*p == '%' || *p == 'n') continue;
    if (!std::strchr("dsgzqQwcouxXfeEGipr", *p)) break;  // the formatting ends here
    ++next;                                              // the conversion's own argument
  }
  return widest;
}

constexpr char kFieldTooWide[] = "a printf() field is wider than allowed";

// Engine steps charged for reading bytes of an argument, for a LIKE/GLOB pattern's byte
// against a byte of its text (the match's worst case is their product), for a character of
// a trimmed text looked for along a character of the set, and for the bytes of replace()'s
// pattern compared at one place of its text.
constexpr uint64_t kBytesPerStep = 16;
constexpr uint64_t kPatternBytesPerStep = 4;
constexpr uint64_t kTrimPairsPerStep = 2;
constexpr uint64_t kComparedBytesPerStep = 64;

uint64_t bytesOf(sqlite3_value* value) {
  const int type = sqlite3_value_type(value);
  return type == SQLITE_TEXT || type == SQLITE_BLOB
             ? static_cast<uint64_t>(sqlite3_value_bytes(value))
             : 0;
}

uint64_t argumentBytes(int argc, sqlite3_value** argv) {
  uint64_t bytes = 0;
  for (int i = 0; i < argc; ++i) bytes += bytesOf(argv[i]);
  return bytes;
}

// The characters of a value read as text, as the engine's trim() splits its set: a byte from
// 0xc0 up and the continuation bytes after it are one. The value is read from a copy, as the
// engine reads it: reading a blob argument itself as text would change its kind.
uint64_t trimCharacters(sqlite3_value* value) {
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> copy(nullptr, &sqlite3_value_free);
  if (sqlite3_value_type(value) != SQLITE_TEXT) {
    copy.reset(sqlite3_value_dup(value));
    if (!copy) return bytesOf(value);  // at most one a byte
  }
  sqlite3_value* read = copy ? copy.get() : value;
  const auto* text = sqlite3_value_text(read);
  const int length = sqlite3_value_bytes(read);
  uint64_t characters = 0;
  for (int i = 0; text && i < length; ++characters)
    if (text[i++] >= 0xc0)
      while (i < length && (text[i] & 0xc0) == 0x80) ++i;
  return characters;
}

}  // namespace

std::span<const FunctionCost> outsideFunctionCosts() {
  return kOutsideFunctions;
}

uint64_t comparisonCost(uint64_t first, uint64_t second) {
  return 1 + std::min(first, second) / kBytesPerStep;
}

uint64_t madeCost(uint64_t bytes) {
  return bytes / kBytesPerStep;
}

uint64_t callCost(CallCost cost, int argc, sqlite3_value** argv, uint64_t longest) {
  const uint64_t read = 1 + argumentBytes(argc, argv) / kBytesPerStep;
  switch (cost) {
    case kConstant:
      return 1;
    case kAccumulates:
      return 1 + madeCost(argumentBytes(argc, argv));
    case kCompares:
    case kStepReads:
    case kArgumentBytes:
    case kFormat:
    case kLinearSearch:
      return read;
    case kMadeBytes: {
      const int64_t asked = argc >= 1 ? sqlite3_value_int64(argv[0]) : 0;
      return 1 +
             std::min(static_cast<uint64_t>(std::max<int64_t>(0, asked)), longest) / kBytesPerStep;
    }
    case kTextTimesPattern:
      return argc < 2 ? read
                      : read + saturatingProduct(bytesOf(argv[0]), bytesOf(argv[1])) /
                                   kPatternBytesPerStep;
    case kTextTimesSet:
      if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
          sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return read;
      return read + saturatingProduct(trimCharacters(argv[0]) + 2, trimCharacters(argv[1])) /
                        kTrimPairsPerStep;
    case kTextTimesFind:
      return argc < 2 ? read
                      : read + saturatingProduct(bytesOf(argv[0]),
                                                 1 + bytesOf(argv[1]) / kComparedBytesPerStep);
  }
  return read;
}

// printf() and format() with their fields bounded: once the fields are known to be within the
// cap, the engine's own printf() runs on the private connection.
void OutsideSqlGuard::boundedFormat(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<OutsideSqlGuard*>(sqlite3_user_data(context));
  if (!db.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  if (widestFormatField(argc, argv) > db.limits_.maxFormatField) {
    sqlite3_result_error(context, kFieldTooWide, -1);
    return;
  }
  db.delegate(context, "printf", argc, argv);
}

void OutsideSqlGuard::guardedCall(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto& guarded = *static_cast<const GuardedFunction*>(sqlite3_user_data(context));
  OutsideSqlGuard& db = *guarded.guard;
  if (!db.withinBudget(
          callCost(guarded.cost, argc, argv, static_cast<uint64_t>(db.limits_.maxLength) + 1))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  db.delegate(context, guarded.name, argc, argv);
}

// instr() as the engine answers it (1 + the characters before the first match, 0 for none,
// 1 for an empty needle; bytes for two blobs, text otherwise), with a search whose time grows
// with the lengths' sum (the engine's compares the needle at every place).
void OutsideSqlGuard::boundedInstr(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& db = *static_cast<OutsideSqlGuard*>(sqlite3_user_data(context));
  if (argc != 2) return;
  if (!db.withinBudget(1 + argumentBytes(argc, argv) / kBytesPerStep)) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  const int haystackType = sqlite3_value_type(argv[0]);
  const int needleType = sqlite3_value_type(argv[1]);
  if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL) return;
  const bool isText = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
  // A blob read as text is read from a copy, as the engine does: reading the argument itself
  // as text would change its kind for the rest of the statement.
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> haystackCopy(nullptr,
                                                                        &sqlite3_value_free);
  std::unique_ptr<sqlite3_value, void (*)(sqlite3_value*)> needleCopy(nullptr, &sqlite3_value_free);
  if (isText && (haystackType == SQLITE_BLOB || needleType == SQLITE_BLOB)) {
    haystackCopy.reset(sqlite3_value_dup(argv[0]));
    needleCopy.reset(sqlite3_value_dup(argv[1]));
    if (!haystackCopy || !needleCopy) {
      sqlite3_result_error_nomem(context);
      return;
    }
  }
  sqlite3_value* haystackValue = haystackCopy ? haystackCopy.get() : argv[0];
  sqlite3_value* needleValue = needleCopy ? needleCopy.get() : argv[1];
  const auto bytesOf = [&](sqlite3_value* value) -> std::optional<std::string_view> {
    const void* bytes =
        isText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
    const int length = sqlite3_value_bytes(value);
    if (!bytes && length > 0) return std::nullopt;
    return std::string_view(static_cast<const char*>(bytes ? bytes : ""),
                            static_cast<size_t>(length));
  };
  const std::optional<std::string_view> haystack = bytesOf(haystackValue);
  const std::optional<std::string_view> needle = bytesOf(needleValue);
  if (!haystack || !needle) {
    sqlite3_result_error_nomem(context);
    return;
  }
  if (needle->empty()) {
    sqlite3_result_int(context, 1);
    return;
  }
  const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; };
  // glibc's memmem is a two-way search: linear in the lengths, whatever the bytes.
  const void* found = memmem(haystack->data(), haystack->size(), needle->data(), needle->size());
  size_t at = found ? static_cast<size_t>(static_cast<const char*>(found) - haystack->data())
                    : std::string_view::npos;
  // Text is searched from each character's first byte only: a needle that starts inside a
  // character matches only at the very start.
  if (isText && at != std::string_view::npos && at > 0 && continuation((*needle)[0]))
    at = std::string_view::npos;
  if (at == std::string_view::npos) {
    sqlite3_result_int(context, 0);
    return;
  }
  int64_t position = 1;
  for (size_t i = 1; i <= at; ++i)
    if (!isText || !continuation((*haystack)[i])) ++position;
  sqlite3_result_int64(context, position);
}

void OutsideSqlGuard::delegate(sqlite3_context* context, const char* name, int argc,
                               sqlite3_value** argv) {
  if (!formatter_) {
    formatter_ = Database::openInMemory();
    if (!formatter_) {
      sqlite3_result_error_nomem(context);
      return;
    }
    sqlite3_limit(formatter_->handle(), SQLITE_LIMIT_LENGTH, limits_.maxLength);
    sqlite3_limit(formatter_->handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH,
                  limits_.maxLikePatternLength);
  }
  sqlite3* const formatter = formatter_->handle();
  const std::string key = std::string(name) + '/' + std::to_string(argc);
  sqlite3_stmt* stmt = nullptr;
  for (auto& [known, prepared] : delegates_)
    if (known == key) stmt = prepared;
  if (!stmt) {
    std::string sql = "select ";
    sql += name;
    sql += "(";
    for (int i = 0; i < argc; ++i) sql += (i > 0 ? ",?" : "?") + std::to_string(i + 1);
    sql += ")";
    if (sqlite3_prepare_v2(formatter, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_result_error(context, sqlite3_errmsg(formatter), -1);
      sqlite3_finalize(stmt);
      return;
    }
    // Kinds of call are few (a name and a count of arguments); a text of many varied calls
    // starts the list again rather than growing it.
    if (delegates_.size() >= 256) {
      for (auto& [known, prepared] : delegates_) sqlite3_finalize(prepared);
      delegates_.clear();
    }
    delegates_.emplace_back(std::move(key), stmt);
  }
  // Text and blobs are handed over in place, not copied.
  static const char kEmpty = 0;
  bool bound = true;
  for (int i = 0; i < argc && bound; ++i) {
    sqlite3_value* value = argv[i];
    switch (sqlite3_value_type(value)) {
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const int length = sqlite3_value_bytes(value);
        bound = text && sqlite3_bind_text64(stmt, i + 1, text, static_cast<sqlite3_uint64>(length),
                                            SQLITE_STATIC, SQLITE_UTF8) == SQLITE_OK;
        break;
      }
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(value);
        const int length = sqlite3_value_bytes(value);
        bound = (bytes || length == 0) && sqlite3_bind_blob64(stmt, i + 1, bytes ? bytes : &kEmpty,
                                                              static_cast<sqlite3_uint64>(length),
                                                              SQLITE_STATIC) == SQLITE_OK;
        break;
      }
      default:
        bound = sqlite3_bind_value(stmt, i + 1, value) == SQLITE_OK;
    }
  }
  if (!bound) {
    if (timedOut_)
      sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    else
      sqlite3_result_error_nomem(context);
  } else if (sqlite3_step(stmt) == SQLITE_ROW) {
    sqlite3_value* result = sqlite3_column_value(stmt, 0);
    sqlite3_result_value(context, result);
    if (const unsigned subtype = sqlite3_value_subtype(result))
      sqlite3_result_subtype(context, subtype);
  } else if (timedOut_) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
  } else {
    sqlite3_result_error(context, sqlite3_errmsg(formatter), -1);
    sqlite3_result_error_code(context, sqlite3_extended_errcode(formatter));
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

// --- Aggregate steps that read their argument as a number

// sum(), total() and avg() as the engine computes them: an exact integer sum while every value
// is an integer and none overflowed, the sum in doubles beside it. Each step is charged its
// argument's bytes first: reading a long text as a number is the step's whole cost (sum() of
// a bound 8 MB text of digits over 64 rows ran 1.1 s and was charged next to nothing).
namespace {
struct SumState {
  double real;
  int64_t integer;
  int64_t count;
  bool approximate;  // a value was not an integer, or the integer sum overflowed
  bool overflowed;
};
}  // namespace

void OutsideSqlGuard::sumStep(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& guard = *static_cast<OutsideSqlGuard*>(sqlite3_user_data(context));
  if (!guard.charge(callCost(kStepReads, argc, argv))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
  if (!state) return;  // the engine reports the memory that ran out
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  ++state->count;
  if (type == SQLITE_INTEGER) {
    const int64_t value = sqlite3_value_int64(argv[0]);
    state->real += static_cast<double>(value);
    if (!state->approximate && !state->overflowed &&
        __builtin_add_overflow(state->integer, value, &state->integer))
      state->approximate = state->overflowed = true;
  } else {
    state->real += sqlite3_value_double(argv[0]);
    state->approximate = true;
  }
}

// A window's row leaving the frame.
void OutsideSqlGuard::sumInverse(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& guard = *static_cast<OutsideSqlGuard*>(sqlite3_user_data(context));
  if (!guard.charge(callCost(kStepReads, argc, argv))) {
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return;
  }
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
  if (!state) return;
  const int type = sqlite3_value_numeric_type(argv[0]);
  if (type == SQLITE_NULL) return;
  --state->count;
  if (type == SQLITE_INTEGER && !state->approximate) {
    const int64_t value = sqlite3_value_int64(argv[0]);
    state->real -= static_cast<double>(value);
    state->integer -= value;
  } else {
    state->real -= sqlite3_value_double(argv[0]);
  }
}

void OutsideSqlGuard::sumValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  if (!state || state->count <= 0) return;  // NULL
  if (state->overflowed)
    sqlite3_result_error(context, "integer overflow", -1);
  else if (state->approximate)
    sqlite3_result_double(context, state->real);
  else
    sqlite3_result_int64(context, state->integer);
}

void OutsideSqlGuard::totalValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  sqlite3_result_double(context, state ? state->real : 0.0);
}

void OutsideSqlGuard::avgValue(sqlite3_context* context) {
  const auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  if (state && state->count > 0)
    sqlite3_result_double(context, state->real / static_cast<double>(state->count));
}

void OutsideSqlGuard::installStepGuards() {
  const struct {
    const char* name;
    void (*value)(sqlite3_context*);
  } forms[] = {{"sum", &sumValue}, {"total", &totalValue}, {"avg", &avgValue}};
  for (const auto& form : forms)
    sqlite3_create_window_function(handle_, form.name, 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, this,
                                   &OutsideSqlGuard::sumStep, form.value, form.value,
                                   &OutsideSqlGuard::sumInverse, nullptr);
}

// --- Comparisons

// The engine's three collations, comparing exactly as the engine's do, with the bytes
// compared charged first: every comparison of texts goes through one (min() and max() of any
// form, =, <, GROUP BY, DISTINCT, IN; the sorter compares binary keys itself, a row at a time
// between looks at the budget). The engine's own functions keep their collation. Once the
// budget is spent the statement is stopping: the rest of its comparisons answer by length
// and a short prefix, an order that costs nothing and is consistent with itself.
namespace {
int spentOrder(int n1, const void* a, int n2, const void* b) {
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  const int n = std::min(n1, 16);
  return n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
}
int binaryOrder(int n1, const void* a, int n2, const void* b) {
  const int n = std::min(n1, n2);
  const int order = n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
  return order != 0 ? order : n1 - n2;
}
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

int OutsideSqlGuard::compareBinary(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<OutsideSqlGuard*>(self)->chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  return binaryOrder(n1, a, n2, b);
}

// ASCII letters without case, as the engine's nocase.
int OutsideSqlGuard::compareNocase(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<OutsideSqlGuard*>(self)->chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  const int n = std::min(n1, n2);
  const int order =
      n > 0 ? sqlite3_strnicmp(static_cast<const char*>(a), static_cast<const char*>(b), n) : 0;
  return order != 0 ? order : n1 - n2;
}

// Trailing spaces aside, as the engine's rtrim.
int OutsideSqlGuard::compareRtrim(void* self, int n1, const void* a, int n2, const void* b) {
  if (!static_cast<OutsideSqlGuard*>(self)->chargeComparison(n1, n2))
    return spentOrder(n1, a, n2, b);
  const auto* left = static_cast<const char*>(a);
  const auto* right = static_cast<const char*>(b);
  while (n1 > 0 && left[n1 - 1] == ' ') --n1;
  while (n2 > 0 && right[n2 - 1] == ' ') --n2;
  return binaryOrder(n1, a, n2, b);
}

void OutsideSqlGuard::installCollationGuards() {
  sqlite3_create_collation(handle_, "BINARY", SQLITE_UTF8, this, &OutsideSqlGuard::compareBinary);
  sqlite3_create_collation(handle_, "NOCASE", SQLITE_UTF8, this, &OutsideSqlGuard::compareNocase);
  sqlite3_create_collation(handle_, "RTRIM", SQLITE_UTF8, this, &OutsideSqlGuard::compareRtrim);
}

// The engine's built-in functions are the same for every connection of the process, and so is
// what a guard makes of them: the names it shadows and the forms it guards. Both are worked out
// once (every guarded open scanned the list twice, looking each name up in the cost table, most
// of the cost of opening a small store). A list that could not be read whole (a connection that
// fails to prepare) is not kept: the next connection reads it again.
struct OutsideSqlGuard::GuardPlan {
  // Built-in functions off the cost table, each name once.
  std::vector<std::string> others;
  // A scalar whose cost its shadow charges, with each form (arguments, flags it keeps).
  struct Guarded {
    std::string name;
    CallCost cost;
    std::vector<std::pair<int, int>> forms;
  };
  std::vector<Guarded> guarded;
};
std::shared_ptr<const OutsideSqlGuard::GuardPlan> OutsideSqlGuard::guardPlan(Database& db) {
  static Mutex mutex;
  static std::shared_ptr<const GuardPlan> kept;
  {
    MutexLock lock(mutex);
    if (kept) return kept;
  }
  auto plan = std::make_shared<GuardPlan>();
  auto list = db.prepare(std::string_view(
      "select name, narg, flags, type = 's' from pragma_function_list where builtin"));
  if (!list) return plan;
  Statement::Step step;
  bool any = false;
  while ((step = list->step()) == Statement::Step::Row) {
    any = true;
    const std::string name = list->columnUtf8(0);
    const int arguments = static_cast<int>(list->columnInt64(1));
    const int flags = static_cast<int>(list->columnInt64(2));
    const bool scalar = list->columnInt64(3) != 0;
    const FunctionCost* cost = costOf(name.c_str());
    if (!cost) {
      if (std::find(plan->others.begin(), plan->others.end(), name) == plan->others.end())
        plan->others.push_back(name);
      continue;
    }
    if (!scalar || !chargedByShadow(cost->cost) || cost->cost == kFormat ||
        cost->cost == kLinearSearch)
      continue;
    int keptFlags = flags & (SQLITE_DETERMINISTIC | SQLITE_SUBTYPE);
    // The engine's date functions read 'now' once a statement, where it marks them to change
    // slowly; marked deterministic, the shadow's constant calls are likewise made once.
    for (const char* date : {"date", "time", "datetime", "julianday", "strftime", "unixepoch"})
      if (name == date) keptFlags |= SQLITE_DETERMINISTIC;
    auto known = std::find_if(plan->guarded.begin(), plan->guarded.end(),
                              [&name](const GuardPlan::Guarded& g) { return g.name == name; });
    if (known == plan->guarded.end())
      known = plan->guarded.insert(plan->guarded.end(), {name, cost->cost, {}});
    known->forms.emplace_back(arguments, keptFlags);
  }
  if (step != Statement::Step::Done || !any) return plan;
  MutexLock lock(mutex);
  kept = plan;
  return kept;
}

// A column's DEFAULT runs when a row is inserted, and no authorizer sees the functions it calls:
// every built-in function off the list is replaced on the connection by one that refuses, so
// that no route (a default, a schema the file brings) reaches it.
void OutsideSqlGuard::shadowOtherFunctions() {
  for (const std::string& name : plan_->others) {
    // Off the cost table: only the owner's own functions may be called.
    const bool own = std::any_of(
        ownFunctions_.begin(), ownFunctions_.end(),
        [&name](const auto& f) { return sqlite3_stricmp(name.c_str(), f.c_str()) == 0; });
    if (!own)
      sqlite3_create_function(
          handle_, name.c_str(), -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
          [](sqlite3_context* context, int, sqlite3_value**) {
            sqlite3_result_error(context, "not authorized", -1);
          },
          nullptr, nullptr);
  }
}

// Each guarded function is registered with the engine's own flags for each count of
// arguments it takes, so that a schema's index, generated column or default that calls it
// still reads it as deterministic where the engine's is.
void OutsideSqlGuard::installFunctionGuards() {
  for (const char* name : {"printf", "format"})
    sqlite3_create_function(handle_, name, -1,
                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                            &OutsideSqlGuard::boundedFormat, nullptr, nullptr);
  sqlite3_create_function(handle_, "instr", 2,
                          SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                          &OutsideSqlGuard::boundedInstr, nullptr, nullptr);
  guarded_.reserve(plan_->guarded.size());
  for (const GuardPlan::Guarded& function : plan_->guarded)
    guarded_.push_back({this, function.name.c_str(), function.cost});
  for (size_t i = 0; i < guarded_.size(); ++i)
    for (const auto& [arguments, kept] : plan_->guarded[i].forms)
      sqlite3_create_function(handle_, guarded_[i].name, arguments,
                              SQLITE_UTF8 | SQLITE_INNOCUOUS | kept, &guarded_[i],
                              &OutsideSqlGuard::guardedCall, nullptr, nullptr);
}

bool OutsideSqlGuard::isOwnTable(const char* name) const {
  if (!name) return false;
  for (const std::string& own : ownTables_)
    if (sqlite3_stricmp(name, own.c_str()) == 0) return true;
  return false;
}

bool OutsideSqlGuard::mayCall(const char* function) const {
  if (!function) return false;
  if (costOf(function)) return true;
  for (const std::string& own : ownFunctions_)
    if (sqlite3_stricmp(function, own.c_str()) == 0) return true;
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
      return db.mayCall(second) ? SQLITE_OK : SQLITE_DENY;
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
  plan_ = guardPlan(db_);
  shadowOtherFunctions();
  installFunctionGuards();
  installStepGuards();
  installCollationGuards();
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
}

// The private connection's statements go before it.
OutsideSqlGuard::~OutsideSqlGuard() {
  for (auto& [key, stmt] : delegates_) sqlite3_finalize(stmt);
}

void OutsideSqlGuard::installAuthorizer() {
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
  if (!meterInstalled) {
    const int64_t grown = sqlite3_memory_used() - db.memoryAtStart_;
    if (grown > 0 && static_cast<uint64_t>(grown) > db.limits_.maxStatementMemory) {
      db.overMemory_ = true;
      db.timedOut_ = true;
      return 1;
    }
  }
  return db.withinBudget(kProgressSteps) ? 0 : 1;  // 1 interrupts the statement
}

StatementBudget::StatementBudget(Database& db, SourceAllowance* source)
    : guard_(db.outsideSqlGuard()) {
  if (!guard_ || guard_->budgetRunning()) return;
  const OutsideSqlLimits* limits = &guard_->limits_;
  outer_ = true;
  guard_->timedOut_ = false;
  guard_->overMemory_ = false;
  guard_->overAllowance_ = false;
  guard_->source_ = source ? source : guard_->allowance_.get();
  double seconds = limits->seconds;
  if (guard_->source_) {
    // No more than the source may spend in one go; nothing while it is overdrawn.
    const double forOneCall = guard_->source_->timeForOneCall();
    seconds = std::min(seconds, forOneCall);
    if (forOneCall <= 0) {
      guard_->overAllowance_ = true;
      guard_->timedOut_ = true;
    }
    charge_.emplace(*guard_->source_);
  } else if (RunLoop::isMainThread()) {
    seconds = std::min(seconds, AllowanceLimits{}.burstSeconds);
  }
  guard_->steps_ = 0;
  guard_->sortReserved_ = 0;
  guard_->compareReserved_ = 0;
  guard_->comparePrepaid_ = 0;
  guard_->stoppedBeforeStep_ = false;
  guard_->madeFactor_ = 1;
  guard_->nextStepLook_ = kStepsBetweenLooks;
  guard_->memoryAtStart_ = sqlite3_memory_used();
  guard_->held_ = 0;
  guard_->made_ = 0;
  guard_->nextLook_ = kLookEveryBytes;
  guard_->generation_ = nextGeneration.fetch_add(1);
  guard_->deadline_ = Clock::shared().monotonic() + std::max(seconds, 1e-9);
  guard_->outerMetered_ = OutsideSqlGuard::metered_;
  OutsideSqlGuard::metered_ = guard_;
}

bool StatementBudget::withinTime() const {
  if (!guard_ || guard_->deadline_ <= 0) return true;
  return !guard_->timedOut_ && Clock::shared().monotonic() < guard_->deadline_;
}

StatementBudget::~StatementBudget() {
  if (!outer_) return;
  OutsideSqlGuard::metered_ = guard_->outerMetered_;
  guard_->deadline_ = 0;
  guard_->compareReserved_ = 0;
  guard_->comparePrepaid_ = 0;
  guard_->generation_ = 0;
  guard_->source_ = nullptr;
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
  ++rows_;
  return true;
}

}  // namespace platform::sql
