/*
 * Keeps one shared BridgeServices pointer behind a mutex; install replaces it, and callers of
 * current share ownership, so an object in use outlives its replacement.
 */
#include "web/BridgeServices.h"

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

struct BridgeServicesSlot {
  platform::Mutex mutex;
  std::shared_ptr<BridgeServices> services GUARDED_BY(mutex);
};

BridgeServicesSlot& bridgeServicesSlot() {
  static BridgeServicesSlot slot;
  return slot;
}

}  // namespace

std::shared_ptr<BridgeServices> BridgeServices::current() {
  BridgeServicesSlot& slot = bridgeServicesSlot();
  platform::MutexLock lock(slot.mutex);
  // After a null install, the next call creates a do-nothing object and keeps it.
  if (!slot.services) slot.services = std::make_shared<BridgeServices>();
  return slot.services;
}

void BridgeServices::install(std::shared_ptr<BridgeServices> services) {
  BridgeServicesSlot& slot = bridgeServicesSlot();
  platform::MutexLock lock(slot.mutex);
  slot.services = std::move(services);
}

}  // namespace ombrix
