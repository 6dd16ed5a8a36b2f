#include "core/OmbrixHost.h"

#include <mutex>

namespace ombrix {

namespace {
std::mutex gMutex;
std::function<platform::String()> gReader;
}  // namespace

platform::String ombrixHost() {
  std::function<platform::String()> reader;
  {
    std::lock_guard lock(gMutex);
    reader = gReader;
  }
  return reader ? reader() : platform::String(kDefaultOmbrixHost);
}

void setOmbrixHostReader(std::function<platform::String()> reader) {
  std::lock_guard lock(gMutex);
  gReader = std::move(reader);
}

}  // namespace ombrix
