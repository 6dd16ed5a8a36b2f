#include "messaging/ChatGroupCard.h"

#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"

namespace ombrix {

namespace {
// The picture command's first address item for a group.
constexpr int32_t kPictureToGroup = -2;
}  // namespace

std::optional<ChatTarget> ChatGroupCard::chatTarget() const {
  platform::Array picture{platform::Value(kPictureToGroup), platform::Value(groupId_)};
  return ChatTarget{
      ClientCmd::kCmdGroupText, {platform::Value(groupId_)}, false, std::move(picture), false};
}

std::vector<ChatButton> ChatGroupCard::chatButtons() const {
  if (checkMembershipAttr(kChatGroupBlocked))
    return {{kChatButtonGroupUsers}, {kChatButtonUnblock}};
  return {{kChatButtonPhoto}, {kChatButtonGroupUsers}, {kChatButtonBlock}};
}

std::optional<platform::String> ChatGroupCard::sendRefusal() const {
  if (std::optional<platform::String> offline = baseCard::sendRefusal()) return offline;
  if (checkMembershipAttr(kChatGroupBlocked)) return PLS(u"groupSendMessageinUnblock");
  return std::nullopt;
}

}  // namespace ombrix
