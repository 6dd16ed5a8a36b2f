/*
 * Turns a plain description of a question into the kit's alert box, fills it in completely before
 * showing it, and hands it back to the caller.
 */
#include "messaging/TwoButtonAlert.h"

#include "platform/foundation/ThreadChecker.h"

namespace ombrix {

std::shared_ptr<PSimpleAlertView> showTwoButtonAlert(const TwoButtonAlert& alert,
                                                     PSimpleAlertViewDelegate* delegate,
                                                     platform::View* host) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto box = std::make_shared<PSimpleAlertView>();
  if (alert.dim) box->setBackgroundColor(*alert.dim);
  box->setTag(alert.tag);
  box->setIcon(alert.icon);
  box->setText(alert.text);
  // The order matters: cancel goes first so that confirm gets index 1, the value of kConfirmIndex.
  box->addButtonWithTitle(alert.cancel);
  box->addButtonWithTitle(alert.confirm);
  box->setDelegate(delegate);
  box->showInView(host);
  return box;
}

}  // namespace ombrix
