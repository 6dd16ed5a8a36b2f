/*
 * Guards one process-wide reporter with a mutex and hands out shared references, so replacing it
 * cannot destroy an object still in use.
 */
#include "core/AnalyticsReporter.h"

#include <utility>

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {

platform::Mutex& clientMutex() {
  static platform::Mutex m;
  return m;
}

// Callers hold clientMutex() while using the returned reference.
std::shared_ptr<AnalyticsReporter>& client() {
  static std::shared_ptr<AnalyticsReporter> c = std::make_shared<AnalyticsReporter>();
  return c;
}

}  // namespace

std::shared_ptr<AnalyticsReporter> AnalyticsReporter::shared() {
  platform::MutexLock lock(clientMutex());
  return client();
}

void AnalyticsReporter::setShared(std::shared_ptr<AnalyticsReporter> next) {
  if (!next) next = std::make_shared<AnalyticsReporter>();
  // Outlives the lock below, so a replaced reporter's destructor runs unlocked and may itself call
  // shared() without deadlock.
  std::shared_ptr<AnalyticsReporter> previous;
  {
    platform::MutexLock lock(clientMutex());
    previous = std::exchange(client(), std::move(next));
  }
}

}  // namespace ombrix
