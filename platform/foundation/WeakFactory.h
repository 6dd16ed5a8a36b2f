#pragma once
// Weak-bound callbacks. An owner declares `WeakFactory<Owner> weakFactory_{this};` as its
// last member, so that it is destroyed first; callbacks bound through it do nothing once the
// owner is gone:
//
//   loop.post(weakFactory_.bind([this] { refresh(); }));
//
// Threads: a weak pointer is checked and used on the owner's thread (the loop the callback
// is posted to is that thread's); it does not keep the owner alive across threads.
#include <memory>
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

  // A callable that runs `fn` with its arguments while the owner lives, and otherwise
  // does nothing (returning nothing).
  template <class F>
  auto bind(F fn) const {
    return [alive = std::weak_ptr<T*>(alive_), fn = std::move(fn)](auto&&... args) mutable {
      if (alive.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Every weak pointer and bound callback handed out so far goes dead; new ones are live.
  void invalidate() { alive_ = std::make_shared<T*>(*alive_); }

 private:
  std::shared_ptr<T*> alive_;
};

}  // namespace platform
