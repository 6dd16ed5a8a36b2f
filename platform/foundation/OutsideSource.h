#pragma once
// One outside source of the process: its name in log lines and its allowance. Its owner (an SDK
// folder, the web layer, the client's core) makes it once, in an accessor that keeps it in a
// static as with LinkSource, and hands it or its allowance out; the platform makes the
// client's own three (server, pages, sdk views). A name another source already has stops the
// process (their log lines would be one another's).
//
// The allowance is made with the owner's limits on first use. A test puts a fresh one in
// place (renewForTesting, with the test's limits), or fresh ones for every source
// (resetAllForTesting); what holds the old one keeps it.
//
// Threads: any; one lock each, and the sources' list's.
#include <memory>
#include <string>

#include "platform/foundation/Mutex.h"
#include "platform/foundation/SourceAllowance.h"

namespace platform {

class OutsideSource {
 public:
  explicit OutsideSource(std::string name, AllowanceLimits limits = {});
  ~OutsideSource();
  OutsideSource(const OutsideSource&) = delete;
  OutsideSource& operator=(const OutsideSource&) = delete;

  static OutsideSource& server();    // the game server's packets and SQL
  static OutsideSource& pages();     // the network's pages, in the client's page views
  static OutsideSource& sdkViews();  // what the SDKs' web views load

  const std::string& name() const { return name_; }
  std::shared_ptr<SourceAllowance> allowance() const;
  // The allowance, kept until a test renews it.
  SourceAllowance& operator*() const { return *allowance(); }
  SourceAllowance* operator->() const { return allowance().get(); }

  // A new allowance of `limits` in its place, answered.
  std::shared_ptr<SourceAllowance> renewForTesting(const AllowanceLimits& limits);
  // Every source's allowance made anew, with its owner's limits, on its next use.
  static void resetAllForTesting();

 private:
  const std::string name_;
  const AllowanceLimits limits_;
  mutable Mutex mutex_;
  mutable std::shared_ptr<SourceAllowance> allowance_ GUARDED_BY(mutex_);
};

}  // namespace platform
