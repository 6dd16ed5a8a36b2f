// ombrix-gamepeer: the scripted game server, run on its own as a stand-in for the network's
// server, so that the client can be run end to end on one machine.
//
//   ombrix-gamepeer [--port N] [--quiet] [--pages DIR] [--avatars DIR]
//                   [--game FILE [--attribute N]]
//
// Listens on 127.0.0.1:N (default 1237, the client's game-server port; 0 lets the system
// choose) and prints "ombrix-gamepeer listening on 127.0.0.1:<port>" once ready, then one
// line per packet received unless --quiet. Runs until SIGINT or SIGTERM.
//
// It plays the demo network (tools/gamepeer/DemoAccount.h): every sign-in succeeds, and the
// signed-in client gets three friends with presence, status lines and pictures (--avatars:
// "<user id>.png"), a chat room, a message, the unread mail count, the page store's demo
// pages (--pages: a folder with "store-version" and "iphone/") and a game to play: the turn
// game built in the tree, or FILE's script image (at most 32 MiB) with the attribute bits N
// (default 2, single-player). Its log shows no password digest, and long data shortened.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "tools/gamepeer/DemoAccount.h"
#include "tools/gamepeer/GamePeer.h"
#include "tools/script/ScriptImageFile.h"
#include "tools/script/TurnGame.h"

namespace {

namespace commandline = platform::commandline;
using ombrix::gamepeer::DemoAccount;
using ombrix::gamepeer::GamePeer;
using platform::Value;

constexpr const char* kProgram = "ombrix-gamepeer";
constexpr long long kDefaultPort = 1237;
constexpr const char* kUsage =
    "usage: ombrix-gamepeer [--port N] [--quiet] [--pages DIR] [--avatars DIR] "
    "[--game FILE [--attribute N]] [--help] [--version]\n"
    "Plays the demo network on 127.0.0.1:N (default 1237; 0: a port the system chooses).\n";

}  // namespace

int main(int argc, char** argv) {
  const auto [args, exitStatus] = commandline::startProgram(argc, argv, kProgram, kUsage);
  if (exitStatus) return *exitStatus;
  long long port = kDefaultPort;
  DemoAccount::Options demo;
  std::optional<platform::Data> game;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--quiet") {
      demo.quiet = true;
      continue;
    }
    if (arg != "--port" && arg != "--pages" && arg != "--avatars" && arg != "--game" &&
        arg != "--attribute")
      return commandline::refuse(kProgram, "unknown argument " + arg);
    if (i + 1 >= args.size()) return commandline::refuse(kProgram, arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--port") {
      const std::optional<long long> number = commandline::parseInteger(value, 0, 65535);
      if (!number) return commandline::refuse(kProgram, "--port " + value + ": not 0 to 65535");
      port = *number;
    } else if (arg == "--pages") {
      demo.pages = ombrix::gamepeer::loadDemoPages(value);
      if (!demo.pages) {
        std::fprintf(stderr, "ombrix-gamepeer: no demo pages in %s (store-version, iphone/)\n",
                     value.c_str());
        return 2;
      }
    } else if (arg == "--avatars") {
      demo.avatars = value;
    } else if (arg == "--game") {
      std::string error;
      game = ombrix::readScriptImageFile(value, error);
      if (!game) {
        std::fprintf(stderr, "ombrix-gamepeer: cannot read %s: %s\n", value.c_str(), error.c_str());
        return 2;
      }
    } else {
      const std::optional<long long> attribute =
          commandline::parseInteger(value, INT32_MIN, INT32_MAX);
      if (!attribute)
        return commandline::refuse(kProgram, "--attribute " + value + ": not a 32-bit integer");
      demo.gameAttributes = static_cast<int32_t>(*attribute);
    }
  }
  demo.game = game ? std::move(*game) : ombrix::turnGameImage();
  const bool quiet = demo.quiet;

  // The signals are taken by sigwait below, never by the peer's thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared first, so that the peer (and its thread, which runs the account's responders)
  // ends before it.
  DemoAccount account(std::move(demo));
  GamePeer peer(static_cast<uint16_t>(port));
  if (!peer.listening()) {
    std::fprintf(stderr, "ombrix-gamepeer: cannot listen on 127.0.0.1:%lld: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  account.install(peer);

  std::printf("ombrix-gamepeer listening on 127.0.0.1:%u\n", unsigned(peer.port()));
  std::fflush(stdout);

  // The inbox is read here so that it does not grow for the life of the process.
  std::atomic<bool> stopping{false};
  std::thread printer([&peer, &stopping, quiet] {
    while (!stopping.load()) {
      std::optional<Value> packet = peer.nextPacket(0.2);
      if (packet && !quiet) {
        // No password digest in the log, and no crash report in full.
        const Value shown = ombrix::gamepeer::packetForLog(*packet);
        std::printf("recv %s\n", platform::toUtf8(shown.description()).c_str());
        std::fflush(stdout);
      }
    }
  });

  int signal = 0;
  sigwait(&stopSignals, &signal);
  stopping.store(true);
  printer.join();
  std::printf("ombrix-gamepeer stopping\n");
  return 0;
}
