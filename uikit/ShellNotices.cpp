/*
 * Shows the shell's alerts on the kit's views and passes button presses on to a handler.
 * ShellAlertBoxes creates each of its three boxes on first use, keeps it for reuse and tells them
 * apart by address when one reports a press. ShellVoipAlert wraps a single alert view and reports
 * presses in the same way. Both fall back to clientNotices() when no handler is given, and both
 * detach themselves from their views on destruction.
 */
#include "uikit/ShellNotices.h"

#include "core/ClientShell.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::String;

void ShellSplashView::setMessageBoxColorId(int32_t colorId) {
  view_->setMessageBoxBackgroundColor(OmbrixWidget::colorForId(colorId));
}

// ---- Alert boxes

ShellAlertBoxes::ShellAlertBoxes(ButtonHandler handler) : handler_(std::move(handler)) {
  // From here on handler_ is set, so the click callback calls it without a test.
  if (!handler_)
    handler_ = [](ShellAlert alert, const String& title, int32_t index) {
      clientNotices().buttonClickedFromAlert(alert, title, index);
    };
}

// A box still on screen can outlive this object, so its delegate pointer has to be cleared. Boxes
// that were never shown are null.
ShellAlertBoxes::~ShellAlertBoxes() {
  for (const auto& alert : {info_, retryAlert_, postLTAlert_})
    if (alert) alert->setDelegate(nullptr);
}

std::shared_ptr<PSimpleAlertView> ShellAlertBoxes::makeAlert() {
  auto alert = std::make_shared<PSimpleAlertView>();
  alert->setDelegate(this);
  return alert;
}

void ShellAlertBoxes::showOnce(PSimpleAlertView& alert) {
  // Having a superview counts as being on screen; showing it again would repeat the entrance.
  if (alert.superview()) return;
  alert.showInView(platform::Application::shared().keyWindow());
}

void ShellAlertBoxes::showMessageBox(int32_t icon, const String& text) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!info_) info_ = makeAlert();
  info_->setIcon(icon);
  // An empty text still creates the box and sets its icon, but leaves it shown or hidden as it
  // was.
  if (text.empty()) return;
  // Hidden first, so a box already on screen takes the new text with a fresh entrance.
  info_->hide();
  info_->setText(text);
  info_->showInView(platform::Application::shared().keyWindow());
}

void ShellAlertBoxes::hideMessageBox() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (info_) info_->hide();
}

void ShellAlertBoxes::showRetryAlert(const String& text, const String& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The button is added only when the box is made, since adding it on each call would pile up
  // buttons.
  if (!retryAlert_) {
    retryAlert_ = makeAlert();
    retryAlert_->setIcon(kAlertIconWarning);
    retryAlert_->setText(text);
    retryAlert_->addButtonWithTitle(button);
  }
  showOnce(*retryAlert_);
}

void ShellAlertBoxes::showPostLatticeAlert(const String& text, const String& no,
                                           const String& yes) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!postLTAlert_) {
    postLTAlert_ = makeAlert();
    postLTAlert_->setIcon(kAlertIconWarning);
    // The order of adding matters to whoever reads the button index: no is added before yes.
    postLTAlert_->addButtonWithTitle(no);
    postLTAlert_->addButtonWithTitle(yes);
  }
  // Set on each call, also for a box already on screen, while the two buttons stay as they were
  // first added.
  postLTAlert_->setText(text);
  showOnce(*postLTAlert_);
}

void ShellAlertBoxes::buttonClickedFromAlert(PSimpleAlertView& alert, const String& buttonTitle,
                                             int32_t buttonIndex) {
  if (&alert == retryAlert_.get()) {
    handler_(ShellAlert::Retry, buttonTitle, buttonIndex);
  } else if (&alert == postLTAlert_.get()) {
    handler_(ShellAlert::PostLattice, buttonTitle, buttonIndex);
  } else {
    // Cleared before the handler runs, so an id set by the handler itself is kept.
    alert.setAlertId({});
    handler_(ShellAlert::Info, buttonTitle, buttonIndex);
  }
}

// ---- The voice call's alert

ShellVoipAlert::ShellVoipAlert(const String& title, const String& message, const String& reject,
                               const String& accept, platform::Value carryData,
                               ButtonHandler handler)
    : handler_(std::move(handler)),
      view_(
          std::make_shared<PAlertView>(title, message, this, reject, std::vector<String>{accept})) {
  // The data is in place before the alert can be shown, so a handler can read it through
  // carryData() on any press.
  view_->setCarryData(std::move(carryData));
  if (!handler_)
    handler_ = [](const VoipCallAlert& alert, int32_t index) {
      clientNotices().alertViewClickedButtonAtIndex(alert, index);
    };
}

ShellVoipAlert::~ShellVoipAlert() {
  // The view is shared and may live on after this object, which it must then no longer call.
  view_->setDelegate(nullptr);
}

// If no shared pointer owns this object the lock gives null, and the handler still runs.
void ShellVoipAlert::alertViewClickedButtonAtIndex(platform::AlertView&, int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The application delegate forgets the alert when it answers: hold it for the call.
  const std::shared_ptr<ShellVoipAlert> keepAlive = weak_from_this().lock();
  handler_(*this, buttonIndex);
}

}  // namespace ombrix
