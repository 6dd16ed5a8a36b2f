// The messenger's yes/no alerts and warnings (each question is answered by whoever asks it:
// the account, list and address-book members).
#include <algorithm>

#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/ChatRoomUserController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMConfigController.h"
#include "messaging/IMController.h"
#include "messaging/TwoButtonAlert.h"
#include "platform/addressbookui/NewPersonViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/TabBarController.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Array;
using platform::String;
using platform::Value;

// --- Alerts

std::shared_ptr<PSimpleAlertView> IMController::showAlert(const String& text, int32_t tag) {
  // Uses the messenger's own view as host; the other overload serves callers that need the alert
  // over a different view.
  return showAlert(text, tag, view().get());
}

// The tag is how the code handling the answer tells the questions apart. What the question is
// about has to be kept elsewhere, as the account methods do with selectedIM_ before calling this.
std::shared_ptr<PSimpleAlertView> IMController::showAlert(const String& text, int32_t tag,
                                                          platform::View* host) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The dim colour is black at 0.3 opacity, the same backdrop showWarning uses, so the view behind
  // stays visible.
  return showTwoButtonAlert({.text = text,
                             .icon = kAlertIconWarning,
                             .cancel = PLS(u"No"),
                             .confirm = PLS(u"Yes"),
                             .tag = tag,
                             .dim = OmbrixWidget::newColorFromWeb(0x000000, 0.3f)},
                            nullptr, host);
}

// Asks nothing: it sets no delegate and no Yes or No titles, and all warnings share the tag
// kAlertWarning. The alert is returned so that the caller can keep hold of it or adjust it.
std::shared_ptr<PSimpleAlertView> IMController::showWarning(const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setBackgroundColor(OmbrixWidget::newColorFromWeb(0x000000, 0.3f));
  alert->setText(text);
  alert->setIcon(kAlertIconWarning);
  alert->setTag(kAlertWarning);
  alert->showInView(view().get());
  return alert;
}

}  // namespace ombrix
