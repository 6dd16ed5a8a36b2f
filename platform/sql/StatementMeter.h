#pragma once
// The running statement budget of one guarded connection: its time, engine steps and memory
// as they are spent, and the charges that spend them.
//
// Threads: no check of its own. It is reached through its OutsideSqlGuard (whose entry points
// hold the guard's Turn) and on the thread of the running statement: the outermost
// StatementBudget begins and ends it holding the guard's Turn for its whole run, and the
// guarded functions, the collations and the allocator charge it from inside that statement.
#include <sqlite3.h>

#include <cstdint>

#include "platform/foundation/SourceAllowance.h"
#include "platform/sql/AllocationMeter.h"
#include "platform/sql/GuardedFunctions.h"

namespace platform::sql {

struct OutsideSqlLimits;

// The meter of the StatementBudget running on a guarded connection (the guard owns one, and
// it lives as long as the connection): the budget the guarded functions charge (CallBudget),
// and the account the AllocationMeter charges each allocation of the statement's thread to
// (AllocationMeter::Account). Between budgets it charges nothing and refuses nothing.
class StatementMeter final : public CallBudget, public AllocationMeter::Account {
 public:
  // How many charged steps gather between two looks at the clock, as many as the engine's
  // instructions between two calls of the progress handler.
  static constexpr uint64_t kStepsBetweenLooks = 1000;

  // `limits` are the guard's, which outlive the meter.
  StatementMeter(sqlite3* handle, const OutsideSqlLimits& limits);
  StatementMeter(const StatementMeter&) = delete;
  StatementMeter& operator=(const StatementMeter&) = delete;

  // The outermost StatementBudget's start and end: its time is the limits' (bounded by what
  // `source` may spend in one go; none while it is overdrawn), and the calling thread's
  // allocations are charged here until it ends.
  void begin(SourceAllowance* source);
  void end();
  // Whether a budget runs now.
  bool running() const { return deadline_ > 0; }
  // Whether the running budget's time is not yet spent, with `seconds` more of work still to
  // fit: its thread's processor time (the shared clock where a test drives a manual one),
  // under a ceiling of real time some times larger (a statement that waits on a lock).
  bool withinTime(double seconds = 0) const;
  // The engine ran `steps` more instructions (its progress handler): they are charged, and
  // where the allocator is not wrapped the process's heap growth is read. False stops the
  // statement.
  bool progressed(uint64_t steps);
  // Before each step of a statement: a statement whose program sorts pays for every byte it
  // makes the sort's worst case of comparing it; one whose program compares values
  // (`compareSteps`, at their worst reads) pays them as a run of it starts, and keeps the time
  // for one more pass reserved while it steps. False: the budget cannot cover them, and the
  // statement is not stepped.
  bool willStep(sqlite3_stmt* stmt, bool sorts, uint64_t compareSteps);

  // What the running (or last) budget came to.
  bool timedOut() const { return timedOut_; }      // past its time, steps or memory, or refused
  bool overMemory() const { return overMemory_; }  // past its memory
  bool overAllowance() const { return overAllowance_; }  // its source was overdrawn at its start
  bool stoppedBeforeStep() const { return stoppedBeforeStep_; }  // a statement was not stepped
  uint64_t steps() const {
    return steps_;
  }  // every charge: calls, comparisons, instructions, bytes
  uint64_t bytesMade() const { return made_; }         // bytes allocated, in all
  SourceAllowance* source() const { return source_; }  // the running budget's source

 private:
  // The budget as the guarded functions charge it.
  // Whether the running statement is still within its budget; charges `work` engine steps
  // first. Past it, the statement is marked and interrupted.
  bool withinBudget(uint64_t work = 0) override;
  // Charges `work` steps of the running statement; looks at the clock once a look's worth
  // has gathered (or at once for a large charge). False once the budget is spent.
  bool charge(uint64_t work) override;
  bool chargeComparison(int n1, int n2) override;
  bool spent() const override { return timedOut_; }
  // The allocator's view of the running statement: bytes it takes and gives back.
  bool takeAllocation(int64_t bytes) override;
  void giveBackAllocation(int64_t bytes) override { held_ -= bytes; }
  // Marks the budget spent and stops the statement at the engine's next look.
  void spend();
  // How many times a sorting statement's sort may read a byte it made, besides making it:
  // the engine's sorter compares its first key by memcmp, past the collations, and sorts the
  // whole list in one instruction; a merge sort reads each record at most once a level, and
  // the levels are at most log2 of the records the statement's memory can hold, plus one.
  uint64_t sortReads() const;

  sqlite3* handle_;
  const OutsideSqlLimits& limits_;
  double deadline_ = 0;        // the statement's clock; 0: no statement is timed
  double realDeadline_ = 0;    // monotonic: the ceiling of its real time
  uint64_t steps_ = 0;         // engine steps of the timed statement so far
  uint64_t nextStepLook_ = 0;  // steps_ at which charge() next looks at the clock
  int64_t memoryAtStart_ = 0;  // the process's count, where allocations are not metered
  int64_t held_ = 0;           // bytes the timed statement's thread holds now, net
  uint64_t made_ = 0;          // bytes it allocated in all
  uint64_t nextLook_ = 0;      // made_ at which the allocator next looks at the clock
  AllocationMeter::Account* outerAccount_ = nullptr;  // the thread's account before this one
  bool timedOut_ = false;
  bool overMemory_ = false;
  bool overAllowance_ = false;  // the budget's source was overdrawn when it began
  uint64_t sortReads_ = 0;      // the reads a byte made costs the stepping statement's sort
  // Steps charged for sorts still to come: their time is looked at before each charge.
  uint64_t sortReserved_ = 0;
  // The stepping statement's comparisons at their worst: reserved at every look, and paid as
  // a run of it starts; what is left of that payment meets the collations' charges first.
  uint64_t compareReserved_ = 0;
  uint64_t comparePrepaid_ = 0;
  bool stoppedBeforeStep_ = false;     // a statement was not stepped: its comparisons did not fit
  SourceAllowance* source_ = nullptr;  // the running budget's source
};

}  // namespace platform::sql
