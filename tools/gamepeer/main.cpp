// ombrix-gamepeer: the scripted game server, run on its own as a stand-in for the network's
// server, so that the client can be run end to end on one machine.
//
//   ombrix-gamepeer [--port N] [--quiet] [--game FILE [--attribute N]]
//
// Listens on 127.0.0.1:N (default 1237, the client's game-server port; 0 lets the system
// choose) and prints "ombrix-gamepeer listening on 127.0.0.1:<port>" once ready, then one
// line per packet received unless --quiet. Runs until SIGINT or SIGTERM.
//
// The demo account script answers only the sign-in. Every sign-in request
//   [0, 4, 139, phone, password digest, contact revision, "appStore", "240", language]
// succeeds, whatever the credentials, with
//   [0, session key, IM networks, display name, status line, null, null, null, null, user id]
// where the session key is "demo-session-<n>" (n counts sign-ins from 1), the IM networks
// an empty array, the display name "Demo <phone>", the status line "" and the user id
// 10001. Everything else is only printed.
//
// With --game, every sign-in is followed by a game start in room 7 with FILE's bytes as the
// script (at most 32 MiB):
//   [21, "Demo game", 7, 10001, ["Demo"], ["10001"], bytes, 1, 0, N]
// where N is the game's attribute bits (default 2, single-player).
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/Format.h"
#include "tools/gamepeer/GamePeer.h"

namespace {

using ombrix::gamepeer::GamePeer;
using platform::Value;

constexpr uint16_t kDefaultPort = 1237;
constexpr int32_t kDemoUserId = 10001;
constexpr int32_t kDemoRoom = 7;
constexpr int32_t kDemoGameId = 1;
constexpr size_t kMaxGameBytes = 32u << 20;

void usage() {
  std::fprintf(stderr,
               "usage: ombrix-gamepeer [--port N] [--quiet] [--game FILE [--attribute N]]\n");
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
  bool quiet = false;
  std::optional<platform::Data> game;
  long attribute = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        usage();
        return 2;
      }
    } else if (std::strcmp(argv[i], "--quiet") == 0) {
      quiet = true;
    } else if (std::strcmp(argv[i], "--game") == 0 && i + 1 < argc) {
      game = readGame(argv[++i]);
      if (!game) {
        std::fprintf(stderr, "ombrix-gamepeer: cannot read %s (at most 32 MiB)\n", argv[i]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--attribute") == 0 && i + 1 < argc) {
      char* end = nullptr;
      attribute = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || attribute < INT32_MIN || attribute > INT32_MAX) {
        usage();
        return 2;
      }
    } else {
      usage();
      return 2;
    }
  }

  // The signals are taken by sigwait below, never by the peer's thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  int signIns = 0;  // touched only on the peer's thread, which ends before it
  GamePeer peer(static_cast<uint16_t>(port));
  if (!peer.listening()) {
    std::fprintf(stderr, "ombrix-gamepeer: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 std::strerror(errno));
    return 1;
  }

  peer.onCommand(0, [&signIns, quiet, &game, attribute](GamePeer& p, const Value& request) {
    const Value& phone = request[3];
    const platform::String phoneText = phone.isString() ? phone.string() : platform::String();
    p.sendPacket(Value::array({
        Value(0),
        Value(platform::format("demo-session-%d", ++signIns)),
        Value(platform::Array()),
        Value(platform::format("Demo %@", phoneText)),
        Value(platform::String()),
        Value(platform::kNull),
        Value(platform::kNull),
        Value(platform::kNull),
        Value(platform::kNull),
        Value(kDemoUserId),
    }));
    if (!quiet) std::printf("signed in %s\n", platform::toUtf8(phoneText).c_str());
    if (game) {
      p.sendPacket(Value::array({21, u"Demo game", kDemoRoom, kDemoUserId, Value::array({u"Demo"}),
                                 Value::array({platform::format("%d", kDemoUserId)}), *game,
                                 kDemoGameId, 0, static_cast<int32_t>(attribute)}));
      if (!quiet) std::printf("game started in room %d\n", kDemoRoom);
    }
    std::fflush(stdout);
  });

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
