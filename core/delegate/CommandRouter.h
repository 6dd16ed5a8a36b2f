#pragma once
// The routing of incoming packets: the table from command numbers to receivers, the
// built-in routes of the installed services, and the application delegate's own handlers
// for numbers no receiver holds. Command 1000 (compressed) is inflated and routed again.
//
// Threads: packets are routed on the network thread; routes and handlers change from any
// thread. One recursive lock covers the table and the handlers and is held while a receiver
// or handler runs, so a receiver may register or unregister routes from inside its call.
// Ownership: the table keeps its receivers alive, and holds the receiver it calls for the
// length of the call, so one that removes itself is not destroyed mid-call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/CmdDelegate.h"
#include "core/NetworkingSupport/FrameReader.h"
#include "core/PIntNSObjectMap.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class CommandRouter {
 public:
  // A compressed packet may carry a compressed packet, at most this many levels in all.
  static constexpr int kMaxCompressedNesting = 4;
  // The most that one compressed packet inflates to: the largest frame the client accepts.
  static constexpr size_t kMaxInflatedPacketSize = FrameReader::kMaxFrameLength;

  // The commands each installed service receives.
  static const std::vector<int32_t>& messengerCommands();
  static const std::vector<int32_t>& avatarCommands();
  static const std::vector<int32_t>& gameRoomCommands();
  static const std::vector<int32_t>& gameCacheCommands();
  static const std::vector<int32_t>& webCacheCommands();

  // One service's built-in route: a null receiver routes nothing.
  struct BuiltInRoute {
    const std::vector<int32_t>* commands;
    std::shared_ptr<OmbrixCmdDelegate> receiver;
  };
  // Answers the services' current receivers; called under the routing lock, so it may
  // take locks that come after it (and make a cache on first use).
  using BuiltInRoutes = std::function<std::vector<BuiltInRoute>()>;
  using CommandHandler = std::function<void(const platform::Value& packet)>;

  explicit CommandRouter(BuiltInRoutes builtInRoutes);
  CommandRouter(const CommandRouter&) = delete;
  CommandRouter& operator=(const CommandRouter&) = delete;

  // A number that has a receiver keeps it, with "delegate exists for key %d" at WARN.
  void addCmdDelegate(int32_t cmd, std::shared_ptr<OmbrixCmdDelegate> delegate) EXCLUDES(mutex_);
  // Only this very receiver's route goes; otherwise "delegate is not the same for key %d".
  void removeCmdDelegate(int32_t cmd, const OmbrixCmdDelegate* delegate) EXCLUDES(mutex_);
  // Every route of the receiver.
  void removeCmdDelegate(const OmbrixCmdDelegate* delegate) EXCLUDES(mutex_);
  // The receiver of a number, or nullptr.
  std::shared_ptr<OmbrixCmdDelegate> cmdDelegate(int32_t cmd) EXCLUDES(mutex_);
  // The handler of a number that no receiver holds (the application delegate's own cases),
  // run under the routing lock; an empty one removes it.
  void setCommandHandler(int32_t cmd, CommandHandler handler) EXCLUDES(mutex_);

  // Routes one packet: an array led by a command number. Anything else is ignored; a
  // number with neither receiver nor handler logs "undefined cmd: %@" unless it is one
  // the client drops.
  void routePacket(const platform::Value& packet) EXCLUDES(mutex_);

  // A service's receiver changes: `swap` runs under the routing lock and answers the
  // receiver it replaced, whose routes then go; the built-in routes are filled again.
  // Nothing is done to the table before it exists.
  void replaceBuiltInReceiver(const std::function<std::shared_ptr<OmbrixCmdDelegate>()>& swap)
      EXCLUDES(mutex_);
  // Fills the built-in routes again (a factory changed), once the table exists.
  void refreshBuiltInRoutes() EXCLUDES(mutex_);

 private:
  void routePacket(const platform::Value& packet, int nesting) EXCLUDES(mutex_);
  void routeCompressed(const platform::Value& packet, int nesting) EXCLUDES(mutex_);
  void dispatch(int32_t cmd, const platform::Value& packet) EXCLUDES(mutex_);
  bool handleOwnCommand(int32_t cmd, const platform::Value& packet) REQUIRES(mutex_);
  // The table, made with its built-in routes on first use (a registration or a packet),
  // so an early registration is neither lost nor able to shadow a built-in route unnoticed.
  PIntObjectMap<OmbrixCmdDelegate>& table() REQUIRES(mutex_);
  void installBuiltInRoutes() REQUIRES(mutex_);

  const BuiltInRoutes builtInRoutes_;
  platform::RecursiveMutex mutex_;
  std::unique_ptr<PIntObjectMap<OmbrixCmdDelegate>> table_ GUARDED_BY(mutex_);
  std::unordered_map<int32_t, CommandHandler> handlers_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
