#pragma once
// The heap of a core's small script memory: pool objects and the short buffers of arrays and
// data (a record of three words, a number's text). Games make these by the hundred thousand
// in one call, where no collection may run; from malloc each costs a header, a search of its
// bins and, as the call goes on, a fault per fresh page. Here blocks of 8 to 64 bytes, in
// classes of 8, are cut one after another from spans of 64 KiB, and a freed block goes onto
// its class's list for the next block of that class.
//
// A class's list would keep the most that class ever held, whatever the others need later: a
// script that fills and frees one class after another would make the process hold the limit
// once per class. So when the lists hold much (more than they held after the last look, by an
// eighth of what is mapped and at least kReclaimSlack) and a new span is wanted, reclaim()
// looks for spans whose every block is free, takes their blocks off the lists, and hands the
// spans out again to any class; chunks none of whose spans is used go back to the system.
// Then the memory held is what the live blocks need, the blocks free in spans still in use,
// and at most an eighth more: below the budget's limit plus a fixed slack once a script has
// freed what it made (each block is charged more than its bytes).
//
// A heap's first chunk (64 KiB) is kept, zeroed, for the next heap when it goes (two at most in
// the process): each core loaded made and dropped one.
//
// Only the allocator changes: what the budget is charged for a block stays what malloc would
// have cost (BudgetAllocator::cost, kObjectCost). Not thread-safe, as the pool is not.
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace ombrix {

class SmallBlocks {
 public:
  // The largest block served; larger requests are the caller's to take from the heap.
  static constexpr size_t kMaxBytes = 64;
  // Blocks are cut from spans of this size; a span whose blocks are all free serves any class.
  static constexpr size_t kSpanBytes = size_t{64} << 10;
  // Free bytes on the lists beyond which a reclaim may run, however little is mapped.
  static constexpr size_t kReclaimSlack = size_t{4} << 20;

  SmallBlocks() = default;
  ~SmallBlocks();
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  // A block of at least `bytes` (1..kMaxBytes), aligned to 8, uninitialized.
  void* allocate(size_t bytes) {
    const size_t kind = classOf(bytes);
    const size_t size = sizeOf(kind);
    if (Free* block = free_[kind]) {
      ASAN_UNPOISON_MEMORY_REGION(block, size);
      free_[kind] = block->next;
      freeBytes_ -= size;
      return block;
    }
    if (size > static_cast<size_t>(end_ - next_)) nextSpan();
    void* block = next_;
    next_ += size;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
  // Gives back a block allocate(bytes) returned, with the same `bytes`.
  void deallocate(void* p, size_t bytes) {
    const size_t kind = classOf(bytes);
    auto* block = static_cast<Free*>(p);
    block->next = free_[kind];
    free_[kind] = block;
    freeBytes_ += sizeOf(kind);
    ASAN_POISON_MEMORY_REGION(block, sizeOf(kind));
  }

  // Bytes taken from the system (the chunks mapped), and bytes of freed blocks on the lists.
  size_t mappedBytes() const { return mappedBytes_; }
  size_t freeBytes() const { return freeBytes_; }
  // Reclaims now if the lists hold enough to make it worth a look (see above): an owner that
  // has just freed much calls it, so that the memory goes back before anything is allocated.
  void trim();
  // Takes every span whose blocks are all free off the lists and unmaps every chunk left
  // without a used span.
  void reclaim();

 private:
  struct Free {
    Free* next;
  };
  static constexpr size_t kGrain = 8;
  static constexpr size_t kClasses = kMaxBytes / kGrain;
  // Chunks double from 64 KiB to 2 MiB, so a small script touches little; from 2 MiB on
  // each is one huge page where the system gives them (one fault instead of 512).
  static constexpr size_t kFirstChunkBytes = size_t{64} << 10;
  static constexpr size_t kHugeChunkBytes = size_t{2} << 20;

  static size_t classOf(size_t bytes) { return (bytes - 1) / kGrain; }
  static size_t sizeOf(size_t kind) { return (kind + 1) * kGrain; }

  // Closes the current span and opens another: a spare one, else one of a new chunk.
  void nextSpan();
  void closeSpan();
  void newChunk();

  Free* free_[kClasses] = {};
  std::byte* span_ = nullptr;  // the span blocks are cut from, from next_ up to end_
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  size_t freeBytes_ = 0;
  size_t mappedBytes_ = 0;
  size_t reclaimAt_ = kReclaimSlack;
  struct Chunk {
    std::byte* at;
    size_t bytes;
    // Per span, the bytes blocks were cut from (0: the span is spare or not reached yet).
    std::vector<uint32_t> cut;
  };
  std::vector<Chunk> chunks_;      // in address order
  std::vector<std::byte*> spare_;  // spans no block uses, the lowest last
};

}  // namespace ombrix
