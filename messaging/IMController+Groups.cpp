// The messenger's chat-group commands: the group list, groups added, changed, disbanded and
// lost, a failed leave, group messages and group notices.
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "messaging/IMPacketReading.h"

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
void IMController::chatGroupsAdded(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    auto group = std::make_shared<ChatGroupCard>();
    groupsFillFromRecord(*group, arrayAt(packet, i));
    rooms_.addChatGroup(group);
  }
}

// [312, group records]: known groups take the new values.
void IMController::chatGroupUpdated(const Value& packet) {
  for (size_t i = 1; i < packet.count(); ++i) {
    const Value& record = arrayAt(packet, i);
    ChatGroupCardPtr group = findChatGroup(intAt(record, 0));
    if (!group) continue;
    groupsFillFromRecord(*group, record);
    chatController_->updateChatWithCard(*group);
  }
}

// [309, group id, [user id, name, text], ...].
void IMController::chatGroupMessageIn(const Value& packet) {
  ChatGroupCardPtr group = findChatGroup(intAt(packet, 1));
  if (!group) return;
  for (size_t i = 2; i < packet.count(); ++i) {
    const Value& record = arrayAt(packet, i);
    auto sender = std::make_shared<BasicCard>();
    sender->setState(kPresenceOnline);
    sender->setUserId(intAt(record, 0));
    sender->setName(stringAt(record, 1));
    chatController_->findChatWithCard(group)->addChatMessage(stringAt(record, 2), sender);
  }
}

// [317, group id, text].
void IMController::chatGroupNotice(const Value& packet) {
  ChatGroupCardPtr group = findChatGroup(intAt(packet, 1));
  if (group) chatController_->findChatWithCard(group)->addSystemMessage(stringAt(packet, 2));
}

// [307 or 314, group id, message (optional)]: the group is gone for the user.
bool IMController::chatGroupDisbanded(const Value& packet) {
  return chatGroupGone(packet, u"groupManageDisbandSuccess");
}

bool IMController::chatGroupRemovedFrom(const Value& packet) {
  return chatGroupGone(packet, u"groupManageRemovedTip");
}

bool IMController::chatGroupGone(const Value& packet, const char16_t* fallbackKey) {
  const ChatGroupCardPtr group = findChatGroup(intAt(packet, 1));
  if (!group) return false;
  const String message =
      packet.count() > 2 ? stringAt(packet, 2) : platform::format(PLS(fallbackKey), group->name());
  chatController_->removeChatWithCard(*group);
  rooms_.removeChatGroup(group);
  clientNotices().showAlert(String(), message);
  return true;
}

// [303, group id, status, message (optional)]: status 0 is no failure.
void IMController::chatGroupLeaveFailed(const Value& packet) {
  if (intAt(packet, 2) == 0) return;
  showWarning(packet.count() > 3 ? stringAt(packet, 3) : PLS(u"groupManageLeaveFailed"));
}

}  // namespace ombrix
