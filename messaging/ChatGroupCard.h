/*
 * Holds the data of a chat group and of the people shown in its screens. ChatGroupCard answers the
 * questions baseCard puts to any card, many of them from its id and membership bits, while
 * ChatGroupUser is a plain record with no card behaviour. Both keep their yes/no marks as bits of
 * one integer, read with a check method and changed one mask at a time.
 */
#pragma once
// A standing chat group of network users (always shown online), and a member or candidate
// in the group screens.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "messaging/baseCard.h"

namespace ombrix {

// ChatGroupMembershipBits.
inline constexpr int32_t kChatGroupBlocked = 1;

class ChatGroupCard : public baseCard {
 public:
  ChatGroupCard() { setState(kPresenceOnline); }

  platform::String getname() const override { return name_; }
  // True when at least one of the given bits is set, not only when all of them are.
  bool checkMembershipAttr(int32_t bits) const { return (membershipAttribute_ & bits) != 0; }
  void setMembershipAttr(int32_t bits, bool value) {
    // Leaves the other bits as they are: with bits 1, a value of 6 becomes 7 when set, and 7
    // becomes 6 when cleared.
    membershipAttribute_ = value ? membershipAttribute_ | bits : membershipAttribute_ & ~bits;
  }

  int32_t groupId() const { return groupId_; }
  void setGroupId(int32_t id) { groupId_ = id; }
  int32_t attribute() const { return attribute_; }
  void setAttribute(int32_t attribute) { attribute_ = attribute; }
  int32_t onlineCount() const { return onlineCount_; }
  void setOnlineCount(int32_t count) { onlineCount_ = count; }
  int32_t allCount() const { return allCount_; }
  void setAllCount(int32_t count) { allCount_ = count; }
  bool isAdmin() const { return isAdmin_; }
  void setIsAdmin(bool admin) { isAdmin_ = admin; }
  int32_t membershipAttribute() const { return membershipAttribute_; }
  // Replaces the whole set of bits, the blocked one included; setMembershipAttr changes only the
  // bits it is given.
  void setMembershipAttribute(int32_t bits) { membershipAttribute_ = bits; }
  const platform::String& name() const { return name_; }
  void setName(platform::String name) { name_ = std::move(name); }
  const platform::String& adminName() const { return adminName_; }
  void setAdminName(platform::String name) { adminName_ = std::move(name); }
  const platform::String& groupDescription() const { return description_; }
  void setGroupDescription(platform::String text) { description_ = std::move(text); }

  // While the list's leave mode runs, the status says whether the user administers it.
  std::optional<CardRow> listRow(bool leavingGroups) const override;
  std::optional<ChatTarget> chatTarget() const override;
  std::optional<std::vector<ChatButton>> chatButtons() const override;
  std::optional<platform::String> sendRefusal() const override;
  bool chatIsShared() const override { return true; }
  std::optional<int32_t> chatGroupId() const override { return groupId_; }
  bool messagesBlocked() const override { return checkMembershipAttr(kChatGroupBlocked); }
  void setMessagesBlocked(bool blocked) override { setMembershipAttr(kChatGroupBlocked, blocked); }

  std::optional<WidgetCardPicture> widgetPicture() const override {
    // Needs only the group id, so a temporary card with nothing but its id set is enough to get a
    // picture.
    return WidgetCardPicture{WidgetCardPicture::ChatGroup{groupId_}, false};
  }

 private:
  int32_t groupId_ = 0, attribute_ = 0, onlineCount_ = 0, allCount_ = 0;
  bool isAdmin_ = false;
  int32_t membershipAttribute_ = 0;
  platform::String name_, adminName_, description_;
};

using ChatGroupCardPtr = std::shared_ptr<ChatGroupCard>;

// ChatGroupUserAttributeBits.
enum ChatGroupUserAttributeBits : int32_t {
  // The values are separate bits and combine: 3 is a checked member. A new mark needs an unused
  // power of two.
  kChatGroupUserChecked = 1,
  kChatGroupUserMember = 2,
  kChatGroupUserInvited = 4,
};

// Not a card: one row of the group screens.
class ChatGroupUser {
 public:
  // Any one bit suffices: with the mask Member | Invited (6), an attribute of 4 gives true.
  bool checkAttr(int32_t bits) const { return (attribute_ & bits) != 0; }
  void setAttr(int32_t bits, bool value) {
    attribute_ = value ? attribute_ | bits : attribute_ & ~bits;
  }

  int32_t userId() const { return userId_; }
  void setUserId(int32_t id) { userId_ = id; }
  const platform::String& name() const { return name_; }
  void setName(platform::String name) { name_ = std::move(name); }
  const platform::String& phone() const { return phone_; }
  void setPhone(platform::String phone) { phone_ = std::move(phone); }
  bool online() const { return online_; }
  void setOnline(bool online) { online_ = online; }
  bool admin() const { return admin_; }
  void setAdmin(bool admin) { admin_ = admin; }
  int32_t attribute() const { return attribute_; }

 private:
  // Holds a contact id instead of a user id for the address-book candidates of the member editor.
  int32_t userId_ = 0;
  platform::String name_, phone_;
  bool online_ = false, admin_ = false;
  int32_t attribute_ = 0;
};

}  // namespace ombrix
