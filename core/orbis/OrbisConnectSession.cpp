#include "core/orbis/OrbisConnectSession.h"

#include "core/OmbrixAppDelegate.h"
#include "core/SJJSON.h"
#include "core/orbis/OBDialog.h"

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
