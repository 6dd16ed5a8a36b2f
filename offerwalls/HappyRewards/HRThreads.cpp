#include "offerwalls/HappyRewards/HRThreads.h"

#include <memory>
#include <set>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

namespace {

platform::Mutex gHRThreadsMutex;
std::vector<std::unique_ptr<platform::Thread>> gHRThreads GUARDED_BY(gHRThreadsMutex);
platform::Mutex gHRGateMutex;
std::set<std::u16string> gHRReportsUnderWay GUARDED_BY(gHRGateMutex);

}  // namespace

void HRThreads::spawn(std::string name, std::function<void()> body) {
  auto thread = std::make_unique<platform::Thread>(std::move(name), std::move(body));
  platform::MutexLock lock(gHRThreadsMutex);
  gHRThreads.push_back(std::move(thread));
}

void HRThreads::joinAll() {
  for (;;) {
    std::vector<std::unique_ptr<platform::Thread>> threads;
    {
      platform::MutexLock lock(gHRThreadsMutex);
      threads.swap(gHRThreads);
    }
    if (threads.empty()) return;
    for (auto& thread : threads) thread->join();
  }
}

bool HRInstallReportGate::begin(const std::u16string& key) {
  platform::MutexLock lock(gHRGateMutex);
  return gHRReportsUnderWay.insert(key).second;
}

void HRInstallReportGate::end(const std::u16string& key) {
  platform::MutexLock lock(gHRGateMutex);
  gHRReportsUnderWay.erase(key);
}

}  // namespace ombrix
