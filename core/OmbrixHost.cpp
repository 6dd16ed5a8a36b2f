/*
 * Serves the game host from a replaceable callback shared under one mutex.
 */
#include "core/OmbrixHost.h"

#include <utility>

#include "platform/foundation/Mutex.h"

namespace ombrix {

namespace {
platform::Mutex gMutex;
std::function<platform::String()> gReader GUARDED_BY(gMutex);
}  // namespace

platform::String ombrixHost() {
  std::function<platform::String()> reader;
  {
    platform::MutexLock lock(gMutex);
    // The copy lets the call run unlocked, while a concurrent replacement cannot destroy the
    // reader mid-call.
    reader = gReader;
  }
  return reader ? reader() : platform::String(kDefaultOmbrixHost);
}

void setOmbrixHostReader(std::function<platform::String()> reader) {
  platform::MutexLock lock(gMutex);
  gReader = std::move(reader);
}

}  // namespace ombrix
