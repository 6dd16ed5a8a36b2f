#include "core/orbis/OrbisConnectSession.h"

#include "core/OmbrixAppDelegate.h"

namespace ombrix {

OrbisConnectSession::OrbisConnectSession(const platform::String& applicationKey,
                                         const platform::String& secret)
    : session_(OBSession::sessionForApplication(applicationKey, secret, this)) {
  // The process's session is the application's, even when another was made first.
  OBSession::setSession(session_);
}

OrbisConnectSession::~OrbisConnectSession() {
  session_->removeDelegate(this);
}

void OrbisConnectSession::sessionDidLogin(OBSession& /*session*/, uint64_t uid) {
  ombrix().sessionDidLogin(*this, uid);
}

}  // namespace ombrix
