/*
 * Turns a received call packet into a checked VoipSignal. The kind decides which type the target
 * must have, and the operation decides whether the connection fields are read at all. Each failed
 * check leaves through voipRejected(), so a caller gets either a complete signal or none.
 */
#include "messaging/VoipSignal.h"

#include "core/PacketReader.h"
#include "core/Tracer.h"

namespace ombrix {

namespace {

bool voipWholeNumber(const platform::Value& v) {
  return v.isInteger() || v.isDecimal();
}

std::optional<VoipSignal> voipRejected(const char* why) {
  OMX_LOG_WARN("bad voip packet: %s", why);
  return std::nullopt;
}

}  // namespace

std::optional<VoipSignal> parseVoipSignal(const platform::Value& packet) {
  const PacketReader signalPacket(packet);
  // The command itself is element 0, so four elements are needed to read up to the operation.
  if (signalPacket.count() < 4) return voipRejected("short");
  const platform::Value& kind = signalPacket.objectAt(1);
  const platform::Value& target = signalPacket.objectAt(2);
  const platform::Value& operation = signalPacket.objectAt(3);
  if (!voipWholeNumber(kind) || !voipWholeNumber(operation)) return voipRejected("mistyped");
  VoipSignal signal;
  signal.kind = kind.intValue();
  signal.operation = operation.intValue();
  const bool targetOk =
      signal.kind == kVoipFriendKind ? voipWholeNumber(target) : target.isString();
  if (!targetOk) return voipRejected("mistyped target");
  signal.target = target;
  // For the other operations server, port and channel keep their defaults, even when the packet
  // carries them.
  if (signal.operation != kVoipConnect) return signal;

  if (signalPacket.count() < 7) return voipRejected("short");
  const platform::Value& server = signalPacket.objectAt(4);
  const platform::Value& port = signalPacket.objectAt(5);
  const platform::Value& channel = signalPacket.objectAt(6);
  if (!server.isString() || server.string().empty() || !voipWholeNumber(port) ||
      !voipWholeNumber(channel)) {
    return voipRejected("mistyped");
  }
  // The range is checked in 64 bits before narrowing; cast straight to 16 bits, 65537 would pass
  // as port 1.
  const int64_t p = port.longLongValue();
  if (p < 1 || p > 65535) return voipRejected("bad port");
  signal.server = server.string();
  signal.port = static_cast<uint16_t>(p);
  signal.channel = channel.intValue();
  return signal;
}

}  // namespace ombrix
