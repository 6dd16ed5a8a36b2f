// Decodes arbitrary bytes as a list of server packets and hands each to a fresh games tab, as
// the routing table would, with one frame of the running game after each: a packet may start a
// game from the image it carries (21), guide it, score it, end it or leave its table. Nothing
// may crash, whatever the packets and their order.
#include <cstdlib>
#include <memory>
#include <optional>

#include "fuzz/FuzzHome.h"
#include "game/room/GameRoomWebController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/AlertView.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

std::optional<int32_t> gTid;

ombrix::GameRoomHost silentHost() {
  static const auto page = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 480));
  ombrix::GameRoomHost host;
  host.webHost = [] { return platform::String(u"127.0.0.1:1"); };
  host.tid = [] { return gTid; };
  host.setTid = [](std::optional<int32_t> tid) { gTid = tid; };
  host.pageView = [] { return page.get(); };
  host.screen.switchScreen = [](const std::shared_ptr<platform::View>&, bool, bool) {};
  host.screen.locked = [] { return false; };
  // A game's endless loop ends at its budget: the device's budget would take a minute here.
  host.scriptLimits.instructions = 200'000;
  host.scriptLimits.memoryBytes = 16 << 20;
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::setConsoleSink([](const platform::String&) {});
  fuzzhome::make("game-room");
  platform::RunLoop::setMainThisThread();
  // A game's sleep advances this clock instead of waiting; timers fire when it says.
  platform::RunLoop::current().setClock(std::make_shared<platform::ManualClock>());
  platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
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
    platform::RunLoop::main().runFor(0);
  }
  // What the room left for later turns (a game's close, its alerts) ends now.
  platform::RunLoop::main().runFor(0);
  for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
  return 0;
}
