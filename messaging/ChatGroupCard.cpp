/*
 * Describes a chat group to the list and the chat window. The blocked bit shapes the row's mark,
 * the buttons and the refusal to send.
 */
#include "messaging/ChatGroupCard.h"

#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"
#include "platform/foundation/Format.h"

namespace ombrix {

namespace {
// The picture command's first address item for a group.
constexpr int32_t kPictureToGroup = -2;
}  // namespace

std::optional<ChatTarget> ChatGroupCard::chatTarget() const {
  // Pictures need a marker before the id: for group 42 texts go to [42] and pictures to [-2, 42].
  platform::Array picture{platform::Value(kPictureToGroup), platform::Value(groupId_)};
  return ChatTarget{
      ClientCmd::kCmdGroupText, {platform::Value(groupId_)}, false, std::move(picture), false};
}

std::optional<CardRow> ChatGroupCard::listRow(bool leavingGroups) const {
  CardRow row;
  row.name = platform::format(u"%@", name_);
  // In leave mode the role replaces the description.
  row.status = leavingGroups ? PLS(isAdmin_ ? u"Administrator" : u"Member") : description_;
  if (checkMembershipAttr(kChatGroupBlocked)) row.mark = CardRow::Mark::Blocked;
  // Its administrator manages it from the row.
  if (isAdmin_) row.accessory = CardRow::Accessory::Manage;
  return row;
}

std::optional<std::vector<ChatButton>> ChatGroupCard::chatButtons() const {
  if (checkMembershipAttr(kChatGroupBlocked))
    return std::vector<ChatButton>{{kChatButtonGroupUsers}, {kChatButtonUnblock}};
  return std::vector<ChatButton>{{kChatButtonPhoto}, {kChatButtonGroupUsers}, {kChatButtonBlock}};
}

std::optional<platform::String> ChatGroupCard::sendRefusal() const {
  // The base card's refusal comes first, so it is the one given when the group is also blocked.
  if (std::optional<platform::String> offline = baseCard::sendRefusal()) return offline;
  if (checkMembershipAttr(kChatGroupBlocked)) return PLS(u"groupSendMessageinUnblock");
  return std::nullopt;
}

}  // namespace ombrix
