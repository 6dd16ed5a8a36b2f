/*
 * Scripts the server side of a small demo network on top of GamePeer. loadDemoPages reads the page
 * store from disk into a flat record array, which the caller hands to DemoAccount through its
 * options. install then registers one responder per command number, and each responder reads its
 * arguments by position from the request array and queues the answer on the peer. The canned
 * answers share the kFriends table, and the options are only read once install has run. The
 * responders capture this, so the account has to stay alive as long as the peer can still run
 * them.
 */
#include "tools/gamepeer/DemoAccount.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/TaggedEncoding.h"

namespace ombrix::gamepeer {

namespace {

using platform::Array;
using platform::String;
using platform::Value;

// Counts file contents only, summed over all files: a total of exactly 8,388,608 bytes still
// loads, one byte more does not.
constexpr uintmax_t kMaxPageBytes = 8u << 20;
constexpr int32_t kPageUpdate = 106;
constexpr int32_t kHeadPicture = 2;

struct Friend {
  int32_t contactId;
  int32_t userId;
  const char16_t* first;
  const char16_t* last;
  const char16_t* phone;
  const char16_t* status;
  int32_t statusAge;  // seconds
};

// The order matters as well as the contents: the responders and signIn pick entries 0 and 1 by
// index for presence, the lounge and the offline-message option. The names "Ada Lind" and "Ben
// Okafor" are also written out again in the lounge packets, so a change here has to be made there
// too.
constexpr Friend kFriends[] = {
    {1, 10002, u"Ada", u"Lind", u"15550100002", u"Up for a round of Turn?", 300},
    {2, 10003, u"Ben", u"Okafor", u"15550100003", u"Back in five", 3600},
    {3, 10004, u"Chloe", u"Marsh", u"15550100004", u"Out hiking", 86400},
};

// Returns a pointer into the static table, valid for the whole run, or null for an id outside it.
// The demo user's own id is not in the table, so callers that accept it test for it separately.
const Friend* findFriend(int32_t userId) {
  for (const Friend& f : kFriends)
    if (f.userId == userId) return &f;
  return nullptr;
}

// A friend's answer quoting what was said: `intro` with the text in quotes, the text cut (an
// ellipsis at the cut) so that the answer stays within what a packet's string carries, as the
// longest message would not.
String answerQuoting(const String& intro, const Value& said) {
  String text = said.isString() ? said.string() : String();
  // The 3 covers the two quotation marks and leaves one unit spare. With the 14 units of "Ben
  // here: got " the room is the maximum less 17, so the longest answer is 14 + 1 + (maximum - 17)
  // + 1, one below the maximum. The subtraction is unsigned, so intro must be shorter than the
  // maximum less 3.
  const size_t room = platform::kMaxEncodedCount - intro.size() - 3;
  if (text.size() > room) {
    size_t cut = room - 1;
    // If the last unit kept is a high surrogate, its other half lies beyond the cut. Dropping it
    // too avoids leaving half a character before the ellipsis.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text = text.substr(0, cut) + u"\u2026";
  }
  return intro + u"\"" + text + u"\"";
}

// The server's field map of a contact: type, name parts (last name first for Latin names),
// mobile phone and own-network user id.
Value fieldMap(const Friend& f) {
  platform::Dictionary fields;
  fields.set(Value(-1), Value(1));
  fields.set(Value(0), Value(f.last));
  fields.set(Value(1), Value(f.first));
  fields.set(Value(7), Value(f.phone));
  fields.set(Value(100), Value(f.userId));
  return Value(std::move(fields));
}

}  // namespace

// Works on a copy and walks arrays and dictionaries recursively, so a digest nested inside a
// packet is masked like one at the top. Dictionary keys are copied as they are; only the values
// are filtered.
platform::Value packetForLog(const platform::Value& packet) {
  if (packet.isString()) {
    const platform::String& text = packet.string();
    // The range test comes first because isxdigit is defined only for unsigned char values and
    // EOF, and a UTF-16 unit can be larger.
    const auto hexDigit = [](char16_t c) { return c < 0x80 && std::isxdigit(c) != 0; };
    if (text.size() == 32 && std::all_of(text.begin(), text.end(), hexDigit))
      return platform::Value(u"<digest>");
    // Text of 200 units passes unchanged; 201 units become the first 64 followed by "... (201
    // characters)".
    if (text.size() > 200)
      return platform::Value(
          text.substr(0, 64) +
          platform::format("... (%d characters)", static_cast<int32_t>(text.size())));
    return packet;
  }
  if (packet.isData() && packet.data().size() == 32 &&
      std::all_of(packet.data().begin(), packet.data().end(),
                  [](uint8_t c) { return std::isxdigit(c) != 0; }))
    return platform::Value(u"<digest>");
  if (packet.isData() && packet.data().size() > 64)
    return platform::Value(
        platform::format("<%d bytes>", static_cast<int32_t>(packet.data().size())));
  if (packet.isArray()) {
    platform::Array shown;
    for (const platform::Value& element : packet.arrayValue())
      shown.push_back(packetForLog(element));
    return platform::Value(std::move(shown));
  }
  if (packet.isDictionary()) {
    platform::Dictionary shown;
    for (const auto& [key, value] : packet.dictionary()) shown.set(key, packetForLog(value));
    return platform::Value(std::move(shown));
  }
  return packet;
}

std::optional<DemoPages> loadDemoPages(const std::filesystem::path& folder) {
  std::optional<platform::Data> versionText = platform::readFileContents(folder / "store-version");
  if (!versionText) return std::nullopt;
  const std::string text(versionText->begin(), versionText->end());
  char* end = nullptr;
  const long version = std::strtol(text.c_str(), &end, 10);
  // An end pointer still at the start means no number was read. Text after the digits is ignored,
  // so "12" with a line break gives 12. Zero and negative versions are refused, as are numbers
  // that do not fit the 32-bit version field.
  if (end == text.c_str() || version < 1 || version > INT32_MAX) return std::nullopt;

  // Sorted, so that the records come in the same order on every machine.
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  const std::filesystem::path root = folder / "iphone";
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  // A missing "iphone" folder or a failed step through the tree ends the loop with ec set. The
  // whole load then fails rather than returning part of the pages.
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end());

