// The messenger's chat-group commands: the group list, groups added, changed, disbanded and
// lost, a failed leave, group messages and group notices.
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMPacketReading.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"

namespace ombrix {

using impacket::arrayAt;
using impacket::intAt;
using impacket::stringAt;
using platform::String;
using platform::Value;

namespace {

// A group record: id, administrator (exactly 1), attribute, name, members online, all
// members, description, membership bits.
void groupsFillFromRecord(ChatGroupCard& group, const Value& record) {
  group.setGroupId(intAt(record, 0));
  group.setIsAdmin(intAt(record, 1) == 1);
  group.setAttribute(intAt(record, 2));
  group.setName(stringAt(record, 3));
  group.setOnlineCount(intAt(record, 4));
  group.setAllCount(intAt(record, 5));
  group.setGroupDescription(stringAt(record, 6));
  group.setMembershipAttribute(intAt(record, 7));
}

}  // namespace

// [300 or 313, group records]: appended as they come (the list empties when the connection
// goes).
void MessengerCommands::chatGroupsAdded(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    auto group = std::make_shared<ChatGroupCard>();
    groupsFillFromRecord(*group, arrayAt(packet, i));
    rooms_.addChatGroup(group);
  }
}

// [312, group records]: known groups take the new values.
void MessengerCommands::chatGroupUpdated(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    const Value& record = arrayAt(packet, i);
    ChatGroupCardPtr group = rooms_.findChatGroup(intAt(record, 0));
    if (!group) continue;
    groupsFillFromRecord(*group, record);
    chat_.updateChatWithCard(*group);
  }
}

// [309, group id, [user id, name, text], ...].
void MessengerCommands::chatGroupMessageIn(const Value& packet) {
  ChatGroupCardPtr group = rooms_.findChatGroup(intAt(packet, 1));
  if (!group) return;
  for (size_t i = 2; i < packet.count(); ++i) {
    const Value& record = arrayAt(packet, i);
    auto sender = std::make_shared<BasicCard>();
    sender->setState(kPresenceOnline);
    sender->setUserId(intAt(record, 0));
    sender->setName(stringAt(record, 1));
    chat_.findChatWithCard(group)->addChatMessage(stringAt(record, 2), sender);
  }
}

// [317, group id, text].
void MessengerCommands::chatGroupNotice(const Value& packet) {
  ChatGroupCardPtr group = rooms_.findChatGroup(intAt(packet, 1));
  if (group) chat_.findChatWithCard(group)->addSystemMessage(stringAt(packet, 2));
}

// [307 or 314, group id, message (optional)]: the group is gone for the user.
bool MessengerCommands::chatGroupDisbanded(const Value& packet) {
  return chatGroupGone(packet, u"groupManageDisbandSuccess");
}

bool MessengerCommands::chatGroupRemovedFrom(const Value& packet) {
  return chatGroupGone(packet, u"groupManageRemovedTip");
}

bool MessengerCommands::chatGroupGone(const Value& packet, const char16_t* fallbackKey) {
  const ChatGroupCardPtr group = rooms_.findChatGroup(intAt(packet, 1));
  if (!group) return false;
  const String message =
      packet.count() > 2 ? stringAt(packet, 2) : platform::format(PLS(fallbackKey), group->name());
  chat_.removeChatWithCard(*group);
  rooms_.removeChatGroup(group);
  clientNotices().showAlert(String(), message);
  return true;
}

// [303, group id, status, message (optional)]: status 0 is no failure.
void MessengerCommands::chatGroupLeaveFailed(const Value& packet) {
  if (intAt(packet, 2) == 0) return;
  host_.showWarning(packet.count() > 3 ? stringAt(packet, 3) : PLS(u"groupManageLeaveFailed"));
}

}  // namespace ombrix
