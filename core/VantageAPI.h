#pragma once
// What the client core asks of the Vantage analytics client: starting the session at launch and
// reporting errors. The analytics subsystem provides the real client; until one is installed
// the calls go to a client that does nothing.
#include <memory>

#include "platform/foundation/Exception.h"
#include "platform/foundation/String.h"

namespace ombrix {

class VantageAPI {
 public:
  virtual ~VantageAPI() = default;

  // applicationKey: 20 upper-case letters and digits.
  virtual void startSession(const platform::String& applicationKey) { (void)applicationKey; }
  // exception may be null.
  virtual void logError(const platform::String& name, const platform::String& message,
                        const platform::Exception* exception) {
    (void)name;
    (void)message;
    (void)exception;
  }

  // The process-wide client. The reference stays valid while a caller uses it, even when
  // another thread installs a different client meanwhile.
  static std::shared_ptr<VantageAPI> shared();
  // Installs the client; nullptr puts back the one that does nothing.
  static void setShared(std::shared_ptr<VantageAPI> client);
};

}  // namespace ombrix
