// Decodes arbitrary bytes as a list of server packets and routes each through the client as
// the network thread would, with nothing installed but the application delegate: its own
// handlers (sign-in answers, welcome replies, notices and alerts, game icons, unread mail,
// photo uploads, redirects, the tab bar, first-run extras, sharing) and compressed packets
// (1000) take them, and what they post to the main thread runs. Nothing may crash, whatever
// the packets and their order. The ad order (87) is left out: its networks fetch from their
// own hosts.
#include <cstdlib>
#include <memory>

#include "core/OmbrixAppDelegate.h"
#include "core/OmbrixCmd.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"
#include "platform/ui/AlertView.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzmain::setUp("delegate", {.manualClock = true});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Value packets = platform::loads(data, size);
  if (!packets.isArray()) return 0;
  size_t handled = 0;
  for (const platform::Value& packet : packets.arrayValue()) {
    if (++handled > kMaxPackets) break;
    if (packet[0].intValue() == ombrix::ServerCmd::kCmdAdNetworks) continue;
    ombrix::ombrix().routePacket(packet);
    platform::RunLoop::main().runFor(0);
  }
  // Reset: nothing left to send, no alert on screen, the delegate as it started.
  for (const auto& alert : platform::AlertView::visibleAlerts()) alert->removeFromSuperview();
  ombrix::resetOmbrixForTesting();
  platform::RunLoop::main().runFor(0);
  return 0;
}
