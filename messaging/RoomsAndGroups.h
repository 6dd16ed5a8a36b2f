#pragma once
// What the messenger chats in besides the contact list: the chat groups, the chat rooms, the
// partners of private chats from rooms, the phone numbers that are nobody's contact, and the
// users a private chat is accepted from.
//
// Threads: main thread only (commands run there, and no job touches these lists); each
// access checks it.
#include <cstdint>
#include <vector>

#include "core/PIntSet.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/unknownCard.h"

namespace ombrix {

class RoomsAndGroups {
 public:
  const std::vector<ChatGroupCardPtr>& chatGroups() const;
  const std::vector<ChatRoomCardPtr>& chatRooms() const;
  const std::vector<PrivateChatCardPtr>& privateChatUsers() const;
  const std::vector<unknownCardPtr>& unknowns() const;
  const PIntSet& privateChatWhitelist() const;

  // Appended as the server sends them (a group or room sent twice is listed twice).
  void addChatGroup(const ChatGroupCardPtr& group);
  void addChatRoom(const ChatRoomCardPtr& room);
  // A private chat's partner, listed once it is talked to.
  void addPrivatePartner(const PrivateChatCardPtr& partner);
  // Takes the card out of the partners when it is one of them.
  void removePartner(const baseCard& card);
  // The users a private chat is accepted from.
  void allowPrivateChat(int32_t userId);
  void disallowPrivateChat(int32_t userId);
  bool privateChatAllowed(int32_t userId) const;

  ChatGroupCardPtr findChatGroup(int32_t groupId) const;
  ChatRoomCardPtr findChatRoom(int32_t roomId) const;
  PrivateChatCardPtr findPrivateChatCard(int32_t sid) const;
  // The card of the phone number, made and kept when missing.
  unknownCardPtr getunknown(const platform::String& phone);
  // The list row of the group (1 for the first group; past the groups when missing).
  int32_t chatGroupRow(const ChatGroupCardPtr& group) const;
  void removeChatGroup(const ChatGroupCardPtr& group);
  // The groups and rooms end with the connection.
  void connectionLost();

 private:
  std::vector<ChatGroupCardPtr> chatGroups_;
  std::vector<ChatRoomCardPtr> chatRooms_;
  std::vector<PrivateChatCardPtr> privateChatUsers_;
  std::vector<unknownCardPtr> unknowns_;
  PIntSet privateChatWhitelist_;
};

}  // namespace ombrix
