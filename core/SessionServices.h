#pragma once
// The client core's own services that are built after the shell: the crash reporter and
// the Orbis session. The shell reaches them through these interfaces until they exist.
//
// The application (app/) installs the real objects before the launch, tests install fakes;
// every operation beyond handleServerResponse has a do-nothing default, and each interface
// grows with what the core comes to need of it. Threads: each operation says where it is
// called.
#include <functional>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

// The crash reporter (OMXCrashReport).
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  // Enables the reporter; on success its own uncaught-exception handler replaces the
  // start-up's.
  virtual void injectCrashReport() {}
  // Sends the pending crash log (405) through sendPacket, if there is one.
  virtual void sendCrashReport() {}
};

// The Orbis session, created at launch with the application's key and secret (the
// application installs core/orbis/OrbisConnectSession).
class OrbisSession {
 public:
  virtual ~OrbisSession() = default;
  // Restores the stored session; true when there was one.
  virtual bool resume() { return false; }
  virtual bool isConnected() const { return false; }
  virtual void logout() {}
  virtual platform::String sessionKey() const { return {}; }
  // An Orbis feed dialog with the template bundle and its data (empty: none), the
  // application delegate its delegate, shown (main thread).
  virtual void showFeedDialog(int64_t /*templateBundleId*/, const platform::Value& /*data*/) {}
};
// Makes the session with the key and secret; the application delegate is its delegate: the
// session calls OmbrixAppDelegate::sessionDidLogin when it has signed in.
using OrbisSessionFactory = std::function<std::shared_ptr<OrbisSession>(
    const platform::String& applicationKey, const platform::String& secret)>;

}  // namespace ombrix
