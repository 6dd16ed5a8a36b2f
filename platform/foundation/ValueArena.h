#pragma once
// Storage for the parts of values (shared nodes, dictionary entries, array elements).
// Outside an arena scope a block comes from the heap. While a thread has an arena scope
// open, the blocks it asks for are carved one after the other out of large chunks, so a
// parser that builds thousands of containers pays for a few allocations instead of
// thousands, keeps the document's nodes close together, and frees them all at once.
//
// The nodes made in an arena belong to it, not to the values that hold them. The arena
// counts what still needs it: blocks handed out and not yet given back or adopted by a
// node, and values outside it that hold one of its nodes. When the count falls to zero
// (on whatever thread) every chunk is freed in one step, without a walk over the
// document. So a node made in an arena never changes: a value that wants to change one
// copies it first, onto the heap. What such a node holds that the chunks do not (a
// string's characters, a value from elsewhere) is given back then by a finalizer.
#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>

#include <sys/single_threaded.h>

// Under AddressSanitizer blocks given back are poisoned (and the carving is not inline).
#if defined(__SANITIZE_ADDRESS__)
#define OMBRIX_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBRIX_ARENA_POISON 1
#endif
#endif

namespace platform {

class ValueArena {
 public:
  // Opens a new arena on the calling thread until the scope ends; sizeHint (bytes, e.g.
  // the length of the text being parsed) sizes its first chunk. Scopes nest.
  class Scope {
   public:
    explicit Scope(size_t sizeHint);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    void* arena_;
    void* previous_;
  };
  // Blocks asked for within it come from the heap, as outside any scope: for values that
  // live on their own (a copy about to change, say).
  class Pause {
   public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    void* previous_;
  };

  // Blocks are aligned for any of the value parts (8 bytes), and each is preceded by a
  // header: its arena, or null for a heap block.
  static constexpr size_t kAlignment = 8;
  static constexpr size_t kHeader = 8;
  // What a block of the given bytes takes, header included.
  static constexpr size_t blockSize(size_t bytes) {
    return (bytes + kHeader + kAlignment - 1) & ~(kAlignment - 1);
  }
  // Inline: a parse asks for a block per string and container.
  static void* allocate(size_t bytes) {
    const size_t size = blockSize(bytes);
#ifndef OMBRIX_ARENA_POISON
    Head* arena = current_;
    if (arena != nullptr && static_cast<size_t>(arena->end - arena->next) >= size) {
      char* raw = arena->next;
      arena->next += size;
      ++arena->handedOut;
      *reinterpret_cast<void**>(raw) = arena;
      return raw + kHeader;
    }
#endif
    return allocateElsewhere(size);
  }
  // A heap block is freed; an arena's block stays until the arena is freed.
  static void deallocate(void* block, size_t bytes) noexcept;

  // For the value layer. The arena a block was carved from, null for a heap block.
  static void* arenaOf(const void* block) {
    return *reinterpret_cast<void* const*>(static_cast<const char*>(block) - kHeader);
  }
  // Count more, or fewer, things that need the arena (values holding its nodes, blocks
  // not adopted). The last one to let go frees it.
  // While the process has one thread no other can count at the same time, and a
  // document's values are not held up by a locked instruction each (the standard
  // library's shared pointers count the same way).
  static void hold(void* arena, size_t count = 1) noexcept {
    std::atomic<size_t>& live = static_cast<Head*>(arena)->live;
    if (__libc_single_threaded)
      live.store(live.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    else
      live.fetch_add(count, std::memory_order_relaxed);
  }
  static void letGo(void* arena, size_t count = 1) noexcept {
    std::atomic<size_t>& live = static_cast<Head*>(arena)->live;
    if (__libc_single_threaded) {
      const size_t left = live.load(std::memory_order_relaxed) - count;
      live.store(left, std::memory_order_relaxed);
      if (left == 0) free(arena);
    } else if (live.fetch_sub(count, std::memory_order_acq_rel) == count) {
      free(arena);
    }
  }
  // Runs finalize(object) when the arena is freed (before its chunks are). Only while
  // the arena's scope is open on the calling thread.
  static void addFinalizer(void* arena, void* object, void (*finalize)(void*));

  // The start of every arena: the count of what still needs it, and (touched only by the
  // thread whose scope is open) where the next block is carved.
  struct Head {
    std::atomic<size_t> live;
    char* next = nullptr;
    char* end = nullptr;
    size_t handedOut = 0;  // blocks carved
  };

 private:
  // The calling thread's open arena, if any.
  static inline thread_local Head* current_ = nullptr;
  // size: header included. From a new chunk, the heap, or (with poisoning) anywhere.
  static void* allocateElsewhere(size_t size);
  static void free(void* arena) noexcept;
};

// A standard allocator over ValueArena; all instances are interchangeable.
template <class T>
struct ValueAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= ValueArena::kAlignment);
    if (n > static_cast<size_t>(-1) / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(ValueArena::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { ValueArena::deallocate(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const ValueAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace platform
