#pragma once
// The root of every contact card: whatever the user can chat with. Cards are model objects
// of the main thread, shared by the lists that hold them and by their conversation. What a
// conversation needs of its card's kind (where its messages go, the toolbar, the tips, the
// home) the card answers through the virtuals below; a cast remains only where an
// operation is about one kind (a room's rule, a group's block). No kind number is stored.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "uikit/WidgetCard.h"

namespace ombrix {

class IMChat;

// PresenceState.
enum PresenceState : int32_t {
  kPresenceOffline = 0,
  kPresenceOnline = 1,
  kPresenceIdle = 2,
  kPresenceBusy = 3
};

// The chat window's toolbar buttons.
enum IMChatButtonTag : int32_t {
  kChatButtonVoip = 1,
  kChatButtonEndVoip = 2,
  kChatButtonHome = 3,
  kChatButtonPhoto = 4,
  kChatButtonGroupUsers = 5,
  kChatButtonBlock = 6,
  kChatButtonUnblock = 7,
  kChatButtonRoomUsers = 8,
  kChatButtonPrivateChatOn = 9,
  kChatButtonPrivateChatOff = 10,
  kChatButtonDisallowPrivateChat = 11,
};

// One button a conversation's toolbar shows.
struct ChatButton {
  IMChatButtonTag tag;
  bool enabled = true;
};

// Where a conversation's messages, pictures and calls go.
struct ChatTarget {
  int32_t textCommand = 0;
  platform::Array address;       // after the text command, before the message
  bool textAfterSignIn = false;  // a private chat's texts wait for sign-in
  // After the picture command; none for a kind (or a state) that takes no pictures.
  std::optional<platform::Array> pictureAddress;
  bool calls = false;  // voice calls go to `address`
};

class baseCard : public WidgetCard {
 public:
  // The card's conversation, or null. Not owned: the conversation owns its card and clears
  // this link when it goes.
  IMChat* chat() const { return chat_; }
  void setChat(IMChat* chat) { chat_ = chat; }

  int32_t state() const override { return state_; }
  virtual void setState(int32_t state) { state_ = state; }

  // The display name; the base card's is the localized "None".
  virtual platform::String getname() const;

  // What a conversation with the card needs of its kind. The base card is no one to chat
  // with: no target, no buttons, no tip, no home.
  virtual std::optional<ChatTarget> chatTarget() const { return std::nullopt; }
  virtual std::vector<ChatButton> chatButtons() const { return {}; }
  // The notice a new conversation opens with.
  virtual std::optional<platform::String> chatOpeningTip() const { return std::nullopt; }
  // Why a text cannot be sent now, or nothing when it can; offline cards refuse.
  virtual std::optional<platform::String> sendRefusal() const;
  // Whose home the toolbar's home button opens.
  virtual std::optional<int32_t> homeUserId() const { return std::nullopt; }
  // Shared by many (rooms, groups): a conversation sounds for its first unread message only.
  virtual bool chatIsShared() const { return false; }

  WidgetCardKind widgetCardKind() const override { return WidgetCardKind::Other; }
  platform::String description() const override { return getname(); }

 private:
  IMChat* chat_ = nullptr;
  int32_t state_ = kPresenceOffline;
};

using CardPtr = std::shared_ptr<baseCard>;

}  // namespace ombrix
