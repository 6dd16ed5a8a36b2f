#include "platform/foundation/OutsideSource.h"

#include <cstdlib>
#include <vector>

#include "platform/foundation/Console.h"

namespace platform {

namespace {

// Every source alive, for the tests' reset and the check that no two share a name. Lives for
// the process, as the owners' sources do.
struct Sources {
  Mutex mutex;
  std::vector<OutsideSource*> all GUARDED_BY(mutex);
};

Sources& outsideSources() {
  static auto* made = new Sources;
  return *made;
}

}  // namespace

OutsideSource::OutsideSource(std::string name, AllowanceLimits limits)
    : name_(std::move(name)), limits_(limits) {
  Sources& s = outsideSources();
  MutexLock lock(s.mutex);
  for (const OutsideSource* taken : s.all) {
    if (taken->name_ == name_) {
      // A mistake in how the client is put together, seen the first time it runs.
      consoleLog(fromUtf8("*** Outside sources: two sources are called \"" + name_ + "\""));
      std::abort();
    }
  }
  s.all.push_back(this);
}

OutsideSource::~OutsideSource() {
  Sources& s = outsideSources();
  MutexLock lock(s.mutex);
  std::erase(s.all, this);
}

OutsideSource& OutsideSource::server() {
  static auto* source = new OutsideSource("server");
  return *source;
}

OutsideSource& OutsideSource::pages() {
  static auto* source = new OutsideSource("pages");
  return *source;
}

OutsideSource& OutsideSource::sdkViews() {
  static auto* source = new OutsideSource("sdk views");
  return *source;
}

std::shared_ptr<SourceAllowance> OutsideSource::allowance() const {
  MutexLock lock(mutex_);
  if (!allowance_) allowance_ = std::make_shared<SourceAllowance>(name_, limits_);
  return allowance_;
}

std::shared_ptr<SourceAllowance> OutsideSource::renewForTesting(const AllowanceLimits& limits) {
  auto made = std::make_shared<SourceAllowance>(name_, limits);
  MutexLock lock(mutex_);
  allowance_ = made;
  return made;
}

void OutsideSource::resetAllForTesting() {
  Sources& s = outsideSources();
  MutexLock lock(s.mutex);
  for (OutsideSource* source : s.all) {
    MutexLock sourceLock(source->mutex_);
    source->allowance_ = nullptr;
  }
}

}  // namespace platform
