#pragma once
// The heap of a core's small script memory: pool objects and the short buffers of arrays and
// data (a record of three words, a number's text). Games make these by the hundred thousand
// in one call, where no collection may run; from malloc each costs a header, a search of its
// bins and, as the call goes on, a fault per fresh page. Here blocks of 8 to 64 bytes, in
// classes of 8, are cut from chunks one after another, and a freed block goes onto its
// class's list for the next block of that class. Chunks go back to the system when the owner
// does: the most small memory a call once held stays for the next calls' small blocks (less
// than it was charged: a block is its bytes rounded up to 8, the charge adds 16 to them).
//
// Only the allocator changes: what the budget is charged for a block stays what malloc would
// have cost (BudgetAllocator::cost, kObjectCost). Not thread-safe, as the pool is not.
#include <cstddef>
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

  SmallBlocks() = default;
  ~SmallBlocks();
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  // A block of at least `bytes` (1..kMaxBytes), aligned to 8, uninitialized.
  void* allocate(size_t bytes) {
    const size_t kind = classOf(bytes);
    if (Free* block = free_[kind]) {
      ASAN_UNPOISON_MEMORY_REGION(block, sizeOf(kind));
      free_[kind] = block->next;
      return block;
    }
    const size_t size = sizeOf(kind);
    if (size > static_cast<size_t>(end_ - next_)) newChunk();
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
    ASAN_POISON_MEMORY_REGION(block, sizeOf(kind));
  }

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

  void newChunk();

  Free* free_[kClasses] = {};
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  struct Chunk {
    void* at;
    size_t bytes;
  };
  std::vector<Chunk> chunks_;
};

}  // namespace ombrix
