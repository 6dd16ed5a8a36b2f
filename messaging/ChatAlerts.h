#pragma once
// The chat window's questions: blocking a group, a room's rule, stopping a partner's private
// chats. One shows at a time (a new one takes the place of the one open); each holds what its
// answer does, with the card it is about, so the answer acts on that card whatever the window
// shows meanwhile.
//
// Main thread. A member of its chat window (IMChatController), which it never outlives.
#include <cstdint>
#include <functional>
#include <memory>

#include "messaging/TwoButtonAlert.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class IMChatController;

// What a chat window's question is about.
enum IMChatAlertTag : int32_t {
  kChatAlertBlockGroup = 1,
  kChatAlertRoomRule = 2,
  kChatAlertDisallowPrivateChat = 3,
};

class ChatAlerts final : private PSimpleAlertViewDelegate {
 public:
  static constexpr float kBlockAlertDim = 0.3f;
  // What the user's answer does, given the button's index.
  using Answer = std::function<void(int32_t buttonIndex)>;

  explicit ChatAlerts(IMChatController& owner) : owner_(owner) {}
  ~ChatAlerts() override;
  ChatAlerts(const ChatAlerts&) = delete;
  ChatAlerts& operator=(const ChatAlerts&) = delete;

  // In the application's window; the block question dims the whole tab bar controller's
  // view, the bar included.
  void ask(TwoButtonAlert question, Answer answer);
  const std::shared_ptr<PSimpleAlertView>& open() const { return alert_; }

 private:
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  IMChatController& owner_;
  std::shared_ptr<PSimpleAlertView> alert_;
  Answer answer_;
};

}  // namespace ombrix
