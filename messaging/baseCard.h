#pragma once
// The root of every contact card: whatever the user can chat with. Cards are model objects
// of the main thread, shared by the lists that hold them and by their conversation. What the
// list's row and a conversation need of the card's kind (what the row shows, where its
// messages go, the toolbar, the tips, the home) the card answers through the virtuals below;
// the ones every kind must answer are pure, so a new kind that forgets one does not compile.
// The same holds for what the chat window does with one kind (a room's entry and private
// chats, a group's members and block, a partner's white list, a friend's new head, a user
// sender's name): the card answers the question, and the kinds it does not concern answer
// none. Nothing casts a card to its kind, and no kind number is stored.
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

// What entering a room takes: the room's id and its rule, empty until the server sent it.
struct RoomEntry {
  int32_t roomId = 0;
  platform::String rule;
};

// A user's message in a conversation shared with others: the user whose colour the bubble
// takes, the name shown before the text and whether an administrator sent it.
struct MessageSender {
  int32_t userId = 0;
  platform::String name;
  bool admin = false;
};

// What a row of the messenger's list shows for a card.
struct CardRow {
  // The mark at the picture's lower right: the presence icon (idle or busy), the
  // offline-message mark (centred under the picture) or the blocked mark.
  enum class Mark { None, Presence, OfflineMessages, Blocked };
  // At the row's right: the disclosure indicator, nothing, or the group's manage button.
  enum class Accessory { Disclosure, None, Manage };
  platform::String name;
  platform::String status;
  // The status text's own height (an IM contact's); a height above the row's name line
  // makes the status label that tall.
  float statusHeight = 0;
  Mark mark = Mark::None;
  // Only a friend's row has a time: the time of its status line, when known.
  bool showsTime = false;
  std::optional<double> time;
  Accessory accessory = Accessory::Disclosure;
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

  // The list's row for the card; none for a kind the list does not show (the row is left
  // blank). `leavingGroups`: the list's leave mode runs (a group's row shows the user's role).
  virtual std::optional<CardRow> listRow(bool leavingGroups) const = 0;
  // What a conversation with the card needs of its kind. Where texts, pictures and calls go;
  // none for a kind that takes no messages.
  virtual std::optional<ChatTarget> chatTarget() const = 0;
  // The toolbar's buttons (possibly none); no toolbar at all for a kind the chat window does
  // not know (it says so in the log).
  virtual std::optional<std::vector<ChatButton>> chatButtons() const = 0;
  // The notice a new conversation opens with.
  virtual std::optional<platform::String> chatOpeningTip() const { return std::nullopt; }
  // Why a text cannot be sent now, or nothing when it can; offline cards refuse.
  virtual std::optional<platform::String> sendRefusal() const;
  // Whose home the toolbar's home button opens.
  virtual std::optional<int32_t> homeUserId() const { return std::nullopt; }
  // Shared by many (rooms, groups): a conversation sounds for its first unread message only.
  virtual bool chatIsShared() const { return false; }

  // The room a conversation with the card is in: entered on opening once its rule is agreed
  // to, left on closing, its occupants behind the users button. None: the card is no room.
  virtual std::optional<RoomEntry> roomEntry() const { return std::nullopt; }
  // Closing its conversation left the room: offline, no occupants.
  virtual void leaveRoom() {}
  // The user ids of the room's occupants (none outside a room).
  virtual std::vector<int32_t> occupantIds() const { return {}; }
  // Whether the room's occupants may open private chats with the user (rooms only; other
  // kinds keep nothing).
  virtual void setAllowPrivateChat(bool /*allow*/) {}
  // The chat group a conversation with the card is: its members behind the users button,
  // its messages blocked or not. None: the card is no group.
  virtual std::optional<int32_t> chatGroupId() const { return std::nullopt; }
  // Whether the user blocked the card's messages; only a group's can be (other kinds keep
  // nothing).
  virtual bool messagesBlocked() const { return false; }
  virtual void setMessagesBlocked(bool /*blocked*/) {}
  // The user of a private chat opened from a room, whose private chats the user can stop.
  virtual std::optional<int32_t> privateChatUserId() const { return std::nullopt; }
  // The friend the card is (its user id; 0 or less for an address-book contact), whose new
  // head the chat window and the title strip show.
  virtual std::optional<int32_t> friendUserId() const { return std::nullopt; }
  // The sender a message from the card names (a network user known by id).
  virtual std::optional<MessageSender> messageSender() const { return std::nullopt; }

  platform::String description() const override { return getname(); }

 private:
  IMChat* chat_ = nullptr;
  int32_t state_ = kPresenceOffline;
};

using CardPtr = std::shared_ptr<baseCard>;

}  // namespace ombrix
