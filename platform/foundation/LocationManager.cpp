/*
 * Passes delivered fixes and errors to a manager's delegate and shares the latest fix through a
 * locked process-wide cache, which a manager reads once, at construction.
 */
#include "platform/foundation/LocationManager.h"

#include <atomic>

#include "platform/foundation/Mutex.h"

namespace platform {

namespace {

std::atomic<bool> gEnabled{true};
Mutex gCacheMutex;
std::optional<Location> gCached GUARDED_BY(gCacheMutex);

}  // namespace

LocationManager::LocationManager() {
  MutexLock lock(gCacheMutex);
  location_ = gCached;
}

bool LocationManager::locationServicesEnabled() {
  return gEnabled.load();
}

void LocationManager::setLocationServicesEnabled(bool enabled) {
  gEnabled.store(enabled);
}

void LocationManager::setCachedLocation(std::optional<Location> location) {
  MutexLock lock(gCacheMutex);
  gCached = location;
}

void LocationManager::deliverLocation(const Location& location) {
  // Copied before the overwrite, so the delegate gets both fixes; the new one is stored before the
  // call, so location() already answers it there.
  const std::optional<Location> old = location_;
  location_ = location;
  setCachedLocation(location);
  if (updating_ && delegate_) delegate_->locationManagerDidUpdateToLocation(*this, location, old);
}

void LocationManager::deliverError(const Error& error) {
  if (updating_ && delegate_) delegate_->locationManagerDidFailWithError(*this, error);
}

}  // namespace platform
