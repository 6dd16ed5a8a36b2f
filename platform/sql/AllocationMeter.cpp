#include "platform/sql/AllocationMeter.h"

#include <sqlite3.h>

#include <atomic>
#include <limits>

namespace platform::sql {

namespace {

// The engine's own allocator, which the meter wraps.
sqlite3_mem_methods engineAllocator{};
std::atomic<bool> meterWrapped{false};
// Each block carries in front the tag of the account it was allocated under (0: none), so
// that a thread's account is credited only with frees of what it allocated itself: freeing the
// connection's older memory (its cache, a value read before) would otherwise pay for more of
// the running statement's own.
constexpr int kTagBytes = 8;
std::atomic<uint64_t> nextAccountTag{1};
thread_local AllocationMeter::Account* threadAccount = nullptr;
// Allocations refused on this thread, the meter's refusals included: a prepare that failed as
// out of memory without one was cut at the program's length.
thread_local uint64_t refusedAllocations = 0;

uint64_t& tagOfBlock(void* block) {
  return *static_cast<uint64_t*>(block);
}
void* bodyOfBlock(void* block) {
  return static_cast<char*>(block) + kTagBytes;
}
void* blockOfBody(void* body) {
  return static_cast<char*>(body) - kTagBytes;
}
int64_t bytesOfBlock(void* block) {
  return engineAllocator.xSize(block) - kTagBytes;
}
bool pastAllocatorRange(int bytes) {
  return bytes <= 0 || bytes > std::numeric_limits<int>::max() - 2 * kTagBytes;
}

int meteredRoundup(int bytes) {
  return engineAllocator.xRoundup(bytes + kTagBytes) - kTagBytes;
}

void* meteredMalloc(int bytes) {
  if (pastAllocatorRange(bytes)) return nullptr;
  AllocationMeter::Account* charged = threadAccount;
  if (charged && !charged->takeAllocation(meteredRoundup(bytes))) {
    ++refusedAllocations;
    return nullptr;
  }
  void* block = engineAllocator.xMalloc(bytes + kTagBytes);
  if (!block) {
    ++refusedAllocations;
    if (charged) charged->giveBackAllocation(meteredRoundup(bytes));
    return nullptr;
  }
  tagOfBlock(block) = charged ? charged->tag : 0;
  return bodyOfBlock(block);
}

void meteredFree(void* memory) {
  if (!memory) return;
  void* block = blockOfBody(memory);
  if (AllocationMeter::Account* charged = threadAccount;
      charged && tagOfBlock(block) == charged->tag)
    charged->giveBackAllocation(bytesOfBlock(block));
  engineAllocator.xFree(block);
}

void* meteredRealloc(void* memory, int bytes) {
  if (!memory) return meteredMalloc(bytes);
  if (pastAllocatorRange(bytes)) return nullptr;
  void* block = blockOfBody(memory);
  AllocationMeter::Account* charged = threadAccount;
  if (!charged) {
    void* moved = engineAllocator.xRealloc(block, bytes + kTagBytes);
    if (!moved) ++refusedAllocations;
    return moved ? bodyOfBlock(moved) : nullptr;
  }
  // The threadAccount comes to hold the whole new block; of the old one it gave back only what was
  // its own.
  const bool own = tagOfBlock(block) == charged->tag;
  const int64_t grown = meteredRoundup(bytes) - (own ? bytesOfBlock(block) : 0);
  if (grown > 0 && !charged->takeAllocation(grown)) {
    ++refusedAllocations;
    return nullptr;
  }
  void* moved = engineAllocator.xRealloc(block, bytes + kTagBytes);
  if (!moved) {
    ++refusedAllocations;
    if (grown > 0) charged->giveBackAllocation(grown);
    return nullptr;
  }
  if (grown < 0) charged->giveBackAllocation(-grown);
  tagOfBlock(moved) = charged->tag;
  return bodyOfBlock(moved);
}

int meteredSize(void* memory) {
  return memory ? static_cast<int>(bytesOfBlock(blockOfBody(memory))) : 0;
}
int meteredInit(void* data) {
  return engineAllocator.xInit ? engineAllocator.xInit(data) : SQLITE_OK;
}
void meteredShutdown(void* data) {
  if (engineAllocator.xShutdown) engineAllocator.xShutdown(data);
}

bool wrapEngineAllocator() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &engineAllocator) != SQLITE_OK ||
      !engineAllocator.xMalloc)
    return false;
  sqlite3_mem_methods metered = engineAllocator;
  metered.xMalloc = &meteredMalloc;
  metered.xFree = &meteredFree;
  metered.xRealloc = &meteredRealloc;
  metered.xSize = &meteredSize;
  metered.xRoundup = &meteredRoundup;
  metered.xInit = &meteredInit;
  metered.xShutdown = &meteredShutdown;
  metered.pAppData = engineAllocator.pAppData;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &metered) == SQLITE_OK;
}

}  // namespace

bool AllocationMeter::install() {
  // The first call decides; the engine refuses a new allocator once it has started.
  static const bool installed = [] {
    const bool done = wrapEngineAllocator();
    meterWrapped = done;
    return done;
  }();
  return installed;
}

bool AllocationMeter::installed() {
  return meterWrapped;
}

AllocationMeter::Account* AllocationMeter::setThreadAccount(Account* charged) {
  Account* before = threadAccount;
  threadAccount = charged;
  return before;
}

uint64_t AllocationMeter::refusedOnThisThread() {
  return refusedAllocations;
}

uint64_t AllocationMeter::newTag() {
  return nextAccountTag.fetch_add(1);
}

}  // namespace platform::sql
