#pragma once
// The typed slot of a service: the object as made (a later subsystem's class), kept weakly
// by the code that makes it, against the core interface the application delegate holds it
// as. Code that needs more of the service than its interface asks the delegate as ever and
// reads the slot with the answer, instead of casting the answer down. Any thread.
#include <memory>

#include "platform/foundation/Mutex.h"

namespace ombrix {

template <class Made, class Service>
class KeptService {
 public:
  void keep(const std::shared_ptr<Made>& made) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    made_ = made;
  }
  // The kept object when it is `held`.
  std::shared_ptr<Made> ifHeld(const std::shared_ptr<Service>& held) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    std::shared_ptr<Made> made = made_.lock();
    return made && held && static_cast<Service*>(made.get()) == held.get() ? made : nullptr;
  }
  // The kept object while it lives, whoever holds it.
  std::shared_ptr<Made> existing() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    return made_.lock();
  }

 private:
  platform::Mutex mutex_;
  std::weak_ptr<Made> made_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
