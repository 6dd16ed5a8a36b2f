// Decodes arbitrary bytes as a list of server packets for the web layer: tunnelled fetch
// replies (400, each answering a fetch asked for its address just before, cacheable or not),
// page-store updates and versions (106, 107), pushed statements (108) and feature flags (109).
// Nothing may crash, whatever the packets and their order. Each packet's handling and each
// turn of the main loop after it is one piece of the server's work, a fifth of a second: past
// a small multiple of that it is a finding (FuzzOneCall.h).
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzOneCall.h"
#include "fuzz/FuzzSetup.h"
#include "fuzz/FuzzSqlite.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TaggedEncoding.h"
#include "tests/support/SilentClient.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/OMXWebPageManager.h"
#include "web/OmbrixWebCache.h"

namespace {

// More packets than this in one input add nothing a longer run would not find.
constexpr size_t kMaxPackets = 16;

struct SignedInClient : testsupport::SilentClient {
  platform::String sessionKey() const override { return u"sid"; }
};

struct Requester : ombrix::OmbrixURLConnectionDelegate {
  unsigned implementedOperations() const override {
    return kDidFinish | kDidFail | kDidFinishInMainThread | kDidFailInMainThread;
  }
};

struct Web {
  SignedInClient client;
  std::filesystem::path home;
  std::shared_ptr<Requester> requester = std::make_shared<Requester>();
};

Web& web() {
  static Web* w = new Web;
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsetup::quietConsole();
  // Every input opens the page store and the pushed statements' databases afresh, on this one
  // thread.
  fuzzsqlite::setUp();
  fuzzsqlite::withoutFileLocks();
  web().home = fuzzhome::make("web-commands");
  std::filesystem::create_directories(web().home / "resources");
  platform::RunLoop::setMainThisThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::Value packets = platform::loads(data, size);
  if (!packets.isArray()) return 0;
  Web& w = web();
  // Reset: every input starts from empty storage.
  std::error_code ec;
  std::filesystem::remove_all(platform::documentsDirectory(), ec);
  std::filesystem::remove_all(platform::cachesDirectory(), ec);
  {
    auto databases = std::make_shared<ombrix::OMXWebDatabaseManager>(w.client, [] { return 5; });
    ombrix::OmbrixWebCache::Options cacheOptions;
    cacheOptions.storageFolder = platform::stringFromPath(platform::documentsDirectory() / "web");
    cacheOptions.resourceDirectory = platform::stringFromPath(w.home / "resources");
    cacheOptions.databases = databases;
    auto cache = std::make_shared<ombrix::OmbrixWebCache>(w.client, cacheOptions);
    if (!cache->initCache()) std::abort();
    ombrix::OMXWebPageManager::Options pageOptions;
    pageOptions.resourceDirectory = cacheOptions.resourceDirectory;
    pageOptions.cache = [cache] { return cache; };
    ombrix::OMXWebPageManager pages(w.client, pageOptions);

    size_t handled = 0;
    for (const platform::Value& packet : packets.arrayValue()) {
      if (++handled > kMaxPackets) break;
      fuzzcall::withinOneCall(platform::OutsideSource::server(), "a packet", [&] {
        switch (packet[0].intValue()) {
          case 400:
            if (packet[1].isString())
              if (const auto url = platform::URL::parse(packet[1].string())) {
                auto request = std::make_shared<ombrix::OmbrixURLRequest>(*url);
                request->setConnectionType(1);  // through the server connection
                request->setCacheable(handled % 2 == 0);
                request->setDelegate(w.requester);
                cache->appendURLRequest(request);
                cache->startNewCacheConnectionIfPossible();
              }
            cache->handleServerResponse(packet);
            break;
          case 106:
            pages.updatePagesFromResponse(packet);
            break;
          case 107:
            pages.checkUpdateRequest(packet);
            break;
          case 108:
            databases->serverPushedUpdate(packet);
            break;
          case 109:
            databases->updateFeatureVisible(packet);
            break;
          default:
            break;
        }
        return true;
      });
      fuzzcall::withinOneCall(platform::OutsideSource::server(), "a turn of the main loop",
                              [] { return platform::RunLoop::main().runFor(0); });
    }
    if (pages.pageDb()) (void)pages.pageDb()->newPageContent(u"static_home");
    databases->releaseAllDBs();
  }
  platform::RunLoop::main().runFor(0);
  return 0;
}