  DemoPages pages;
  pages.version = static_cast<int32_t>(version);
  uintmax_t total = 0;
  for (const std::filesystem::path& file : files) {
    std::optional<platform::Data> content = platform::readFileContents(file);
    if (!content) return std::nullopt;
    total += content->size();
    if (total > kMaxPageBytes) return std::nullopt;
    const std::string name = file.filename().string();
    // Both the prefix and the extension must match. "iphone/static_help.html" becomes the page
    // "static_help", while "iphone/static_help.css" stays a resource under its full relative path.
    // A page's subfolder does not appear in its record name.
    const bool page = name.rfind("static_", 0) == 0 && file.extension() == ".html";
    const std::string recordName =
        page ? file.stem().string() : "iphone/" + file.lexically_relative(root).generic_string();
    // Four consecutive elements make one record, so these pushes must keep their number and order.
    // The store's single version is repeated in each record.
    pages.records.push_back(Value(platform::fromUtf8(recordName)));
    pages.records.push_back(Value(page ? 0 : 1));
    pages.records.push_back(Value(pages.version));
    pages.records.push_back(Value(std::move(*content)));
  }
  return pages;
}

DemoAccount::DemoAccount(Options options) : options_(std::move(options)) {}

// The format must hold exactly one int conversion, as number is the only argument passed. The
// flush makes the line appear at once even when standard output is a pipe or a file.
void DemoAccount::say(const char* format, int32_t number) {
  if (options_.quiet) return;
  std::printf(format, number);
  std::printf("\n");
  std::fflush(stdout);
}

