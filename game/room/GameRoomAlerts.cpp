/*
 * Puts up four boxes and routes answers to the owner through two delegate callbacks. What an
 * answer needs is stored when the box is put up: the whole alert for the game's box, the request
 * for the no-answer box, the tag and carried data in the confirmation. The game's box and the
 * no-answer box are made once and reused; a confirmation and a notice are made anew each time.
 */
#include "game/room/GameRoomAlerts.h"

#include <utility>

#include "core/LocalizedStrings.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

using platform::String;
using platform::Value;

GameRoomAlerts::~GameRoomAlerts() {
  // A box that something else still holds must not call back into a destroyed object. notice_ is
  // given no delegate, so it has none to clear.
  if (gameAlert_) gameAlert_->setDelegate(nullptr);
  if (confirmation_) confirmation_->setDelegate(nullptr);
  if (noAnswer_) noAnswer_->setDelegate(nullptr);
}

void GameRoomAlerts::present(const GameAlert& alert) {
  OMBRIX_CHECK_MAIN_THREAD();
  switch (alert.kind) {
    case GameAlert::kScriptAlert:
    case GameAlert::kQuitConfirmation: {
      if (!gameAlert_) gameAlert_ = std::make_shared<PSimpleAlertView>();
      // The box is reused, so the last question's buttons go before the new ones are added.
      gameAlert_->removeAllButton();
      gameAlert_->hideInMainThread();
      gameAlert_->setDelegate(this);
      gameAlert_->setAlertId(alert.alertId);
      gameAlert_->setText(alert.text);
      gameAlert_->setIcon(alert.icon);
      for (const String& title : alert.buttons) gameAlert_->addButtonWithTitle(title);
      gameAlertShown_ = alert;
      // Without a playing screen the box is filled but not shown.
      if (std::shared_ptr<ScriptController> screen = owner_.playingScreen())
        gameAlert_->showInViewInMainThread(screen->screenView().get(), true);
      break;
    }
    case GameAlert::kInvitation:
      showConfirmation(2, alert.text, alert.title, alert.alertId);
      break;
    case GameAlert::kNotice:
      notice_ = std::make_shared<PSimpleAlertView>();
      notice_->setText(alert.text);
      notice_->setIcon(alert.icon);
      if (platform::View* view = owner_.pageView()) notice_->showInViewInMainThread(view, true);
      break;
  }
}

void GameRoomAlerts::showConfirmation(int32_t type, const String& message, const String& title,
                                      const Value& data) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::vector<String> buttons;
  if (type == 2)
    buttons = {PLS(u"Accept"), PLS(u"Reject"), PLS(u"Ignore")};
  else
    buttons = {PLS(u"Yes"), PLS(u"No")};
  // A late answer from the alert being replaced must not reach this object.
  if (confirmation_) confirmation_->setDelegate(nullptr);
  // Converted here because the base is private: make_shared could not do it from outside the
  // class.
  platform::AlertViewDelegate* delegate = this;
  confirmation_ =
      std::make_shared<PAlertView>(title, message, delegate, String(), std::move(buttons));
  confirmation_->setTag(type);
  confirmation_->setCarryData(data);
  confirmation_->safeShow();
}

void GameRoomAlerts::askAgain(const Value& request) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The client's own box, as its other questions are, over whatever the window shows.
  if (!noAnswer_) {
    noAnswer_ = std::make_shared<PSimpleAlertView>();
    noAnswer_->setDelegate(this);
    noAnswer_->setIcon(kAlertIconWarning);
    noAnswer_->setText(PLS(u"The server did not answer. Try again?"));
    noAnswer_->addButtonWithTitle(PLS(u"Try Again"));
    noAnswer_->addButtonWithTitle(PLS(u"Cancel"));
    // Escape answers "Cancel", which stands last here.
    noAnswer_->setCancelButtonIndex(1);
  }
  // Replaced even while the box is up: after requests A and B, Try Again waits for B.
  noAnswerRequest_ = request;
  if (!noAnswer_->superview()) noAnswer_->showInView(platform::Application::shared().keyWindow());
}

void GameRoomAlerts::buttonClickedFromAlert(PSimpleAlertView& alert, const String&,
                                            int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (&alert == gameAlert_.get()) owner_.alertAnswered(gameAlertShown_, buttonIndex);
  // The stored request is emptied before the call, so one stored during awaitAnswer is not lost.
  if (&alert == noAnswer_.get() && buttonIndex == kNoAnswerTryAgain)
    owner_.awaitAnswer(std::exchange(noAnswerRequest_, Value()));
}

void GameRoomAlerts::alertViewClickedButtonAtIndex(platform::AlertView& alert,
                                                   int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Answers to the Yes and No types end here.
  if (&alert != confirmation_.get() || alert.tag() != 2) return;
  owner_.invitationAnswered(alert.buttonTitleAtIndex(buttonIndex), confirmation_->carryData());
}

}  // namespace ombrix
