#pragma once
// Connects the crash reporter to the client: switches it on at launch, and after each
// successful sign-in sends the log an earlier run left (command 405, the file's bytes
// deflated) and deletes it. The client never decodes its logs.
//
// Threads: main thread (launch and the sign-in result).
#include <memory>

#include "core/SessionServices.h"

namespace ombrix {

class OMXCrashReport : public CrashReporter {
 public:
  static std::shared_ptr<OMXCrashReport> sharedInstance();

  // Enables the shared crash reporter (a class operation: it uses no state of this object).
  // From then on its uncaught-exception handler replaces the start-up's. A failure is a
  // WARN and the run goes on without crash logs.
  void injectCrashReport() override;
  // Queues [405, bundle id, device id, name, model, system name, system version, deflated
  // log] through sendPacket when a log is pending, then purges the log in every case: one
  // that cannot be read is dropped with a WARN, one that was queued is not sent again.
  void sendCrashReport() override;

 private:
  OMXCrashReport() = default;
};

}  // namespace ombrix
