#include "game/script/SmallBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

// A first chunk is kept for the next heap when its heap goes, zeroed as a new mapping is:
// every core maps one as it loads, and mapping and unmapping it (with a flush of the other
// processors' address caches, and a fault on each page touched again) cost more than
// loading and running a small script (a game room loading one image after another, the
// fuzzers two cores an input). At most two are kept: 128 KiB.
struct SpareFirstChunks {
  platform::Mutex mutex;
  std::array<std::byte*, 2> chunks GUARDED_BY(mutex) = {};
};

SpareFirstChunks& spareFirstChunks() {
  static auto* kept = new SpareFirstChunks;  // never destroyed: a heap may go after exit starts
  return *kept;
}

std::byte* takeFirstChunk() {
  SpareFirstChunks& spare = spareFirstChunks();
  platform::MutexLock lock(spare.mutex);
  for (std::byte*& kept : spare.chunks)
    if (kept) return std::exchange(kept, nullptr);
  return nullptr;
}

// Keeps the chunk (unpoisoned) when there is room; false otherwise.
bool keepFirstChunk(std::byte* chunk, size_t bytes) {
  SpareFirstChunks& spare = spareFirstChunks();
  platform::MutexLock lock(spare.mutex);
  for (std::byte*& kept : spare.chunks) {
    if (kept) continue;
    std::memset(chunk, 0, bytes);
    kept = chunk;
    return true;
  }
  return false;
}

}  // namespace

SmallBlocks::~SmallBlocks() {
  for (const Chunk& chunk : chunks_) {
    ASAN_UNPOISON_MEMORY_REGION(chunk.at, chunk.bytes);
    if (chunk.bytes == kFirstChunkBytes && keepFirstChunk(chunk.at, chunk.bytes)) continue;
    munmap(chunk.at, chunk.bytes);
  }
}

void SmallBlocks::nextSpan() {
  closeSpan();
  if (freeBytes_ >= reclaimAt_) reclaim();
  if (spare_.empty()) newChunk();
  span_ = next_ = spare_.back();
  spare_.pop_back();
  end_ = span_ + kSpanBytes;
}

void SmallBlocks::closeSpan() {
  if (!span_) return;
  auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), span_,
                                [](const std::byte* p, const Chunk& c) { return p < c.at; });
  --chunk;
  const auto cut = static_cast<uint32_t>(next_ - span_);
  chunk->cut[static_cast<size_t>(span_ - chunk->at) / kSpanBytes] = cut;
  if (cut == 0) spare_.push_back(span_);
  span_ = next_ = end_ = nullptr;
}

void SmallBlocks::newChunk() {
  const size_t bytes = chunks_.size() >= 5 ? kHugeChunkBytes : kFirstChunkBytes << chunks_.size();
  chunks_.reserve(chunks_.size() + 1);
  spare_.reserve(spare_.size() + bytes / kSpanBytes);
  // A huge chunk is mapped with room to spare and trimmed to a huge page's alignment.
  const size_t mapped = bytes == kHugeChunkBytes ? 2 * bytes : bytes;
  void* at = bytes == kFirstChunkBytes ? takeFirstChunk() : nullptr;
  if (!at) at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
  auto* start = static_cast<std::byte*>(at);
  auto place = std::upper_bound(chunks_.begin(), chunks_.end(), start,
                                [](const std::byte* p, const Chunk& c) { return p < c.at; });
  chunks_.insert(place, Chunk{start, bytes, std::vector<uint32_t>(bytes / kSpanBytes, 0)});
  mappedBytes_ += bytes;
  for (size_t offset = bytes; offset > 0; offset -= kSpanBytes)
    spare_.push_back(start + offset - kSpanBytes);
  ASAN_POISON_MEMORY_REGION(start, bytes);
}

void SmallBlocks::trim() {
  if (freeBytes_ >= reclaimAt_) reclaim();
}

