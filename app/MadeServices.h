#pragma once
// What this folder makes and hands to the application delegate, kept as made: the delegate
// hands back only the core's interfaces. Each answer is the object the delegate holds now
// (asking for it makes it, when it is made on first use), and null when the delegate holds
// none or one made elsewhere. Any thread.
#include <memory>

#include "core/orbis/OrbisConnectSession.h"
#include "game/cache/OmbrixGameCache.h"
#include "messaging/IMController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/Mutex.h"
#include "web/OmbrixWebCache.h"

namespace ombrixapp {

// One kind of object, as made here, against the delegate's interface to it.
template <class Made, class Service>
class KeptService {
 public:
  void keep(const std::shared_ptr<Made>& made) {
    platform::MutexLock lock(mutex_);
    made_ = made;
  }
  // The kept object when it is `held`.
  std::shared_ptr<Made> ifHeld(const std::shared_ptr<Service>& held) {
    platform::MutexLock lock(mutex_);
    std::shared_ptr<Made> made = made_.lock();
    return made && held && static_cast<Service*>(made.get()) == held.get() ? made : nullptr;
  }
  // The kept object while it lives, whoever holds it.
  std::shared_ptr<Made> existing() {
    platform::MutexLock lock(mutex_);
    return made_.lock();
  }

 private:
  platform::Mutex mutex_;
  std::weak_ptr<Made> made_ GUARDED_BY(mutex_);
};

class MadeServices {
 public:
  // The delegate's getters are asked outside the kept objects' locks: a factory may run,
  // which keeps what it made.
  std::shared_ptr<ombrix::OmbrixWebCache> webCache();
  std::shared_ptr<ombrix::OmbrixAvatarManager> avatars();
  std::shared_ptr<ombrix::OmbrixGameCache> gameCache();
  std::shared_ptr<ombrix::OrbisConnectSession> orbisSession();
  std::shared_ptr<ombrix::IMController> messenger();

  KeptService<ombrix::OmbrixWebCache, ombrix::WebCacheService> keptWebCache;
  KeptService<ombrix::OmbrixAvatarManager, ombrix::AvatarService> keptAvatars;
  KeptService<ombrix::OmbrixGameCache, ombrix::GameCacheService> keptGameCache;
  KeptService<ombrix::OrbisConnectSession, ombrix::OrbisSession> keptOrbisSession;
  KeptService<ombrix::IMController, ombrix::MessengerService> keptMessenger;
};

}  // namespace ombrixapp
