#pragma once
// Command numbers of the messenger: the 36 the server sends it, with whether the list is
// refreshed after each, and the ones it sends.
#include <array>
#include <cstdint>

#include "core/OmbrixCmd.h"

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
  kCmdImSignIn = 4,
  kCmdImSignOut = 5,
  kCmdContactsAdd = 17,
  kCmdContactsDelete = 19,
  kCmdPresenceSet = 24,
  kCmdChatRoomKick = 48,
  kCmdPrivateChatRefuse = 62,
  kCmdMiniblogRequest = 70,
  kCmdChatRoomOccupancyQuery = 80,
  kCmdChatGroupList = 300,
  kCmdChatGroupLeave = 303,
  kCmdChatGroupMembers = 305,
  kCmdChatGroupDisband = 306,
  kCmdChatGroupInvite = 310,
  kCmdChatGroupRemoveMembers = 311,
  kCmdChatGroupInviteLetter = 318,
};
}  // namespace ClientCmd

// When the list is refreshed after a command's work.
enum class IMRefresh : uint8_t {
  Always,
  Never,
  // Not when the account, contact, room, conversation or group it names is unknown.
  UnlessUnknown,
};

struct IMCommandEntry {
  int32_t cmd;
  const char* name;
  IMRefresh refresh;
};

// Every command the routing table gives the messenger.
inline constexpr std::array<IMCommandEntry, 36> kIMCommands = {{
    {ServerCmd::kCmdContactIds, "kCmdContactIds", IMRefresh::Always},
    {ServerCmd::kCmdContactList, "kCmdContactList", IMRefresh::Always},
    {ServerCmd::kCmdMessageIn, "kCmdMessageIn", IMRefresh::Always},
    {ServerCmd::kCmdImAccountStatus, "kCmdImAccountStatus", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdImContactInfo, "kCmdImContactInfo", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdUpdatesAppend, "kCmdUpdatesAppend", IMRefresh::Never},
    {ServerCmd::kCmdImMessage, "kCmdImMessage", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFileSent, "kCmdFileSent", IMRefresh::Never},
    {ServerCmd::kCmdFriendLogin, "kCmdFriendLogin", IMRefresh::Always},
    {ServerCmd::kCmdFriendLogoff, "kCmdFriendLogoff", IMRefresh::Always},
    {ServerCmd::kCmdMiniblogChanged, "kCmdMiniblogChanged", IMRefresh::Always},
    {ServerCmd::kCmdMiniblogList, "kCmdMiniblogList", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomUserInOut, "kCmdChatRoomUserInOut", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomMessageIn, "kCmdChatRoomMessageIn", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatRoomJoined, "kCmdChatRoomJoined", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdFriendIdle, "kCmdFriendIdle", IMRefresh::Always},
    {ServerCmd::kCmdFriendOnline, "kCmdFriendOnline", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomClosed, "kCmdChatRoomClosed", IMRefresh::Always},
    {ServerCmd::kCmdPrivateChatIn, "kCmdPrivateChatIn", IMRefresh::Never},
    {ServerCmd::kCmdChatRoomKickResult, "kCmdChatRoomKickResult", IMRefresh::Always},
    {ServerCmd::kCmdFriendNotice, "kCmdFriendNotice", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomKickedOut, "kCmdChatRoomKickedOut", IMRefresh::Never},
    {ServerCmd::kCmdFriendBusy, "kCmdFriendBusy", IMRefresh::Always},
    {ServerCmd::kCmdMiniblogReply, "kCmdMiniblogReply", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomList, "kCmdChatRoomList", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomOccupancy, "kCmdChatRoomOccupancy", IMRefresh::Always},
    {ServerCmd::kCmdChatRoomRule, "kCmdChatRoomRule", IMRefresh::Never},
    {ServerCmd::kCmdChatGroupList, "kCmdChatGroupList", IMRefresh::Always},
    {ServerCmd::kCmdChatGroupLeaveFailed, "kCmdChatGroupLeaveFailed", IMRefresh::Never},
    {ServerCmd::kCmdChatGroupDisbanded, "kCmdChatGroupDisbanded", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupMessageIn, "kCmdChatGroupMessageIn", IMRefresh::Never},
    {ServerCmd::kCmdChatGroupUpdated, "kCmdChatGroupUpdated", IMRefresh::Never},
    {ServerCmd::kCmdChatGroupAdded, "kCmdChatGroupAdded", IMRefresh::Always},
    {ServerCmd::kCmdChatGroupRemovedFrom, "kCmdChatGroupRemovedFrom", IMRefresh::UnlessUnknown},
    {ServerCmd::kCmdChatGroupNotice, "kCmdChatGroupNotice", IMRefresh::Never},
    {ServerCmd::kCmdUserOptions, "kCmdUserOptions", IMRefresh::Always},
}};

}  // namespace ombrix