// Responders are called on the peer's thread with its mutex released, which is why they can call
// sendPacket and sendPacketAfter directly.
void DemoAccount::install(GamePeer& peer) {
  peer.onCommand(0, [this](GamePeer& p, const Value& request) { signIn(p, request); });

  peer.onCommand(kPageUpdate, [this](GamePeer& p, const Value& request) {
    const int32_t local = request[3].intValue();
    if (!options_.pages) {
      p.sendPacket(Value::array({kPageUpdate, local, platform::kNull}));
      return;
    }
    const DemoPages& pages = *options_.pages;
    // The test is for equality, not for an older client: with demo pages at version 5, a client at
    // version 9 is sent the version 5 records as well.
    if (local == pages.version) {
      p.sendPacket(Value::array({kPageUpdate, pages.version, platform::kNull}));
      return;
    }
    p.sendPacket(Value::array({kPageUpdate, pages.version, Value(pages.records)}));
    say("page store updated to version %d", pages.version);
  });

  peer.onCommand(109, [](GamePeer& p, const Value&) {
    p.sendPacket(Value::array({109, Value::array({u"imads", 0, u"chatads", 0})}));
  });
  peer.onCommand(300, [](GamePeer& p, const Value&) { p.sendPacket(Value::array({300})); });

  // Option 1 of each friend asked for: bit 0, messages while offline (Ada only).
  peer.onCommand(403, [](GamePeer& p, const Value& request) {
    Array reply{Value(403), Value(1)};
    // The ids asked for start at index 3. Unknown ids are left out and the rest keep their order:
    // asking for 10003, 99, 10002 gives [403, 1, 10003, 0, 10002, 1].
    for (size_t i = 3; i < request.count(); ++i) {
      const int32_t userId = request[i].intValue();
      if (!findFriend(userId)) continue;
      reply.push_back(Value(userId));
      reply.push_back(Value(userId == kFriends[0].userId ? 1 : 0));
    }
    p.sendPacket(Value(std::move(reply)));
  });

  peer.onCommand(71, [this](GamePeer& p, const Value& request) {
    const int32_t userId = request[1].intValue();
    const int32_t type = request[2].intValue();
    std::optional<platform::Data> picture;
    // The id must be a known one before it becomes part of a file name. Another picture type, no
    // avatar folder, an unknown id or an unreadable file all leave picture empty, and the client
    // still gets an answer, with version 0.
    if (type == kHeadPicture && !options_.avatars.empty() &&
        (findFriend(userId) || userId == kUserId)) {
      picture = platform::readFileContents(options_.avatars / (std::to_string(userId) + ".png"));
    }
    if (picture) {
      p.sendPacket(Value::array({17, userId, type, 1, Value(std::move(*picture))}));
    } else {
      p.sendPacket(Value::array({17, userId, type, 0, platform::kNull}));
    }
  });

  // The guide of a game: straight on to playing it.
  peer.onCommand(74, [](GamePeer& p, const Value& request) {
    p.sendPacket(Value::array({74, request[1].intValue()}));
  });
  peer.onCommand(56, [this](GamePeer& p, const Value& request) {
    // Without a game image the play request gets no answer at all.
    if (options_.game.empty()) return;
    const int32_t gameId = request[2].intValue();
    // Command numbers depend on direction: 21 sent to the client starts a game, while 21 received
    // from it, handled further down, enters a chat room.
    p.sendPacket(Value::array({21, u"Turn", kGameRoom, kUserId, Value::array({u"Demo"}),
                               Value::array({platform::format("%d", kUserId)}), options_.game,
                               gameId, 0, options_.gameAttributes}));
    say("game started in room %d", kGameRoom);
  });

  // The lounge: its rule, how full it is, entering (Ada and Ben are in; Ada greets), talking
  // (Ben answers a second later); leaving needs no answer. Other rooms are not the demo's.
  peer.onCommand(81, [](GamePeer& p, const Value& request) {
    if (request[1].intValue() != kChatRoom) return;
    p.sendPacket(Value::array({92, kChatRoom, u"Be kind. No spam, no selling."}));
  });
  peer.onCommand(80, [](GamePeer& p, const Value&) {
    // This 3 matches the three occupants listed on entering and the 3 in the room list sent at
    // sign-in; the three places have to change together.
    p.sendPacket(Value::array({91, kChatRoom, 3}));
  });
  peer.onCommand(21, [](GamePeer& p, const Value& request) {
    if (request[1].intValue() != kChatRoom) return;
    // An occupant: user id, -, name, -, session id, administrator.
    const auto occupant = [](int32_t userId, const String& name, int32_t admin) {
      // The session id is derived from the user id so that it is distinct for each occupant: 10002
      // gives 100002.
      return Value::array({userId, 0, Value(name), 0, userId + 90000, admin});
    };
    p.sendPacket(Value::array({27, kChatRoom,
                               Value::array({occupant(kFriends[0].userId, u"Ada Lind", 1),
                                             occupant(kFriends[1].userId, u"Ben Okafor", 0),
                                             occupant(kUserId, u"Demo", 0)})}));
    // The occupant list is queued at once and the greeting a second later, so the client knows the
    // speaker before the line arrives.
    p.sendPacketAfter(1000, Value::array({26, kChatRoom, kFriends[0].userId, u"Ada Lind",
                                          u"Welcome to the lounge!"}));
  });
  peer.onCommand(22, [](GamePeer& p, const Value& request) {
    if (request[1].intValue() != kChatRoom) return;
    p.sendPacketAfter(1000, Value::array({26, kChatRoom, kFriends[1].userId, u"Ben Okafor",
                                          answerQuoting(u"Ben here: got ", request[2])}));
  });

  // A friend answers a message a second later.
  peer.onCommand(6, [](GamePeer& p, const Value& request) {
    const int32_t userId = request[2].intValue();
    // Only messages with -1 in the second element are answered. Other values, and ids outside the
    // table, end in a null friend and no reply.
    const Friend* f = request[1].intValue() == -1 ? findFriend(userId) : nullptr;
    if (!f) return;
    p.sendPacketAfter(
        1000,
        Value::array({3, userId, answerQuoting(String(f->first) + u" here: got ", request[3])}));
  });
}

