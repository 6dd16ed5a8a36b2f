/*
 * Routes each incoming packet by the command number in its first element. The number is normalized
 * first and compressed packets are unpacked and sent through the same path; dispatch then tries
 * the receiver table, the handlers and the list of silently dropped numbers, in that order. The
 * table is built lazily, and the built-in routes only fill numbers that are still free. Unpacking
 * happens before the routing lock is taken, while receivers and handlers run under it.
 */
#include "core/delegate/CommandRouter.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/ArrayCategories.h"
#include "core/DataCategories.h"
#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixCmd.h"
#include "core/PacketReader.h"
#include "core/Tracer.h"

namespace ombrix {

namespace {

// The compression type of command 1000 that the client understands: a zlib stream.
constexpr int32_t kCompressZlib = 1;

bool silentlyDropped(int32_t cmd) {
  return std::ranges::find(kSilentlyDroppedServerCmds, cmd) != std::end(kSilentlyDroppedServerCmds);
}

}  // namespace

// The list is a local static, so the pointer a BuiltInRoute holds to it stays valid between calls.
const std::vector<int32_t>& CommandRouter::messengerCommands() {
  static const std::vector<int32_t> commands{
      1,  2,  3,  5,  6,  7,  8,  11, 13, 14,  15,  16,  25,  26,  27,  28,  29,  34,
      37, 56, 58, 59, 72, 80, 90, 91, 92, 300, 303, 307, 309, 312, 313, 314, 317, 403};
  return commands;
}

const std::vector<int32_t>& CommandRouter::avatarCommands() {
  static const std::vector<int32_t> commands{17, 24};
  return commands;
}

const std::vector<int32_t>& CommandRouter::gameRoomCommands() {
  static const std::vector<int32_t> commands{21, 22, 38, 39, 40, 41, 43, 44, 46, 51, 52,
                                             53, 55, 64, 65, 69, 74, 78, 79, 81, 82, 83};
  return commands;
}

const std::vector<int32_t>& CommandRouter::gameCacheCommands() {
  static const std::vector<int32_t> commands{23};
  return commands;
}

const std::vector<int32_t>& CommandRouter::webCacheCommands() {
  static const std::vector<int32_t> commands{400};
  return commands;
}

CommandRouter::CommandRouter(BuiltInRoutes builtInRoutes)
    : builtInRoutes_(std::move(builtInRoutes)) {}

PIntObjectMap<OmbrixCmdDelegate>& CommandRouter::table() {
  if (!table_) {
    // The table must exist before the routes are installed, because installBuiltInRoutes writes
    // through table_ without checking it.
    table_ = std::make_unique<PIntObjectMap<OmbrixCmdDelegate>>();
    installBuiltInRoutes();
  }
  return *table_;
}

void CommandRouter::installBuiltInRoutes() {
  if (!builtInRoutes_) return;
  for (const BuiltInRoute& route : builtInRoutes_()) {
    // Numbers that already have a receiver are skipped, so running this again only fills gaps and
    // leaves registered routes alone.
    if (!route.receiver || !route.commands) continue;
    for (int32_t cmd : *route.commands)
      if (!table_->containsKey(cmd)) table_->setObject(route.receiver, cmd);
  }
}

void CommandRouter::addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate) {
  platform::RecursiveMutexLock lock(mutex_);
  PIntObjectMap<OmbrixCmdDelegate>& map = table();
  if (map.containsKey(cmd)) {
    OMX_LOG_WARN("delegate exists for key %d", cmd);
    return;
  }
  map.setObject(std::move(delegate), cmd);
}

void CommandRouter::removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate) {
  platform::RecursiveMutexLock lock(mutex_);
  PIntObjectMap<OmbrixCmdDelegate>& map = table();
  std::shared_ptr<OmbrixCmdDelegate> current = map.objectForKey(cmd);
  // Comparing identity keeps a late removal by a former owner from taking away its successor's
  // route. A number without a route ends here too.
  if (!current || current.get() != delegate) {
    OMX_LOG_WARN("delegate is not the same for key %d", cmd);
    return;
  }
  map.removeObjectForKey(cmd);
}

void CommandRouter::removeCmdDelegate(const OmbrixCmdDelegate* delegate) {
  platform::RecursiveMutexLock lock(mutex_);
  table().removeObjectForValue(delegate);
}

std::shared_ptr<OmbrixCmdDelegate> CommandRouter::cmdDelegate(int32_t cmd) {
  platform::RecursiveMutexLock lock(mutex_);
  return table().objectForKey(cmd);
}

