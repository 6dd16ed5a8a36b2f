// The messenger's chat-room commands: the room list and occupancy, a room's rule, the user's
// own entry, other users entering, leaving and talking, kicks, and a room closing.
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMPacketReading.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/foundation/RunLoop.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

using impacket::arrayAt;
using impacket::intAt;
using impacket::objectAt;
using impacket::stringAt;
using platform::String;
using platform::Value;

namespace {

// An occupant from a user record: the user id, name, session id and administrator flag sit
// at these places of a 25 record (after the action) and of a 27 record.
struct RoomUserPlaces {
  size_t userId, name, sid, admin;
};
constexpr RoomUserPlaces kRoomEntryPlaces{1, 3, 4, 5};
constexpr RoomUserPlaces kRoomListPlaces{0, 2, 4, 5};

ChatRoomUserPtr roomUserFromRecord(const Value& record, const RoomUserPlaces& places,
                                   const ContactBook& contacts) {
  auto user = std::make_shared<ChatRoomUser>();
  user->setUserId(intAt(record, places.userId));
  user->setSid(intAt(record, places.sid));
  user->setName(stringAt(record, places.name));
  user->setAdmin(intAt(record, places.admin) > 0);
  user->setMyfriend(contacts.getuserid(user->userId()) != nullptr);
  return user;
}

}  // namespace

// [90, room records]: appended as they come (the list empties when the connection goes).
void MessengerCommands::chatRoomList(const Value& packet) {
  const Value& list = arrayAt(packet, 1);
  for (size_t i = 0; i < list.count(); ++i) {
    const Value& record = arrayAt(list, i);
    auto room = std::make_shared<ChatRoomCard>();
    room->setRoomId(intAt(record, 0));
    room->setName(stringAt(record, 1));
    room->setCurrent(intAt(record, 2));
    room->setCapacity(intAt(record, 3));
    room->setAttribute(intAt(record, 4));
    room->setAdmin(intAt(record, 5) > 0);
    rooms_.addChatRoom(room);
  }
  lastChatRoomAnswer_ = platform::RunLoop::main().clock().monotonic();
}

// [91, room id, users inside, ...]. Only complete pairs are read: an odd packet's last room
// id has no count, and reading one would give the room 2147483647 occupants.
void MessengerCommands::chatRoomOccupancy(const Value& packet) {
  const size_t count = packet.count();
  for (size_t i = 1; i + 1 < count; i += 2) {
    ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, i));
    if (!room) continue;
    room->setCurrent(intAt(packet, i + 1));
    if (room->chat()) chat_.updateChatWithCard(*room);
  }
  lastChatRoomAnswer_ = platform::RunLoop::main().clock().monotonic();
}

// [92, room id, rule, ...]: the rule the user accepts before entering.
void MessengerCommands::chatRoomRule(const Value& packet) {
  const size_t count = packet.count();
  for (size_t i = 1; i < count; i += 2) {
    ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, i));
    if (!room) continue;
    room->setRule(stringAt(packet, i + 1));
    chat_.displayRuleOfChatRoom(room);
    chat_.updateChatWithCard(*room);
  }
}

// [27, room id, user records]: the user's own entry was accepted.
bool MessengerCommands::chatRoomJoined(const Value& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, 1));
  if (!room || !room->chat()) return false;
  const Value& records = arrayAt(packet, 2);
  room->clearUsers();
  room->setState(kPresenceOnline);
  for (size_t i = 0; i < records.count(); ++i)
    room->userLogin(roomUserFromRecord(arrayAt(records, i), kRoomListPlaces, contacts_));
  room->chat()->addSystemMessage(platform::format(PLS(u"chatroom.joinsucc%@"), room->name()),
                                 OmbrixStyle::sharedInstance().systemHighlightMessageColor());
  chat_.updateChatWithCard(*room);
  return true;
}

// [25, room id, [action, user id, -, name, session id, administrator]].
bool MessengerCommands::chatRoomUserInOut(const Value& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, 1));
  if (!room) return false;
  const Value& record = arrayAt(packet, 2);
  const Value& action = objectAt(record, 0);
  IMChat* chat = room->chat();
  if (action == Value(u"login")) {
    ChatRoomUserPtr user = roomUserFromRecord(record, kRoomEntryPlaces, contacts_);
    room->userLogin(user);
    if (room->allowPrivateChat()) rooms_.allowPrivateChat(user->userId());
    if (chat)
      chat->addSystemMessage(platform::format(PLS(u"chatroom.login%@"), user->name()),
                             OmbrixStyle::sharedInstance().systemHighlightMessageColor());
  } else if (action == Value(u"logout")) {
    const String& name = stringAt(record, kRoomEntryPlaces.name);
    room->userLogout(intAt(record, kRoomEntryPlaces.userId));
    if (chat) chat->addSystemMessage(platform::format(PLS(u"chatroom.logout%@"), name));
  }
  chat_.updateChatWithCard(*room);
  return true;
}

// [26, room id, user id, name, text]; a user id below 0 is the server's notice.
bool MessengerCommands::chatRoomMessageIn(const Value& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, 1));
  if (!room || !room->chat()) return false;
  IMChat* chat = room->chat();
  const int32_t userId = intAt(packet, 2);
  if (userId < 0) {
    chat->addSystemMessage(stringAt(packet, 3));
    return true;
  }
  CardPtr sender = room->findUser(userId);
  if (!sender) {
    auto stranger = std::make_shared<BasicCard>();
    stranger->setUserId(userId);
    stranger->setName(stringAt(packet, 3));
    sender = stranger;
  }
  chat->addChatMessage(stringAt(packet, 4), sender);
  return true;
}

// [56, [room id, name, result, user id]]: the answer to the administrator's kick.
void MessengerCommands::chatRoomKickResult(const Value& packet) {
  const Value& record = arrayAt(packet, 1);
  ChatRoomCardPtr room = rooms_.findChatRoom(intAt(record, 0));
  if (!room) return;
  const String& name = stringAt(record, 1);
  IMChat* chat = room->chat();
  if (intAt(record, 2) > 0) {
    room->userLogout(intAt(record, 3));
    if (chat) chat->addSystemMessage(platform::format(PLS(u"chatroom.kicksucc%@"), name));
    chat_.updateChatWithCard(*room);
  } else if (chat) {
    chat->addSystemMessage(platform::format(PLS(u"chatroom.kickfail%@"), name));
  }
}

// [59, room id]: the user was kicked out.
void MessengerCommands::chatRoomKickedOut(const Value& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, 1));
  if (!room) return;
  chat_.removeChatWithCard(*room);
  room->logout();
  clientNotices().showAlert(String(), platform::format(PLS(u"chatroom.kickedout%@"), room->name()));
}

// [34, room id, -, message]: the room closed, or the entry was refused.
void MessengerCommands::chatRoomClosed(const Value& packet) {
  if (ChatRoomCardPtr room = rooms_.findChatRoom(intAt(packet, 1))) {
    chat_.removeChatWithCard(*room);
    room->logout();
    room->setState(kPresenceOffline);
  }
  const String& message = stringAt(packet, 3);
  if (!message.empty()) clientNotices().showAlert(String(), message);
}

}  // namespace ombrix
