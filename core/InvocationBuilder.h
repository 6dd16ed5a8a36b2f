#pragma once
// The main-thread invocation proxy: any thread hands a call on an object to the main
// thread. Used as
//
//   invokeOnMainThread(view).call(&View::setTitle, title);          // posted, no wait
//   int n = invokeOnMainThreadWaitUntilDone(model, true).call(&Model::count);
//
// A call from the main thread runs at once, before call() returns. From another thread it
// is posted to the main run loop, in the order calls were handed over; its arguments are
// copied into the posted call, so they outlive the sender's own copies. Without waiting the
// sender gets a value-initialised result, since the call has not run yet; with waiting it
// gets the real one. A posted call carries the place where the proxy was made, so a call
// that throws on the main loop is logged with its sender.
#include <memory>
#include <type_traits>
#include <utility>
#include "platform/foundation/SourceLocation.h"

#include "platform/foundation/RunLoop.h"

namespace ombrix {

template <class T>
class InvocationBuilder {
 public:
  // Both flags off and no target: calls run at once on the calling thread.
  static InvocationBuilder builder() { return InvocationBuilder(); }

  InvocationBuilder& prepareWithInvocationTarget(std::shared_ptr<T> target) {
    target_ = std::move(target);
    return *this;
  }

  const std::shared_ptr<T>& target() const { return target_; }
  void setTarget(std::shared_ptr<T> target) { target_ = std::move(target); }
  bool forwardInvokesOnMainThread() const { return forwardInvokesOnMainThread_; }
  void setForwardInvokesOnMainThread(bool on) { forwardInvokesOnMainThread_ = on; }
  bool waitUntilDone() const { return waitUntilDone_; }
  void setWaitUntilDone(bool wait) { waitUntilDone_ = wait; }
  // Where the proxy was made; posted calls carry it to the main loop's logs.
  const platform::SourceLocation& sender() const { return from_; }
  void setSender(platform::SourceLocation from) { from_ = from; }

  // Performs (target->*method)(args...) as the flags say. Nothing happens without a target.
  template <class Method, class... Args>
  auto call(Method method, Args&&... args) {
    return perform([method, ... held = std::decay_t<Args>(std::forward<Args>(args))](
                       T& target) mutable { return (target.*method)(held...); });
  }

  // Performs fn(target) as the flags say.
  template <class Fn>
  auto perform(Fn fn) -> std::invoke_result_t<Fn&, T&> {
    using R = std::invoke_result_t<Fn&, T&>;
    if (!target_) return R();
    // At once on the main thread even without waiting: the caller gets fn's result, which a
    // post (runOnMainThread) could not hand back.
    if (!forwardInvokesOnMainThread_ || platform::RunLoop::isMainThread()) return fn(*target_);
    if (!waitUntilDone_) {
      platform::postToMainThread([target = target_, fn = std::move(fn)]() mutable { fn(*target); },
                                 from_);
      return R();
    }
    if constexpr (std::is_void_v<R>) {
      platform::runOnMainThreadAndWait([&] { fn(*target_); }, from_);
    } else {
      R result{};
      platform::runOnMainThreadAndWait([&] { result = fn(*target_); }, from_);
      return result;
    }
  }

 private:
  InvocationBuilder() = default;

  std::shared_ptr<T> target_;
  bool forwardInvokesOnMainThread_ = false;
  bool waitUntilDone_ = false;
  platform::SourceLocation from_;
};

template <class T>
InvocationBuilder<T> invokeOnMainThreadWaitUntilDone(
    std::shared_ptr<T> target, bool wait,
    platform::SourceLocation from = platform::SourceLocation::current()) {
  auto builder = InvocationBuilder<T>::builder();
  builder.setForwardInvokesOnMainThread(true);
  builder.setWaitUntilDone(wait);
  builder.prepareWithInvocationTarget(std::move(target));
  builder.setSender(from);
  return builder;
}

template <class T>
InvocationBuilder<T> invokeOnMainThread(
    std::shared_ptr<T> target,
    platform::SourceLocation from = platform::SourceLocation::current()) {
  return invokeOnMainThreadWaitUntilDone(std::move(target), false, from);
}

}  // namespace ombrix
