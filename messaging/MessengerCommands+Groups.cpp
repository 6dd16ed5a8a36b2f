// The messenger's chat-group commands: the group list, groups added, changed, disbanded and
// lost, a failed leave, group messages and group notices.
#include "core/ArrayCategories.h"
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerCommands.h"
#include "messaging/RoomsAndGroups.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// A group record: id, administrator (exactly 1), attribute, name, members online, all
// members, description, membership bits.
void groupsFillFromRecord(ChatGroupCard& group, const PacketReader& record) {
  group.setGroupId(record.checkedIntAt(0, kNSNotFound));
  group.setIsAdmin(record.checkedIntAt(1, kNSNotFound) == 1);
  group.setAttribute(record.checkedIntAt(2, kNSNotFound));
  group.setName(record.requiredString(3));
  group.setOnlineCount(record.checkedIntAt(4, kNSNotFound));
  group.setAllCount(record.checkedIntAt(5, kNSNotFound));
  group.setGroupDescription(record.requiredString(6));
  group.setMembershipAttribute(record.checkedIntAt(7, kNSNotFound));
}

}  // namespace

// [300 or 313, group records]: appended as they come (the list empties when the connection
// goes).
void MessengerCommands::chatGroupsAdded(const PacketReader& packet) {
  for (int32_t i = 1; i < packet.count(); ++i) {
    auto group = std::make_shared<ChatGroupCard>();
    groupsFillFromRecord(*group, packet.requiredRecord(i));
    rooms_.addChatGroup(group);
  }
}

// [312, group records]: known groups take the new values.
void MessengerCommands::chatGroupUpdated(const PacketReader& packet) {
  for (int32_t i = 1; i < packet.count(); ++i) {
    const PacketReader record = packet.requiredRecord(i);
    ChatGroupCardPtr group = rooms_.findChatGroup(record.checkedIntAt(0, kNSNotFound));
    if (!group) continue;
    groupsFillFromRecord(*group, record);
    chat_.updateChatWithCard(*group);
  }
}

// [309, group id, [user id, name, text], ...].
void MessengerCommands::chatGroupMessageIn(const PacketReader& packet) {
  ChatGroupCardPtr group = rooms_.findChatGroup(packet.checkedIntAt(1, kNSNotFound));
  if (!group) return;
  for (int32_t i = 2; i < packet.count(); ++i) {
    const PacketReader record = packet.requiredRecord(i);
    auto sender = std::make_shared<BasicCard>();
    sender->setState(kPresenceOnline);
    sender->setUserId(record.checkedIntAt(0, kNSNotFound));
    sender->setName(record.requiredString(1));
    chat_.findChatWithCard(group)->addChatMessage(record.requiredString(2), sender);
  }
}

// [317, group id, text].
void MessengerCommands::chatGroupNotice(const PacketReader& packet) {
  ChatGroupCardPtr group = rooms_.findChatGroup(packet.checkedIntAt(1, kNSNotFound));
  if (group) chat_.findChatWithCard(group)->addSystemMessage(packet.requiredString(2));
}

// [307 or 314, group id, message (optional)]: the group is gone for the user.
bool MessengerCommands::chatGroupDisbanded(const PacketReader& packet) {
  return chatGroupGone(packet, u"groupManageDisbandSuccess");
}

bool MessengerCommands::chatGroupRemovedFrom(const PacketReader& packet) {
  return chatGroupGone(packet, u"groupManageRemovedTip");
}

bool MessengerCommands::chatGroupGone(const PacketReader& packet, const char16_t* fallbackKey) {
  const ChatGroupCardPtr group = rooms_.findChatGroup(packet.checkedIntAt(1, kNSNotFound));
  if (!group) return false;
  const String message = packet.count() > 2 ? packet.requiredString(2)
                                            : platform::format(PLS(fallbackKey), group->name());
  chat_.removeChatWithCard(*group);
  rooms_.removeChatGroup(group);
  clientNotices().showAlert(String(), message);
  return true;
}

// [303, group id, status, message (optional)]: status 0 is no failure.
void MessengerCommands::chatGroupLeaveFailed(const PacketReader& packet) {
  if (packet.checkedIntAt(2, kNSNotFound) == 0) return;
  host_.showWarning(packet.count() > 3 ? packet.requiredString(3) : PLS(u"groupManageLeaveFailed"));
}

}  // namespace ombrix
