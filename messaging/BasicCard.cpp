/*
 * Describes a private-chat partner to the list and the chat window, with the session id as address
 * and the user's name as text.
 */
#include "messaging/BasicCard.h"

#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"
#include "platform/foundation/Format.h"

namespace ombrix {

// sid_ starts at 0, so setSid must come first or messages are addressed to session 0.
std::optional<ChatTarget> PrivateChatCard::chatTarget() const {
  // Addressed by the session; the texts wait for sign-in.
  return ChatTarget{ClientCmd::kCmdPrivateText, {platform::Value(sid_)}, true, std::nullopt, false};
}

std::optional<CardRow> PrivateChatCard::listRow(bool) const {
  CardRow row;
  row.name = name();
  return row;
}

std::optional<std::vector<ChatButton>> PrivateChatCard::chatButtons() const {
  return std::vector<ChatButton>{{kChatButtonHome}, {kChatButtonDisallowPrivateChat}};
}

std::optional<platform::String> PrivateChatCard::chatOpeningTip() const {
  return platform::format(PLS(u"privateChatTip"), getname());
}

}  // namespace ombrix
