#pragma once
// Callbacks bound to an owner that may be gone when they run. One idiom, whatever the
// owner's ownership:
//
//   loop.post(whileAlive(this, [this] { refresh(); }));
//
// The callable runs its function only while the owner lives; otherwise it returns the
// function's result type's default, or the fallback given as a third argument.
// - An owner held by a shared_ptr is watched through weak_from_this() and kept alive for
//   the length of a call; one not (yet) held by a shared_ptr never runs it.
// - An owner that is not always shared declares `WeakFactory<Owner> weakFactory_{this};` as
//   its last member, so that it is destroyed first, next to `friend struct
//   platform::WeakAccess;`. Its callables watch the factory, whose `invalidate()` kills every
//   one handed out so far. (An owner with both is watched by both.)
//
// Threads: a callable is checked and run on the owner's thread (the loop it is posted to is
// that thread's); a factory does not keep the owner alive across threads.
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;
  // The owner, or nullptr once it is gone.
  T* get() const {
    auto alive = alive_.lock();
    return alive ? *alive : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }
  T* operator->() const { return get(); }

 private:
  template <class>
  friend class WeakFactory;
  explicit WeakPtr(std::weak_ptr<T*> alive) : alive_(std::move(alive)) {}
  std::weak_ptr<T*> alive_;
};

template <class T>
class WeakFactory {
 public:
  explicit WeakFactory(T* owner) : alive_(std::make_shared<T*>(owner)) {}
  ~WeakFactory() = default;  // the shared cell goes, and every weak pointer with it
  WeakFactory(const WeakFactory&) = delete;
  WeakFactory& operator=(const WeakFactory&) = delete;

  WeakPtr<T> weak() const { return WeakPtr<T>(alive_); }

  // Every weak pointer and bound callback handed out so far goes dead; new ones are live.
  void invalidate() { alive_ = std::make_shared<T*>(*alive_); }

 private:
  std::shared_ptr<T*> alive_;
};

// Reaches an owner's private factory: an owner with a factory names this struct its friend.
struct WeakAccess {
  template <class T>
  static constexpr bool hasFactory = requires(const T& owner) {
    owner.weakFactory_.weak();
  };

  template <class T>
  static auto weak(const T& owner) {
    return owner.weakFactory_.weak();
  }
};

namespace weak_detail {

// What a callable returns once its owner is gone: the result type's default, or a given value.
struct Default {
  template <class Result>
  Result get() const {
    return Result();
  }
};

template <class T>
struct Given {
  T value;
  template <class Result>
  Result get() const {
    return Result(value);
  }
};

template <class T>
concept SharedOwned = requires(T& owner) {
  owner.weak_from_this();
};

// A watch over `owner`: calling it says whether the owner lives, and holds it meanwhile
// where it is shared.
template <class T>
auto watch(T* owner) {
  if constexpr (WeakAccess::hasFactory<T> && SharedOwned<T>) {
    // The factory says whether the owner lives (it may have been invalidated); the shared
    // pointer, where there is one, keeps it alive and goes before the factory does.
    auto weak = owner->weak_from_this();
    const bool shared = !weak.expired();
    return [factory = WeakAccess::weak(*owner), weak = std::move(weak), shared] {
      auto keep = weak.lock();
      const bool alive = factory && (keep || !shared);
      return std::pair(alive, std::move(keep));
    };
  } else if constexpr (WeakAccess::hasFactory<T>) {
    return [factory = WeakAccess::weak(*owner)] { return std::pair(bool(factory), nullptr); };
  } else {
    static_assert(SharedOwned<T>, "the owner needs weak_from_this() or a WeakFactory");
    return [weak = owner->weak_from_this()] {
      auto keep = weak.lock();
      return std::pair(bool(keep), std::move(keep));
    };
  }
}

template <class Owner, class F, class Dead>
auto guard(Owner* owner, F fn, Dead dead) {
  return [alive = watch(owner), fn = std::move(fn), dead = std::move(dead)](
             auto&&... args) mutable -> std::invoke_result_t<F&, decltype(args)...> {
    [[maybe_unused]] const auto [live, keep] = alive();
    if (!live) return dead.template get<std::invoke_result_t<F&, decltype(args)...>>();
    return fn(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace weak_detail

// A callable that runs `fn` with its arguments while `owner` lives; once the owner is gone
// it returns fn's result type's default.
template <class Owner, class F>
auto whileAlive(Owner* owner, F fn) {
  return weak_detail::guard(owner, std::move(fn), weak_detail::Default{});
}

// As above; once the owner is gone the callable returns `fallback`.
template <class Owner, class F, class Fallback>
auto whileAlive(Owner* owner, F fn, Fallback fallback) {
  return weak_detail::guard(owner, std::move(fn),
                            weak_detail::Given<Fallback>{std::move(fallback)});
}

}  // namespace platform
