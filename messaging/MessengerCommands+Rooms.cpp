// The messenger's chat-room commands: the room list and occupancy, a room's rule, the user's
// own entry, other users entering, leaving and talking, kicks, and a room closing.
#include "core/ArrayCategories.h"
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/foundation/RunLoop.h"
#include "uikit/OmbrixStyle.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// An occupant from a user record: the user id, name, session id and administrator flag sit
// at these places of a 25 record (after the action) and of a 27 record.
struct RoomUserPlaces {
  int32_t userId, name, sid, admin;
};
constexpr RoomUserPlaces kRoomEntryPlaces{1, 3, 4, 5};
constexpr RoomUserPlaces kRoomListPlaces{0, 2, 4, 5};

ChatRoomUserPtr roomUserFromRecord(const PacketReader& record, const RoomUserPlaces& places,
                                   const ContactBook& contacts) {
  auto user = std::make_shared<ChatRoomUser>();
  user->setUserId(record.checkedIntAt(places.userId, kNSNotFound));
  user->setSid(record.checkedIntAt(places.sid, kNSNotFound));
  user->setName(record.requiredString(places.name));
  user->setAdmin(record.checkedIntAt(places.admin, kNSNotFound) > 0);
  user->setMyfriend(contacts.getuserid(user->userId()) != nullptr);
  return user;
}

}  // namespace

// [90, room records]: appended as they come (the list empties when the connection goes).
void MessengerCommands::chatRoomList(const PacketReader& packet) {
  const PacketReader list = packet.requiredRecord(1);
  for (int32_t i = 0; i < list.count(); ++i) {
    const PacketReader record = list.requiredRecord(i);
    auto room = std::make_shared<ChatRoomCard>();
    room->setRoomId(record.checkedIntAt(0, kNSNotFound));
    room->setName(record.requiredString(1));
    room->setCurrent(record.checkedIntAt(2, kNSNotFound));
    room->setCapacity(record.checkedIntAt(3, kNSNotFound));
    room->setAttribute(record.checkedIntAt(4, kNSNotFound));
    room->setAdmin(record.checkedIntAt(5, kNSNotFound) > 0);
    rooms_.addChatRoom(room);
  }
  lastChatRoomAnswer_ = platform::RunLoop::main().clock().monotonic();
}

// [91, room id, users inside, ...]. Only complete pairs are read: an odd packet's last room
// id has no count, and reading one would give the room 2147483647 occupants.
void MessengerCommands::chatRoomOccupancy(const PacketReader& packet) {
  const int32_t count = packet.count();
  for (int32_t i = 1; i + 1 < count; i += 2) {
    ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(i, kNSNotFound));
    if (!room) continue;
    room->setCurrent(packet.checkedIntAt(i + 1, kNSNotFound));
    if (room->chat()) chat_.updateChatWithCard(*room);
  }
  lastChatRoomAnswer_ = platform::RunLoop::main().clock().monotonic();
}

// [92, room id, rule, ...]: the rule the user accepts before entering.
void MessengerCommands::chatRoomRule(const PacketReader& packet) {
  const int32_t count = packet.count();
  for (int32_t i = 1; i < count; i += 2) {
    ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(i, kNSNotFound));
    if (!room) continue;
    room->setRule(packet.requiredString(i + 1));
    chat_.displayRuleOfChatRoom(room);
    chat_.updateChatWithCard(*room);
  }
}

// [27, room id, user records]: the user's own entry was accepted.
bool MessengerCommands::chatRoomJoined(const PacketReader& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(1, kNSNotFound));
  if (!room || !room->chat()) return false;
  const PacketReader records = packet.requiredRecord(2);
  room->clearUsers();
  room->setState(kPresenceOnline);
  for (int32_t i = 0; i < records.count(); ++i)
    room->userLogin(roomUserFromRecord(records.requiredRecord(i), kRoomListPlaces, contacts_));
  room->chat()->addSystemMessage(platform::format(PLS(u"chatroom.joinsucc%@"), room->name()),
                                 OmbrixStyle::sharedInstance().systemHighlightMessageColor());
  chat_.updateChatWithCard(*room);
  return true;
}

