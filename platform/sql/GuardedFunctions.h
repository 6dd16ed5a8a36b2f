#pragma once
// The functions SQL from outside may call on a guarded connection, each with its cost, and
// what fits them to one connection: the built-in functions off the list shadowed by ones that
// refuse, the ones whose work grows with their arguments shadowed by ones that charge first
// and then run the engine's own on a private connection, sum/total/avg by steps of our own,
// and the engine's three collations by copies that charge each comparison first. What they
// charge is the running statement's budget (CallBudget): the guard's StatementMeter.
//
// Threads: as the connection's.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::sql {

class Database;
struct OutsideSqlLimits;

// What a call of a function that outside SQL may call costs, as a formula of its arguments,
// in engine steps (a step is about 10 ns of work; a statement's budget converts its time to
// steps at that rate). Every call, and every step of an aggregate or window function, whose
// cost grows with its arguments is charged before it runs, and refused when the charge would
// pass the statement's steps or time. X, Y, Z: the arguments' bytes; chars(): their
// characters; L: the length cap (maxLength).
enum class CallCost {
  // A few steps whatever the arguments: counters, random(), pi(), typeof(), the current date
  // and time, the inlined coalesce/ifnull/iif/likely forms (they move registers), and the
  // aggregate and window steps that read no argument's bytes (count, row_number, rank,
  // dense_rank, percent_rank, cume_dist, ntile); the row's own instructions count.
  kConstant,
  // Reads its argument as a number at every step (sum, total, avg): 1 + X / 16 a step,
  // charged by a step of our own before it reads.
  kStepReads,
  // Keeps a copy of its argument (lag, lead, first_value, last_value, nth_value), or appends
  // it to what the aggregate builds (group_concat): 1 + the bytes made / 4 a step, charged
  // as they are allocated, which is before they are written (a buffer grows before it is
  // filled). The result is at most L: the engine refuses to grow it further.
  kAccumulates,
  // Compares its arguments under their collation (min, max; scalar, aggregate and window):
  // 1 + the bytes compared / 16 a comparison, at most 1 + (X + Y + ...) / 16 a call or step.
  // The engine's own function runs; each comparison goes through the connection's
  // collations, which are the engine's three (binary, nocase, rtrim) with the charge first.
  kCompares,
  // Reads or makes through its arguments: 1 + (X + Y + ...) / 16.
  kArgumentBytes,
  // Makes a value of the size asked (randomblob, zeroblob): 1 + N / 16.
  kMadeBytes,
  // like, glob: 1 + (X + Y) / 16 + X * Y / 4 (the pattern tried along the text).
  kTextTimesPattern,
  // trim, ltrim, rtrim with a set: 1 + (X + Y) / 16 + (chars(X) + 2) * chars(Y) / 2 (each
  // character trimmed is looked for along the set). With no set: as kArgumentBytes.
  kTextTimesSet,
  // replace(X, Y, Z): 1 + (X + Y + Z) / 16 + X * (1 + Y / 64) (the pattern compared at every
  // place of the text).
  kTextTimesFind,
  // printf, format: as kArgumentBytes, no field wider than maxFormatField.
  kFormat,
  // instr: as kArgumentBytes; searched by a linear search of our own.
  kLinearSearch,
};

struct FunctionCost {
  const char* name;
  CallCost cost;
};

// Every function outside SQL may call on a guarded connection (the owner's, added with
// allowFunction, aside), with its cost.
std::span<const FunctionCost> outsideFunctionCosts();
// The steps a call (or an aggregate's step) costs by that formula; a value asked of
// kMadeBytes counts at most `longest` bytes (the engine refuses a longer one before it makes
// anything). For kAccumulates, the bytes its arguments bring; for kCompares, the most its
// comparisons read.
uint64_t callCost(CallCost cost, int argc, sqlite3_value** argv, uint64_t longest = UINT64_MAX);
// The steps of reading `bytes` once (a sixteenth of a step a byte), of one comparison of texts
// of `first` and `second` bytes (kCompares), and of making `bytes` (a quarter of a step a byte:
// kAccumulates and every other allocation of a budgeted statement).
uint64_t readCost(uint64_t bytes);
uint64_t comparisonCost(uint64_t first, uint64_t second);
uint64_t madeCost(uint64_t bytes);

