/*
 * Shows one question at a time and runs the stored answer on a click. ask replaces the box and
 * answer together, and a click empties both before the answer runs.
 */
#include "messaging/ChatAlerts.h"

#include <utility>

#include "messaging/IMChatController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace ombrix {

ChatAlerts::~ChatAlerts() {
  // The box is shared and may outlive this object, so its pointer back is cleared.
  if (alert_) alert_->setDelegate(nullptr);
}

void ChatAlerts::ask(TwoButtonAlert question, Answer answer) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (alert_) {
    alert_->setDelegate(nullptr);
    alert_->hide();
  }
  platform::View* host = platform::Application::shared().keyWindow();
  if (question.tag == kChatAlertBlockGroup) {
    question.dim = platform::Color::grey(0, kBlockAlertDim);
    if (platform::TabBarController* tabs = owner_.tabBarController()) host = tabs->view().get();
  }
  answer_ = std::move(answer);
  alert_ = showTwoButtonAlert(question, this, host);
}

void ChatAlerts::buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String&,
                                        int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (&alert != alert_.get()) return;
  // Emptying answer_ and alert_ first lets the answer call ask again without its new question
  // being wiped here.
  const Answer answer = std::exchange(answer_, nullptr);
  // The box stays alive through its own click while the answer may open the next one.
  const std::shared_ptr<PSimpleAlertView> keep = std::exchange(alert_, nullptr);
  keep->setDelegate(nullptr);
  if (answer) answer(buttonIndex);
}

}  // namespace ombrix
