// Decodes arbitrary bytes and hands what decodes to a fresh messenger holding a small contact
// list, as the routing table would: nothing may crash, whatever the packet.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"
#include "messaging/IMController.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"

namespace {

platform::Value fixtureContacts() {
  using platform::Value;
  platform::Array batch;
  for (int i = 1; i <= 4; ++i) {
    batch.emplace_back(i);
    batch.emplace_back(i % 3 == 0 ? 0 : 40 + i);
    batch.emplace_back(platform::Dictionary{{Value(1), Value(u"Friend")}});
  }
  return Value::array({Value(2), Value(1), Value(platform::Array{}), Value(std::move(batch))});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    platform::setConsoleSink([](const platform::String&) {});
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("ombrix-fuzz-im-" + std::to_string(::getpid()));
    ::setenv("OMBRIX_HOME", home.c_str(), 1);
    platform::RunLoop::setMainThisThread();
    ombrix::ombrix().setLoggedout(true);  // no storage files
    return true;
  }();
  (void)ready;
  static const platform::Value contacts = fixtureContacts();
  const platform::Value packet = ombrix::loads(data, size);
  if (packet.isAbsent()) return 0;
  auto im = std::make_shared<ombrix::IMController>();
  im->handleServerResponseInternal(contacts);
  im->handleServerResponseInternal(packet);
  im->fireTimerEvent();
  ombrix::ombrix().clearSendQueue();
  return 0;
}
