#pragma once
// Storage for the parts of values (shared nodes, dictionary entries, array elements).
// Outside an arena scope a block comes from the heap. While a thread has an arena scope
// open, the blocks it asks for are carved one after the other out of large chunks, so a
// parser that builds thousands of containers pays for a few allocations instead of
// thousands, and keeps the document's nodes close together.
//
// Blocks keep their arena alive: the chunks are freed when the scope has ended and the
// last block carved from them has been given back, on whatever thread that happens. So
// values built in a scope outlive it, travel to other threads and change like any others
// (a block that grows is taken from wherever the growing thread allocates, and the old
// one given back).
#include <cstddef>
#include <new>
#include <type_traits>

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
  // live on their own (a shared empty container made on first use, say).
  class Pause {
   public:
    Pause();
    ~Pause();
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    void* previous_;
  };

  // Blocks are aligned for any of the value parts (8 bytes).
  static constexpr size_t kAlignment = 8;
  static void* allocate(size_t bytes);
  static void deallocate(void* block, size_t bytes) noexcept;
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
