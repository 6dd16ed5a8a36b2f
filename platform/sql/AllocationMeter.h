#pragma once
// The engine's allocator wrapped so that what one thread allocates can be charged, block by
// block, to an account (a running statement's budget): the allocation past the account's
// bounds is refused, and a free is credited only to the account that made the block.
//
// The engine takes an allocator only before it starts: the program's entry points (`main`,
// the test main, the fuzzers' and benchmarks' set-up) call install() before anything opens a
// database. Where it was not installed, or came too late, budgets fall back to the process's
// count of the engine's memory, read between engine steps.
//
// Threads: install() once, from the program's start; the account is per thread.
#include <cstdint>

namespace platform::sql {

class AllocationMeter {
 public:
  // What a thread's allocations are charged to while it is the thread's account.
  class Account {
   public:
    // Before `bytes` are taken; false refuses the allocation.
    virtual bool takeAllocation(int64_t bytes) = 0;
    // `bytes` of the account's own blocks given back.
    virtual void giveBackAllocation(int64_t bytes) = 0;
    // The tag of the blocks allocated under the account now (0: none are its own); a new
    // one from newTag() for each run of it.
    uint64_t tag = 0;

   protected:
    ~Account() = default;
  };

  // Wraps the engine's allocator; true when it is wrapped (now or by an earlier call). False
  // where the engine had started already.
  static bool install();
  static bool installed();
  // Makes `account` the calling thread's (null: none) and answers the one it replaces.
  static Account* setThreadAccount(Account* account);
  // Allocations the engine was refused on this thread so far, the meter's refusals included.
  static uint64_t refusedOnThisThread();
  static uint64_t newTag();
};

}  // namespace platform::sql