// What a guarded function charges its work to: the running statement's budget (StatementMeter).
class CallBudget {
 public:
  // Charges `work` engine steps and looks at the clock; false once the budget is spent.
  virtual bool withinBudget(uint64_t work) = 0;
  // Charges `work` steps, looking at the clock once a look's worth has gathered.
  virtual bool charge(uint64_t work) = 0;
  // A collation's comparison of texts of these bytes.
  virtual bool chargeComparison(int n1, int n2) = 0;
  // Whether the budget is spent: the statement is stopping.
  virtual bool spent() const = 0;

 protected:
  ~CallBudget() = default;
};

// The function table of one guarded connection (made and owned by its OutsideSqlGuard).
class GuardedFunctions {
 public:
  GuardedFunctions(Database& db, const OutsideSqlLimits& limits, CallBudget& budget);
  ~GuardedFunctions();
  GuardedFunctions(const GuardedFunctions&) = delete;
  GuardedFunctions& operator=(const GuardedFunctions&) = delete;

  // A function the owner defined on the connection, which SQL may then call.
  void allowFunction(std::string name) { ownFunctions_.push_back(std::move(name)); }
  // Whether SQL may call the function: on the cost table, or the owner's.
  bool mayCall(const char* function) const;

 private:
  // What a guard makes of the engine's built-in functions, the same for every connection of
  // the process: worked out once and shared.
  struct GuardPlan;
  static std::shared_ptr<const GuardPlan> guardPlan(Database& db);
  // A guarded function's entry, the user data of its entry point: the name and cost are the
  // shared plan's.
  struct Entry {
    GuardedFunctions* functions;
    const char* name;
    CallCost cost;
  };
  void shadowOtherFunctions();
  void installFunctionGuards();
  static void boundedFormat(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void guardedCall(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void boundedInstr(sqlite3_context* context, int argc, sqlite3_value** argv);
  // Runs the engine's own function `name` on the private connection with these arguments.
  void delegate(sqlite3_context* context, const char* name, int argc, sqlite3_value** argv);
  sqlite3* openDelegate();
  sqlite3_stmt* findOrPrepare(sqlite3_context* context, sqlite3* formatter, const char* name,
                              int argc);
  void bindAndStep(sqlite3_context* context, sqlite3* formatter, sqlite3_stmt* stmt, int argc,
                   sqlite3_value** argv);
  // sum, total and avg, which read their argument as a number at each step.
  void installStepGuards();
  static void sumStep(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void sumInverse(sqlite3_context* context, int argc, sqlite3_value** argv);
  static void sumValue(sqlite3_context* context);
  static void totalValue(sqlite3_context* context);
  static void avgValue(sqlite3_context* context);
  // The engine's collations, with each comparison charged first.
  void installCollationGuards();
  static int compareBinary(void* self, int n1, const void* a, int n2, const void* b);
  static int compareNocase(void* self, int n1, const void* a, int n2, const void* b);
  static int compareRtrim(void* self, int n1, const void* a, int n2, const void* b);

  sqlite3* handle_;
  CallBudget& budget_;
  int maxLength_;
  int maxFormatField_;
  int maxLikePatternLength_;
  std::vector<std::string> ownFunctions_;
  std::shared_ptr<const GuardPlan> plan_;
  // One entry a guarded function, made whole before any is registered: the engine holds their
  // addresses.
  std::vector<Entry> guarded_;
  // Runs the engine's own functions once a call is let through (printf() whose fields are
  // within the cap, and the others that make or scan values), with its statements kept.
  std::unique_ptr<Database> formatter_;
  std::vector<std::pair<std::string, sqlite3_stmt*>> delegates_;
};

}  // namespace platform::sql
