#pragma once
// The messenger's chat callbacks: what the chat window (IMChatController::Owner) and the room
// and group screens the messenger pushes (MessengerScreensHost) ask of it, and the flows they
// start: a user's home on the home tab, a group's or a room's users, a group leaving the lists.
//
// Main thread. A member of the messenger (IMController), which it never outlives; so does
// every screen it pushes.
#include <cstdint>
#include <memory>

#include "messaging/IMChatController.h"
#include "messaging/MessengerScreensHost.h"

namespace ombrix {

class IMController;

class MessengerChatCallbacks final : public MessengerScreensHost {
 public:
  explicit MessengerChatCallbacks(IMController& owner) : owner_(owner) {}
  MessengerChatCallbacks(const MessengerChatCallbacks&) = delete;
  MessengerChatCallbacks& operator=(const MessengerChatCallbacks&) = delete;

  // What the chat window asks of the messenger.
  IMChatController::Owner chatOwner();

  std::shared_ptr<OmbrixAvatarManager> avatars() const override;
  const ContactBook& contacts() const override;
  RoomsAndGroups& rooms() override;
  const std::shared_ptr<IMChatController>& chat() const override;
  // Switches to the home tab and, 0.4 s later, has its page open the user's home.
  void showHome(int32_t userId) override;
  platform::ViewControllerPtr newPageController(const platform::String& url) const override;
  void deleteChatGroup(int32_t groupId) override;
  // The chat window's users buttons: the member list of a group, titled with its name, and
  // the occupants of a room (the administrator's screen for a room the user administers);
  // each pushed, then refreshed. Nothing for a group or room not listed.
  void showGroupUsers(int32_t groupId);
  void showChatRoomUsers(int32_t roomId);

 private:
  IMController& owner_;
};

}  // namespace ombrix
