// Unpacks arbitrary bytes as the shipped page store and reads a page from what results.
// Nothing may crash and no temporary file may be left behind.
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzWebClient.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/FileSystem.h"
#include "web/OMXWebPageManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzweb::SilentClient client;
  static const std::filesystem::path root = [] {
    // A refused store logs why, input after input: writing that out took a tenth of the time.
    platform::setConsoleSink([](const platform::String&) {});
    const auto path = fuzzhome::make("pagestore");
    std::filesystem::create_directories(path / "resources");
    return path;
  }();
  const auto shipped =
      root / "resources" / platform::toUtf8(ombrix::OMXWebPageManager::shippedFileName());
  platform::writeFileAtomically(shipped, platform::Data(data, data + size));
  const auto db = platform::pathFromString(
      ombrix::OMXDatabase::pathForFile(ombrix::OMXWebPageManager::databaseFileName()));
  std::error_code ec;
  std::filesystem::remove(db, ec);
  {
    ombrix::OMXWebPageManager::Options options;
    options.resourceDirectory = platform::stringFromPath(root / "resources");
    ombrix::OMXWebPageManager manager(client, options);
    if (std::filesystem::exists(db.string() + ".tmp")) std::abort();
    if (manager.pageDb()) {
      manager.pageDb()->newPageContent(u"static_home");
      manager.pageDb()->version();
    }
  }
  return 0;
}
