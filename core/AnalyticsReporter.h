#pragma once
// What the client core asks of the analytics client: starting the session at launch and
// reporting errors. The analytics subsystem's Vantage client owns that name; app/ installs an
// adapter to it here. Until one is installed the calls go to a reporter that does nothing.
#include <memory>

#include "platform/foundation/Exception.h"
#include "platform/foundation/String.h"

namespace ombrix {

class AnalyticsReporter {
 public:
  virtual ~AnalyticsReporter() = default;

  // applicationKey: 20 upper-case letters and digits.
  virtual void startSession(const platform::String& /*applicationKey*/) {}
  // exception may be null.
  virtual void logError(const platform::String& /*name*/, const platform::String& /*message*/,
                        const platform::Exception* /*exception*/) {}

  // The process-wide reporter. The reference stays valid while a caller uses it, even when
  // another thread installs a different client meanwhile.
  static std::shared_ptr<AnalyticsReporter> shared();
  // Installs the reporter; nullptr puts back the one that does nothing.
  static void setShared(std::shared_ptr<AnalyticsReporter> reporter);
};

}  // namespace ombrix
