// Decodes arbitrary bytes as a list of server packets and hands each to a fresh games tab, as
// the routing table would, with one frame of the running game after each: a packet may start a
// game from the image it carries (21), guide it, score it, end it or leave its table. Nothing
// may crash, whatever the packets and their order.
#include <cstdlib>
#include <memory>
#include <optional>

#include "fuzz/FuzzMainThread.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

std::optional<int32_t> gTid;

// The page the room shows its notices in; kept for the process, emptied after each input.
platform::View& page() {
  static auto* view = new std::shared_ptr<platform::View>(
      std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480)));
  return **view;
}

ombrix::GameRoomHost silentHost() {
  ombrix::GameRoomHost host;
  host.webHost = [] { return platform::String(u"127.0.0.1:1"); };
  host.tid = [] { return gTid; };
  host.setTid = [](std::optional<int32_t> tid) { gTid = tid; };
  host.pageView = [] { return &page(); };
  host.screen.switchScreen = [](const std::shared_ptr<platform::View>&, bool, bool) {};
  host.screen.locked = [] { return false; };
  // A game's endless loop ends at its budget: the device's budget would take a minute here.
  host.scriptLimits.instructions = 50'000;  // as the script target's
  host.scriptLimits.memoryBytes = 16 << 20;
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmain::setUp("game-room", {.manualClock = true});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Value packets = platform::loads(data, size);
  if (!packets.isArray()) return 0;
  gTid.reset();
  {
    auto room = std::make_shared<ombrix::GameRoomWebController>(silentHost());
    size_t handled = 0;
    for (const platform::Value& packet : packets.arrayValue()) {
      if (++handled > kMaxPackets) break;
      room->handleServerResponseInternal(packet);
      room->executeScript();
    }
    room->fireTimerEvent();
    fuzzmain::runPosted();
  }
  // What the room left for later turns (a game's close, its alerts) ends now.
  while (!page().subviews().empty()) page().subviews().back()->removeFromSuperview();
  fuzzmain::settle();
  return 0;
}
