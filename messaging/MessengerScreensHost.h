#pragma once
// What the room and group screens the messenger pushes ask of it: the avatar source, the
// contact list and the rooms and groups to read, the chat window to open a conversation in,
// and the operations their buttons start. The messenger implements it and outlives every
// screen it pushes. Main thread.
#include <cstdint>
#include <memory>

#include "messaging/BasicCard.h"
#include "messaging/vCard.h"
#include "platform/foundation/String.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class ContactBook;
class IMChatController;
class OmbrixAvatarManager;
class RoomsAndGroups;

class MessengerScreensHost {
 public:
  virtual ~MessengerScreensHost() = default;
  // None in some tests.
  virtual std::shared_ptr<OmbrixAvatarManager> avatars() const = 0;
  virtual const ContactBook& contacts() const = 0;
  virtual RoomsAndGroups& rooms() = 0;
  virtual const std::shared_ptr<IMChatController>& chat() const = 0;
  // A user's home page (on the home tab).
  virtual void showHome(int32_t userId) = 0;
  // A page screen that opens the address, or null.
  virtual platform::ViewControllerPtr newPageController(const platform::String& url) const = 0;
  // A group the user disbanded or left goes from the lists and the chat window.
  virtual void deleteChatGroup(int32_t groupId) = 0;
};

}  // namespace ombrix
