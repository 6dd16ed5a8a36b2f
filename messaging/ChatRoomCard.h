#pragma once
// A public chat room on the server, with its occupants.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/BasicCard.h"

namespace ombrix {

class ChatRoomCard : public baseCard {
 public:
  // The first occupant with that user id, or null.
  ChatRoomUserPtr findUser(int32_t userId) const;
  // Appends the occupant unless one with its user id is present; current = occupants.
  void userLogin(ChatRoomUserPtr user);
  // Removes that occupant when present (current = occupants) and answers true.
  bool userLogout(int32_t userId);
  void clearUsers();
  // Offline and no occupants; `current` stays (the list keeps showing the occupancy).
  void logout();

  // "name(current/capacity)".
  platform::String getname() const override;

  int32_t roomId() const { return roomId_; }
  void setRoomId(int32_t id) { roomId_ = id; }
  const platform::String& name() const { return name_; }
  void setName(platform::String name) { name_ = std::move(name); }
  const platform::String& roomDescription() const { return description_; }
  void setRoomDescription(platform::String text) { description_ = std::move(text); }
  const platform::String& rule() const { return rule_; }
  void setRule(platform::String rule) { rule_ = std::move(rule); }
  int32_t current() const { return current_; }
  void setCurrent(int32_t current) { current_ = current; }
  int32_t capacity() const { return capacity_; }
  void setCapacity(int32_t capacity) { capacity_ = capacity; }
  int32_t attribute() const { return attribute_; }
  void setAttribute(int32_t attribute) { attribute_ = attribute; }
  bool admin() const { return admin_; }
  void setAdmin(bool admin) { admin_ = admin; }
  bool allowPrivateChat() const { return allowPrivateChat_; }
  void setAllowPrivateChat(bool allow) override { allowPrivateChat_ = allow; }
  const std::vector<ChatRoomUserPtr>& users() const { return users_; }

  std::optional<CardRow> listRow(bool leavingGroups) const override;
  std::optional<ChatTarget> chatTarget() const override;
  // The users button works while the room is entered.
  std::optional<std::vector<ChatButton>> chatButtons() const override;
  std::optional<platform::String> sendRefusal() const override;
  bool chatIsShared() const override { return true; }
  std::optional<RoomEntry> roomEntry() const override { return RoomEntry{roomId_, rule_}; }
  void leaveRoom() override { logout(); }
  std::vector<int32_t> occupantIds() const override;

  // The rooms' icon, grey while the room is not entered.
  std::optional<WidgetCardPicture> widgetPicture() const override;

 private:
  int32_t roomId_ = 0;
  platform::String name_, description_, rule_;
  int32_t current_ = 0, capacity_ = 0, attribute_ = 0;
  bool admin_ = false, allowPrivateChat_ = false;
  std::vector<ChatRoomUserPtr> users_;
};

using ChatRoomCardPtr = std::shared_ptr<ChatRoomCard>;

}  // namespace ombrix
