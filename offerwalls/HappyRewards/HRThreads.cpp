#include "offerwalls/HappyRewards/HRThreads.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/RunLoop.h"

namespace ombrix {

namespace {

struct HRThreadEntry {
  std::shared_ptr<std::atomic<bool>> done;
  std::unique_ptr<platform::Thread> thread;
};

platform::Mutex gHRThreadsMutex;
std::vector<HRThreadEntry> gHRThreads GUARDED_BY(gHRThreadsMutex);
platform::Mutex gHRGateMutex;
std::set<platform::String> gHRReportsUnderWay GUARDED_BY(gHRGateMutex);

}  // namespace

void HRThreads::spawn(std::string name, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_unique<platform::Thread>(std::move(name), [done, body = std::move(body)] {
    body();
    *done = true;
  });
  std::vector<HRThreadEntry> ended;
  {
    platform::MutexLock lock(gHRThreadsMutex);
    // Threads that have ended are let go here, so that a long run keeps only the live ones.
    for (auto it = gHRThreads.begin(); it != gHRThreads.end();) {
      if (*it->done) {
        ended.push_back(std::move(*it));
        it = gHRThreads.erase(it);
      } else {
        ++it;
      }
    }
    gHRThreads.push_back({std::move(done), std::move(thread)});
  }
  for (auto& entry : ended) entry.thread->join();  // returns at once: the body is over
}

void HRThreads::joinAll() {
  for (;;) {
    std::vector<HRThreadEntry> threads;
    {
      platform::MutexLock lock(gHRThreadsMutex);
      threads.swap(gHRThreads);
    }
    if (threads.empty()) return;
    for (auto& entry : threads) entry.thread->join();
  }
}

bool HRInstallReportGate::begin(const platform::String& key) {
  platform::MutexLock lock(gHRGateMutex);
  return gHRReportsUnderWay.insert(key).second;
}

void HRInstallReportGate::end(const platform::String& key) {
  platform::MutexLock lock(gHRGateMutex);
  gHRReportsUnderWay.erase(key);
}

}  // namespace ombrix
