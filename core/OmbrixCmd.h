#pragma once
// Command numbers of the game-server protocol. Outgoing and incoming numbers are separate
// spaces (outgoing 21 enters a chat room, incoming 21 starts a game), hence two sets.
#include <cstdint>

namespace ombrix {

// Numbers of packets the client sends.
namespace ClientCmd {
enum : int32_t {
  kCmdLogin = 0,
  kCmdGameIconsRequest = 45,
  kCmdDeviceInfo = 77,
  kCmdFeatureVisibility = 109,
  kCmdUserOptions = 403,
  kCmdKeepAlive = 9999,
  kCmdOrbisLogin = 10001,
  kCmdCountrySet = 10002,
  kCmdLatticeLogin = 10007,
  kCmdShareDialog = 10008,
};
}  // namespace ClientCmd

// Numbers of packets the server sends.
namespace ServerCmd {
enum : int32_t {
  kCmdLogin = 0,
  kCmdBrowserData = 9,
  kCmdVoip = 10,
  kCmdServerNotice = 19,
  kCmdFunnyFact = 36,
  kCmdGameIcons = 48,
  kCmdGameIconList = 49,
  kCmdUnreadMail = 62,
  kCmdPhotoUploadResult = 71,
  kCmdAdNetworks = 87,
  kCmdServerAlert = 99,
  kCmdWelcomeReply = 100,  // also 101, 102, 104 and 105
  kCmdPageUpdate = 106,
  kCmdPageVersion = 107,
  kCmdDbUpdate = 108,
  kCmdFeatureVisibility = 109,
  kCmdTabBar = 110,
  kCmdServerRedirect = 201,
  kCmdCompressed = 1000,
  kCmdKeepAlive = 9999,
  kCmdOrbisLogin = 10001,
  kCmdFirstRunExtras = 10005,
  kCmdLatticeLogin = 10007,
  kCmdShareDialog = 10008,
};
}  // namespace ServerCmd

}  // namespace ombrix
