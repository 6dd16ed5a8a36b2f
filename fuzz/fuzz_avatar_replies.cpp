// Decodes arbitrary bytes as a list of server packets for the avatar store: pictures sent (17)
// and pictures announced (24). After each, the user's pictures of every kind are looked up as
// the lists and chats would (head in colour and grey, full, home picture, chat group), which
// decodes what was stored. Nothing may crash; every stored file stays in the cache folder.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"
#include "tests/support/SilentClient.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

std::filesystem::path gCache;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsetup::quietConsole();
  gCache = fuzzhome::make("avatars") / "avatars";
  platform::RunLoop::setMainThisThread();
  // The sender's timer never fires on its own.
  platform::RunLoop::current().setClock(std::make_shared<platform::ManualClock>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::SilentClient client;
  const platform::Value packets = platform::loads(data, size);
  if (!packets.isArray()) return 0;
  {
    auto manager = std::make_shared<ombrix::OmbrixAvatarManager>(client, gCache);
    if (!manager->initCache()) std::abort();
    size_t handled = 0;
    for (const platform::Value& packet : packets.arrayValue()) {
      if (++handled > kMaxPackets) break;
      manager->handleServerResponseInternal(packet);
      const int32_t user = packet[1].intValue();
      (void)manager->newImageAvatarHead(user);
      (void)manager->newImageAvatarHead(user, true);
      (void)manager->newImageAvatarFull(user);
      (void)manager->newImageHomePicure(user);
      (void)manager->newImageAvatarChatGroup(user);
      manager->sendRequests();
    }
    for (const auto& entry : std::filesystem::directory_iterator(gCache))
      if (!entry.is_regular_file()) std::abort();
    // Reset: the next input starts from an empty folder.
    manager->clearCache();
  }
  std::error_code ec;
  std::filesystem::remove_all(gCache, ec);
  platform::RunLoop::main().runFor(0);
  return 0;
}