void CommandRouter::setCommandHandler(int32_t cmd, CommandHandler handler) {
  platform::RecursiveMutexLock lock(mutex_);
  // Empty handlers are erased rather than stored, so handleOwnCommand can call whatever it finds
  // without testing it.
  if (handler)
    handlers_[cmd] = std::move(handler);
  else
    handlers_.erase(cmd);
}

void CommandRouter::replaceBuiltInReceiver(
    const std::function<std::shared_ptr<OmbrixCmdDelegate>()>& swap) {
  platform::RecursiveMutexLock lock(mutex_);
  // The swap comes first because installBuiltInRoutes asks the callback for the current receivers.
  // Without a table there is nothing to correct: its first use will pick up the new receiver.
  const std::shared_ptr<OmbrixCmdDelegate> previous = swap();
  if (!table_) return;
  // The old routes have to go before the refill, which would otherwise find the numbers taken.
  // This removes all routes of the old receiver, including those it added itself.
  if (previous) table_->removeObjectForValue(previous.get());
  installBuiltInRoutes();
}

void CommandRouter::refreshBuiltInRoutes() {
  platform::RecursiveMutexLock lock(mutex_);
  if (table_) installBuiltInRoutes();
}

void CommandRouter::routePacket(const platform::Value& packet) {
  routePacket(packet, 0);
}

void CommandRouter::routePacket(const platform::Value& packet, int nesting) {
  const PacketReader p(packet);
  // A command number sent as text counts by its integer value; anything else (or nothing)
  // cannot be routed anywhere sensible.
  const platform::Value& number = p.objectAt(0);
  if (!number.isNumber() && !number.isString()) return;
  const int32_t cmd = intValueOf(number);
  if (cmd == ServerCmd::kCmdCompressed) {
    routeCompressed(packet, nesting);
    return;
  }
  if (number.isNumber()) {
    dispatch(cmd, packet);
    return;
  }
  // Receivers read the number from the packet: give them the number.
  platform::Array numbered = packet.arrayValue();
  // Element 0 exists, since the text was read from it. A packet ["62", 3] goes on as [62, 3].
  numbered[0] = platform::Value(cmd);
  dispatch(cmd, platform::Value(std::move(numbered)));
}

void CommandRouter::routeCompressed(const platform::Value& packet, int nesting) {
  const PacketReader p(packet);
  const int32_t type = intValueOf(p.objectAt(1));
  if (type != kCompressZlib) {
    OMX_LOG_WARN("unsupported compress type %d", type);
    return;
  }
  // Each level inflates anew, so both the depth and the size of each level are bounded.
  if (nesting >= kMaxCompressedNesting) {
    OMX_LOG_WARN("compressed packet nested deeper than %d levels, dropped", kMaxCompressedNesting);
    return;
  }
  const platform::Value& compressed = p.objectAt(2);
  std::optional<platform::Data> inflated;
  // A third element that is not data leaves the result empty and is dropped like a failed
  // inflation.
  if (compressed.isData()) inflated = newZlibInflate(compressed.data(), kMaxInflatedPacketSize);
  if (!inflated) {
    OMX_LOG_WARN("compressed packet could not be inflated (%d bytes), dropped",
                 static_cast<int32_t>(compressed.data().size()));
    return;
  }
  // The decoded content passes through the full routing again, so it may itself be compressed or
  // carry its number as text.
  routePacket(loads(*inflated), nesting + 1);
}

void CommandRouter::dispatch(int32_t cmd, const platform::Value& packet) {
  const platform::Value retained = packet;
  platform::RecursiveMutexLock lock(mutex_);
  // Held for the call, so a receiver that unregisters itself inside it stays alive.
  std::shared_ptr<OmbrixCmdDelegate> receiver = table().objectForKey(cmd);
  // A receiver takes precedence: while one holds the number, a handler set for it does not run.
  if (receiver) {
    receiver->handleServerResponse(retained);
    return;
  }
  if (handleOwnCommand(cmd, retained)) return;
  OMX_LOG_WARN("undefined cmd: %@", retained);
}

bool CommandRouter::handleOwnCommand(int32_t cmd, const platform::Value& packet) {
  auto it = handlers_.find(cmd);
  if (it != handlers_.end()) {
    const CommandHandler handler = it->second;  // the handler may replace itself
    handler(packet);
    return true;
  }
  // The drop list is consulted last, so a handler set for a listed number still runs. True tells
  // dispatch not to log the number as undefined.
  return silentlyDropped(cmd);
}

}  // namespace ombrix
