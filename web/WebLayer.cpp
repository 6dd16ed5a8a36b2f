/*
 * Keeps one process-wide set of provider functions behind a mutex, and answers each accessor by
 * calling the matching provider anew, or with null where none is installed.
 */
#include "web/WebLayer.h"

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

struct WebLayerSlot {
  platform::Mutex mutex;
  WebLayer::Services services GUARDED_BY(mutex);
};

WebLayerSlot& webLayerSlot() {
  static WebLayerSlot slot;
  return slot;
}

template <class T>
std::shared_ptr<T> webLayerCall(std::function<std::shared_ptr<T>()> WebLayer::Services::*member) {
  std::function<std::shared_ptr<T>()> get;
  {
    // Only the copy is made under the lock; the provider runs after it is released, so a slow one
    // doesn't hold up install or other accessors.
    WebLayerSlot& slot = webLayerSlot();
    platform::MutexLock lock(slot.mutex);
    get = slot.services.*member;
  }
  return get ? get() : nullptr;
}

}  // namespace

void WebLayer::install(Services services) {
  WebLayerSlot& slot = webLayerSlot();
  platform::MutexLock lock(slot.mutex);
  slot.services = std::move(services);
}

std::shared_ptr<OmbrixWebCache> WebLayer::cache() {
  return webLayerCall(&Services::cache);
}

std::shared_ptr<OMXWebPageManager> WebLayer::pages() {
  return webLayerCall(&Services::pages);
}

std::shared_ptr<OMXWebDatabaseManager> WebLayer::databases() {
  return webLayerCall(&Services::databases);
}

}  // namespace ombrix