void SmallBlocks::reclaim() {
  closeSpan();
  // The free bytes of every span, from the lists.
  std::vector<std::vector<uint32_t>> freeIn(chunks_.size());
  for (size_t c = 0; c < chunks_.size(); ++c) freeIn[c].assign(chunks_[c].cut.size(), 0);
  auto locate = [this](const void* p) {
    const auto* at = static_cast<const std::byte*>(p);
    const auto chunk =
        std::upper_bound(chunks_.begin(), chunks_.end(), at,
                         [](const std::byte* q, const Chunk& c) { return q < c.at; }) -
        1;
    return std::pair<size_t, size_t>(static_cast<size_t>(chunk - chunks_.begin()),
                                     static_cast<size_t>(at - chunk->at) / kSpanBytes);
  };
  auto nextOf = [](Free* block, size_t size) {
    ASAN_UNPOISON_MEMORY_REGION(block, sizeof(Free));
    Free* next = block->next;
    ASAN_POISON_MEMORY_REGION(block, size);
    return next;
  };
  for (size_t kind = 0; kind < kClasses; ++kind)
    for (Free* block = free_[kind]; block; block = nextOf(block, sizeOf(kind))) {
      const auto [c, s] = locate(block);
      freeIn[c][s] += static_cast<uint32_t>(sizeOf(kind));
    }
  // Spans whose every block is free leave the lists and become spare.
  auto unused = [&](size_t c, size_t s) { return freeIn[c][s] == chunks_[c].cut[s]; };
  freeBytes_ = 0;
  for (size_t kind = 0; kind < kClasses; ++kind) {
    Free** link = &free_[kind];
    for (Free* block = free_[kind]; block;) {
      Free* next = nextOf(block, sizeOf(kind));
      if (const auto [c, s] = locate(block); !unused(c, s)) {
        ASAN_UNPOISON_MEMORY_REGION(link, sizeof(Free*));
        *link = block;
        if (link != &free_[kind]) ASAN_POISON_MEMORY_REGION(link, sizeof(Free*));
        link = &block->next;
        freeBytes_ += sizeOf(kind);
      }
      block = next;
    }
    ASAN_UNPOISON_MEMORY_REGION(link, sizeof(Free*));
    *link = nullptr;
    if (link != &free_[kind]) ASAN_POISON_MEMORY_REGION(link, sizeof(Free*));
  }
  // Chunks without a used span go back to the system, but for kReclaimSlack of them kept for
  // the next spans (a game that frees much every frame would otherwise map it again each time).
  spare_.clear();
  size_t kept = 0;
  std::vector<Chunk> chunks;
  chunks.reserve(chunks_.size());
  for (size_t c = 0; c < chunks_.size(); ++c) {
    Chunk& chunk = chunks_[c];
    bool used = false;
    for (size_t s = 0; s < chunk.cut.size(); ++s) {
      if (chunk.cut[s] != 0 && unused(c, s)) {
        chunk.cut[s] = 0;
        ASAN_POISON_MEMORY_REGION(chunk.at + s * kSpanBytes, kSpanBytes);
      }
      used = used || chunk.cut[s] != 0;
    }
    if (!used && kept + chunk.bytes > kReclaimSlack) {
      ASAN_UNPOISON_MEMORY_REGION(chunk.at, chunk.bytes);
      munmap(chunk.at, chunk.bytes);
      mappedBytes_ -= chunk.bytes;
      continue;
    }
    if (!used) kept += chunk.bytes;
    chunks.push_back(std::move(chunk));
  }
  chunks_ = std::move(chunks);
  for (auto chunk = chunks_.rbegin(); chunk != chunks_.rend(); ++chunk)
    for (size_t s = chunk->cut.size(); s-- > 0;)
      if (chunk->cut[s] == 0) spare_.push_back(chunk->at + s * kSpanBytes);
  reclaimAt_ = freeBytes_ + std::max(kReclaimSlack, mappedBytes_ / 8);
}

}  // namespace ombrix
