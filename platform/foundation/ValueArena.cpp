#include "platform/foundation/ValueArena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <sys/single_threaded.h>

#ifdef OMBRIX_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

namespace {

// Chunks come from operator new, like every other allocation (and fail the same way).
constexpr size_t kHeader = ValueArena::kHeader;
constexpr size_t kFirstChunkMin = size_t{1} << 10;
constexpr size_t kChunkMax = size_t{1} << 16;
// While the scope is open the count carries this bias, so that what is given back early
// (on any thread) never brings it to zero; the scope's end swaps the bias for the number
// of blocks it handed out. The same bias keeps the count off zero while the arena is
// being freed.
constexpr size_t kOpenBias = size_t{1} << 62;

struct Chunk {
  Chunk* previous;
  size_t size;  // bytes after this header
};

struct Finalizer {
  Finalizer* previous;
  void* object;
  void (*finalize)(void*);
};

struct Arena : ValueArena::Head {
  Arena() : Head{kOpenBias} {}
  // Touched only by the thread whose scope is open.
  Chunk* chunks = nullptr;
  Finalizer* finalizers = nullptr;
  size_t nextChunk = kFirstChunkMin;
};

// Blocks' headers and the value layer know an arena by its head.
void* headOf(Arena* arena) {
  return static_cast<ValueArena::Head*>(arena);
}
Arena* arenaFrom(void* head) {
  return static_cast<Arena*>(static_cast<ValueArena::Head*>(head));
}

void poison([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#ifdef OMBRIX_ARENA_POISON
  ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
void unpoison([[maybe_unused]] const void* p, [[maybe_unused]] size_t n) {
#ifdef OMBRIX_ARENA_POISON
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

void destroy(Arena* arena) {
  // What the finalizers give back must not free the arena again.
  arena->live.store(kOpenBias, std::memory_order_relaxed);
  for (Finalizer* f = arena->finalizers; f != nullptr; f = f->previous) f->finalize(f->object);
  for (Chunk* chunk = arena->chunks; chunk != nullptr;) {
    Chunk* previous = chunk->previous;
    unpoison(chunk + 1, chunk->size);
    ::operator delete(chunk);
    chunk = previous;
  }
  delete arena;
}

void* heapBlock(size_t size) {
  void* raw = ::operator new(size);
  *static_cast<void**>(raw) = nullptr;
  return static_cast<char*>(raw) + kHeader;
}

Chunk* addChunk(Arena* arena, size_t size) {
  auto* chunk = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
  chunk->previous = arena->chunks;
  chunk->size = size;
  arena->chunks = chunk;
  poison(chunk + 1, size);
  return chunk;
}

char* carved(Arena* arena, char* raw, size_t size) {
  ++arena->handedOut;
  unpoison(raw, size);
  *reinterpret_cast<void**>(raw) = headOf(arena);
  return raw + kHeader;
}

// A block of size bytes (header included) from a new chunk; a block that is large next
// to the chunks gets a chunk of its own, and the current one stays.
[[gnu::noinline]] void* blockFromNewChunk(Arena* arena, size_t size) {
  if (size > kChunkMax / 4)
    return carved(arena, reinterpret_cast<char*>(addChunk(arena, size) + 1), size);
  const size_t chunkSize = std::max(arena->nextChunk, size * 4);
  Chunk* chunk = addChunk(arena, chunkSize);
  arena->next = reinterpret_cast<char*>(chunk + 1);
  arena->end = arena->next + chunkSize;
  arena->nextChunk = std::min(chunkSize * 2, kChunkMax);
  char* raw = arena->next;
  arena->next += size;
  return carved(arena, raw, size);
}

}  // namespace

static_assert(sizeof(Chunk) % ValueArena::kAlignment == 0);

ValueArena::Scope::Scope(size_t sizeHint) : arena_(new Arena), previous_(current_) {
  auto* arena = static_cast<Arena*>(arena_);
  arena->nextChunk = std::clamp(sizeHint * 2, kFirstChunkMin, kChunkMax);
  current_ = arena;
}

ValueArena::Scope::~Scope() {
  auto* arena = static_cast<Arena*>(arena_);
  current_ = static_cast<Head*>(previous_);
  const size_t drop = kOpenBias - arena->handedOut;
  if (arena->live.fetch_sub(drop, std::memory_order_acq_rel) == drop) destroy(arena);
}

ValueArena::Pause::Pause() : previous_(current_) {
  current_ = nullptr;
}

ValueArena::Pause::~Pause() {
  current_ = static_cast<Head*>(previous_);
}

namespace {
void* carve(Arena* arena, size_t size) {
  if (static_cast<size_t>(arena->end - arena->next) < size) return blockFromNewChunk(arena, size);
  char* raw = arena->next;
  arena->next += size;
  return carved(arena, raw, size);
}
}  // namespace

void* ValueArena::allocateElsewhere(size_t size) {
  if (current_ == nullptr) return heapBlock(size);
  return carve(arenaFrom(current_), size);
}

void ValueArena::deallocate(void* block, [[maybe_unused]] size_t bytes) noexcept {
  if (block == nullptr) return;
  char* raw = static_cast<char*>(block) - kHeader;
  void* arena = *reinterpret_cast<void**>(raw);
  if (arena == nullptr) {
    ::operator delete(raw);
    return;
  }
  poison(raw, blockSize(bytes));
  letGo(arena, 1);
}

void ValueArena::free(void* arena) noexcept {
  destroy(arenaFrom(arena));
}

void ValueArena::addFinalizer(void* arena, void* object, void (*finalize)(void*)) {
  Arena* a = arenaFrom(arena);
  // Carved like a block, but never given back: it is not counted.
  auto* f = static_cast<Finalizer*>(carve(a, blockSize(sizeof(Finalizer))));
  --a->handedOut;
  f->previous = a->finalizers;
  f->object = object;
  f->finalize = finalize;
  a->finalizers = f;
}

}  // namespace platform
