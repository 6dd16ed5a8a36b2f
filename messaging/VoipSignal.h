#pragma once
// Command 10, the call signalling between two clients through the game server:
// [10, kind, target, operation, server, port, channel]. kind -1 is a friend (target its user
// id), any other kind an IM account (target the contact's user name); server, port and
// channel come with the connect operation only. Reading is strict: a short packet, an element
// of the wrong kind or a port outside 1-65535 is logged and gives no signal, so no call.
#include <cstdint>
#include <optional>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

inline constexpr int32_t kVoipCommand = 10;
inline constexpr int32_t kVoipFriendKind = -1;

enum VoipOperation : int32_t {
  kVoipInvite = 0,
  kVoipAccept = 1,
  kVoipReject = 2,
  kVoipEnd = 3,
  kVoipConnect = 4,
};

struct VoipSignal {
  int32_t kind = kVoipFriendKind;
  platform::Value target;  // an integer user id for a friend, else a user name
  int32_t operation = kVoipInvite;
  platform::String server;  // kVoipConnect only
  uint16_t port = 0;
  int32_t channel = -1;
};

std::optional<VoipSignal> parseVoipSignal(const platform::Value& packet);

}  // namespace ombrix
