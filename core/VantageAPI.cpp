/*
 * Keeps one process-wide analytics client behind a mutex, made on first use and handed out as a
 * shared pointer.
 */
#include "core/VantageAPI.h"

#include <mutex>
#include <utility>

namespace ombrix {

namespace {

std::mutex& clientMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<VantageAPI>& client() {
  static std::shared_ptr<VantageAPI> c = std::make_shared<VantageAPI>();
  return c;
}

}  // namespace

std::shared_ptr<VantageAPI> VantageAPI::shared() {
  std::lock_guard lock(clientMutex());
  return client();
}

void VantageAPI::setShared(std::shared_ptr<VantageAPI> next) {
  if (!next) next = std::make_shared<VantageAPI>();
  // Declared outside the locked block, so if this is the last reference the old client is
  // destroyed after the mutex is released.
  std::shared_ptr<VantageAPI> previous;
  {
    std::lock_guard lock(clientMutex());
    previous = std::exchange(client(), std::move(next));
  }
}

}  // namespace ombrix
