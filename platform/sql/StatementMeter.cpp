#include "platform/sql/StatementMeter.h"

#include <algorithm>
#include <limits>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadClock.h"
#include "platform/sql/OutsideSqlGuard.h"

namespace platform::sql {

namespace {
// How many bytes a statement may allocate between two looks at the clock: a row whose values
// are made by functions has no engine jump, where the progress handler runs.
constexpr uint64_t kLookEveryBytes = 256 * 1024;
// A statement's real time may be this many times its budget before it is stopped: it is timed
// by its thread's processor time, so that a busy machine slows it without failing it, and
// this ceiling bounds one that does not run (waiting on a lock).
constexpr double kStatementRealTimeCeiling = 10;

// The statement's own clock: its thread's processor time, or the test's manual clock, which
// stands for it (and for the real time) where a test drives the shared one.
double statementSeconds() {
  Clock& clock = Clock::shared();
  return clock.isManual() ? clock.monotonic() : threadCpuSeconds();
}
}  // namespace

StatementMeter::StatementMeter(sqlite3* handle, const OutsideSqlLimits& limits)
    : handle_(handle), limits_(limits) {}

// The statement's allocation: refused once its budget is spent or when it would pass the
// memory budget; now and then the clock and steps are looked at too.
bool StatementMeter::takeAllocation(int64_t bytes) {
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
void StatementMeter::spend() {
  timedOut_ = true;
  sqlite3_interrupt(handle_);
}

namespace {
// What a step of work is worth in time: 300 million steps to the 3 s of an ordinary budget.
// A call charged more steps than the time its statement has left is refused before it runs.
constexpr double kSecondsPerStep = 1e-8;
}  // namespace

bool StatementMeter::withinBudget(uint64_t work) {
  if (deadline_ <= 0) return true;
  if (timedOut_) return false;
  steps_ += work;
  if (steps_ <= limits_.maxSteps &&
      statementSeconds() +
              static_cast<double>(work + sortReserved_ + compareReserved_) * kSecondsPerStep <
          deadline_ &&
      Clock::shared().monotonic() < realDeadline_)
    return true;
  spend();
  return false;
}

bool StatementMeter::charge(uint64_t work) {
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

bool StatementMeter::willStep(sqlite3_stmt* stmt, bool sorts, uint64_t compareSteps) {
  sortReads_ = sorts ? sortReads() : 0;
  compareReserved_ = compareSteps;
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
    if (fresh)
      steps_ = compareReserved_ > std::numeric_limits<uint64_t>::max() - steps_
                   ? std::numeric_limits<uint64_t>::max()
                   : steps_ + compareReserved_;
    within = withinBudget();
  }
  if (!within) stoppedBeforeStep_ = true;
  return within;
}

uint64_t StatementMeter::sortReads() const {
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

// A comparison's bytes, taken first from what the program's comparison instructions paid
// before it ran (a comparison of a column's text is one of them, and is charged once).
bool StatementMeter::chargeComparison(int n1, int n2) {
  uint64_t cost = comparisonCost(static_cast<uint64_t>(std::max(n1, 0)),
                                 static_cast<uint64_t>(std::max(n2, 0)));
  const uint64_t prepaid = std::min(cost, comparePrepaid_);
  comparePrepaid_ -= prepaid;
  cost -= prepaid;
  return cost == 0 ? !timedOut_ || deadline_ <= 0 : charge(cost);
}

bool StatementMeter::progressed(uint64_t steps) {
  if (deadline_ <= 0) return true;
  if (timedOut_) return false;
  if (!AllocationMeter::installed()) {
    const int64_t grown = sqlite3_memory_used() - memoryAtStart_;
    if (grown > 0 && static_cast<uint64_t>(grown) > limits_.maxStatementMemory) {
      overMemory_ = true;
      timedOut_ = true;
      return false;
    }
  }
  return withinBudget(steps);
}

void StatementMeter::begin(SourceAllowance* source) {
  timedOut_ = false;
  overMemory_ = false;
  overAllowance_ = false;
  source_ = source;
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
  deadline_ = statementSeconds() + std::max(seconds, 1e-9);
  realDeadline_ = Clock::shared().monotonic() + std::max(seconds, 1e-9) * kStatementRealTimeCeiling;
  outerAccount_ = AllocationMeter::setThreadAccount(this);
}

void StatementMeter::end() {
  AllocationMeter::setThreadAccount(outerAccount_);
  deadline_ = 0;
  compareReserved_ = 0;
  comparePrepaid_ = 0;
  tag = 0;
  source_ = nullptr;
}

bool StatementMeter::withinTime(double seconds) const {
  if (deadline_ <= 0) return true;
  return !timedOut_ && statementSeconds() + seconds < deadline_ &&
         Clock::shared().monotonic() + seconds < realDeadline_;
}

}  // namespace platform::sql
