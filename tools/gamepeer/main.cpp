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
// (default 2, single-player).
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tools/gamepeer/DemoAccount.h"
#include "tools/gamepeer/GamePeer.h"
#include "tools/script/TurnGame.h"

namespace {

using ombrix::gamepeer::DemoAccount;
using ombrix::gamepeer::GamePeer;
using platform::Value;

constexpr uint16_t kDefaultPort = 1237;
constexpr size_t kMaxGameBytes = 32u << 20;

void usage() {
  std::fprintf(stderr,
               "usage: ombrix-gamepeer [--port N] [--quiet] [--pages DIR] [--avatars DIR] "
               "[--game FILE [--attribute N]]\n");
}

std::optional<platform::Data> readGame(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  platform::Data bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (bytes.size() > kMaxGameBytes) return std::nullopt;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  long port = kDefaultPort;
  DemoAccount::Options demo;
  std::optional<platform::Data> game;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      demo.quiet = true;
    } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      demo.pages = ombrix::gamepeer::loadDemoPages(argv[++i]);
      if (!demo.pages) {
        std::fprintf(stderr, "ombrix-gamepeer: no demo pages in %s (store-version, iphone/)\n",
                     argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--avatars") == 0 && i + 1 < argc) {
      demo.avatars = argv[++i];
    } else if (std::strcmp(argv[i], "--game") == 0 && i + 1 < argc) {
      game = readGame(argv[++i]);
      if (!game) {
        std::fprintf(stderr, "ombrix-gamepeer: cannot read %s (at most 32 MiB)\n", argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--attribute") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long attribute = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || attribute < INT32_MIN || attribute > INT32_MAX) {
        usage();
        return 2;
      }
      demo.gameAttributes = static_cast<int32_t>(attribute);
    } else {
      usage();
      return 2;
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
    std::fprintf(stderr, "ombrix-gamepeer: cannot listen on 127.0.0.1:%ld: %s\n", port,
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
        std::printf("recv %s\n", platform::toUtf8(packet->description()).c_str());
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
