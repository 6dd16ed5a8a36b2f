#pragma once
// The demo network that ombrix-gamepeer plays for a client run on one machine: every sign-in
// succeeds, and a signed-in client gets what each of its tabs needs, in the protocol's own
// packets.
//
// - Sign-in (0): [0, "demo-session-<n>", [], "Demo <phone>", "", null x4, 10001]; then the
//   contact list [2, 1, [], batch] with three friends (Ada 10002, Ben 10003, Chloe 10004),
//   their presence (13: Ada and Ben online; 28: Ben idle), their status lines (16), the chat
//   room list (90: "Demo lounge", room 501), the unread mail count (62: 2), and, a second
//   later, Ada's message [3, 10002, "Hi! Up for a game of Turn?"].
// - Page store (106): the store is current when the client's version is the demo pages'
//   version; otherwise the demo pages' records (name, type, version, content) with it. Without
//   demo pages the client's own version is answered, so the shipped pages stand.
// - Feature flags (109): "imads" and "chatads" off. Chat groups (300): none. Friends' options
//   (403): option 1 for each friend asked (Ada takes offline messages).
// - Avatars (71): a friend's or the user's head (type 2) at version 1 with its picture from the
//   avatar folder ("<user id>.png"); other pictures: none (version 0).
// - Games: a guide request (74) is answered with 74, which makes the client ask to play (56);
//   a play request (56) starts the demo game [21, "Turn", 7, 10001, ["Demo"], ["10001"], image,
//   game id, 0, attributes].
// - Chat: a message to a friend [6, -1, user id, text] is answered by that friend a second later.
// - The lounge (room 501): its rule (81 → [92, 501, rule]), how full it is (80 → [91, 501, 3]),
//   entering (21 → [27, 501, occupants: Ada, Ben and the user], then Ada's greeting [26, 501,
//   10002, "Ada Lind", text] a second later), and a line said there (22) answered by Ben a
//   second later. Leaving (23) needs no answer.
//
// Threads: install() before the client connects; responders run on the peer's thread.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "tools/gamepeer/GamePeer.h"

namespace ombrix::gamepeer {

struct DemoPages {
  int32_t version = 0;
  platform::Array records;  // flat: name, type, version, content (data), ...
};

// A packet as the server's log shows it, with what a log must not hold or is too long to
// read taken out: 32 hexadecimal digits, as text or data (a password digest), as "<digest>", a text
// of more than 200 characters cut to its first 64, and data (a crash report, a picture) of
// more than 64 bytes as "<N bytes>".
platform::Value packetForLog(const platform::Value& packet);

// The demo pages of a folder: its file "store-version" holds the version; every file under
// "iphone/" is a record, "static_*.html" as the page "static_*" (type 0), anything else as the
// resource "iphone/<path>" (type 1). Nothing when the version is missing or a file is
// unreadable, or the pages exceed 8 MiB in all.
std::optional<DemoPages> loadDemoPages(const std::filesystem::path& folder);

class DemoAccount {
 public:
  static constexpr int32_t kUserId = 10001;
  static constexpr int32_t kGameRoom = 7;
  static constexpr int32_t kChatRoom = 501;

  struct Options {
    std::optional<DemoPages> pages;
    std::filesystem::path avatars;  // "<user id>.png"; empty: no pictures
    platform::Data game;            // the script image started on a play request
    int32_t gameAttributes = 2;     // single-player
    bool quiet = false;             // no line on standard output per event
  };

  explicit DemoAccount(Options options);
  void install(GamePeer& peer);

 private:
  void signIn(GamePeer& peer, const platform::Value& request);
  void say(const char* format, int32_t number);

  Options options_;
  int signIns_ = 0;  // the peer's thread
};

}  // namespace ombrix::gamepeer
