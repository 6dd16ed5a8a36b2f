// Decodes arbitrary bytes as a list of server packets for the game's resources: answers to the
// resource cache (23: a key, perhaps its content) and to a download session (406: the game's
// file list, 410: a file). Each answered key is asked for first, so its content is stored and
// read back as a game would. Nothing may crash, and nothing may be stored outside the two
// caches' folders.
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/OmbrixAppDelegate.h"
#include "fuzz/FuzzMainThread.h"
#include "game/cache/OMXGameDownloadView.h"
#include "game/cache/OMXGameVersion.h"
#include "game/cache/OmbrixGameCache.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

std::filesystem::path gHome;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = fuzzmain::setUp("game-cache");
  ombrix::ombrix().services().setGameCacheFactory(
      []() -> std::shared_ptr<ombrix::GameCacheService> {
        return ombrix::OmbrixGameCache::create(ombrix::ombrixClient());
      });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Value packets = platform::loads(data, size);
  if (!packets.isArray()) return 0;
  auto cache =
      std::dynamic_pointer_cast<ombrix::OmbrixGameCache>(ombrix::ombrix().services().gameCache());
  if (!cache) std::abort();
  auto session = std::make_shared<ombrix::OMXGameDownloadView>(cache->getVersion());
  session->startDownload(7, u"en", u"Demo");
  size_t handled = 0;
  for (const platform::Value& packet : packets.arrayValue()) {
    if (++handled > kMaxPackets) break;
    if (packet[0].intValue() != ombrix::GameCacheCmd::kCmdGameCacheData) {
      session->handleServerResponseInMainThread(packet);
      continue;
    }
    const platform::Value& key = packet[1];
    if (key.isString()) cache->requestDataWithKeys({key.string()});
    cache->handleServerResponse(packet);
    if (!key.isString()) continue;
    if (const auto path = cache->newDataWithKey(key.string())) {
      if (!platform::pathFromString(*path).string().starts_with(gHome.string())) std::abort();
      (void)ombrix::OmbrixGameCache::newFileData(*path);
    }
  }
  // Reset: the session ends, the cache forgets its requests and files, nothing is left to send.
  session->setClose(true);
  session.reset();
  cache->clearRequest();
  cache->clearCache();
  fuzzmain::runPosted();                   // what the session posted may still send
  ombrix::ombrix().sessionGate().flush();  // the session's requests wait for a sign-in
  ombrix::ombrix().sendQueue().clear();
  return 0;
}
