#include "core/delegate/Endpoints.h"

#include "core/OmbrixHost.h"
#include "platform/foundation/Format.h"

namespace ombrix {

Endpoints::Endpoints() : ombrixHost_(kDefaultOmbrixHost) {
  moveWebServer(platform::String(kDefaultOmbrixHost) + u":80");
}

platform::String Endpoints::ombrixHost() const {
  platform::MutexLock lock(mutex_);
  return ombrixHost_;
}

void Endpoints::setOmbrixHost(const platform::String& host) {
  platform::MutexLock lock(mutex_);
  ombrixHost_ = host;
}

platform::String Endpoints::ombrixWebHost() const {
  platform::MutexLock lock(mutex_);
  return ombrixWebHost_;
}

void Endpoints::setOmbrixWebHost(const platform::String& host) {
  platform::MutexLock lock(mutex_);
  ombrixWebHost_ = host;
}

platform::String Endpoints::ombrixWebPrefix() const {
  platform::MutexLock lock(mutex_);
  return ombrixWebPrefix_;
}

void Endpoints::setOmbrixWebPrefix(const platform::String& prefix) {
  platform::MutexLock lock(mutex_);
  ombrixWebPrefix_ = prefix;
}

void Endpoints::moveWebServer(const platform::String& host) {
  platform::MutexLock lock(mutex_);
  ombrixWebHost_ = host;
  ombrixWebPrefix_ = platform::format("http://%@/", host);
}

}  // namespace ombrix
