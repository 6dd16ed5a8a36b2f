/*
 * Keeps a room's occupants and a separate occupancy number, and answers what the list and the chat
 * window ask of a card. The number can be set on its own, but each login, and each logout that
 * finds its user, sets it back to the size of the list.
 */
#include "messaging/ChatRoomCard.h"

#include <algorithm>

#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"
#include "platform/foundation/Format.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

ChatRoomUserPtr ChatRoomCard::findUser(int32_t userId) const {
  for (const ChatRoomUserPtr& user : users_)
    if (user->userId() == userId) return user;
  return nullptr;
}

// A null user changes nothing. For a user id already present the old entry stays and the new
// object is dropped, so later changes to the new one do not show here.
void ChatRoomCard::userLogin(ChatRoomUserPtr user) {
  if (!user) return;
  if (!findUser(user->userId())) users_.push_back(std::move(user));
  current_ = static_cast<int32_t>(users_.size());
}

bool ChatRoomCard::userLogout(int32_t userId) {
  auto it = std::find_if(users_.begin(), users_.end(),
                         [&](const ChatRoomUserPtr& u) { return u->userId() == userId; });
  if (it == users_.end()) return false;
  users_.erase(it);
  current_ = static_cast<int32_t>(users_.size());
  return true;
}

// Unlike logout(), this resets the shown number too: with 3 of 20 present, getname() ends in
// (0/20) after this and still in (3/20) after logout().
void ChatRoomCard::clearUsers() {
  users_.clear();
  current_ = 0;
}

void ChatRoomCard::logout() {
  setState(kPresenceOffline);
  users_.clear();
}

std::vector<int32_t> ChatRoomCard::occupantIds() const {
  std::vector<int32_t> ids;
  ids.reserve(users_.size());
  for (const ChatRoomUserPtr& user : users_) ids.push_back(user->userId());
  return ids;
}

platform::String ChatRoomCard::getname() const {
  return platform::format(u"%@(%d/%d)", name_, current_, capacity_);
}

std::optional<WidgetCardPicture> ChatRoomCard::widgetPicture() const {
  return WidgetCardPicture{WidgetCardPicture::IMIcon{kIMIconChatRoom}, true};
}

std::optional<ChatTarget> ChatRoomCard::chatTarget() const {
  return ChatTarget{
      ClientCmd::kCmdRoomText, {platform::Value(roomId_)}, false, std::nullopt, false};
}

std::optional<CardRow> ChatRoomCard::listRow(bool) const {
  CardRow row;
  row.name = getname();
  row.status = description_;
  return row;
}

std::optional<std::vector<ChatButton>> ChatRoomCard::chatButtons() const {
  // The second button offers the opposite of the current setting: while private chat is allowed it
  // is the one that turns it off.
  return std::vector<ChatButton>{
      {kChatButtonRoomUsers, state() == kPresenceOnline},
      {allowPrivateChat_ ? kChatButtonPrivateChatOff : kChatButtonPrivateChatOn}};
}

std::optional<platform::String> ChatRoomCard::sendRefusal() const {
  // An empty result means sending is allowed. Only the offline state refuses, while the users
  // button above needs the online state.
  if (state() != kPresenceOffline) return std::nullopt;
  return PLS(u"chatroom.offlinealert");
}

}  // namespace ombrix
