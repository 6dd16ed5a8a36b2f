#pragma once
// Command numbers of the game-server protocol. Outgoing and incoming numbers are separate
// spaces (outgoing 21 enters a chat room, incoming 21 starts a game), hence two sets.
#include <cstdint>

namespace ombrix {

// Numbers of packets the client sends.
namespace ClientCmd {
enum : int32_t {
  kCmdLogin = 0,
  kCmdVoip = 10,  // the answer to an incoming voice call
  kCmdGameIconsRequest = 45,
  kCmdPhotoUpload = 57,
  kCmdHomePictureUpload = 64,
  kCmdDeviceInfo = 77,
  kCmdFeatureVisibility = 109,
  kCmdUserOptions = 403,
  kCmdCrashReport = 405,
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

// Server commands that the client drops when no receiver holds them, without a log line.
// Only 9 has a name; the others carry nothing the client uses.
inline constexpr int32_t kSilentlyDroppedServerCmds[] = {
    ServerCmd::kCmdBrowserData, 20, 50, 60, 63, 66, 200, ServerCmd::kCmdKeepAlive};

// Element 1 of a refused sign-in (in 0): which text the welcome screen shows.
namespace LoginFailure {
enum : int32_t {
  kFailed1 = 0,     // "loginFailed1"
  kFailed2 = 1,     // "loginFailed2"
  kFailed3 = 2,     // "loginFailed3"
  kServerText = 3,  // element 2, the server's own text
};
}  // namespace LoginFailure

// Element 1 of the Orbis and Lattice sign-in replies (in 10001 and 10007).
namespace AccountReply {
enum : int32_t {
  kAccepted = 0,  // elements 2 to 4 carry the account to sign in with
  kRefused = 1,   // element 2, when present, is the alert's text (Orbis)
};
}  // namespace AccountReply

}  // namespace ombrix
