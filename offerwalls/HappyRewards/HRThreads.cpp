/*
 * Runs the SDK's background work in one process-wide thread group and keeps a set of the keys
 * whose install report is under way. The group is made at the first use, and the set is touched
 * only under its mutex.
 */
#include "offerwalls/HappyRewards/HRThreads.h"

#include <set>
#include <utility>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/ThreadGroup.h"

namespace ombrix {

namespace {

// Lives for the process: the SDK's end stops and joins its threads before statics go.
platform::ThreadGroup& hrThreads() {
  static auto* group = new platform::ThreadGroup();
  return *group;
}

platform::Mutex gHRGateMutex;
std::set<platform::String> gHRReportsUnderWay GUARDED_BY(gHRGateMutex);

}  // namespace

void HRThreads::spawn(std::string name, std::function<void()> body) {
  hrThreads().spawn(std::move(name), std::move(body));
}

void HRThreads::joinAll() {
  hrThreads().joinAll();
}

void HRThreads::stopAll() {
  hrThreads().stopAll();
}

std::stop_token HRThreads::stopToken() {
  return hrThreads().stopToken();
}

bool HRInstallReportGate::begin(const platform::String& key) {
  platform::MutexLock lock(gHRGateMutex);
  // Test and insertion are one step under the lock, so of two threads with the same key exactly
  // one gets true. Only that one may call end.
  return gHRReportsUnderWay.insert(key).second;
}

void HRInstallReportGate::end(const platform::String& key) {
  platform::MutexLock lock(gHRGateMutex);
  gHRReportsUnderWay.erase(key);
}

}  // namespace ombrix
