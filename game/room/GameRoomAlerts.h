#pragma once
// The game room's boxes: the running game's box (the script's alerts and the quit question,
// over the game's screen), the invitation (a system alert with Accept, Reject and Ignore), the
// notices in the games tab's view, and the question after a request the server did not
// answer. Each answer goes back to the room controller.
//
// Main thread. A member of the room controller (GameRoomWebController), which it never
// outlives.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/ui/AlertView.h"
#include "uikit/PAlertView.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class GameRoomWebController;

// The alert the controller shows: a script alert, the quit confirmation or an invitation.
struct GameAlert {
  enum Kind : int32_t { kScriptAlert = 1, kQuitConfirmation = 2, kInvitation = 3, kNotice = 4 };
  Kind kind = kScriptAlert;
  platform::Value alertId;  // the script's id, the quit array, or the invitation's data
  platform::String text;
  platform::String title;
  int32_t icon = 0;
  std::vector<platform::String> buttons;
};

class GameRoomAlerts final : private PSimpleAlertViewDelegate, private platform::AlertViewDelegate {
 public:
  // The no-answer question's "Try Again"; "Cancel" lets the request go.
  static constexpr int32_t kNoAnswerTryAgain = 0;

  explicit GameRoomAlerts(GameRoomWebController& owner) : owner_(owner) {}
  ~GameRoomAlerts() override;
  GameRoomAlerts(const GameRoomAlerts&) = delete;
  GameRoomAlerts& operator=(const GameRoomAlerts&) = delete;

  // A script alert or the quit question in the game's box (shown over a running game's
  // screen), an invitation as a confirmation, a notice in the games tab's view.
  void present(const GameAlert& alert);
  // A system alert carrying the data: type 2 (an invitation) with Accept, Reject and Ignore,
  // other types Yes and No.
  void showConfirmation(int32_t type, const platform::String& message,
                        const platform::String& title, const platform::Value& data);
  // The question after a request got no answer, in the window (once while it shows); "Try
  // Again" has the controller wait for the request once more.
  void askAgain(const platform::Value& request);

  PSimpleAlertView* gameAlert() const { return gameAlert_.get(); }
  PAlertView* confirmation() const { return confirmation_.get(); }
  PSimpleAlertView* noticeAlert() const { return notice_.get(); }
  PSimpleAlertView* noAnswerAlert() const { return noAnswer_.get(); }
  const platform::Value& noAnswerRequest() const { return noAnswerRequest_; }

 private:
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, int32_t buttonIndex) override;

  GameRoomWebController& owner_;
  std::shared_ptr<PSimpleAlertView> gameAlert_, notice_;
  GameAlert gameAlertShown_;
  std::shared_ptr<PAlertView> confirmation_;
  std::shared_ptr<PSimpleAlertView> noAnswer_;
  platform::Value noAnswerRequest_;
};

}  // namespace ombrix
