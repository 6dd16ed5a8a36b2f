#pragma once
// A network user known by id: chat-room occupants and private-chat partners.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/baseCard.h"

namespace ombrix {

class BasicCard : public baseCard {
 public:
  int32_t userId() const { return userId_; }
  void setUserId(int32_t id) { userId_ = id; }
  const platform::String& name() const { return name_; }
  void setName(platform::String name) { name_ = std::move(name); }
  bool admin() const { return admin_; }
  void setAdmin(bool admin) { admin_ = admin; }
  platform::String getname() const override { return name_; }

  // A user by id alone is no one the list shows or the chat window knows.
  std::optional<CardRow> listRow(bool) const override { return std::nullopt; }
  std::optional<ChatTarget> chatTarget() const override { return std::nullopt; }
  std::optional<std::vector<ChatButton>> chatButtons() const override { return std::nullopt; }
  // Messages from a user by id (a room's occupant, a group's member, a partner) name the
  // sender.
  std::optional<MessageSender> messageSender() const override {
    return MessageSender{userId_, name_, admin_};
  }

  // The user's head, in colour whatever the presence.
  std::optional<WidgetCardPicture> widgetPicture() const override {
    return WidgetCardPicture{WidgetCardPicture::Head{userId_}, false};
  }

 private:
  int32_t userId_ = 0;
  platform::String name_;
  bool admin_ = false;
};

// A private-chat partner; outgoing private-chat packets carry its session id.
class PrivateChatCard : public BasicCard {
 public:
  PrivateChatCard() { setState(kPresenceOnline); }
  int32_t sid() const { return sid_; }
  void setSid(int32_t sid) { sid_ = sid; }

  std::optional<CardRow> listRow(bool leavingGroups) const override;
  std::optional<ChatTarget> chatTarget() const override;
  std::optional<std::vector<ChatButton>> chatButtons() const override;
  std::optional<platform::String> chatOpeningTip() const override;
  std::optional<int32_t> homeUserId() const override { return userId(); }
  std::optional<int32_t> privateChatUserId() const override { return userId(); }

 private:
  int32_t sid_ = 0;
};

// ChatRoomUserAttributeBits.
inline constexpr int32_t kChatRoomUserChecked = 1;

// One occupant of a chat room.
class ChatRoomUser : public BasicCard {
 public:
  int32_t sid() const { return sid_; }
  void setSid(int32_t sid) { sid_ = sid; }
  int32_t attribute() const { return attribute_; }
  bool checkAttr(int32_t bits) const { return (attribute_ & bits) != 0; }
  void setAttr(int32_t bits, bool value) {
    attribute_ = value ? attribute_ | bits : attribute_ & ~bits;
  }
  bool myfriend() const { return myfriend_; }
  void setMyfriend(bool myfriend) { myfriend_ = myfriend; }

 private:
  int32_t sid_ = 0;
  int32_t attribute_ = 0;
  bool myfriend_ = false;
};

using BasicCardPtr = std::shared_ptr<BasicCard>;
using PrivateChatCardPtr = std::shared_ptr<PrivateChatCard>;
using ChatRoomUserPtr = std::shared_ptr<ChatRoomUser>;

}  // namespace ombrix
