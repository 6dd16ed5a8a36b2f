#include "game/script/SmallBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace ombrix {

SmallBlocks::~SmallBlocks() {
  for (const Chunk& chunk : chunks_) {
    ASAN_UNPOISON_MEMORY_REGION(chunk.at, chunk.bytes);
    munmap(chunk.at, chunk.bytes);
  }
}

void SmallBlocks::newChunk() {
  const size_t bytes = chunks_.size() >= 5 ? kHugeChunkBytes : kFirstChunkBytes << chunks_.size();
  chunks_.reserve(chunks_.size() + 1);
  // A huge chunk is mapped with room to spare and trimmed to a huge page's alignment.
  const size_t mapped = bytes == kHugeChunkBytes ? 2 * bytes : bytes;
  void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  if (mapped != bytes) {
    const auto start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t aligned = (start + bytes - 1) & ~(uintptr_t{bytes} - 1);
    if (aligned > start) munmap(at, aligned - start);
    if (aligned + bytes < start + mapped)
      munmap(reinterpret_cast<void*>(aligned + bytes), start + mapped - aligned - bytes);
    at = reinterpret_cast<void*>(aligned);
    madvise(at, bytes, MADV_HUGEPAGE);  // a hint: without it the chunk is plain pages
  }
  chunks_.push_back({at, bytes});
  next_ = static_cast<std::byte*>(at);
  end_ = next_ + bytes;
  ASAN_POISON_MEMORY_REGION(next_, bytes);
}

}  // namespace ombrix