// [25, room id, [action, user id, -, name, session id, administrator]].
bool MessengerCommands::chatRoomUserInOut(const PacketReader& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(1, kNSNotFound));
  if (!room) return false;
  const PacketReader record = packet.requiredRecord(2);
  const Value& action = record.required(0);
  IMChat* chat = room->chat();
  if (action == Value(u"login")) {
    ChatRoomUserPtr user = roomUserFromRecord(record, kRoomEntryPlaces, contacts_);
    room->userLogin(user);
    if (room->allowPrivateChat()) rooms_.allowPrivateChat(user->userId());
    if (chat)
      chat->addSystemMessage(platform::format(PLS(u"chatroom.login%@"), user->name()),
                             OmbrixStyle::sharedInstance().systemHighlightMessageColor());
  } else if (action == Value(u"logout")) {
    const String& name = record.requiredString(kRoomEntryPlaces.name);
    room->userLogout(record.checkedIntAt(kRoomEntryPlaces.userId, kNSNotFound));
    if (chat) chat->addSystemMessage(platform::format(PLS(u"chatroom.logout%@"), name));
  }
  chat_.updateChatWithCard(*room);
  return true;
}

// [26, room id, user id, name, text]; a user id below 0 is the server's notice.
bool MessengerCommands::chatRoomMessageIn(const PacketReader& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(1, kNSNotFound));
  if (!room || !room->chat()) return false;
  IMChat* chat = room->chat();
  const int32_t userId = packet.checkedIntAt(2, kNSNotFound);
  if (userId < 0) {
    chat->addSystemMessage(packet.requiredString(3));
    return true;
  }
  CardPtr sender = room->findUser(userId);
  if (!sender) {
    auto stranger = std::make_shared<BasicCard>();
    stranger->setUserId(userId);
    stranger->setName(packet.requiredString(3));
    sender = stranger;
  }
  chat->addChatMessage(packet.requiredString(4), sender);
  return true;
}

// [56, [room id, name, result, user id]]: the answer to the administrator's kick.
void MessengerCommands::chatRoomKickResult(const PacketReader& packet) {
  const PacketReader record = packet.requiredRecord(1);
  ChatRoomCardPtr room = rooms_.findChatRoom(record.checkedIntAt(0, kNSNotFound));
  if (!room) return;
  const String& name = record.requiredString(1);
  IMChat* chat = room->chat();
  if (record.checkedIntAt(2, kNSNotFound) > 0) {
    room->userLogout(record.checkedIntAt(3, kNSNotFound));
    if (chat) chat->addSystemMessage(platform::format(PLS(u"chatroom.kicksucc%@"), name));
    chat_.updateChatWithCard(*room);
  } else if (chat) {
    chat->addSystemMessage(platform::format(PLS(u"chatroom.kickfail%@"), name));
  }
}

// [59, room id]: the user was kicked out.
void MessengerCommands::chatRoomKickedOut(const PacketReader& packet) {
  ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(1, kNSNotFound));
  if (!room) return;
  chat_.removeChatWithCard(*room);
  room->logout();
  clientNotices().showAlert(String(), platform::format(PLS(u"chatroom.kickedout%@"), room->name()));
}

// [34, room id, -, message]: the room closed, or the entry was refused.
void MessengerCommands::chatRoomClosed(const PacketReader& packet) {
  if (ChatRoomCardPtr room = rooms_.findChatRoom(packet.checkedIntAt(1, kNSNotFound))) {
    chat_.removeChatWithCard(*room);
    room->logout();
    room->setState(kPresenceOffline);
  }
  const String& message = packet.requiredString(3);
  if (!message.empty()) clientNotices().showAlert(String(), message);
}

}  // namespace ombrix