// Runs as the responder for command 0. Packets sent directly go into one output buffer in call
// order, so the client sees the sign-in answer before the contact list and everything that builds
// on it.
void DemoAccount::signIn(GamePeer& peer, const Value& request) {
  const Value& phone = request[3];
  // A phone that is not a string counts as empty text; the sign-in still succeeds, with the name
  // "Demo ".
  const String phoneText = phone.isString() ? phone.string() : String();
  peer.sendPacket(Value::array({
      Value(0),
      Value(platform::format("demo-session-%d", ++signIns_)),
      Value(Array()),
      Value(platform::format("Demo %@", phoneText)),
      Value(String()),
      Value(platform::kNull),
      Value(platform::kNull),
      Value(platform::kNull),
      Value(platform::kNull),
      Value(kUserId),
  }));
  if (!options_.quiet) {
    std::printf("signed in %s\n", platform::toUtf8(phoneText).c_str());
    std::fflush(stdout);
  }

  // The friends: the contact list, who is on, what they say.
  Array batch;
  for (const Friend& f : kFriends) {
    // The batch is flat, three elements to a contact: contact id, user id, field map.
    batch.push_back(Value(f.contactId));
    batch.push_back(Value(f.userId));
    batch.push_back(fieldMap(f));
  }
  peer.sendPacket(Value::array({2, 1, Value(Array()), Value(std::move(batch))}));
  peer.sendPacket(Value::array({13, kFriends[0].userId, kFriends[1].userId}));
  peer.sendPacket(Value::array({28, kFriends[1].userId}));
  Array statusLines;
  for (const Friend& f : kFriends) {
    // Also flat, four elements to a friend, with the age of the status in seconds last.
    statusLines.push_back(Value(f.userId));
    statusLines.push_back(Value(0));
    statusLines.push_back(Value(f.status));
    statusLines.push_back(Value(f.statusAge));
  }
  peer.sendPacket(Value::array({16, Value(std::move(statusLines))}));
  // One chat room, two unread mails, and a message from Ada.
  peer.sendPacket(
      Value::array({90, Value::array({Value::array({kChatRoom, u"Demo lounge", 3, 50, 0, 0})})}));
  peer.sendPacket(Value::array({62, 2}));
  peer.sendPacketAfter(1000, Value::array({3, kFriends[0].userId, u"Hi! Up for a game of Turn?"}));
}

}  // namespace ombrix::gamepeer
