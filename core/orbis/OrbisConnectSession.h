#pragma once
// The application's Orbis session service: one OBSession made with the application's key and
// secret, whose sign-ins reach the application delegate (sessionDidLogin). Installed by the
// application (app/) through ShellServices::orbisSessionFactory.
// Threads: main thread only.
#include <memory>

#include "core/SessionServices.h"
#include "core/orbis/OBSession.h"

namespace ombrix {

class OrbisConnectSession final : public OrbisSession, public OBSessionDelegate {
 public:
  OrbisConnectSession(const platform::String& applicationKey, const platform::String& secret);
  ~OrbisConnectSession() override;

  bool resume() override { return session_->resume(); }
  bool isConnected() const override { return session_->isConnected(); }
  void logout() override { session_->logout(); }
  platform::String sessionKey() const override { return session_->sessionKey(); }
  // An OBFeedDialog on the session, shown. Template data that is not text is written as JSON
  // text; absent or null data sets none.
  void showFeedDialog(int64_t templateBundleId, const platform::Value& data) override;

  OBSession& session() const { return *session_; }

  // OBSessionDelegate
  void sessionDidLogin(OBSession& session, uint64_t uid) override;

 private:
  std::shared_ptr<OBSession> session_;
};

}  // namespace ombrix
