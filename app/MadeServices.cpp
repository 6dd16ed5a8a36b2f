#include "app/MadeServices.h"

#include "core/OmbrixAppDelegate.h"

namespace ombrixapp {

void MadeServices::keep(const std::shared_ptr<ombrix::OmbrixWebCache>& cache) {
  platform::MutexLock lock(mutex_);
  webCache_ = cache;
}

void MadeServices::keep(const std::shared_ptr<ombrix::OmbrixAvatarManager>& avatars) {
  platform::MutexLock lock(mutex_);
  avatars_ = avatars;
}

std::shared_ptr<ombrix::OmbrixWebCache> MadeServices::webCache() {
  // Asked outside the lock: the delegate may run the factory, which keeps what it made.
  const std::shared_ptr<ombrix::WebCacheService> current = ombrix::ombrix().ombrixWebCache();
  platform::MutexLock lock(mutex_);
  std::shared_ptr<ombrix::OmbrixWebCache> made = webCache_.lock();
  return made && made.get() == current.get() ? made : nullptr;
}

std::shared_ptr<ombrix::OmbrixAvatarManager> MadeServices::existingAvatars() {
  platform::MutexLock lock(mutex_);
  return avatars_.lock();
}

}  // namespace ombrixapp
