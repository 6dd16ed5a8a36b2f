#include "platform/net/Reachability.h"

#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex gMutex;
std::shared_ptr<const ReachabilityQuery> gQuery;  // absent: the default answer

}  // namespace

std::optional<uint32_t> reachabilityFlagsForHost(const String& hostName) {
  std::shared_ptr<const ReachabilityQuery> query;
  {
    std::lock_guard lock(gMutex);
    query = gQuery;
  }
  // Called outside the lock, so that an answer may itself replace the query.
  if (query) return (*query)(hostName);
  return kReachabilityFlagsReachable;
}

void setReachabilityQuery(ReachabilityQuery query) {
  auto next = query ? std::make_shared<const ReachabilityQuery>(std::move(query)) : nullptr;
  std::lock_guard lock(gMutex);
  gQuery = std::move(next);
}

}  // namespace platform
