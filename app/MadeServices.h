#pragma once
// What the application delegate makes on first use through the factories the shell sets, kept
// as made here: the delegate hands back only the core's interfaces. Any thread.
#include <memory>

#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/Mutex.h"
#include "web/OmbrixWebCache.h"

namespace ombrixapp {

class MadeServices {
 public:
  // The factories keep what they make.
  void keep(const std::shared_ptr<ombrix::OmbrixWebCache>& cache);
  void keep(const std::shared_ptr<ombrix::OmbrixAvatarManager>& avatars);
  // The web cache the delegate holds now, made on first use; null when it cannot start (or
  // the delegate holds one made elsewhere).
  std::shared_ptr<ombrix::OmbrixWebCache> webCache();
  // The avatar manager made here, while it lives; never makes one.
  std::shared_ptr<ombrix::OmbrixAvatarManager> existingAvatars();

 private:
  platform::Mutex mutex_;
  std::weak_ptr<ombrix::OmbrixWebCache> webCache_ GUARDED_BY(mutex_);
  std::weak_ptr<ombrix::OmbrixAvatarManager> avatars_ GUARDED_BY(mutex_);
};

}  // namespace ombrixapp
