#pragma once
// Command numbers of the messenger: the 36 the server sends it and the ones it sends, and
// the shape of its dispatch table.
#include <cstddef>
#include <cstdint>

#include "core/OmbrixCmd.h"
#include "platform/foundation/Value.h"

namespace ombrix {

namespace ServerCmd {
enum : int32_t {
  kCmdContactIds = 1,
  kCmdContactList = 2,
  kCmdMessageIn = 3,
  kCmdImAccountStatus = 5,
  kCmdImContactInfo = 6,
  kCmdUpdatesAppend = 7,
  kCmdImMessage = 8,
  kCmdFileSent = 11,
  kCmdFriendLogin = 13,
  kCmdFriendLogoff = 14,
  kCmdMiniblogChanged = 15,
  kCmdMiniblogList = 16,
  kCmdChatRoomUserInOut = 25,
  kCmdChatRoomMessageIn = 26,
  kCmdChatRoomJoined = 27,
  kCmdFriendIdle = 28,
  kCmdFriendOnline = 29,
  kCmdChatRoomClosed = 34,
  kCmdPrivateChatIn = 37,
  kCmdChatRoomKickResult = 56,
  kCmdFriendNotice = 58,
  kCmdChatRoomKickedOut = 59,
  kCmdFriendBusy = 72,
  kCmdMiniblogReply = 80,
  kCmdChatRoomList = 90,
  kCmdChatRoomOccupancy = 91,
  kCmdChatRoomRule = 92,
  kCmdChatGroupList = 300,
  kCmdChatGroupLeaveFailed = 303,
  kCmdChatGroupDisbanded = 307,
  kCmdChatGroupMessageIn = 309,
  kCmdChatGroupUpdated = 312,
  kCmdChatGroupAdded = 313,
  kCmdChatGroupRemovedFrom = 314,
  kCmdChatGroupNotice = 317,
  kCmdUserOptions = 403,
};
}  // namespace ServerCmd

namespace ClientCmd {
enum : int32_t {
  kCmdPhoneText = 3,
  kCmdImSignIn = 4,
  kCmdImSignOut = 5,
  kCmdText = 6,
  kCmdContactsAdd = 17,
  kCmdContactsDelete = 19,
  kCmdRoomText = 22,
  kCmdPresenceSet = 24,
  kCmdPrivateText = 32,
  kCmdChatRoomKick = 48,
  kCmdPrivateChatRefuse = 62,
  kCmdMiniblogRequest = 70,
  kCmdChatRoomOccupancyQuery = 80,
  kCmdChatGroupList = 300,
  kCmdChatGroupLeave = 303,
  kCmdChatGroupMembers = 305,
  kCmdChatGroupDisband = 306,
  kCmdGroupText = 308,
  kCmdChatGroupInvite = 310,
  kCmdChatGroupRemoveMembers = 311,
  kCmdChatGroupInviteLetter = 318,
};
}  // namespace ClientCmd

// ImTargetId: the target of a delivery report (11); 0 or more is an account's im_id.
enum ImTargetId : int32_t {
  kImTargetFriend = -1,
  kImTargetChatGroup = -2,
};

// When the list is refreshed after a command's work.
enum class IMRefresh : uint8_t {
  Always,
  Never,
  // Not when the account, contact, room, conversation or group it names is unknown.
  UnlessUnknown,
};

class MessengerCommands;

// One command the routing table gives the messenger: its number, its name, the messenger's
// work for it and when the list is refreshed after that work. The work answers whether what
// the packet names is known (read for IMRefresh::UnlessUnknown). The table,
// MessengerCommands::kIMCommands, is the messenger's dispatch.
struct IMCommandEntry {
  int32_t cmd;
  const char* name;
  bool (*handler)(MessengerCommands& commands, const platform::Value& packet);
  IMRefresh refresh;
};

inline constexpr size_t kIMCommandCount = 36;

}  // namespace ombrix
