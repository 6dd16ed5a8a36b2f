#include "core/orbis/OrbisConnectSession.h"

#include "core/LocalizedStrings.h"
#include "core/OmbrixAppDelegate.h"
#include "core/SJJSON.h"
#include "core/Tracer.h"
#include "core/orbis/OBDialog.h"

namespace ombrix {

OrbisConnectSession::OrbisConnectSession(const platform::String& applicationKey,
                                         const platform::String& secret)
    : session_(OBSession::sessionForApplication(applicationKey, secret, this)) {
  // The process's session is the application's, even when another was made first.
  OBSession::setSession(session_);
  // A login or feed dialog whose page cannot be loaded closes at once: the person is told why,
  // as the client tells a server it cannot reach.
  session_->setUnreachable([](const platform::Error& error) {
    OMX_LOG_WARN("Orbis could not be reached: %@ (%d)", error.localizedDescription(), error.code());
    ombrix().showAlert(platform::String(), PLS(u"ob_unreachable"));
  });
}

OrbisConnectSession::~OrbisConnectSession() {
  session_->removeDelegate(this);
  session_->setUnreachable(nullptr);
}

void OrbisConnectSession::showFeedDialog(int64_t templateBundleId, const platform::Value& data) {
  auto dialog = std::make_shared<OBFeedDialog>(session_);
  dialog->setTemplateBundleId(templateBundleId);
  if (data.isString())
    dialog->setTemplateData(data.string());
  else if (!data.isAbsent() && !data.isNull())
    if (std::optional<platform::String> json = SJJSON().stringWithFragment(data))
      dialog->setTemplateData(*json);
  dialog->show();  // the window keeps it until it is dismissed
}

void OrbisConnectSession::sessionDidLogin(OBSession& /*session*/, uint64_t uid) {
  ombrix().sessionDidLogin(*this, uid);
}

}  // namespace ombrix
